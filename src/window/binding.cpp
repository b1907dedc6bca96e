// The settings page: its model mirrored onto the controls and read back from them.
// The rules between the output format, date, year and heartbeat, and which boxes
// the upload decides, are the model's (TPage). Changing a check or a radio button from elsewhere
// runs its reaction through the model just as a click does; enabling or disabling runs none.
#include <iterator>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "page.h"
#include "winmorvenixform.h"

// The controls that show the settings, as the window's own (private) members.
struct TPageControls {
    // The control that shows each setting; the output format is its three buttons.
    struct TListControl {
        int Setting;
        QComboBox* TWinMorvenixForm::*List;
    };
    static constexpr TListControl Lists[] = {
        {Setting::Receiver, &TWinMorvenixForm::ReceiverNumber},
        {Setting::Line1, &TWinMorvenixForm::LineOneNumber},
        {Setting::Line2, &TWinMorvenixForm::LineTwoNumber},
        {Setting::Handshake, &TWinMorvenixForm::ComboBoxHandShake},
        {Setting::ListenIn, &TWinMorvenixForm::ComboBoxListenIn},
        {Setting::AckDelay, &TWinMorvenixForm::AckDelay},
        {Setting::Rings, &TWinMorvenixForm::ComboNbRing}};
    struct TBoxControl {
        int Setting;
        QCheckBox* TWinMorvenixForm::*Box;
    };
    static constexpr TBoxControl Boxes[] = {
        {Setting::CallerPc, &TWinMorvenixForm::CheckBoxCallerPc},
        {Setting::CallerPrinter, &TWinMorvenixForm::CheckBoxCallerPrinter},
        {Setting::CallerAll, &TWinMorvenixForm::CheckBoxCallerAll},
        {Setting::Heartbeat, &TWinMorvenixForm::CheckBoxHb},
        {Setting::Buzzer, &TWinMorvenixForm::ActiveBuzzer},
        {Setting::WaitAfter, &TWinMorvenixForm::WaitAfter},
        {Setting::SendDate, &TWinMorvenixForm::SgSendDate},
        {Setting::SendYear, &TWinMorvenixForm::CheckBoxYear},
        {Setting::Sescoa, &TWinMorvenixForm::CheckBoxSescoaSS},
        {Setting::Format3x2, &TWinMorvenixForm::CheckBox3x2i4x1},
        {Setting::ClearZero, &TWinMorvenixForm::CheckBoxClearZero},
        {Setting::CompressEx, &TWinMorvenixForm::CheckBoxCompressEx}};
    // The notes beside the boxes the output format can decide.
    struct TNoteControl {
        int Setting;
        QLabel* TWinMorvenixForm::*Note;
    };
    static constexpr TNoteControl Notes[] = {
        {Setting::CallerAll, &TWinMorvenixForm::CallerAllNote},
        {Setting::Heartbeat, &TWinMorvenixForm::HeartbeatNote}};
    // In the order of OutputFormat.
    static constexpr QRadioButton* TWinMorvenixForm::*FormatButtons[] = {
        &TWinMorvenixForm::RadioButtonKova, &TWinMorvenixForm::RadioButtonRad6500,
        &TWinMorvenixForm::RadioButtonA685};
};

namespace {

using namespace Setting;
constexpr auto& Lists = TPageControls::Lists;
constexpr auto& Boxes = TPageControls::Boxes;
constexpr auto& Notes = TPageControls::Notes;
constexpr auto& FormatButtons = TPageControls::FormatButtons;

// An index outside the list leaves nothing selected.
void SetIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// Appending changes no selection, though Qt selects the first entry put into an
// empty list.
void Append(QComboBox* list, const std::vector<std::string>& entries) {
    QStringList texts;
    for (const std::string& entry : entries) texts << QString::fromStdString(entry);
    const int selected = list->currentIndex();
    list->addItems(texts);
    list->setCurrentIndex(selected);
}

// The box's own state, whatever its group's.
bool EnabledItself(const QWidget* control) {
    return !control->testAttribute(Qt::WA_ForceDisabled);
}

}  // namespace

void TWinMorvenixForm::LoadComboBox() {
    for (const auto& [setting, list] : Lists) Append(this->*list, SettingValues(setting));
    ComboBoxHandShake->setCurrentIndex(0);
}

TPage TWinMorvenixForm::PageOnScreen() const {
    TPage page;
    for (const auto& [setting, list] : Lists) page.Index[setting] = (this->*list)->currentIndex();
    for (const auto& [setting, box] : Boxes) {
        page.Index[setting] = (this->*box)->isChecked() ? 1 : 0;
        page.Enabled[setting] = EnabledItself(this->*box);
    }
    for (int format = 0; format < static_cast<int>(std::size(FormatButtons)); ++format)
        if ((this->*FormatButtons[format])->isChecked()) page.Format = format;
    return page;
}

void TWinMorvenixForm::ShowPageModel(const TPage& page) {
    struct TRestore {
        bool& Flag;
        bool Value;
        ~TRestore() { Flag = Value; }
    } restore{mirroring_, mirroring_};
    mirroring_ = true;
    for (const auto& [setting, list] : Lists) SetIndex(this->*list, page.Index[setting]);
    for (const auto& [setting, box] : Boxes) {
        QCheckBox* control = this->*box;
        control->setChecked(page.Checked(setting));
        if (EnabledItself(control) != page.Enabled[setting])
            control->setEnabled(page.Enabled[setting]);
    }
    if (page.Format >= 0) (this->*FormatButtons[page.Format])->setChecked(true);
    // A screen reader tells why the box is greyed as the note shows it.
    for (const auto& [setting, note] : Notes) {
        const QString why = QString::fromStdString(page.DecidedNote(setting));
        (this->*note)->setText(why);
        (this->*note)->setVisible(!why.isEmpty());
        for (const auto& [boxSetting, box] : Boxes)
            if (boxSetting == setting) (this->*box)->setAccessibleDescription(why);
    }
}

void TWinMorvenixForm::MajComPage(TMorvenix record) {
    TPage page = PageOnScreen();
    page.Show(record);
    ShowPageModel(page);
}

void TWinMorvenixForm::CollectPage(TMorvenix& record) const {
    PageOnScreen().Collect(record);
}

// A format button just checked, and "Send Date & Time" just changed: the model's
// reactions, which run on the page's state as the click left it.
void TWinMorvenixForm::RunPageReaction(void (TPage::*reaction)()) {
    if (mirroring_) return;
    TPage page = PageOnScreen();
    (page.*reaction)();
    ShowPageModel(page);
}

void TWinMorvenixForm::DisablewYear() {
    RunPageReaction(&TPage::FormatChecked);
}

void TWinMorvenixForm::EnableYear() {
    RunPageReaction(&TPage::FormatChecked);
}

void TWinMorvenixForm::SgSendDateClick() {
    RunPageReaction(&TPage::SendDateChanged);
}

void TWinMorvenixForm::SettingBoxClick() {
    RunPageReaction(&TPage::FollowUpload);
}
