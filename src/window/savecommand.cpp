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
#include "station.h"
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
        if (Confirm("Save settings and exit", SaveQuestionDetails(shown)) != TAnswer::Yes ||
            closed_)
            return;
    } while (ChangesText(PendingChanges(), false) != ChangesText(shown, false));
    saveRunning_ = true;
    // A reply completing from now on registers nothing: the file is written and the
    // uploads are under way.
    station_->Link.IgnoreReplies = true;

    CollectPage(station_->Link.Current[currentSlot_]);
    SaveRun->WriteFile(services_.LastSetupPath);

    // The saving display is painted once the first bytes are out, not before: a
    // receiver that acknowledges the upload start at once would wait for the paint.
    // Until then the page stays on the screen, and its buttons do nothing.
    SavingDisplay->Change([this] {
        for (QWidget* control :
             std::initializer_list<QWidget*>{LoadingLabel, NotFoundLabel, SetupBox, ComBox,
                                             PortStateLabel, ExitSaveButton, NoSaveExit})
            control->setVisible(false);
        SavingLabel->setVisible(true);
        UploadProgress->setValue(0);
        UploadProgress->setVisible(true);
    });

    // Every upload is built, and written down, before the first byte goes out: a run
    // that is killed leaves a record of what the receivers were about to get. A
    // receiver that has gone gets nothing; it is listed all the same.
    SaveRun->Build({}, [&shown](const std::string& port) {
        for (const TReceiverChanges& receiver : shown)
            if (receiver.Port == port) return receiver.Changes;
        return std::string();
    });
    // Not one receiver to send to is no save either: the notice lists them all.
    bool goneWithChanges = SaveRun->Result().NothingToSend();
    for (TUploadResult& upload : SaveRun->Result().Uploads) {
        for (const TReceiverChanges& receiver : shown)
            if (receiver.Port == upload.Port) upload.Changed = receiver.Changed;
        goneWithChanges = goneWithChanges || (upload.Gone && upload.Changed);
    }
    if (services_.UploadsStarting) services_.UploadsStarting(SaveRun->Result());

    // Every upload starts before any box is shown: one left open must not hold the
    // others back.
    const std::vector<std::string> failures = SaveRun->Start();
    // The bar is full only once every receiver has acknowledged its whole upload.
    UploadProgress->setMaximum(std::max(SaveRun->Acknowledges(), 1));
    if (!failures.empty()) {
        const std::vector<TUploadResult>& uploads = SaveRun->Result().Uploads;
        const std::string& first =
            std::find_if(uploads.begin(), uploads.end(), [](const TUploadResult& upload) {
                return !upload.Started && !upload.Gone;
            })->Error;
        QStringList lines;
        for (const std::string& line : failures) lines << QString::fromStdString(line);
        ShowError(QString::fromStdString(first), lines.size() > 1 ? lines.join('\n') : "");
    }

    SaveProgress();
    SaveRun->Wait([this] { ShowReadBackState(); });
    SavingDisplay->Flush();
    ProgressPainting->Flush();  // the bar ends showing every acknowledge
    ReadBackLabel->setVisible(false);
    if ((!failures.empty() || goneWithChanges) && !SaveRun->LimitReached() && !notFoundTold_) {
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
    if (!result.FileWritten && !result.FileKept)
        ShowError("The last-setup file could not be written",
                  QString::fromStdString(result.FileError));
    // The setup moves for good: the operator learns where to find it.
    if (result.FileWritten && !result.FileElsewhere.empty())
        ShowMessage("The last setup was saved in " + QString::fromStdString(result.File),
                    QString::fromStdString("Since " + result.FileElsewhere +
                                           ". The next start reads it from there."));
    if (SaveWorked(result)) SavedSummary(result);
    saveEnded_ = true;
    close();
}

const TSaveResult& TWinMorvenixForm::SaveResultSoFar() {
    return SaveRun->Tally();
}

// Beneath the save question's fixed text: what each receiver is about to get, and
// first, where every receiver has gone, that the save would send nothing at all.
QString TWinMorvenixForm::SaveQuestionDetails(const std::vector<TReceiverChanges>& changes) const {
    const bool everyOneGone = std::all_of(changes.begin(), changes.end(), [](const auto& receiver) {
        return receiver.Changes.rfind(GoneNothingSent, 0) == 0;
    });
    const QString list = ChangesText(changes, false);
    return everyOneGone ? QString(NothingToSendLine) + '\n' + list : list;
}

// Which receiver took how much of its upload, beneath the notice's fixed text.
QString TWinMorvenixForm::UploadDetails() {
    const TSaveResult& result = SaveRun->Tally();
    QStringList lines;
    for (const std::string& line : UploadLines(result)) lines << QString::fromStdString(line);
    // Past the limit the receive events go on behind the notice: one that it named
    // may have taken the rest since.
    if (SaveRun->LimitReached() &&
        std::none_of(result.Uploads.begin(), result.Uploads.end(),
                     [](const TUploadResult& upload) { return upload.Short(); }))
        lines.prepend("Every receiver has taken its whole upload since the time ran out.");
    return lines.join('\n');
}

// What the run has done so far, for the records, as it happens; and on the notice
// that is up, so that what the operator reads is what the receivers hold.
void TWinMorvenixForm::SaveProgress() {
    if (!saveRunning_) return;
    if (services_.SaveRunProgress) services_.SaveRunProgress(SaveRun->Tally());
    if (followNotice_) followNotice_();
}

// While receivers are being read back, the window says so beneath the full bar:
// the run is not over until they have answered or been given up.
void TWinMorvenixForm::ShowReadBackState() {
    QStringList waiting;
    const std::vector<int>& uploadSlots = SaveRun->Slots();
    for (size_t i = 0; i < uploadSlots.size(); ++i)
        if (SaveRun->ReadBackPending(uploadSlots[i]))
            waiting << QString::fromStdString(SaveRun->Result().Uploads[i].Port);
    if (!waiting.empty())
        ReadBackLabel->setText("Reading the settings back: waiting for " + waiting.join(", "));
    ReadBackLabel->setVisible(!waiting.empty());
}

// Each acknowledge of an upload sends its next byte: one step per acknowledge.
void TWinMorvenixForm::UploadByteSent() {
    ProgressPainting->Change([this] { UploadProgress->setValue(UploadProgress->value() + 1); });
}

void TWinMorvenixForm::ExitTimerTimer() {
    notFoundTold_ = true;
    // The notice of an unplugged receiver is up already: it follows the run to its end.
    if (followNotice_) {
        followNotice_();
        return;
    }
    Beep();
    // Uploads may still finish behind the box: its details follow them.
    ShowMessage("Some Morvenix Not Found", UploadDetails(), [this] { return UploadDetails(); });
}

void TWinMorvenixForm::UploadLostNotice() {
    if (followNotice_) {
        followNotice_();
        return;
    }
    notFoundTold_ = true;
    Beep();
    // The other uploads go on behind the box: its lines follow them.
    ShowMessage("Some Morvenix Not Found", UploadDetails(), [this] { return UploadDetails(); });
}

// The window is about to vanish: the operator sees first that every receiver holds
// what it was sent, in a box that does not hold up an unattended save for long.
void TWinMorvenixForm::SavedSummary(const TSaveResult& result) {
    const bool readBack = std::none_of(
        result.Uploads.begin(), result.Uploads.end(),
        [](const TUploadResult& upload) { return upload.ReadBack == TReadBackOutcome::Off; });
    const char* heading = readBack ? SavedNotice : SavedUncheckedNotice;
    QStringList lines;
    for (const std::string& line : SummaryLines(result)) lines << QString::fromStdString(line);
    if (services_.Say) {
        services_.Say(heading);
        for (const QString& line : lines) services_.Say(line.toStdString());
    }
    ShowMessage(heading, lines.join('\n'), {}, SavedNoticeMs);
}
