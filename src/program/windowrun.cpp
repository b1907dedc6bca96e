#include "windowrun.h"

#include <QApplication>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include "dialogs.h"
#include "hotplug.h"
#include "instancelock.h"
#include "portfactory.h"
#include "portlist.h"
#include "programrun.h"
#include "winmorvenixform.h"

TWindowRun::TWindowRun(TProgramRun& run, TWinMorvenixForm& form) : run_(run), form_(form) {
    run_.StartupLinesChanged = [this] { UpdateToolTip(); };
    run_.SaveRunUnderWay = [this](TSaveResult& soFar) {
        if (!form_.UploadsBegun()) return false;
        soFar = form_.SaveResultSoFar();
        return true;
    };
    // The ports still silent when the search label gives up.
    QObject::connect(&form_, &TWinMorvenixForm::SearchEnded, &form_, [this] {
        run_.SearchEnded();
        UpdateToolTip();
    });
    UpdateToolTip();
    // Receivers plugged in or mapped later are looked for too.
    THotplug::TServices hotplug;
    hotplug.ListPorts = [] { return ListComPorts(); };
    hotplug.Device = [](const std::string& name) { return ComDevicePath(name); };
    hotplug.Unlisted = [](const std::string& name) { return UnlistedReason(name); };
    hotplug.Source = [] { return PortMapSummary(); };
    hotplug.Fits = [](const TComPort& port, const std::string& name) {
        return PortFits(port, name);
    };
    hotplug.Report = [this](const std::string& line) { run_.PortReport(line); };
    hotplug.SearchEnded = [this] {
        run_.SearchEnded();
        UpdateToolTip();
    };
    // Once the window is on the screen and its probe has gone out: the watch is
    // nothing the first sight of the window waits for.
    QObject::connect(&form_, &TWinMorvenixForm::StartProbeSent, &form_,
                     [this, hotplug] { form_.WatchPorts(hotplug); });
    run_.OnEndSignal([this] { form_.EndWhenSafe(); });
}

TWindowRun::~TWindowRun() {
    run_.StartupLinesChanged = nullptr;
    run_.SaveRunUnderWay = nullptr;
}

void TWindowRun::Show() {
    form_.show();
    // On the first turn of the event loop, once the map request is out: the
    // window is painted during the bytes' wire time, and the requests follow
    // without waiting for the paint to have come first.
    QTimer::singleShot(0, &form_, [this] { form_.SendStartProbe(); });
}

void TWindowRun::BringToFront() {
    run_.Log("a second start asked for the window: brought to the front");
    form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
    // A window taken off the screen from outside (iconified, unmapped) is still
    // shown as far as Qt knows: it is put back.
    if (form_.windowHandle() && !form_.windowHandle()->isExposed()) form_.hide();
    form_.show();
    form_.raise();
    form_.activateWindow();
    if (QWidget* question = QApplication::activeModalWidget()) {
        question->raise();
        question->activateWindow();
    }
}

// Why each port was not used: its latest start-up line, the ports that give one
// reason on one line; and the list of the ports mapped but unusable. Made once
// the lines of a
// turn of the event loop are in, not for each: the start's lines come by the
// dozen, before the window is on the screen.
void TWindowRun::UpdateToolTip() {
    if (toolTipDue_) return;
    toolTipDue_ = true;
    QTimer::singleShot(0, &form_, [this] {
        toolTipDue_ = false;
        SetToolTip();
    });
}

void TWindowRun::SetToolTip() {
    QStringList lines;
    for (const std::string& line : GroupLikeReasons(run_.StartupLines()))
        lines << QString::fromStdString(line);
    form_.SetNotFoundToolTip(Qt::convertFromPlainText(lines.join('\n'), Qt::WhiteSpaceNoWrap));
    // The ports mapped but unusable, in the start-up lines' words and what to do.
    QStringList ports, unusable;
    for (const TUnusablePort& port : run_.UnusablePorts()) {
        ports << QString::fromStdString(port.Port);
        unusable << QString::fromStdString(port.Line + ". What to do: " + port.WhatToDo);
    }
    form_.SetUnusablePorts(ports, unusable);
}

int ReportAnotherInstance(const TInstanceLock& lock) {
    const std::string process = LockHolderText(lock);
    SayAnotherInstance(lock);
    ShowMessageBox(ApplicationTitle(QCoreApplication::applicationFilePath()),
                   QString::fromStdString("WinMorvenix is already running" + process +
                                          ". Two instances would share out the receivers between "
                                          "them: use the one that is running, or end it first."),
                   {}, true);
    return 1;
}

int ReportNoLock(const TInstanceLock& lock) {
    ShowMessageBox(ApplicationTitle(QCoreApplication::applicationFilePath()),
                   QString::fromStdString("WinMorvenix cannot start: " + lock.Note() + "."), {},
                   true);
    return 1;
}
