// "Save settings and exit": collect the page, write the last-setup file, upload the
// settings to every registered device and close the window when all are sent or
// after 10 seconds.
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "lastsetup.h"
#include "winmorvenixform.h"

void TWinMorvenixForm::ExitSaveButtonClick() {
    if (saveRunning_) return;  // a second run would restart the count mid-upload
    Beep();
    // Only Yes saves: closing the question without an answer must not upload.
    if (Confirm("Save settings and exit") != TAnswer::Yes) return;
    saveRunning_ = true;
    // A reply completing from now on registers nothing: the file is written and the
    // uploads are under way.
    Link.IgnoreReplies = true;

    CollectPage(Link.Current[CurrentSlot]);
    Link.PendingUploads = 0;
    SaveLastSetup(services_.LastSetupPath, Link.Current);  // the uploads go on regardless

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
        try {
            Link.StartUpload(record, services_.Clock);
        } catch (const std::exception& e) {
            // This device gets no upload and is not waited for; the others go on.
            missed = true;
            ShowError(QString::fromStdString(e.what()));
        }
        DownLoadFirmwateProgress->setMaximum(static_cast<int>(record.LinkBuffer.size()));
    }

    // Receive events send the upload bytes from in here, one per acknowledge.
    while (Link.PendingUploads > 0 && !exitNoticeShown_ && !closed_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ExitTimer.stop();
    if (missed && !exitNoticeShown_ && !closed_) {
        Beep();
        ShowMessage("Some Morvenix Not Found");
    }
    close();
}

void TWinMorvenixForm::UploadByteSent() {
    DownLoadFirmwateProgress->setValue(DownLoadFirmwateProgress->value() + 1);
}

void TWinMorvenixForm::ExitTimerTimer() {
    ExitTimer.stop();
    Beep();
    exitNoticeShown_ = true;
    // Uploads may still finish behind the box.
    ShowMessage("Some Morvenix Not Found");
    Link.PendingUploads = 0;
}
