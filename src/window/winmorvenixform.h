// The main window: its controls, the settings page, the commands, the timers and
// the save run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "formservices.h"
#include "hotplug.h"
#include "reception.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
struct TLayoutScale;
class TPacedPaint;
struct TPage;
class TStation;
class TUploadRun;

class TWinMorvenixForm : public QWidget {
    Q_OBJECT
public:
    explicit TWinMorvenixForm(TFormServices services, QWidget* parent = nullptr);
    ~TWinMorvenixForm() override;

    // The caption of message boxes, from the program file's name.
    QString ApplicationTitle() const { return applicationTitle_; }

    // --- State -------------------------------------------------------------------
    // The ports and the receivers on them.
    TStation& Station() const { return *station_; }
    // The slot the page shows; 0 until a device registers.
    uint8_t CurrentSlot() const { return currentSlot_; }

    // --- The settings page --------------------------------------------------------
    // The page's rules are those of its model (TPage): these read the controls into
    // it, run it and mirror it back.
    void MajComPage(TMorvenix record);
    void CollectPage(TMorvenix& record) const;

    // --- Lifecycle, commands, timers: what the program and the tests drive --------
    // The start's probe bytes, sent now rather than once the window has painted
    // itself: the program sends them as soon as the window's map request is out,
    // and the window is painted during their wire time. The requests follow by
    // themselves (StartProbeSent). Where they went out before the window was made
    // (TFormServices::ProbeBytesSent), the ports done then are not touched, and a
    // thread still at it is waited for on later turns of the event loop. Once only.
    void SendStartProbe();
    // The start's probe has gone out, requests and all.
    bool ProbedAtStart() const { return probedAtStart_; }
    // A registered receiver's device went away: its entry and page say so, and a
    // save sends it nothing. Ignored during the save run, which tells what each
    // receiver took. False when the slot holds no registered receiver.
    bool ReceiverGone(int slot);
    // The machine's ports watched from now on: a receiver whose device goes is
    // marked gone, one plugged in is probed; nothing is done during the save run
    // or while a box waits for an answer. The watch goes with the window.
    THotplug* WatchPorts(THotplug::TServices services);
    void NotFoundTimerTimer();

    // --- The save run -------------------------------------------------------------
    void ExitSaveButtonClick();

    bool SaveRunning() const { return saveRunning_; }
    bool Closed() const { return closed_; }
    // What the save run did; Saved is false until it has ended.
    const TSaveResult& SaveResult() const;
    // The uploads are built and about to go out, or under way, or done.
    bool UploadsBegun() const;
    // What the receivers have taken and reported back so far, for an exit that cannot
    // wait for the run's end.
    const TSaveResult& SaveResultSoFar();

    // The notice after the save run that lists the receivers whose read-back did not
    // show what they were sent.
    static constexpr const char* NotConfirmedNotice =
        "Some Morvenix did not report back the settings sent";
    // The summary of a save that worked, which closes itself after SavedNoticeMs;
    // the one of a save whose receivers were not asked back.
    static constexpr const char* SavedNotice =
        "Saved: every Morvenix took its settings and reported them back";
    static constexpr const char* SavedUncheckedNotice =
        "Saved: every Morvenix took its settings (not read back)";
    static constexpr int SavedNoticeMs = 5000;

    // Asked from outside to end (a signal): no box waits for an answer any more, an
    // open one is dismissed, and the window closes, at once or when the save run
    // under way has ended by itself.
    void EndWhenSafe();

    // --- What a save would change -------------------------------------------------
    struct TReceiverChanges {
        std::string Port;     // "COM3"
        std::string Changes;  // in the page's words, or "no change"
        bool Changed;
    };
    static constexpr const char* NothingToSendLine =
        "Every receiver has gone: nothing will be sent, and the last-setup file is kept as it is.";
    // Per registered receiver in port order: what it reported against what a save
    // would now send it, the page collected as the save collects it but into a copy.
    // Changes nothing.
    std::vector<TReceiverChanges> PendingChanges() const;

    // The text shown when the pointer rests on "not found": why each port was
    // not used.
    void SetNotFoundToolTip(const QString& text);

    // The ports that are mapped but cannot be used, by name, and a line for each
    // with why and what to do: beside the page once a receiver is found, on a line
    // that opens them in a box.
    static constexpr const char* UnusablePortsNotice = "Ports that cannot be used";
    void SetUnusablePorts(const QStringList& ports, const QStringList& lines);

signals:
    // The start's probe has gone out, requests and all.
    void StartProbeSent();
    // The start's search time is over (NotFoundTimer), after the window's own
    // reaction to it.
    void SearchEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct TPageControls;  // the page's tables of its controls

    // --- The page's routines, commands and timers --------------------------------
    void LoadComboBox();
    void EnableYear();
    void DisablewYear();
    void SgSendDateClick();
    // Any other box changed: the boxes the upload decides from it follow at once.
    void SettingBoxClick();
    void FormCreate();
    // Unless the program has sent the start's probe bytes before, they go when
    // the window has first painted itself or after StartProbeBoundMs, whichever
    // comes first.
    static constexpr int StartProbeBoundMs = 250;
    // The parameter requests of the start's probe, once its bytes have had their
    // wire time.
    void FinishStartProbe();
    void DeviceRegistered(TMorvenix& record, bool first);
    // A receiver answered on a gone one's port (see TReceiverLink::DeviceReturned).
    void DeviceReturned(TMorvenix& record, bool same);
    void ComBoxChange();
    void ResetButtonClick();
    void DefaultSettingButtonClick();
    void CWSettingButtonClick();
    void UndoButtonClick();
    void FileButtonClick();
    void NoSaveExitClick();
    void FormClose();
    // F1: the version, the licence, the keys, where the files and the README are.
    void HelpKeyPress();
    // Ctrl+W: closes the window as the desktop's close command does.
    void CloseKeyPress();
    void UploadByteSent();
    void ExitTimerTimer();
    // A receiver's line was lost during its upload: said at once, not at the limit.
    void UploadLostNotice();
    // What a save that worked did, in a box that closes itself and on standard error.
    void SavedSummary(const TSaveResult& result);
    static constexpr const char* GoneNothingSent = "gone, nothing is sent to it";
    // "COM3: Number of ring 1 → 3", one line per receiver; onlyChanged leaves out
    // those without a change.
    static QString ChangesText(const std::vector<TReceiverChanges>& changes, bool onlyChanged);
    // --- The platform's dialogs and error handling --------------------------------
    // Details, when given, are shown beneath the fixed text.
    TAnswer Confirm(const QString& question, const QString& details = {}, bool noByDefault = false);
    // `follow`, when given, gives the details anew whenever the save run moves on
    // while the box is up.
    void ShowMessage(const QString& text, const QString& details = {},
                     const std::function<QString()>& follow = {}, int closeAfterMs = 0);
    void ShowError(const QString& text, const QString& details = {});
    // Runs a handler; an exception that leaves it is shown in an error box and the
    // program carries on.
    void Guarded(const std::function<void()>& handler);
    void Beep();

    // --- Controls, named as their object names (tests find them by those) -------
    QLabel* NotFoundLabel;
    QLabel* LoadingLabel;
    QLabel* SavingLabel;
    QGroupBox* SetupBox;
    QProgressBar* UploadProgress;  // "DownLoadFirmwateProgress"
    QLabel* PortInfo;              // hidden; the port names, one a line
    QPushButton* NoSaveExit;
    QPushButton* ExitSaveButton;
    QComboBox* ComBox;
    // Beside the port selector: the state of the receiver on the page's port, when
    // it is not simply there (gone, or another receiver than before).
    QLabel* PortStateLabel;
    // Beneath the progress bar: the receivers still being read back.
    QLabel* ReadBackLabel;
    // In the settings group under its caption: the mapped ports that cannot be
    // used; pressed, it lists why and what to do.
    QLabel* UnusablePorts;
    QStringList unusableLines_;
    void UnusablePortsClick();

    QGroupBox* GroupBoxPreset;
    QGroupBox* ReceiverId;
    QGroupBox* CallerIdInfo;
    QGroupBox* GroupBoxOption;
    QGroupBox* GroupBoxMisc;
    QGroupBox* GroupBoxPc;
    QGroupBox* GroupBoxFormat;
    QPushButton* ResetButton;
    QPushButton* UndoButton;
    QPushButton* FileButton;

    QPushButton* DefaultSettingButton;
    QPushButton* CWSettingButton;
    QComboBox* ReceiverNumber;
    QComboBox* LineOneNumber;
    QComboBox* LineTwoNumber;
    QCheckBox* CheckBoxCallerPc;
    QCheckBox* CheckBoxCallerPrinter;
    QCheckBox* CheckBoxCallerAll;
    QCheckBox* CheckBoxHb;
    QCheckBox* ActiveBuzzer;
    QCheckBox* WaitAfter;
    QComboBox* ComboBoxHandShake;
    QComboBox* ComboBoxListenIn;
    QComboBox* AckDelay;
    QComboBox* ComboNbRing;
    QRadioButton* RadioButtonKova;
    QRadioButton* RadioButtonA685;
    QRadioButton* RadioButtonRad6500;
    QCheckBox* CheckBoxYear;
    QCheckBox* SgSendDate;
    QCheckBox* CheckBoxSescoaSS;
    QCheckBox* CheckBox3x2i4x1;
    QCheckBox* CheckBoxClearZero;
    QCheckBox* CheckBoxCompressEx;

    // Beside the fixed layout: "COM3 was sent a reset at 14:07:31", hidden until then.
    QLabel* ResetNote;
    // Beside a box whose value the output format decides, why it is locked
    // ("Sur-Gard: follows Caller ID to PC"); hidden while the box is the operator's.
    QLabel* CallerAllNote;
    QLabel* HeartbeatNote;

    // Paints the progress bar at most every few dozen milliseconds while it steps.
    TPacedPaint* ProgressPainting;
    // Paints the saving display a moment after the first upload bytes have gone out.
    TPacedPaint* SavingDisplay;
    // The uploads of the save run, the read-backs after them, and what came of it.
    TUploadRun* SaveRun = nullptr;

    QTimer* NotFoundTimer;  // 5 s from the window's creation

    void BindControls();
    TPage PageOnScreen() const;
    void ShowPageModel(const TPage& page);
    void RunPageReaction(void (TPage::*reaction)());
    void BuildAdditions(const TLayoutScale& scale);
    // The question of a close from the desktop, asked only when edits would be lost;
    // whether the window may close.
    bool AskBeforeDesktopClose();
    void ConnectHandlers();
    // A line that came while a box waits for its answer, or while the start's
    // probe is half done, is looked at again after this.
    static constexpr int LineRetryMs = 300;
    void LineCame(int n);
    void UpdateRadioTabStops();
    QString SaveQuestionDetails(const std::vector<TReceiverChanges>& changes) const;
    QString UploadDetails();
    void ShowPortState();
    void UpdatePortEntry(const TMorvenix& record);
    void SaveProgress();
    void ShowReadBackState();

    TFormServices services_;
    std::unique_ptr<TStation> station_;
    uint8_t currentSlot_ = 0;
    QString applicationTitle_;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* client_ = nullptr;

    bool centred_ = false;
    QTimer startProbeBound_;
    bool probedAtStart_ = false;
    bool probeBytesAwaited_ = false;  // a turn to look again at bytes still going out
    bool closed_ = false;
    bool saveRunning_ = false;
    bool saveEnded_ = false;
    bool notFoundTold_ = false;  // the save run's "Some Morvenix Not Found" is shown
    // The controls take the model's state: the reactions their changes signal have
    // run in the model already.
    bool mirroring_ = false;
    bool unattended_ = false;             // asked to end: dialogs are not shown
    std::function<void()> followNotice_;  // refreshes the notice that is up
    // Per slot, what the port state label says while the slot is on the page.
    std::array<QString, SlotCount + 1> portStates_;
};
