// The port selector, the buttons of the settings page and "Exit without saving".
#include <QComboBox>
#include <QLabel>

#include "lastsetup.h"
#include "messages.h"
#include "station.h"
#include "winmorvenixform.h"

void TWinMorvenixForm::ComBoxChange() {
    // Edits stay with the port they were made on.
    CollectPage(station_->Link.Current[currentSlot_]);
    // Entry k is the device registered k-th.
    const int index = ComBox->currentIndex();
    for (int slot = 1; slot <= SlotCount; ++slot) {
        if (station_->Link.Current[slot].DiscoveryOrder != index) continue;
        currentSlot_ = static_cast<uint8_t>(slot);
        MajComPage(station_->Link.Current[slot]);
        ShowPortState();
        return;
    }
}

void TWinMorvenixForm::ResetButtonClick() {
    TComPort& port = *station_->Link.Current[currentSlot_].Port;
    port.TransmitChar(ResetCommand);
    // Still without a question, but not without a trace: the receiver shows nothing
    // the operator could see from here.
    TClockTime now{};
    services_.Clock.ReadTime(now);
    ResetNote->setText(QString::asprintf("%s was sent a reset at %02u:%02u:%02u",
                                         port.Name().c_str(), now.Hour, now.Minute, now.Second));
    ResetNote->setVisible(true);
    if (services_.ResetSent) services_.ResetSent(port.Name());
}

// The presets, undo and restore replace unsaved edits on the page: none collects it.

void TWinMorvenixForm::DefaultSettingButtonClick() {
    ApplyPresets(station_->Link.Current[currentSlot_], false, false);
    MajComPage(station_->Link.Current[currentSlot_]);
}

void TWinMorvenixForm::CWSettingButtonClick() {
    ApplyPresets(station_->Link.Current[currentSlot_], true, false);
    MajComPage(station_->Link.Current[currentSlot_]);
}

void TWinMorvenixForm::UndoButtonClick() {
    station_->Link.Current[currentSlot_] = station_->Link.Undo[currentSlot_];
    MajComPage(station_->Link.Current[currentSlot_]);
}

void TWinMorvenixForm::FileButtonClick() {
    RestoreSettings(station_->Link.LastSetup, station_->Link.Current, currentSlot_);
    MajComPage(station_->Link.Current[currentSlot_]);
}

void TWinMorvenixForm::NoSaveExitClick() {
    Beep();
    // With the receivers whose changes would be lost, when there are any.
    if (Confirm("Exit Without Saving", ChangesText(PendingChanges(), true)) == TAnswer::Yes)
        close();
}
