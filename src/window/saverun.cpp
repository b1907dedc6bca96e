// "Save settings and exit": collect the page, write the last-setup file, upload the
// settings to every registered device and close the window when all are sent or
// after 10 seconds.
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "controls.h"
#include "lastsetup.h"
#include "readbackrun.h"
#include "winmorvenixform.h"

void TWinMorvenixForm::ExitSaveButtonClick() {
    if (saveRunning_) return;  // a second run would restart the count mid-upload
    Beep();
    // Only Yes saves: closing the question without an answer must not upload, nor
    // may a window closed meanwhile. Beneath the question, what each receiver is about
    // to get; a receiver that registers while it is open would get an upload not
    // shown, so then it is asked again.
    std::vector<TReceiverChanges> shown;
    do {
        shown = PendingChanges();
        if (Confirm("Save settings and exit", ChangesText(shown, false)) != TAnswer::Yes || closed_)
            return;
    } while (ChangesText(PendingChanges(), false) != ChangesText(shown, false));
    saveRunning_ = true;
    // A reply completing from now on registers nothing: the file is written and the
    // uploads are under way.
    Link.IgnoreReplies = true;

    CollectPage(Link.Current[CurrentSlot]);
    Link.PendingUploads = 0;
    // The uploads go on regardless; a failure is said once they are done.
    saveResult_.File = services_.LastSetupPath;
    saveResult_.FileWritten =
        SaveLastSetup(services_.LastSetupPath, Link.Current, &saveResult_.FileError);

    // The saving display is painted once the first bytes are out, not before: a
    // receiver that acknowledges the upload start at once would wait for the paint.
    // Until then the page stays on the screen, and its buttons do nothing.
    SavingDisplay->Change([this] {
        for (QWidget* control : std::initializer_list<QWidget*>{
                 LoadingLabel, NotFoundLabel, SetupBox, ComBox, ExitSaveButton, NoSaveExit})
            control->setVisible(false);
        SavingLabel->setVisible(true);
        DownLoadFirmwateProgress->setValue(0);
        DownLoadFirmwateProgress->setVisible(true);
    });

    // Every upload is built, and written down, before the first byte goes out: a run
    // that is killed leaves a record of what the receivers were about to get.
    for (int slot = 1; slot <= SlotCount; ++slot) {
        TMorvenix& record = Link.Current[slot];
        if (record.Found != 1) continue;
        EncodeUpload(record, services_.Clock);
        TUploadResult upload;
        upload.Port = record.Port->Name();
        upload.Bytes = record.LinkBuffer;
        for (const TReceiverChanges& receiver : shown)
            if (receiver.Port == upload.Port) upload.Changes = receiver.Changes;
        saveResult_.Uploads.push_back(upload);
        uploadSlots_.push_back(slot);
        DownLoadFirmwateProgress->setMaximum(static_cast<int>(record.LinkBuffer.size()));
    }
    if (services_.UploadsStarting) services_.UploadsStarting(saveResult_);
    uploadsBegun_ = true;

    // Started first, so that a device that cannot be reached still ends the run.
    ExitTimer.start();
    // Every upload starts before any box is shown: one left open must not hold the
    // others back. A receiver whose start fails gets nothing and is not waited for.
    QStringList failures;
    for (size_t i = 0; i < saveResult_.Uploads.size(); ++i) {
        TUploadResult& upload = saveResult_.Uploads[i];
        try {
            Link.SendUploadStart(Link.Current[uploadSlots_[i]]);
            upload.Started = true;
        } catch (const std::exception& e) {
            upload.Error = e.what();
            failures << QString::fromStdString(upload.Port + ": " + upload.Error);
        }
    }
    if (!failures.empty()) {
        const std::string& first =
            std::find_if(saveResult_.Uploads.begin(), saveResult_.Uploads.end(),
                         [](const TUploadResult& upload) { return !upload.Started; })
                ->Error;
        ShowError(QString::fromStdString(first), failures.size() > 1 ? failures.join('\n') : "");
    }

    // Receive events send the upload bytes from in here, one per acknowledge, and
    // the read-backs follow each upload's end.
    while ((Link.PendingUploads > 0 && !exitNoticeShown_) || ReadBack->Pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ExitTimer.stop();
    SavingDisplay->Flush();
    ProgressPainting->Flush();  // the bar ends showing every byte sent
    if (!failures.empty() && !exitNoticeShown_) {
        Beep();
        ShowMessage("Some Morvenix Not Found", UploadDetails());
    }
    TallyUploads();
    if (const std::vector<std::string> unconfirmed = UnconfirmedLines(saveResult_);
        !unconfirmed.empty()) {
        QStringList lines;
        for (const std::string& line : unconfirmed) lines << QString::fromStdString(line);
        Beep();
        ShowMessage(NotConfirmedNotice, lines.join('\n'));
    }
    if (!saveResult_.FileWritten)
        ShowError("The last-setup file could not be written",
                  QString::fromStdString(saveResult_.FileError));
    saveEnded_ = true;
    close();
}

void TWinMorvenixForm::TallyUploads() {
    for (size_t i = 0; i < saveResult_.Uploads.size(); ++i) {
        TUploadResult& upload = saveResult_.Uploads[i];
        const int slot = uploadSlots_[i];
        if (upload.Started)
            upload.Sent =
                static_cast<int>(upload.Bytes.size() - Link.Current[slot].LinkBuffer.size());
        if (!upload.Complete()) continue;
        if (services_.ReadBack)
            ReadBack->Fill(upload, slot);
        else
            upload.ReadBack = TReadBackOutcome::Off;
    }
}

const TSaveResult& TWinMorvenixForm::SaveResultSoFar() {
    TallyUploads();
    return saveResult_;
}

// Which receiver took how much of its upload, beneath the notice's fixed text.
QString TWinMorvenixForm::UploadDetails() {
    TallyUploads();
    QStringList lines;
    for (const std::string& line : UploadLines(saveResult_)) lines << QString::fromStdString(line);
    return lines.join('\n');
}

void TWinMorvenixForm::UploadByteSent() {
    ProgressPainting->Change(
        [this] { DownLoadFirmwateProgress->setValue(DownLoadFirmwateProgress->value() + 1); });
}

void TWinMorvenixForm::ExitTimerTimer() {
    ExitTimer.stop();
    // Every upload has ended: what is left are read-backs, bounded on their own.
    if (Link.PendingUploads <= 0) return;
    Beep();
    exitNoticeShown_ = true;
    // Uploads may still finish behind the box; the details are as they stand now.
    ShowMessage("Some Morvenix Not Found", UploadDetails());
    Link.PendingUploads = 0;
}
