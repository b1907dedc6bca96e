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

    for (QWidget* control :
         std::initializer_list<QWidget*>{LoadingLabel, NotFoundLabel, SetupBox, ComBox,
                                         PortStateLabel, ExitSaveButton, NoSaveExit})
        control->setVisible(false);
    SavingLabel->setVisible(true);
    DownLoadFirmwateProgress->setValue(0);
    DownLoadFirmwateProgress->setVisible(true);

    // Every upload is built, and written down, before the first byte goes out: a run
    // that is killed leaves a record of what the receivers were about to get. A
    // receiver that has gone gets nothing; it is listed all the same.
    for (int slot = 1; slot <= SlotCount; ++slot) {
        TMorvenix& record = Link.Current[slot];
        if (record.Found != 1) continue;
        TUploadResult upload;
        upload.Port = record.Port->Name();
        upload.Gone = Link.Gone[slot];
        if (!upload.Gone) {
            EncodeUpload(record, services_.Clock);
            upload.Bytes = record.LinkBuffer;
        }
        for (const TReceiverChanges& receiver : shown)
            if (receiver.Port == upload.Port) {
                upload.Changes = receiver.Changes;
                upload.Changed = receiver.Changed;
            }
        saveResult_.Uploads.push_back(upload);
        uploadSlots_.push_back(slot);
    }
    if (services_.UploadsStarting) services_.UploadsStarting(saveResult_);
    uploadsBegun_ = true;

    // Started first, so that a device that cannot be reached still ends the run.
    ExitTimer.start();
    // Every upload starts before any box is shown: one left open must not hold the
    // others back. A receiver whose start fails gets nothing and is not waited for.
    QStringList failures;
    bool goneWithChanges = false;
    int acknowledges = 0;  // that the uploads started will take, when all go through
    for (size_t i = 0; i < saveResult_.Uploads.size(); ++i) {
        TUploadResult& upload = saveResult_.Uploads[i];
        if (upload.Gone) {
            goneWithChanges = goneWithChanges || upload.Changed;
            continue;
        }
        try {
            Link.SendUploadStart(Link.Current[uploadSlots_[i]]);
            upload.Started = true;
            // The upload start and U1..U17 are acknowledged; the last byte is not.
            acknowledges += static_cast<int>(upload.Bytes.size());
        } catch (const std::exception& e) {
            upload.Error = e.what();
            failures << QString::fromStdString(upload.Port + ": " + upload.Error);
        }
    }
    // The bar is full only once every receiver has acknowledged its whole upload.
    DownLoadFirmwateProgress->setMaximum(std::max(acknowledges, 1));
    if (!failures.empty()) {
        const std::string& first =
            std::find_if(
                saveResult_.Uploads.begin(), saveResult_.Uploads.end(),
                [](const TUploadResult& upload) { return !upload.Started && !upload.Gone; })
                ->Error;
        ShowError(QString::fromStdString(first), failures.size() > 1 ? failures.join('\n') : "");
    }

    // Receive events send the upload bytes from in here, one per acknowledge, and
    // the read-backs follow each upload's end.
    SaveProgress();
    while ((Link.PendingUploads > 0 && !exitNoticeShown_) || ReadBack->Pending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ShowReadBackState();
    }
    ExitTimer.stop();
    ProgressPainting->Flush();  // the bar ends showing every acknowledge
    ReadBackLabel->setVisible(false);
    saveResult_.UploadsOver = true;
    SaveProgress();
    if ((!failures.empty() || goneWithChanges) && !exitNoticeShown_) {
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

// What the run has done so far, for the records, as it happens.
void TWinMorvenixForm::SaveProgress() {
    if (!saveRunning_ || !services_.SaveRunProgress) return;
    TallyUploads();
    services_.SaveRunProgress(saveResult_);
}

// While receivers are being read back, the window says so beneath the full bar:
// the run is not over until they have answered or been given up.
void TWinMorvenixForm::ShowReadBackState() {
    QStringList waiting;
    for (size_t i = 0; i < uploadSlots_.size(); ++i)
        if (ReadBack->Pending(uploadSlots_[i]))
            waiting << QString::fromStdString(saveResult_.Uploads[i].Port);
    if (!waiting.empty())
        ReadBackLabel->setText("Reading the settings back: waiting for " + waiting.join(", "));
    ReadBackLabel->setVisible(!waiting.empty());
}

// Each acknowledge of an upload sends its next byte: one step per acknowledge.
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
    saveResult_.UploadsOver = true;
    SaveProgress();
    // Uploads may still finish behind the box; the details are as they stand now.
    ShowMessage("Some Morvenix Not Found", UploadDetails());
    Link.PendingUploads = 0;
}
