// The settings page: one record of the current table on the controls and back, and
// the reactions that keep the output format, date, year and heartbeat consistent.
// Changing a check or a radio button from here runs its reaction just as a click
// does; enabling or disabling runs none.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include "layout.h"
#include "mathh.h"
#include "winmorvenixform.h"

namespace {

// An index outside the list leaves nothing selected.
void SetIndex(QComboBox* list, int64_t index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? static_cast<int>(index) : -1);
}

// Appending changes no selection, though Qt selects the first entry put into an
// empty list.
void Append(QComboBox* list, const QStringList& entries) {
    const int selected = list->currentIndex();
    list->addItems(entries);
    list->setCurrentIndex(selected);
}

QStringList HexDigits(int from, int to) {
    QStringList digits;
    for (int value = from; value <= to; ++value)
        digits << QString::fromStdString(IntToHexText(value));
    return digits;
}

int64_t HexDigitIndex(uint8_t digit) {
    return HexTextToInt(std::string(1, static_cast<char>(digit)));
}

// The digit of a hexadecimal list; with nothing selected the record keeps its byte.
void CollectDigit(const QComboBox* list, uint8_t& digit) {
    const std::string text = IntToHexText(list->currentIndex());
    if (!text.empty()) digit = static_cast<uint8_t>(text[0]);
}

// A list whose entry k stands for the code k + 1. A code the list has no entry for
// shows nothing, and the record keeps it as the receiver reported it: a receiver
// never gets a value nobody picked.
void CollectCode(const QComboBox* list, uint8_t& code) {
    if (list->currentIndex() >= 0) code = static_cast<uint8_t>(list->currentIndex() + 1);
}

uint8_t Checked(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

}  // namespace

void TWinMorvenixForm::LoadComboBox() {
    Append(ReceiverNumber, HexDigits(0, 15));
    Append(LineOneNumber, HexDigits(0, 15));
    Append(LineTwoNumber, HexDigits(0, 15));
    Append(ComboBoxListenIn, QStringList{NoListenInEntry} + HexDigits(0, 15));
    Append(AckDelay, HexDigits(1, 9));
    QStringList handshakes;
    for (const char* entry : HandshakeEntries) handshakes << entry;
    Append(ComboBoxHandShake, handshakes);
    ComboBoxHandShake->setCurrentIndex(0);
    Append(ComboNbRing, {"1", "2", "3", "4", "5"});
}

void TWinMorvenixForm::MajComPage(TMorvenix record) {
    SetIndex(ReceiverNumber, HexDigitIndex(record.ReceiverDigit));
    SetIndex(LineOneNumber, HexDigitIndex(record.Line1Digit));
    SetIndex(LineTwoNumber, HexDigitIndex(record.Line2Digit));

    CheckBoxCallerPc->setChecked(record.CallerIdPc != 0);
    CheckBoxCallerPrinter->setChecked(record.CallerIdPrinter != 0);
    CheckBoxCallerAll->setChecked(record.CallerIdAll != 0);
    CheckBoxHb->setChecked(record.Heartbeat != 0);
    ActiveBuzzer->setChecked(record.BuzzerActive != 0);
    WaitAfter->setChecked(record.WaitAfterOffHook != 0);
    CheckBoxSescoaSS->setChecked(record.SescoaSs != 0);
    CheckBox3x2i4x1->setChecked(record.Format3x2 != 0);
    CheckBoxClearZero->setChecked(record.ClearZero != 0);
    CheckBoxCompressEx->setChecked(record.CompressExtended != 0);

    CheckBoxYear->setChecked(false);
    CheckBoxYear->setEnabled(false);
    SgSendDate->setChecked(false);
    SgSendDate->setEnabled(false);

    if (record.SendDateTime == 0 && record.SurGard == 0) {
        RadioButtonA685->setChecked(true);
    } else {
        if (record.SurGard == 1) {
            RadioButtonRad6500->setChecked(true);
            SgSendDate->setChecked(record.SendDateTime != 0);
            SgSendDate->setEnabled(true);
            if (record.SendDateTime == 1) CheckBoxYear->setEnabled(true);
        } else {
            RadioButtonKova->setChecked(true);
            CheckBoxYear->setEnabled(true);
        }
        // Shown even where it cannot be changed: Sur-Gard without date and time.
        if (record.SendYear == 1) CheckBoxYear->setChecked(true);
    }

    SetIndex(ComboBoxHandShake, record.HandshakeCode - 1);
    const uint8_t listenIn = record.ListenInDigit;
    const bool digit = (listenIn >= '0' && listenIn <= '9') || (listenIn >= 'A' && listenIn <= 'F');
    SetIndex(ComboBoxListenIn, digit ? HexDigitIndex(listenIn) + 1 : 0);
    SetIndex(AckDelay, record.AckDelayCode - 1);
    SetIndex(ComboNbRing, record.RingCount - 1);
}

void TWinMorvenixForm::CollectPage(TMorvenix& record) const {
    CollectDigit(ReceiverNumber, record.ReceiverDigit);
    CollectDigit(LineOneNumber, record.Line1Digit);
    CollectDigit(LineTwoNumber, record.Line2Digit);

    // Disabled boxes count as they are checked.
    record.CallerIdPc = Checked(CheckBoxCallerPc);
    record.CallerIdPrinter = Checked(CheckBoxCallerPrinter);
    record.CallerIdAll = Checked(CheckBoxCallerAll);
    record.Heartbeat = Checked(CheckBoxHb);
    record.BuzzerActive = Checked(ActiveBuzzer);
    record.WaitAfterOffHook = Checked(WaitAfter);
    record.SescoaSs = Checked(CheckBoxSescoaSS);
    record.Format3x2 = Checked(CheckBox3x2i4x1);
    record.ClearZero = Checked(CheckBoxClearZero);
    record.CompressExtended = Checked(CheckBoxCompressEx);
    record.SendYear = Checked(CheckBoxYear);

    if (RadioButtonA685->isChecked()) {
        record.SendYear = 0;
        record.SendDateTime = 0;
        record.SurGard = 0;
    } else {
        record.SendDateTime = 1;
        record.SurGard = RadioButtonRad6500->isChecked() ? 1 : 0;
        if (record.SurGard == 1) record.SendDateTime = Checked(SgSendDate);
    }

    CollectCode(ComboBoxHandShake, record.HandshakeCode);
    const int listenIn = ComboBoxListenIn->currentIndex();
    if (listenIn == 0)
        record.ListenInDigit = ' ';
    else if (listenIn > 0)
        record.ListenInDigit =
            static_cast<uint8_t>(ComboBoxListenIn->itemText(listenIn)[0].toLatin1());
    CollectCode(AckDelay, record.AckDelayCode);
    CollectCode(ComboNbRing, record.RingCount);
    record.LinkBuffer.clear();
}

void TWinMorvenixForm::DisablewYear() {
    CheckBoxYear->setEnabled(false);
    CheckBoxYear->setChecked(false);
    SgSendDate->setChecked(false);
    SgSendDate->setEnabled(false);
    CheckBoxHb->setChecked(false);
    CheckBoxHb->setEnabled(false);
}

void TWinMorvenixForm::EnableYear() {
    CheckBoxYear->setEnabled(false);
    CheckBoxHb->setEnabled(true);
    if (RadioButtonKova->isChecked()) {
        SgSendDate->setChecked(false);
        SgSendDate->setEnabled(false);
        CheckBoxYear->setEnabled(true);
    } else {
        SgSendDate->setEnabled(true);
        if (SgSendDate->isChecked()) CheckBoxYear->setEnabled(true);
    }
}

void TWinMorvenixForm::SgSendDateClick() {
    const bool dated = SgSendDate->isChecked();
    CheckBoxYear->setEnabled(dated);
    if (!dated) CheckBoxYear->setChecked(false);
}
