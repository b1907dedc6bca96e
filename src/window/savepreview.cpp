// What "Save settings and exit" would change on each receiver, shown with the save
// and exit questions before anything is sent.
#include "comport.h"
#include "settingstext.h"
#include "station.h"
#include "upload.h"
#include "winmorvenixform.h"

std::vector<TWinMorvenixForm::TReceiverChanges> TWinMorvenixForm::PendingChanges() const {
    std::vector<TReceiverChanges> changes;
    for (int slot = 1; slot <= SlotCount; ++slot) {
        const TMorvenix& current = station_->Link.Current[slot];
        if (current.Found != 1) continue;
        TMorvenix toSend = current;
        if (slot == currentSlot_) CollectPage(toSend);
        // Against what the receiver would hold afterwards, so that the upload's own
        // rewrites count where they change what it gets.
        const TMorvenix sent = SettingsAsSent(toSend);
        const std::string text = DescribeChanges(station_->Link.Undo[slot], sent);
        const std::string port = current.Port ? current.Port->Name() : "COM" + std::to_string(slot);
        // A gone receiver is sent nothing: its changes, if any, are listed as not sent.
        if (station_->Link.Gone[slot])
            changes.push_back({port,
                               std::string(GoneNothingSent) +
                                   (text == NoChange ? "" : "; its changes are not sent: " + text),
                               text != NoChange});
        else
            changes.push_back(
                {port, DescribeUpload(station_->Link.Undo[slot], sent), text != NoChange});
    }
    return changes;
}

QString TWinMorvenixForm::ChangesText(const std::vector<TReceiverChanges>& changes,
                                      bool onlyChanged) {
    QStringList lines;
    for (const TReceiverChanges& receiver : changes)
        if (receiver.Changed || !onlyChanged)
            lines << QString::fromStdString(receiver.Port + ": " + receiver.Changes);
    return lines.join('\n');
}
