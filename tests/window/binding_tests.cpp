// The settings page: records shown on the controls, collected back, and the
// reactions between the output format, date and time, year and heartbeat.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include "formfixture.h"
#include "settingsfile.h"
#include "upload.h"

namespace {

// A registered-looking KOVA record with every list on a valid entry.
TMorvenix KovaRecord() {
    TMorvenix r;
    // The presets go first, since they would overwrite the values below. 'E' is entry 15 of the
    // listen-in list, where (None) takes entry 0, and handshake 5 is entry 4.
    ApplyPresets(r, false, true);
    r.ReceiverDigit = '3';
    r.Line1Digit = 'C';
    r.Line2Digit = '9';
    r.AckDelayCode = 4;
    r.HandshakeCode = 5;
    r.ListenInDigit = 'E';
    r.RingCount = 3;
    return r;
}

// The year can be set without the date, a state that clicks on the page do not lead to but a
// record may hold.
TMorvenix SurGard(bool dated, bool year) {
    TMorvenix r = KovaRecord();
    r.SurGard = 1;
    r.SendDateTime = dated ? 1 : 0;
    r.SendYear = year ? 1 : 0;
    return r;
}

// The format has no field of its own: it is SurGard and SendDateTime both 0. With a heartbeat the
// record contradicts its format, which the page has to resolve.
TMorvenix Ademco(bool heartbeat) {
    TMorvenix r = KovaRecord();
    r.SurGard = 0;
    r.SendDateTime = 0;
    r.Heartbeat = heartbeat ? 1 : 0;
    return r;
}

// A click on the button's box, where a click counts whatever the button's width.
void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row where a slot of the same name with
// _data supplies rows. The helpers find controls on the current form by name, so they work only
// between init and cleanup.
class BindingTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormFixture> f;
    // Borrowed from f, which owns the form; it dangles once cleanup has run, until the next init.
    TWinMorvenixForm* form = nullptr;

    QCheckBox* Box(const char* name) { return f->Control<QCheckBox>(name); }
    QRadioButton* Radio(const char* name) { return f->Control<QRadioButton>(name); }
    QComboBox* List(const char* name) { return f->Control<QComboBox>(name); }

    // Checked, enabled.
    std::pair<bool, bool> State(const char* name) {
        return {Box(name)->isChecked(), Box(name)->isEnabled()};
    }

    // A note beside a box; the page may not be on the screen.
    QLabel* Note(const char* name) { return f->Control<QLabel>(name); }

    // Works on a copy of start, which supplies what the page does not write, such as the byte of a
    // list with no entry selected. A test about kept bytes therefore has to pass its own record.
    TMorvenix Collected(TMorvenix start = KovaRecord()) {
        form->CollectPage(start);
        return start;
    }

private slots:
    // Runs before every test and every data row, so none sees the controls as another left them.
    void init() {
        f = std::make_unique<TFormFixture>();
        form = f->Form.get();
    }
    void cleanup() { f.reset(); }

    // A settings file is applied on a fresh model of this page: a fresh page shows
    // and collects each record as the model does.
    void theSettingsFilesPageModelShowsAndCollectsAsThePage() {
        TMorvenix central = KovaRecord();
        ApplyPresets(central, true, false);
        TMorvenix ademco = KovaRecord();
        ademco.SendDateTime = 0;
        ademco.Heartbeat = 1;  // shown off: the format clears it
        TMorvenix surGard = KovaRecord();
        surGard.SurGard = 1;
        surGard.SendDateTime = 0;
        // A year without a date: the page shows it checked but locked, and still collects it.
        surGard.SendYear = 1;
        TMorvenix odd = KovaRecord();
        // These bytes take different ways through the lists: 'b' is shown as B and collected in
        // upper case, a lower-case listen-in code becomes (None) and is collected as a space, and
        // a handshake or ring count without an entry keeps its byte.
        odd.ReceiverDigit = 'b';
        odd.Line1Digit = 0x00;
        odd.HandshakeCode = 9;
        odd.ListenInDigit = 'c';
        odd.RingCount = 0;
        TSettingsFile file;
        std::string error;
        // A section with no settings in it: applying it changes nothing of its own, so what comes
        // out is the work of the page model alone.
        QVERIFY(ParseSettingsFile("s.ini", "[COM3]\n", file, error));
        for (const TMorvenix& record : {KovaRecord(), central, ademco, surGard, odd}) {
            // A page of its own for each record, as one already showing a format does not react
            // when the same format is shown again.
            TFormFixture page;
            page.Form->MajComPage(record);
            // Both sides start from the record itself, so a byte that the page keeps is the same
            // in both.
            TMorvenix shown = record;
            page.Form->CollectPage(shown);
            TMorvenix modelled = record;
            QVERIFY(ApplySettingsFile(file, "COM3", modelled, error));
            // Compared in written form, so a difference in any byte of the written record fails,
            // not just one in the settings tested here.
            uint8_t a[RecordSize], b[RecordSize];
            WriteRecord(modelled, a);
            WriteRecord(shown, b);
            QCOMPARE(QByteArray(reinterpret_cast<char*>(a), RecordSize),
                     QByteArray(reinterpret_cast<char*>(b), RecordSize));
        }
    }

    // Read from a page that has shown no record yet. A selected index of -1 means that no entry is
    // chosen.
    void listsAreFilledOnceWithOnlyTheHandshakeSelected_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected");
        const QStringList hex{"0", "1", "2", "3", "4", "5", "6", "7",
                              "8", "9", "A", "B", "C", "D", "E", "F"};
        QTest::newRow("receiver") << "ReceiverNumber" << hex << -1;
        QTest::newRow("line 1") << "LineOneNumber" << hex << -1;
        QTest::newRow("line 2") << "LineTwoNumber" << hex << -1;
        // (None) goes in front, so each digit sits one place later than in the other lists: F is
        // entry 16, not 15.
        QTest::newRow("listen-in") << "ComboBoxListenIn" << (QStringList{"(None)"} + hex) << -1;
        // Takes nine entries from index 1, "1" to "9", so a delay code of 10 has no entry.
        QTest::newRow("ack delay") << "AckDelay" << hex.mid(1, 9) << -1;
        QTest::newRow("handshake")
            << "ComboBoxHandShake"
            << QStringList{"1400 Hz", "SIA", "Contact Id", "2300 Hz", "Stratel", "Telim", "Robofon"}
            << 0;
        QTest::newRow("rings") << "ComboNbRing" << QStringList{"1", "2", "3", "4", "5"} << -1;
    }
    void listsAreFilledOnceWithOnlyTheHandshakeSelected() {
        QFETCH(QString, list);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);
        // The temporary byte array lives until the end of the whole expression, so the pointer
        // holds for the length of the call.
        QComboBox* box = List(list.toLatin1().constData());
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        QCOMPARE(shown, entries);
        QCOMPARE(box->currentIndex(), selected);
        QVERIFY(!box->isEditable());
    }

    void aRecordRoundTripsThroughThePage_data() {
        QTest::addColumn<int>("format");  // 0 KOVA, 1 Sur-Gard with date, 2 ADEMCO
        QTest::newRow("KOVA") << 0;
        QTest::newRow("Sur-Gard") << 1;
        QTest::newRow("ADEMCO 685") << 2;
    }
    void aRecordRoundTripsThroughThePage() {
        QFETCH(int, format);
        TMorvenix r = format == 0   ? KovaRecord()
                      : format == 1 ? SurGard(true, true)
                                    : Ademco(false);
        // Caller ID to PC and for all events are set together because in Sur-Gard the second
        // follows the first. With only one set the record could not come back unchanged.
        r.CallerIdPc = r.CallerIdAll = r.BuzzerActive = r.SescoaSs = r.ClearZero = 1;
        // ADEMCO 685 shows the year off and locked, so the record must have it at 0 to come back
        // the same.
        r.SendYear = format == 2 ? 0 : 1;
        r.LinkBuffer = "left over";
        form->MajComPage(r);
        // Collected into a different record than the one shown, so that the format and the boxes
        // have to come from the page and cannot simply be left over.
        TMorvenix back = KovaRecord();
        back.LinkBuffer = "left over";
        form->CollectPage(back);
        TMorvenix expected = r;
        // Collecting empties the link buffer, the one field expected to differ from the record
        // shown.
        expected.LinkBuffer.clear();
        // Each record goes into slot 1 of a table of its own and the written tables are compared,
        // which covers many fields in one check.
        QCOMPARE(WriteTable([&] {
                     TMorvenixTable t;
                     t[1] = back;
                     return t;
                 }()),
                 WriteTable([&] {
                     TMorvenixTable t;
                     t[1] = expected;
                     return t;
                 }()));
        // Asked of the record directly, so the answer does not depend on what the table writes.
        QVERIFY(back.LinkBuffer.empty());
    }

    void surGardWithoutDateKeepsItsYearCheckedButLocked() {
        form->MajComPage(SurGard(false, true));
        QVERIFY(Radio("RadioButtonRad6500")->isChecked());
        QCOMPARE(State("SgSendDate"), std::make_pair(false, true));
        QCOMPARE(State("CheckBoxYear"), std::make_pair(true, false));
        const TMorvenix back = Collected();
        // A locked box is still collected: the year stays 1 although the operator cannot reach it.
        QCOMPARE(back.SendYear, uint8_t{1});
        QCOMPARE(back.SendDateTime, uint8_t{0});
        QCOMPARE(back.SurGard, uint8_t{1});
    }

    void ademcoAfterAdemcoRunsNoReaction() {
        form->MajComPage(Ademco(false));
        // The ADEMCO button is checked already, and Qt signals no toggle when a button's state
        // stays the same.
        form->MajComPage(Ademco(true));
        // No reaction ran, but the heartbeat shows what is sent: none, locked.
        QCOMPARE(State("CheckBoxHb"), std::make_pair(false, false));
        // Tested with isHidden, which reads the label's own flag. isVisible would be false for any
        // label on a page not on the screen.
        QVERIFY(!Note("CheckBoxHbNote")->isHidden());
        // Going through KOVA makes the second ADEMCO record a real change of format. The boxes
        // must end up the same by either way.
        form->MajComPage(KovaRecord());
        form->MajComPage(Ademco(true));
        QCOMPARE(State("CheckBoxHb"), std::make_pair(false, false));
        QCOMPARE(State("CheckBoxYear"), std::make_pair(false, false));
        QCOMPARE(State("SgSendDate"), std::make_pair(false, false));
    }

    // Where the upload decides a box, the page shows what will be sent, whatever
    // the record held or the receiver reported, and locks the box with the reason
    // beside it; every other box shows what is sent too.
    void aBoxTheUploadDecidesShowsWhatIsSent() {
        struct Case {
            const char* name;
            TMorvenix record;
            const char* box;  // the box decided, or null
            bool shown;
            const char* note;
        };
        TMorvenix central = KovaRecord();
        ApplyPresets(central, true, false);  // caller ID to PC, not for all events
        TMorvenix allAlone = SurGard(true, false);
        // Caller ID to PC is off in this record, so the box for all events must be shown off even
        // though its own byte is 1.
        allAlone.CallerIdAll = 1;
        TMorvenix kovaAll = KovaRecord();
        kovaAll.CallerIdAll = 1;
        const Case cases[] = {
            {"Central Works: Sur-Gard, caller ID to PC", central, "CheckBoxCallerAll", true,
             "Sur-Gard: follows Caller ID to PC"},
            {"Sur-Gard, caller ID for all events alone", allAlone, "CheckBoxCallerAll", false,
             "Sur-Gard: follows Caller ID to PC"},
            {"ADEMCO 685 that reports a heartbeat", Ademco(true), "CheckBoxHb", false,
             "off in ADEMCO 685"},
            {"KOVA: every box is the operator's", kovaAll, nullptr, false, ""},
        };
        // Pairs each box with the record byte it stands for, so one loop can compare them all with
        // what is sent.
        const std::pair<const char*, uint8_t TMorvenix::*> boxes[] = {
            {"CheckBoxCallerPc", &TMorvenix::CallerIdPc},
            {"CheckBoxCallerPrinter", &TMorvenix::CallerIdPrinter},
            {"CheckBoxCallerAll", &TMorvenix::CallerIdAll},
            {"CheckBoxHb", &TMorvenix::Heartbeat},
            {"ActiveBuzzer", &TMorvenix::BuzzerActive},
            {"WaitAfter", &TMorvenix::WaitAfterOffHook},
            {"CheckBoxSescoaSS", &TMorvenix::SescoaSs},
            {"CheckBox3x2i4x1", &TMorvenix::Format3x2},
            {"CheckBoxClearZero", &TMorvenix::ClearZero},
            {"CheckBoxCompressEx", &TMorvenix::CompressExtended}};
        for (const Case& c : cases) {
            // A KOVA record first, so each case starts with both notes hidden and every box free,
            // whatever the case before it locked.
            form->MajComPage(KovaRecord());
            form->MajComPage(c.record);
            // The page is held against what the upload would send for the collected record, not
            // against the record shown: for an ADEMCO record with a heartbeat of 1 both must say
            // 0.
            const TMorvenix sent = SettingsAsSent(Collected(c.record));
            for (const auto& [name, field] : boxes) {
                QVERIFY2(Box(name)->isChecked() == (sent.*field != 0),
                         qPrintable(QString("%1: %2").arg(c.name, name)));
                // Compared as std::string, since comparing two char pointers would compare
                // addresses.
                const bool decided = c.box && std::string(name) == c.box;
                QVERIFY2(Box(name)->isEnabled() == !decided,
                         qPrintable(QString("%1: %2").arg(c.name, name)));
            }
            // States the value outright, so the page and the upload cannot pass by agreeing on a
            // wrong one.
            if (c.box) QCOMPARE(Box(c.box)->isChecked(), c.shown);
            for (const char* note : {"CheckBoxCallerAllNote", "CheckBoxHbNote"}) {
                // A note is named after its box with "Note" at the end, which is also why four
                // characters are chopped off to find the box again.
                const bool beside = c.box && std::string(c.box) + "Note" == note;
                QVERIFY2(!Note(note)->isHidden() == beside, c.name);
                if (beside) QCOMPARE(Note(note)->text(), QString(c.note));
                // A screen reader says it with the box.
                const QString box = QString(note).chopped(4);
                QCOMPARE(Box(box.toLatin1().constData())->accessibleDescription(),
                         beside ? QString(c.note) : QString());
            }
        }
    }

    // A decided box follows what decides it at once, and is the operator's again
    // in a format that leaves it to them.
    void aDecidedBoxFollowsAtOnce() {
        TMorvenix r = SurGard(true, false);
        r.CallerIdPc = 1;
        form->MajComPage(r);
        QCOMPARE(State("CheckBoxCallerAll"), std::make_pair(true, false));
        // A disabled box ignores the mouse, so this click must change nothing.
        Click(Box("CheckBoxCallerAll"));
        QCOMPARE(State("CheckBoxCallerAll"), std::make_pair(true, false));
        Click(Box("CheckBoxCallerPc"));
        QCOMPARE(State("CheckBoxCallerAll"), std::make_pair(false, false));
        QCOMPARE(Collected().CallerIdAll, uint8_t{0});
        Click(Box("CheckBoxCallerPc"));
        QCOMPARE(State("CheckBoxCallerAll"), std::make_pair(true, false));

        // KOVA frees the box but leaves its check mark as Sur-Gard last had it.
        Click(Radio("RadioButtonKova"));
        QCOMPARE(State("CheckBoxCallerAll"), std::make_pair(true, true));
        QVERIFY(Note("CheckBoxCallerAllNote")->isHidden());
        // Parts the two boxes, all events off and PC on, so the return to Sur-Gard below has
        // something to overrule.
        Click(Box("CheckBoxCallerAll"));
        QCOMPARE(State("CheckBoxCallerAll"), std::make_pair(false, true));
        QCOMPARE(State("CheckBoxCallerPc"), std::make_pair(true, true));
        // Sur-Gard overrules the operator's choice at once: the box goes on again because Caller
        // ID to PC is on.
        Click(Radio("RadioButtonRad6500"));
        QCOMPARE(State("CheckBoxCallerAll"), std::make_pair(true, false));
        QVERIFY(!Note("CheckBoxCallerAllNote")->isHidden());

        Click(Radio("RadioButtonA685"));
        QCOMPARE(State("CheckBoxCallerAll"), std::make_pair(true, true));
        QVERIFY(Note("CheckBoxCallerAllNote")->isHidden());
        QCOMPARE(State("CheckBoxHb"), std::make_pair(false, false));
        QVERIFY(!Note("CheckBoxHbNote")->isHidden());
        // The heartbeat is free again but stays off: what it was before ADEMCO 685 is not
        // restored.
        Click(Radio("RadioButtonKova"));
        QCOMPARE(State("CheckBoxHb"), std::make_pair(false, true));
        QVERIFY(Note("CheckBoxHbNote")->isHidden());
    }

    void listsShowAndCollect_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shownIndex");
        QTest::addColumn<int>("collected");  // -1: the record's byte is kept
        QTest::newRow("listen-in space is (None)") << "ComboBoxListenIn" << 0x20 << 0 << 0x20;
        // Shown the same as a space but not kept: collecting turns 0x00 into 0x20.
        QTest::newRow("listen-in 0x00 is (None)") << "ComboBoxListenIn" << 0x00 << 0 << 0x20;
        QTest::newRow("listen-in lower case is (None)")
            << "ComboBoxListenIn" << int('a') << 0 << 0x20;
        QTest::newRow("listen-in F") << "ComboBoxListenIn" << int('F') << 16 << int('F');
        // Without an entry for the byte nothing is selected, and collecting then leaves the byte
        // alone instead of writing a default. Codes 1 to 7 have entries, so 0 and 8 are the
        // nearest on either side.
        QTest::newRow("handshake 0 is kept") << "ComboBoxHandShake" << 0 << -1 << -1;
        QTest::newRow("handshake 8 is kept") << "ComboBoxHandShake" << 8 << -1 << -1;
        QTest::newRow("handshake 7") << "ComboBoxHandShake" << 7 << 6 << 7;
        // Letters are matched whatever their case but collected in upper case, so the byte changes
        // from 0x62 to 0x42 at entry 11.
        QTest::newRow("receiver b is B") << "ReceiverNumber" << int('b') << 11 << int('B');
        QTest::newRow("receiver space is 0") << "ReceiverNumber" << 0x20 << 0 << int('0');
        QTest::newRow("receiver 0x00 is kept") << "ReceiverNumber" << 0x00 << -1 << -1;
        QTest::newRow("line G is kept") << "LineOneNumber" << int('G') << -1 << -1;
        QTest::newRow("ack delay 10 is kept") << "AckDelay" << 10 << -1 << -1;
        QTest::newRow("rings 0 is kept") << "ComboNbRing" << 0 << -1 << -1;
        QTest::newRow("rings 5") << "ComboNbRing" << 5 << 4 << 5;
    }
    void listsShowAndCollect() {
        QFETCH(QString, list);
        QFETCH(int, stored);
        QFETCH(int, shownIndex);
        QFETCH(int, collected);
        const std::map<QString, uint8_t TMorvenix::*> fields{
            {"ComboBoxListenIn", &TMorvenix::ListenInDigit},
            {"ComboBoxHandShake", &TMorvenix::HandshakeCode},
            {"ReceiverNumber", &TMorvenix::ReceiverDigit},
            {"LineOneNumber", &TMorvenix::Line1Digit},
            {"AckDelay", &TMorvenix::AckDelayCode},
            {"ComboNbRing", &TMorvenix::RingCount}};
        // Throws for a list missing from the map, so a new row for another list needs an entry
        // there too.
        const auto field = fields.at(list);
        TMorvenix r = KovaRecord();
        r.*field = static_cast<uint8_t>(stored);
        form->MajComPage(r);
        QCOMPARE(List(list.toLatin1().constData())->currentIndex(), shownIndex);
        // Starts as the stored record, so that a kept byte can be told from one the page wrote.
        TMorvenix back = r;
        form->CollectPage(back);
        QCOMPARE(int(back.*field), collected < 0 ? stored : collected);
    }

    void factoryRecordShowsNoneAndCollectsASpace() {
        TMorvenix factory;
        ApplyPresets(factory, false, true);
        QCOMPARE(factory.ListenInDigit, uint8_t{0x00});
        form->MajComPage(factory);
        QCOMPARE(List("ComboBoxListenIn")->currentText(), QString("(None)"));
        // The byte changes from 0x00 to a space by showing and collecting alone. DescribeChanges
        // counts the two as the same, so this is not reported as a change.
        QCOMPARE(Collected(factory).ListenInDigit, uint8_t{' '});
    }

    void kovaClickedFromSurGardWithDate() {
        form->MajComPage(SurGard(true, true));
        QCOMPARE(State("SgSendDate"), std::make_pair(true, true));
        QCOMPARE(State("CheckBoxYear"), std::make_pair(true, true));
        Click(Radio("RadioButtonKova"));
        QVERIFY(Radio("RadioButtonKova")->isChecked());
        QCOMPARE(State("SgSendDate"), std::make_pair(false, false));
        // Leaving Sur-Gard clears the year as well as the date, but the year stays open to the
        // operator while the date is locked.
        QCOMPARE(State("CheckBoxYear"), std::make_pair(false, true));
        const TMorvenix back = Collected();
        QCOMPARE(back.SurGard, uint8_t{0});
        // The date box is off, yet the byte is 1: with SurGard at 0 it is what marks the record as
        // KOVA, and a 0 would make it ADEMCO 685.
        QCOMPARE(back.SendDateTime, uint8_t{1});
    }

    void formatClicksLockAndFreeTheOptions() {
        form->MajComPage(KovaRecord());
        QVERIFY(Box("CheckBoxHb")->isChecked());
        Click(Radio("RadioButtonA685"));
        QCOMPARE(State("CheckBoxHb"), std::make_pair(false, false));
        QCOMPARE(State("CheckBoxYear"), std::make_pair(false, false));
        QCOMPARE(State("SgSendDate"), std::make_pair(false, false));
        const TMorvenix ademco = Collected();
        QCOMPARE(ademco.SendDateTime, uint8_t{0});
        QCOMPARE(ademco.Heartbeat, uint8_t{0});

        // Sur-Gard frees heartbeat and date; the year only once the date is sent.
        Click(Radio("RadioButtonRad6500"));
        // Freed, but still off from ADEMCO 685.
        QCOMPARE(State("CheckBoxHb"), std::make_pair(false, true));
        QCOMPARE(State("SgSendDate"), std::make_pair(false, true));
        QCOMPARE(State("CheckBoxYear"), std::make_pair(false, false));
        Click(Box("SgSendDate"));
        QCOMPARE(State("CheckBoxYear"), std::make_pair(false, true));
        Click(Box("CheckBoxYear"));
        // Taking the date away by a click also clears the year, unlike a record shown with a year
        // and no date, which keeps its check mark.
        Click(Box("SgSendDate"));
        QCOMPARE(State("CheckBoxYear"), std::make_pair(false, false));

        // Clicking the format already chosen changes nothing.
        Click(Box("SgSendDate"));
        Click(Box("CheckBoxYear"));
        // The date and the year were both set just before, so a reaction run by mistake would show
        // as a cleared or locked year.
        Click(Radio("RadioButtonRad6500"));
        QCOMPARE(State("CheckBoxYear"), std::make_pair(true, true));
    }

    void onlyTheCheckedFormatIsATabStop() {
        // Before any record is shown no format is checked, so Tab stops at none of the three.
        for (const char* name : {"RadioButtonKova", "RadioButtonA685", "RadioButtonRad6500"})
            QVERIFY(!(Radio(name)->focusPolicy() & Qt::TabFocus));
        form->MajComPage(SurGard(true, false));
        // Tests the one bit, as a focus policy may hold others, such as focus by click.
        QVERIFY(Radio("RadioButtonRad6500")->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(Radio("RadioButtonKova")->focusPolicy() & Qt::TabFocus));
        QVERIFY(!(Radio("RadioButtonA685")->focusPolicy() & Qt::TabFocus));
    }
};

// Widgets need a QApplication, which this macro creates. The include after it brings in the code
// that moc generates for a Q_OBJECT class defined in a source file, and it has to follow the
// class.
QTEST_MAIN(BindingTests)
#include "binding_tests.moc"
