// The window's construction, its lifecycle and the platform's error handling.
#include "winmorvenixform.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include "controls.h"
#include "dialogs.h"
#include "geometry.h"
#include "icon.h"
#include "lastsetup.h"
#include "layout.h"
#include "station.h"
#include "uploadrun.h"

namespace {

const char* const Caption =
    "WinMorvenix Version 1.0.1b. Free software by the WinMorvenix developers";

template <class T>
T* Find(QWidget* client, const char* name) {
    T* control = client->findChild<T*>(name);
    Q_ASSERT_X(control, "TWinMorvenixForm", name);
    return control;
}

}  // namespace

TWinMorvenixForm::TWinMorvenixForm(TFormServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    // The title bar holds the caption only: the window cannot be closed, minimised or
    // maximised from it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(Caption);
    setWindowIcon(WindowIcon());
    applicationTitle_ = ::ApplicationTitle(services_.ProgramPath.empty()
                                               ? QCoreApplication::applicationFilePath()
                                               : QString::fromStdString(services_.ProgramPath));
    // Typing into a list starts a new search after a pause of this length.
    QApplication::setKeyboardInputInterval(TDropDownList::TypeAheadPauseMs);

    // Resizing moves no control: a smaller window scrolls over what they reach.
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName("ScrollArea");
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setFocusPolicy(Qt::NoFocus);  // not a stop of the tab order
    scrollArea_->setWidgetResizable(true);
    client_ = new QWidget;
    client_->setObjectName("Client");
    const TLayoutScale scale = LayoutScaleFor(logicalDpiY());
    // The scroll area sizes itself by its font's line height when the window is
    // shown: in the window's font, not the application's, which no control uses
    // and whose face would be loaded for that alone.
    scrollArea_->setFont(scale.Font(TFontKind::Window));
    BuildControls(*client_, scale);
    scrollArea_->setWidget(client_);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSizeConstraint(QLayout::SetNoConstraint);  // any size: the area scrolls
    frame->addWidget(scrollArea_);

    BindControls();
    BuildAdditions(scale);
    ProgressPainting = new TPacedPaint(UploadProgress);
    ProgressPainting->setObjectName("ProgressPainting");
    SavingDisplay = new TPacedPaint(client_);
    SavingDisplay->setObjectName("SavingDisplay");
    SetTabOrder(*client_);
    UpdateRadioTabStops();
    CheckBoxCallerAll->setToolTip("If Not Checked, Only On Bad Transmission");
    new THintTimer(CheckBoxCallerAll);
    for (QObject* child : client_->children())
        if (child->isWidgetType()) child->installEventFilter(this);
    UpdateScrollRange(*client_);
    resize(scale(ClientWidth), scale(ClientHeight));

    station_ = std::make_unique<TStation>(services_.MakePort, services_.PortReport);
    SaveRun = new TUploadRun(*station_, this);
    SaveRun->Limit.setObjectName("ExitTimer");
    NotFoundTimer = new QTimer(this);
    NotFoundTimer->setObjectName("NotFoundTimer");
    SaveRun->Clock = services_.Clock;
    SaveRun->ReadBackAfterUpload = services_.ReadBackAfterUpload;
    ConnectHandlers();

    // The search timer counts from the window's creation, probes included. It is
    // precise: Qt's default timer may fire up to 5 % early or late, to wake the
    // machine at round times.
    NotFoundTimer->setTimerType(Qt::PreciseTimer);
    NotFoundTimer->setInterval(5000);
    NotFoundTimer->start();
    Guarded([this] { FormCreate(); });
    NoSaveExit->setFocus();
    // The program sends the probe bytes once the window's map request is out
    // (SendStartProbe). Otherwise the ports are opened once the window has painted
    // itself, and a window that is never exposed (minimised, on another desktop)
    // still probes within this bound.
    startProbeBound_.setSingleShot(true);
    startProbeBound_.setTimerType(Qt::PreciseTimer);
    startProbeBound_.setInterval(StartProbeBoundMs);
    connect(&startProbeBound_, &QTimer::timeout, this, &TWinMorvenixForm::SendStartProbe);
    startProbeBound_.start();
}

TWinMorvenixForm::~TWinMorvenixForm() {
    // Ports may still deliver queued events while they close: not to a half-gone window.
    station_->disconnect(this);
    station_.reset();
}

void TWinMorvenixForm::BindControls() {
    QWidget* c = client_;
    NotFoundLabel = Find<QLabel>(c, "NotFoundLabel");
    LoadingLabel = Find<QLabel>(c, "LoadingLabel");
    SavingLabel = Find<QLabel>(c, "SavingLabel");
    SetupBox = Find<QGroupBox>(c, "SetupBox");
    UploadProgress = Find<QProgressBar>(c, "DownLoadFirmwateProgress");
    PortInfo = Find<QLabel>(c, "PortInfo");
    NoSaveExit = Find<QPushButton>(c, "NoSaveExit");
    ExitSaveButton = Find<QPushButton>(c, "ExitSaveButton");
    ComBox = Find<QComboBox>(c, "ComBox");
    GroupBoxPreset = Find<QGroupBox>(c, "GroupBoxPreset");
    ReceiverId = Find<QGroupBox>(c, "ReceiverId");
    CallerIdInfo = Find<QGroupBox>(c, "CallerIdInfo");
    GroupBoxOption = Find<QGroupBox>(c, "GroupBoxOption");
    GroupBoxMisc = Find<QGroupBox>(c, "GroupBoxMisc");
    GroupBoxPc = Find<QGroupBox>(c, "GroupBoxPc");
    GroupBoxFormat = Find<QGroupBox>(c, "GroupBoxFormat");
    ResetButton = Find<QPushButton>(c, "ResetButton");
    UndoButton = Find<QPushButton>(c, "UndoButton");
    FileButton = Find<QPushButton>(c, "FileButton");
    DefaultSettingButton = Find<QPushButton>(c, "DefaultSettingButton");
    CWSettingButton = Find<QPushButton>(c, "CWSettingButton");
    ReceiverNumber = Find<QComboBox>(c, "ReceiverNumber");
    LineOneNumber = Find<QComboBox>(c, "LineOneNumber");
    LineTwoNumber = Find<QComboBox>(c, "LineTwoNumber");
    CheckBoxCallerPc = Find<QCheckBox>(c, "CheckBoxCallerPc");
    CheckBoxCallerPrinter = Find<QCheckBox>(c, "CheckBoxCallerPrinter");
    CheckBoxCallerAll = Find<QCheckBox>(c, "CheckBoxCallerAll");
    CheckBoxHb = Find<QCheckBox>(c, "CheckBoxHb");
    ActiveBuzzer = Find<QCheckBox>(c, "ActiveBuzzer");
    WaitAfter = Find<QCheckBox>(c, "WaitAfter");
    ComboBoxHandShake = Find<QComboBox>(c, "ComboBoxHandShake");
    ComboBoxListenIn = Find<QComboBox>(c, "ComboBoxListenIn");
    AckDelay = Find<QComboBox>(c, "AckDelay");
    ComboNbRing = Find<QComboBox>(c, "ComboNbRing");
    RadioButtonKova = Find<QRadioButton>(c, "RadioButtonKova");
    RadioButtonA685 = Find<QRadioButton>(c, "RadioButtonA685");
    RadioButtonRad6500 = Find<QRadioButton>(c, "RadioButtonRad6500");
    CheckBoxYear = Find<QCheckBox>(c, "CheckBoxYear");
    SgSendDate = Find<QCheckBox>(c, "SgSendDate");
    CheckBoxSescoaSS = Find<QCheckBox>(c, "CheckBoxSescoaSS");
    CheckBox3x2i4x1 = Find<QCheckBox>(c, "CheckBox3x2i4x1");
    CheckBoxClearZero = Find<QCheckBox>(c, "CheckBoxClearZero");
    CheckBoxCompressEx = Find<QCheckBox>(c, "CheckBoxCompressEx");
}

void TWinMorvenixForm::ConnectHandlers() {
    const auto onClick = [this](QPushButton* button, void (TWinMorvenixForm::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] {
            // The page stays on the screen a moment into the save run (its saving
            // display is painted after the first bytes): its buttons are dead by then.
            if (!saveRunning_) Guarded([this, handler] { (this->*handler)(); });
        });
    };
    onClick(DefaultSettingButton, &TWinMorvenixForm::DefaultSettingButtonClick);
    onClick(CWSettingButton, &TWinMorvenixForm::CWSettingButtonClick);
    onClick(ResetButton, &TWinMorvenixForm::ResetButtonClick);
    onClick(UndoButton, &TWinMorvenixForm::UndoButtonClick);
    onClick(FileButton, &TWinMorvenixForm::FileButtonClick);
    onClick(NoSaveExit, &TWinMorvenixForm::NoSaveExitClick);
    onClick(ExitSaveButton, &TWinMorvenixForm::ExitSaveButtonClick);

    // Only the user's choice of a port switches the page; the program's does not.
    connect(ComBox, &QComboBox::activated, this, [this] { Guarded([this] { ComBoxChange(); }); });

    // A radio button reacts when it becomes checked, by the user or the program; a
    // check box whenever its state changes.
    const auto onChecked = [this](QRadioButton* button, void (TWinMorvenixForm::*reaction)()) {
        connect(button, &QRadioButton::toggled, this, [this, reaction](bool checked) {
            UpdateRadioTabStops();
            if (checked) Guarded([this, reaction] { (this->*reaction)(); });
        });
    };
    onChecked(RadioButtonKova, &TWinMorvenixForm::EnableYear);
    onChecked(RadioButtonRad6500, &TWinMorvenixForm::EnableYear);
    onChecked(RadioButtonA685, &TWinMorvenixForm::DisablewYear);
    connect(SgSendDate, &QCheckBox::toggled, this,
            [this] { Guarded([this] { SgSendDateClick(); }); });
    // The upload may read one box from another ("Caller ID to PC" in the Sur-Gard
    // format): what it decides follows each change at once.
    for (QCheckBox* box :
         {CheckBoxCallerPc, CheckBoxCallerPrinter, CheckBoxCallerAll, CheckBoxHb, ActiveBuzzer,
          WaitAfter, CheckBoxSescoaSS, CheckBox3x2i4x1, CheckBoxClearZero, CheckBoxCompressEx})
        connect(box, &QCheckBox::toggled, this, [this] { Guarded([this] { SettingBoxClick(); }); });

    connect(NotFoundTimer, &QTimer::timeout, this, [this] {
        Guarded([this] { NotFoundTimerTimer(); });
        emit SearchEnded();
    });
    connect(SaveRun, &TUploadRun::LimitPassed, this,
            [this] { Guarded([this] { ExitTimerTimer(); }); });
    connect(SaveRun, &TUploadRun::UploadLost, this,
            [this] { Guarded([this] { UploadLostNotice(); }); });

    TStation* station = station_.get();
    connect(station, &TStation::Registered, this, &TWinMorvenixForm::DeviceRegistered);
    connect(station, &TStation::FirstRegistered, this,
            [this](int slot) { currentSlot_ = static_cast<uint8_t>(slot); });
    connect(station, &TStation::Returned, this, &TWinMorvenixForm::DeviceReturned);
    connect(station, &TStation::UploadByteSent, this, &TWinMorvenixForm::UploadByteSent);
    connect(SaveRun, &TUploadRun::Progressed, this, &TWinMorvenixForm::SaveProgress);
    connect(station, &TStation::Beep, this, &TWinMorvenixForm::Beep);
    connect(station, &TStation::LineCame, this, &TWinMorvenixForm::LineCame);
    connect(station, &TStation::StartProbeDue, this, &TWinMorvenixForm::FinishStartProbe);
}

// A port whose line comes by itself (a server that answers after the start) is
// probed as a port plugged in later.
void TWinMorvenixForm::LineCame(int n) {
    TReceiverLink& link = station_->Link;
    if (saveRunning_) return;
    // Before the start's probe, the probe sees to it; not while a box waits for
    // its answer or while the start's probe is half done.
    if (!station_->StartProbeBegun()) return;
    if (QApplication::activeModalWidget() || !probedAtStart_) {
        station_->LineCameAgain(n, LineRetryMs);
        return;
    }
    const size_t errorsBefore = link.ProbeErrors.size();
    Guarded([&] { link.Probe(*station_->Port(n)); });
    for (size_t e = errorsBefore; e < link.ProbeErrors.size(); ++e)
        ShowError(QString::fromStdString(link.ProbeErrors[e]));
}

// --- Lifecycle -------------------------------------------------------------------

void TWinMorvenixForm::FormCreate() {
    LoadComboBox();
    std::string why;
    if (LoadLastSetup(services_.LastSetupPath, station_->Link.LastSetup, &why)) {
        FileButton->setEnabled(true);
    } else if (services_.PortReport) {
        services_.PortReport("the last setup was not loaded: " + why);
    }
}

void TWinMorvenixForm::SendStartProbe() {
    if (station_->StartProbeBegun() || closed_) return;
    // Bytes that went out before the window was made are looked at again a
    // moment later rather than waited for: their thread is done long before the
    // window is shown.
    if (services_.ProbeBytesOut && !services_.ProbeBytesOut()) {
        if (probeBytesAwaited_) return;
        probeBytesAwaited_ = true;
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this] {
            probeBytesAwaited_ = false;
            SendStartProbe();
        });
        return;
    }
    startProbeBound_.stop();
    Guarded([this] {
        std::optional<TProbeBytesSent> sent;
        if (services_.ProbeBytesSent) sent = services_.ProbeBytesSent();
        // Otherwise listed just before the probe: a port mapped while the program
        // was starting is probed with the others.
        if (sent)
            station_->SendStartProbe(*sent);
        else
            station_->SendStartProbe(services_.ListPorts ? services_.ListPorts()
                                                         : std::vector<std::string>{});
    });
    PortInfo->setText(QString::fromStdString(station_->Link.PortInfo));
}

// The probe bytes have had their wire time: the requests, on their own turn.
void TWinMorvenixForm::FinishStartProbe() {
    if (closed_) return;
    // Before any receiver can register and show the page.
    FinishControls(*client_);
    Guarded([this] { station_->FinishStartProbe(); });
    for (const std::string& error : station_->Link.ProbeErrors)
        ShowError(QString::fromStdString(error));
    probedAtStart_ = true;
    emit StartProbeSent();
}

void TWinMorvenixForm::DeviceRegistered(TMorvenix& record, bool first) {
    if (services_.Registered) services_.Registered(record);
    if (services_.EditRegistered) {
        // Said once the receive event is over: no box opens inside one.
        const std::string error = services_.EditRegistered(record);
        if (!error.empty())
            QTimer::singleShot(0, this,
                               [this, error] { ShowError(QString::fromStdString(error)); });
    }
    // A receiver found late (plugged in after the start) makes "not found" untrue.
    NotFoundLabel->setVisible(false);
    ExitSaveButton->setVisible(true);
    SetupBox->setVisible(true);
    ComBox->setVisible(true);
    ComBox->addItem(QString::fromStdString(record.Port->Name()));
    if (first) {
        ComBox->setCurrentIndex(0);
        MajComPage(record);
    }
}

bool TWinMorvenixForm::ReceiverGone(int slot) {
    TMorvenix& record = station_->Link.Current[slot];
    if (record.Found != 1 || saveRunning_) return false;
    if (station_->Link.Gone[slot]) return true;
    station_->Link.Gone[slot] = true;
    portStates_[slot] = "gone: nothing is sent to it";
    UpdatePortEntry(record);
    ShowPortState();
    return true;
}

THotplug* TWinMorvenixForm::WatchPorts(THotplug::TServices services) {
    services.Busy = [this] { return saveRunning_ || QApplication::activeModalWidget() != nullptr; };
    auto* hotplug = new THotplug(*station_, std::move(services));
    connect(hotplug, &THotplug::Gone, this, &TWinMorvenixForm::ReceiverGone);
    connect(hotplug, &THotplug::Listed, this,
            [this](const std::string& list) { PortInfo->setText(QString::fromStdString(list)); });
    connect(hotplug, &THotplug::ProbeFailed, this,
            [this](const std::string& error) { ShowError(QString::fromStdString(error)); });
    return hotplug;
}

void TWinMorvenixForm::DeviceReturned(TMorvenix& record, bool same) {
    if (same) {
        // The receiver that left: its page, edits and all, is as it was.
        portStates_[record.Slot].clear();
    } else {
        if (services_.Registered) services_.Registered(record);
        portStates_[record.Slot] = "another receiver: shown as it reports";
        // What is on the page belonged to the one that left: not collected, so
        // that no edit made for it reaches this one unseen.
        if (record.Slot == currentSlot_) MajComPage(record);
    }
    UpdatePortEntry(record);
    ShowPortState();
}

// The selector's entry of a receiver: its port, marked while the receiver is gone.
// The closed selector is too narrow for the mark; it shows the port alone, and the
// state label beneath it says what the mark means.
void TWinMorvenixForm::UpdatePortEntry(const TMorvenix& record) {
    const QString name = QString::fromStdString(record.Port->Name());
    const bool gone = station_->Link.Gone[record.Slot];
    ComBox->setItemText(record.DiscoveryOrder, gone ? name + " gone" : name);
    ComBox->setItemData(record.DiscoveryOrder, gone ? QVariant(name) : QVariant(),
                        TDropDownList::ClosedTextRole);
}

void TWinMorvenixForm::ShowPortState() {
    const QString& state = portStates_[currentSlot_];
    PortStateLabel->setText(state);
    PortStateLabel->setVisible(!state.isEmpty() && SetupBox->isVisible());
}

void TWinMorvenixForm::SetNotFoundToolTip(const QString& text) {
    NotFoundLabel->setToolTip(text);
}

void TWinMorvenixForm::NotFoundTimerTimer() {
    LoadingLabel->setVisible(false);
    // Not whether the settings group is hidden: the save run hides it too.
    if (station_->Link.RegistrationCounter == 0) NotFoundLabel->setVisible(true);
    NotFoundTimer->stop();
}

void TWinMorvenixForm::FormClose() {
    station_->End();
}

void TWinMorvenixForm::closeEvent(QCloseEvent* event) {
    // A close command during the save run waits for the run's own end, at most its
    // 10-second limit: cut short, it would leave receivers half-written.
    if (saveRunning_ && !saveEnded_) {
        event->ignore();
        return;
    }
    // The program's own closes have asked already or must not ask.
    if (event->spontaneous() && !closed_ && !saveRunning_ && !unattended_ &&
        !AskBeforeDesktopClose()) {
        event->ignore();
        return;
    }
    if (!closed_) {
        closed_ = true;
        FormClose();
        if (saveRunning_) {
            // Closing the ports runs the acknowledges still waiting: counted too.
            SaveRun->Tally();
            SaveRun->Result().Saved = true;
            if (services_.SaveRunEnded) services_.SaveRunEnded(SaveRun->Result());
        }
    }
    event->accept();
}

// A close command from the desktop (the window manager's close, Close on the
// taskbar entry) would lose unsaved edits as "Exit without saving" does: it asks
// the same question, with the same list, but only when there is something to lose.
bool TWinMorvenixForm::AskBeforeDesktopClose() {
    const std::vector<TReceiverChanges> changes = PendingChanges();
    const bool anyChange = std::any_of(changes.begin(), changes.end(),
                                       [](const TReceiverChanges& c) { return c.Changed; });
    if (!anyChange) return true;
    Beep();
    // The operator closed a window, not chose to drop the edits: Enter keeps it.
    const TAnswer answer =
        Confirm("Exit Without Saving", ChangesText(changes, true), /*noByDefault=*/true);
    // A signal while the question was open dismisses it and ends the window.
    return answer == TAnswer::Yes || unattended_;
}

const TSaveResult& TWinMorvenixForm::SaveResult() const {
    return SaveRun->Result();
}

bool TWinMorvenixForm::UploadsBegun() const {
    return SaveRun->Begun();
}

void TWinMorvenixForm::EndWhenSafe() {
    unattended_ = true;
    // Each box's own loop returns once control is back in it: a question as
    // closed without an answer, which neither saves nor exits.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    close();
}

void TWinMorvenixForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first expose paints the window; the start's probe follows it, unless it
    // went out before.
    if (!station_->StartProbeBegun() && windowHandle()) windowHandle()->installEventFilter(this);
    if (centred_) return;
    centred_ = true;
    FitToScreen(*this, *scrollArea_);
    CentreOnDesktop(*this);
}

// --- Scrolling and focus ------------------------------------------------------------

bool TWinMorvenixForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        if (windowHandle()->isExposed()) {
            windowHandle()->removeEventFilter(this);
            // Queued: it runs once the window has handled the expose, painted and all.
            QMetaObject::invokeMethod(this, &TWinMorvenixForm::SendStartProbe,
                                      Qt::QueuedConnection);
        }
        return false;
    }
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        UpdateScrollRange(*client_);
    return QWidget::eventFilter(watched, event);
}

void TWinMorvenixForm::UpdateRadioTabStops() {
    // Only the checked format button is a stop of the tab order.
    for (QRadioButton* button : {RadioButtonKova, RadioButtonA685, RadioButtonRad6500})
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

// --- Dialogs and errors --------------------------------------------------------------

TAnswer TWinMorvenixForm::Confirm(const QString& question, const QString& details,
                                  bool noByDefault) {
    if (unattended_) return TAnswer::Closed;
    if (services_.AnswerDialog)
        return services_.AnswerDialog({TDialogKind::Confirm, "Confirm", question.toStdString(),
                                       details.toStdString(), noByDefault});
    return ShowConfirmDialog(question, details, noByDefault);
}

void TWinMorvenixForm::ShowMessage(const QString& text, const QString& details,
                                   const std::function<QString()>& follow, int closeAfterMs) {
    if (unattended_) return;
    if (services_.AnswerDialog) {
        TDialogRequest request{TDialogKind::Message, applicationTitle_.toStdString(),
                               text.toStdString(), details.toStdString()};
        if (follow) request.DetailsNow = [follow] { return follow().toStdString(); };
        request.ClosesAfterMs = closeAfterMs;
        services_.AnswerDialog(request);
        return;
    }
    ShowMessageBox(applicationTitle_, text, details, false, follow,
                   follow ? &followNotice_ : nullptr, closeAfterMs);
}

void TWinMorvenixForm::ShowError(const QString& text, const QString& details) {
    if (unattended_) return;
    const QString shown = ErrorBoxText(text);
    if (services_.AnswerDialog) {
        services_.AnswerDialog({TDialogKind::Error, applicationTitle_.toStdString(),
                                shown.toStdString(), details.toStdString()});
        return;
    }
    ShowMessageBox(applicationTitle_, shown, details, true);
}

void TWinMorvenixForm::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(e.what()));
    }
}

void TWinMorvenixForm::Beep() {
    QApplication::beep();
}
