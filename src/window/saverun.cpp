// "Save settings and exit": collect the page, write the last-setup file, upload the
// settings to every registered device and close the window when all are sent or
// after 10 seconds.
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "controls.h"
#include "lastsetup.h"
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

    for (QWidget* control : std::initializer_list<QWidget*>{LoadingLabel, NotFoundLabel, SetupBox,
                                                            ComBox, ExitSaveButton, NoSaveExit})
        control->setVisible(false);
    SavingLabel->setVisible(true);
    DownLoadFirmwateProgress->setValue(0);
    DownLoadFirmwateProgress->setVisible(true);

    // Started first, so that a device that cannot be reached still ends the run.
    ExitTimer.start();
    bool missed = false;
    for (int slot = 1; slot <= SlotCount && !exitNoticeShown_; ++slot) {
        TMorvenix& record = Link.Current[slot];
        if (record.Found != 1) continue;
        TUploadResult upload;
        upload.Port = record.Port->Name();
        for (const TReceiverChanges& receiver : shown)
            if (receiver.Port == upload.Port) upload.Changes = receiver.Changes;
        try {
            Link.StartUpload(record, services_.Clock);
            upload.Started = true;
        } catch (const std::exception& e) {
            upload.Error = e.what();
        }
        upload.Bytes = record.LinkBuffer;
        saveResult_.Uploads.push_back(upload);
        uploadSlots_.push_back(slot);
        if (!upload.Started) {
            // This device gets no upload and is not waited for; the others go on.
            missed = true;
            ShowError(QString::fromStdString(upload.Error));
        }
        DownLoadFirmwateProgress->setMaximum(static_cast<int>(record.LinkBuffer.size()));
    }

    // Receive events send the upload bytes from in here, one per acknowledge.
    while (Link.PendingUploads > 0 && !exitNoticeShown_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ExitTimer.stop();
    ProgressPainting->Flush();  // the bar ends showing every byte sent
    if (missed && !exitNoticeShown_) {
        Beep();
        ShowMessage("Some Morvenix Not Found", UploadDetails());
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
        if (upload.Started)
            upload.Sent = static_cast<int>(upload.Bytes.size() -
                                           Link.Current[uploadSlots_[i]].LinkBuffer.size());
    }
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
    Beep();
    exitNoticeShown_ = true;
    // Uploads may still finish behind the box; the details are as they stand now.
    ShowMessage("Some Morvenix Not Found", UploadDetails());
    Link.PendingUploads = 0;
}
