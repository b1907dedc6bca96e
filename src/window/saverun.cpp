// "Save settings and exit": collect the page, write the last-setup file, upload the
// settings to every registered device and close the window when all are sent or
// after 10 seconds.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "controls.h"
#include "uploadrun.h"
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
    SaveRun->WriteFile(services_.LastSetupPath);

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
    SaveRun->Build({}, [&shown](const std::string& port) {
        for (const TReceiverChanges& receiver : shown)
            if (receiver.Port == port) return receiver.Changes;
        return std::string();
    });
    for (const TUploadResult& upload : SaveRun->Result().Uploads)
        DownLoadFirmwateProgress->setMaximum(static_cast<int>(upload.Bytes.size()));
    if (services_.UploadsStarting) services_.UploadsStarting(SaveRun->Result());

    // Every upload starts before any box is shown: one left open must not hold the
    // others back.
    const std::vector<std::string> failures = SaveRun->Start();
    if (!failures.empty()) {
        const std::vector<TUploadResult>& uploads = SaveRun->Result().Uploads;
        const std::string& first =
            std::find_if(uploads.begin(), uploads.end(), [](const TUploadResult& upload) {
                return !upload.Started;
            })->Error;
        QStringList lines;
        for (const std::string& line : failures) lines << QString::fromStdString(line);
        ShowError(QString::fromStdString(first), lines.size() > 1 ? lines.join('\n') : "");
    }

    SaveRun->Wait();
    SavingDisplay->Flush();
    ProgressPainting->Flush();  // the bar ends showing every byte sent
    if (!failures.empty() && !SaveRun->LimitReached()) {
        Beep();
        ShowMessage("Some Morvenix Not Found", UploadDetails());
    }
    const TSaveResult& result = SaveRun->Tally();
    if (const std::vector<std::string> unconfirmed = UnconfirmedLines(result);
        !unconfirmed.empty()) {
        QStringList lines;
        for (const std::string& line : unconfirmed) lines << QString::fromStdString(line);
        Beep();
        ShowMessage(NotConfirmedNotice, lines.join('\n'));
    }
    if (!result.FileWritten)
        ShowError("The last-setup file could not be written",
                  QString::fromStdString(result.FileError));
    saveEnded_ = true;
    close();
}

const TSaveResult& TWinMorvenixForm::SaveResultSoFar() {
    return SaveRun->Tally();
}

// Which receiver took how much of its upload, beneath the notice's fixed text.
QString TWinMorvenixForm::UploadDetails() {
    QStringList lines;
    for (const std::string& line : UploadLines(SaveRun->Tally()))
        lines << QString::fromStdString(line);
    return lines.join('\n');
}

void TWinMorvenixForm::UploadByteSent() {
    ProgressPainting->Change(
        [this] { DownLoadFirmwateProgress->setValue(DownLoadFirmwateProgress->value() + 1); });
}

void TWinMorvenixForm::ExitTimerTimer() {
    Beep();
    // Uploads may still finish behind the box; the details are as they stand now.
    ShowMessage("Some Morvenix Not Found", UploadDetails());
}
