// The window's frame and layout, its lists and hint, and the platform's dialogs and
// texts built for it.
#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QtTest>

#include "controls.h"
#include "dialogs.h"
#include "formfixture.h"
#include "layout.h"

namespace {

// Runs once the next modal dialog is up.
void WithDialog(std::function<void(QWidget&)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        action(*dialog);
    });
}

QString Shown(const QString& caption) {
    QString text = caption;
    return text.replace("&&", "&");
}

// The rows a widget's text is drawn on, in its parent's coordinates, found in its
// picture: the first and last row with a pixel in the text colour.
std::pair<int, int> InkRows(QWidget& widget, QRect within) {
    const QImage image = widget.grab().toImage();
    const QRgb ink = widget.palette().color(widget.foregroundRole()).rgb();
    int first = -1, last = -1;
    within &= image.rect();
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(ink) + 96) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {widget.y() + first, widget.y() + last};
}

// Each list with the label that names it.
const std::pair<const char*, const char*> ListLabels[] = {
    {"ReceiverNumber", "ReceiverNumberLabel"},
    {"LineOneNumber", "Line1NumberLabel"},
    {"LineTwoNumber", "Line2NumberLabel"},
    {"ComboBoxHandShake", "StartHandshakeLabel"},
    {"ComboBoxListenIn", "ListenInLabel"},
    {"AckDelay", "AckDelayLabel"},
    {"ComboNbRing", "LabelNbRing"},
};

}  // namespace

class LayoutTests : public QObject {
    Q_OBJECT

private slots:
    void applicationTitleComesFromTheProgramFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("build folder") << "build/WinMorvenix"
                                      << "Winmorvenix";
        QTest::newRow("renamed") << "/usr/bin/MORVENIX-Tool"
                                 << "Morvenix-tool";
        QTest::newRow("extension") << "C:\\Tools\\WinMorvenix.exe"
                                   << "Winmorvenix";
        QTest::newRow("first full stop") << "/opt/Win.Morvenix.exe"
                                         << "Win";
        QTest::newRow("full stop in a folder") << "/opt/v1.0/winMorvenix"
                                               << "winmorvenix";
        QTest::newRow("nothing before the stop") << "/opt/.WinMorvenix"
                                                 << "";
        QTest::newRow("beyond ASCII") << "/opt/ÄRGER"
                                      << "Ärger";
    }
    void applicationTitleComesFromTheProgramFile() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(path), title);
    }

    void errorBoxTextGetsAFullStopAfterHigherCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Disk full"
                                << "Disk full.";
        QTest::newRow("full stop") << "Disk full."
                                   << "Disk full.";
        QTest::newRow("slash") << "in C:/"
                               << "in C:/.";
        QTest::newRow("digit") << "code 5"
                               << "code 5.";
        QTest::newRow("bracket") << "failed (win error code: 5)"
                                 << "failed (win error code: 5)";
        QTest::newRow("hyphen") << "half-"
                                << "half-";
        QTest::newRow("question mark") << "why?"
                                       << "why?.";
        QTest::newRow("beyond ASCII") << "Größe ä"
                                      << "Größe ä.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorBoxTextGetsAFullStopAfterHigherCharacters() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(text), shown);
    }

    void confirmationAnswers_data() {
        QTest::addColumn<int>("key");  // 0: the close box
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(TAnswer::Yes);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(TAnswer::No);
        QTest::newRow("close box") << 0 << int(TAnswer::Closed);
    }
    void confirmationAnswers() {
        QFETCH(int, key);
        QFETCH(int, answer);
        QString title;
        QStringList buttons;
        QString focused;
        bool hasIcon = false;
        WithDialog([&](QWidget& dialog) {
            title = dialog.windowTitle();
            for (auto* b : dialog.findChildren<QPushButton*>()) {
                buttons << b->text();
                hasIcon = hasIcon || !b->icon().isNull();
            }
            focused = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
            if (key)
                QTest::keyClick(&dialog, Qt::Key(key));
            else
                dialog.close();
        });
        QCOMPARE(int(ShowConfirmDialog("Save settings and exit")), answer);
        QCOMPARE(title, QString("Confirm"));
        QCOMPARE(buttons, (QStringList{"&Yes", "&No"}));
        QVERIFY(!hasIcon);
        QCOMPARE(focused, QString("Yes"));
    }

    // Real key presses through the dialog's window, as the keyboard gives them.
    void confirmationKeys_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter") << "Return" << int(TAnswer::Yes);
        QTest::newRow("keypad Enter") << "Num+Enter" << int(TAnswer::Yes);
        QTest::newRow("Tab, Enter") << "Tab, Return" << int(TAnswer::No);
        QTest::newRow("Tab, Tab, Enter") << "Tab, Tab, Return" << int(TAnswer::Yes);
        QTest::newRow("Tab, Space") << "Tab, Space" << int(TAnswer::No);
        QTest::newRow("Y") << "Y" << int(TAnswer::Yes);
        QTest::newRow("N") << "N" << int(TAnswer::No);
        QTest::newRow("Tab, Y") << "Tab, Y" << int(TAnswer::Yes);
        QTest::newRow("Shift+N") << "Shift+N" << int(TAnswer::No);
        QTest::newRow("Alt+Y") << "Alt+Y" << int(TAnswer::Yes);
        QTest::newRow("Alt+N") << "Alt+N" << int(TAnswer::No);
        QTest::newRow("Esc") << "Esc" << int(TAnswer::No);
        QTest::newRow("Tab, Esc") << "Tab, Esc" << int(TAnswer::No);
    }
    void confirmationKeys() {
        QFETCH(QString, keys);
        QFETCH(int, answer);
        WithDialog([keys](QWidget& dialog) {
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            const QKeySequence sequence(keys);
            for (int i = 0; i < sequence.count() && dialog.isVisible(); ++i)
                QTest::keyClick(dialog.windowHandle(), sequence[i].key(),
                                sequence[i].keyboardModifiers());
            // An access key presses its button as a click does, shown for a moment.
            if (!QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 1000))
                dialog.close();  // unanswered: the test fails below
        });
        QCOMPARE(int(ShowConfirmDialog("Save settings and exit", "COM3: no change")), answer);
    }

    // The question wraps only where it would make the dialog wider than half the
    // screen; a list beneath it that is too long scrolls, and the buttons stay on
    // the screen.
    void confirmationKeepsWithinHalfTheScreen_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("details");  // lines
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("save") << "Save settings and exit" << 0 << false << false;
        QTest::newRow("exit") << "Exit Without Saving" << 2 << false << false;
        QTest::newRow("long question")
            << QString("Save these settings and exit ").repeated(8) << 0 << true << false;
        QTest::newRow("sixteen receivers") << "Save settings and exit" << 16 << false << true;
    }
    void confirmationKeepsWithinHalfTheScreen() {
        QFETCH(QString, question);
        QFETCH(int, details);
        QFETCH(bool, wrapped);
        QFETCH(bool, scrolls);
        QStringList lines;
        for (int n = 1; n <= details; ++n)
            lines << QString(
                         "COM%1: Receiver number 3 → 1; Caller ID to PC off → on; Caller ID "
                         "for all events off → on; Listen-in code A → (None); Acknowledge "
                         "delay 2 → 4; Number of ring 4 → 1")
                         .arg(n);
        QRect dialogArea, yes, no;
        bool oneLine = false, scrolling = false, detailsShown = false;
        WithDialog([&](QWidget& dialog) {
            auto* text = dialog.findChild<QLabel*>("Question");
            QVERIFY(text);
            QCOMPARE(text->text(), question);
            const int flags = text->wordWrap() ? Qt::TextWordWrap : 0;
            oneLine =
                text->fontMetrics().boundingRect(text->contentsRect(), flags, question).height() <
                2 * text->fontMetrics().lineSpacing();
            detailsShown = dialog.findChild<QWidget*>("Details") != nullptr;
            if (auto* area = dialog.findChild<QScrollArea*>("DetailsArea")) {
                // Page Down scrolls the list; the focus stays on the buttons.
                QTest::keyClick(dialog.windowHandle(), Qt::Key_PageDown);
                scrolling = area->verticalScrollBar()->value() > 0 && dialog.isVisible();
            }
            dialogArea = dialog.geometry();  // without the frame the window manager adds
            yes = QRect(dialog.findChild<QWidget*>("Yes")->mapToGlobal(QPoint()),
                        dialog.findChild<QWidget*>("Yes")->size());
            no = QRect(dialog.findChild<QWidget*>("No")->mapToGlobal(QPoint()),
                       dialog.findChild<QWidget*>("No")->size());
            dialog.close();
        });
        ShowConfirmDialog(question, lines.join('\n'));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(oneLine, !wrapped);
        QCOMPARE(detailsShown, details > 0);
        QCOMPARE(scrolling, scrolls);
        QVERIFY2(dialogArea.width() <= screen.width() / 2,
                 qPrintable(QString::number(dialogArea.width())));
        QVERIFY(screen.contains(yes) && screen.contains(no));
    }

    void messageBoxHasOneButtonForEnterAndEsc_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void messageBoxHasOneButtonForEnterAndEsc() {
        QFETCH(int, key);
        bool closed = false;
        WithDialog([&](QWidget& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            QCOMPARE(box.windowTitle(), QString("Winmorvenix"));
            QCOMPARE(box.icon(), QMessageBox::NoIcon);
            QCOMPARE(box.buttons().size(), qsizetype{1});
            QCOMPARE(box.buttons()[0]->text().remove('&'), QString("OK"));
            QTest::keyClick(&box, Qt::Key(key));
            closed = !box.isVisible();
        });
        ShowMessageBox("Winmorvenix", "Some Morvenix Not Found", {}, false);
        QVERIFY(closed);
    }

    // Desktop styles put icons on the standard buttons of dialogs; none of the
    // program's dialog buttons has one.
    void noDialogButtonHasAnIcon() {
        struct TIconStyle : QProxyStyle {
            using QProxyStyle::QProxyStyle;
            int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returned) const override {
                if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
                return QProxyStyle::styleHint(hint, option, widget, returned);
            }
        };
        const QString before = QApplication::style()->name();
        QApplication::setStyle(new TIconStyle(QStyleFactory::create(before)));
        QStringList withIcons;
        const auto collect = [&withIcons](QWidget& dialog) {
            for (auto* button : dialog.findChildren<QAbstractButton*>())
                if (!button->icon().isNull()) withIcons << button->text();
            dialog.close();
        };
        WithDialog(collect);
        ShowMessageBox("Winmorvenix", "Some Morvenix Not Found", {}, false);
        WithDialog(collect);
        ShowMessageBox("Winmorvenix", "Unable to open com port.", "COM3: busy", true);
        WithDialog(collect);
        ShowConfirmDialog("Save settings and exit", "COM3: no change");
        QApplication::setStyle(QStyleFactory::create(before));
        QCOMPARE(withIcons, QStringList());
    }

    void theWindowFrameAndFirstShow() {
        TFormFixture f;
        TWinMorvenixForm& form = *f.Form;
        QVERIFY(form.windowTitle().startsWith("WinMorvenix Version 1.0.1b. "));
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        for (Qt::WindowType button :
             {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
              Qt::WindowSystemMenuHint, Qt::WindowContextHelpButtonHint})
            QVERIFY(!(flags & button));
        QCOMPARE(form.size(), QSize(566, 517));
        // The icon drawn from the program's own pixels is the picture of the icon file.
        const QImage icon = form.windowIcon().pixmap(16, 16).toImage();
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32),
                 QImage(WINDOW_ICON_FILE).convertToFormat(QImage::Format_ARGB32));
        const QSize desktop = form.screen()->virtualSize();
        const QSize outer = form.frameGeometry().size();
        QCOMPARE(form.frameGeometry().topLeft(),
                 QPoint(std::max(0, (desktop.width() - outer.width()) / 2),
                        std::max(0, (desktop.height() - outer.height()) / 2)));
    }

    void otherResolutionsScaleFontsThenTheLayoutByTheFontsHeight() {
        const TLayoutScale designed = LayoutScaleFor(96);
        QCOMPARE(designed.Factor, 1.0);
        QCOMPARE(designed.Font(TFontKind::Window).pixelSize(), 11);
        QCOMPARE(designed.Font(TFontKind::Bold16).pixelSize(), 16);
        QVERIFY(designed.Font(TFontKind::Bold13).bold());

        const TLayoutScale doubled = LayoutScaleFor(192);
        QCOMPARE(doubled.Font(TFontKind::Window).pixelSize(), 22);
        QCOMPARE(doubled.Factor, double(QFontMetrics(WindowFont(22)).height()) /
                                     QFontMetrics(WindowFont(11)).height());
        QCOMPARE(doubled(ClientWidth), qRound(ClientWidth * doubled.Factor));
    }

    void thePortSelectorLiesOnTheFrameLineAfterTheCaption() {
        TFormFixture f;
        f.Register(5, KovaReply);
        auto* group = f.Control<QGroupBox>("SetupBox");
        auto* ports = f.Control<QComboBox>("ComBox");
        QCOMPARE(group->title().size(), 56);
        QVERIFY(group->title().endsWith(QString(25, ' ')));
        const QFontMetrics metrics(group->font());
        const int words = metrics.horizontalAdvance(group->title().trimmed().prepend(' '));
        const int frameLine = group->y() + metrics.height() / 2;
        QVERIFY2(group->x() + 8 + words <= ports->x(), "the selector covers the caption");
        QVERIFY(group->x() + 8 + metrics.horizontalAdvance(group->title()) >=
                ports->geometry().right());
        QVERIFY(ports->y() < frameLine && frameLine < ports->geometry().bottom());
        // Stacking: the labels beneath the group, the selector above it.
        const QObjectList order = group->parent()->children();
        QVERIFY(order.indexOf(f.Control<QLabel>("LoadingLabel")) < order.indexOf(group));
        QVERIFY(order.indexOf(group) < order.indexOf(ports));
    }

    void everyTextFitsItsControl() {
        TFormFixture f;
        f.Register(5, KovaReply);
        QStringList clipped;
        for (QWidget* w : f.Form->findChildren<QWidget*>()) {
            const QFontMetrics metrics(w->font());
            const QStyle* style = w->style();
            int needed = 0;
            if (auto* radio = qobject_cast<QRadioButton*>(w))
                needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) +
                         metrics.horizontalAdvance(Shown(radio->text()).trimmed());
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                needed = style->pixelMetric(QStyle::PM_IndicatorWidth) +
                         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) +
                         metrics.horizontalAdvance(Shown(box->text()).trimmed());
            else if (auto* button = qobject_cast<QPushButton*>(w))
                needed = 2 * style->pixelMetric(QStyle::PM_ButtonMargin) +
                         metrics.horizontalAdvance(button->text());
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                needed = 8 + metrics.horizontalAdvance(group->title().trimmed());
            else if (auto* label = qobject_cast<QLabel*>(w)) {
                // Sized to its text; it must not run under a neighbour.
                for (QObject* o : label->parent()->children()) {
                    auto* other = qobject_cast<QWidget*>(o);
                    if (other && other != label && !qobject_cast<QLabel*>(other) &&
                        other->geometry().intersects(label->geometry()) &&
                        label->parent()->objectName() != "Client")
                        clipped << label->objectName() + " under " + other->objectName();
                }
            }
            if (needed > w->width()) clipped << w->objectName();
        }
        QCOMPARE(clipped, QStringList{});
    }

    void tabOrderFollowsTheLayout() {
        TFormFixture f;
        f.Register(5, KovaReply);  // KOVA: the year may be chosen, date and time may not
        TWinMorvenixForm& form = *f.Form;
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList order{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QString name = QApplication::focusWidget()->objectName();
            if (name == order.first()) break;
            order << name;
        }
        QCOMPARE(order, (QStringList{"NoSaveExit",
                                     "ExitSaveButton",
                                     "ComBox",
                                     "DefaultSettingButton",
                                     "CWSettingButton",
                                     "ReceiverNumber",
                                     "LineOneNumber",
                                     "LineTwoNumber",
                                     "CheckBoxCallerPc",
                                     "CheckBoxCallerPrinter",
                                     "CheckBoxCallerAll",
                                     "CheckBoxHb",
                                     "ActiveBuzzer",
                                     "WaitAfter",
                                     "ComboBoxHandShake",
                                     "ComboBoxListenIn",
                                     "AckDelay",
                                     "ComboNbRing",
                                     "RadioButtonKova",
                                     "CheckBoxYear",
                                     "CheckBoxSescoaSS",
                                     "CheckBox3x2i4x1",
                                     "CheckBoxClearZero",
                                     "CheckBoxCompressEx",
                                     "ResetButton",
                                     "UndoButton"}));
    }

    void scrollBarsOnlyWhenTheVisibleControlsDoNotFit_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("designed") << QSize(566, 517) << false;
        QTest::newRow("just enough") << QSize(561, 515) << false;
        QTest::newRow("narrower") << QSize(560, 517) << true;
        QTest::newRow("lower") << QSize(566, 514) << true;
    }
    void scrollBarsOnlyWhenTheVisibleControlsDoNotFit() {
        QFETCH(QSize, client);
        QFETCH(bool, scrolls);
        TFormFixture f;
        f.Register(5, KovaReply);
        auto* area = f.Form->findChild<QScrollArea*>("ScrollArea");
        QWidget* setupBox = f.Control<QWidget>("SetupBox");
        const QRect before = setupBox->geometry();
        f.Form->resize(client);
        QCoreApplication::processEvents();
        // One bar takes room from the other direction, so both may come together.
        QCOMPARE(area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible(),
                 scrolls);
        QCOMPARE(setupBox->geometry(), before);
    }

    void onlyCallerIdForAllEventsHasAHint() {
        TFormFixture f;
        QStringList hinted;
        for (QWidget* w : f.Form->findChildren<QWidget*>())
            if (!w->toolTip().isEmpty()) hinted << w->objectName();
        QCOMPARE(hinted, QStringList{"CheckBoxCallerAll"});
        auto* box = f.Control<QCheckBox>("CheckBoxCallerAll");
        QCOMPARE(box->toolTip(), QString("If Not Checked, Only On Bad Transmission"));
        QCOMPARE(box->toolTipDuration(), 2500);
    }

    // Screen readers name a list by its label, whatever entry it shows; the entry is
    // its value.
    void everyListIsNamedByItsLabel() {
        TFormFixture f;
        f.Register(5, KovaReply);
        for (const auto& [listName, labelName] : ListLabels) {
            auto* combo = f.Control<QComboBox>(listName);
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo);
            QVERIFY(list);
            QCOMPARE(list->role(), QAccessible::ComboBox);
            QCOMPARE(list->text(QAccessible::Name), f.Control<QLabel>(labelName)->text());
            QCOMPARE(list->text(QAccessible::Value), combo->currentText());
            QVERIFY(!combo->currentText().isEmpty());
        }
        QAccessibleInterface* ports =
            QAccessible::queryAccessibleInterface(f.Control<QComboBox>("ComBox"));
        QCOMPARE(ports->text(QAccessible::Name), QString("Settings for Morvenix on port:"));
    }

    // A label's text stands on the line of its list's text, at the places of the
    // layout: compared in the pictures, on capitals and digits of the same height.
    void labelTextLinesUpWithItsList() {
        TFormFixture f;
        f.Register(5, KovaReply);
        for (const auto& [listName, labelName] : ListLabels) {
            auto* list = f.Control<QComboBox>(listName);
            auto* label = f.Control<QLabel>(labelName);
            list->setCurrentIndex(list->findText("1", Qt::MatchStartsWith));
            label->setText(label->text().left(1));  // a capital: no descender
            QStyleOptionComboBox option;
            option.initFrom(list);
            const QRect entry = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, list);
            const auto [labelTop, labelBottom] = InkRows(*label, label->rect());
            const auto [listTop, listBottom] = InkRows(*list, entry.adjusted(2, 2, -2, -2));
            QVERIFY2(qAbs(labelBottom - listBottom) <= 1 && qAbs(labelTop - listTop) <= 1,
                     qPrintable(QString("%1 at %2..%3, %4 at %5..%6")
                                    .arg(labelName)
                                    .arg(labelTop)
                                    .arg(labelBottom)
                                    .arg(listName)
                                    .arg(listTop)
                                    .arg(listBottom)));
        }
        for (const char* name : {"StartHandshakeLabel", "ListenInLabel", "AckDelayLabel",
                                 "LabelNbRing", "ComboBoxHandShake", "ComboNbRing"}) {
            const QWidget* w = f.Control<QWidget>(name);
            const auto& layout = Layout();
            const auto row =
                std::find_if(layout.begin(), layout.end(),
                             [&](const TControlLayout& e) { return name == QString(e.Name); });
            QCOMPARE(w->pos(), QPoint(row->Left, row->Top));
        }
    }

    void listsAreNotEditableAndShowEightEntries() {
        TFormFixture f;
        for (const char* name :
             {"ReceiverNumber", "LineOneNumber", "LineTwoNumber", "ComboBoxHandShake",
              "ComboBoxListenIn", "AckDelay", "ComboNbRing", "ComBox"}) {
            auto* list = f.Control<QComboBox>(name);
            QVERIFY(!list->isEditable());
            QCOMPARE(list->maxVisibleItems(), 8);
        }
    }

    void typingSelectsTheFirstEntryWithThatBeginning() {
        TFormFixture f;
        auto* list = f.Control<QComboBox>("ComboBoxHandShake");
        QTest::keyClick(list, Qt::Key_S);
        QCOMPARE(list->currentText(), QString("SIA"));
        QTest::keyClick(list, Qt::Key_T);
        QCOMPARE(list->currentText(), QString("Stratel"));
        QTest::keyClick(list, Qt::Key_X);  // "stx" begins nothing: the choice stays
        QCOMPARE(list->currentText(), QString("Stratel"));
        QTest::qWait(TDropDownList::TypeAheadPauseMs + 50);
        QTest::keyClick(list, Qt::Key_C);
        QCOMPARE(list->currentText(), QString("Contact Id"));
    }
};

QTEST_MAIN(LayoutTests)
#include "layout_tests.moc"
