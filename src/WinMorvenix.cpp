// The program's entry: answer the command line, or initialise, create the main
// window on the machine's serial ports, run, and tell by the exit status what the
// receivers got.
#include <QApplication>
#include <QScopeGuard>
#include <cstdio>
#include <memory>

#include "commandline.h"
#include "displaystart.h"
#include "earlyprobe.h"
#include "endsignals.h"
#include "instancechannel.h"
#include "instancelock.h"
#include "platform.h"
#include "portlist.h"
#include "printable.h"
#include "programrun.h"
#include "settingsoption.h"
#include "windowrun.h"
#include "winmorvenixform.h"
#include "withoutwindow.h"

int main(int argc, char** argv) {
    OpenMissingStandardFiles();
    // A write past a file-size limit fails like one to a full disk, which the log
    // and the last-setup file are ready for, instead of killing the program with
    // its ports' lock files left behind.
    IgnoreFileSizeSignal();
    const TCommandLine commandLine = ReadCommandLine({argv + 1, argv + argc});
    if (commandLine.Status >= 0) return commandLine.Status;
    // Before the slow start of the toolkit: a request to end that comes meanwhile
    // is kept, and ends the window as soon as there is one.
    TEndSignals endSignals;
    if (commandLine.WithoutWindow()) {
        // No display is needed, nor opened.
        QCoreApplication app(argc, argv);
        const TInstanceLock instance;
        ReportLockNote(instance);
        TWithoutWindow mode;
        mode.Read = commandLine.Has("read");
        mode.Output = commandLine.Value("output");
        mode.Write = commandLine.Value("write");
        mode.DryRun = commandLine.Has("dry-run");
        mode.ReadBack = !commandLine.Has("no-read-back");
        mode.Verbose = commandLine.Has("verbose");
        // Never two programs on the same ports, with a window or without.
        if (instance.Unprotected()) return mode.DryRun ? ExitDryRunCannotStart : ExitCannotStart;
        if (instance.AnotherRunning()) {
            SayAnotherInstance(instance);
            return mode.DryRun ? ExitDryRunCannotStart : ExitCannotStart;
        }
        return RunWithoutWindow(mode, endSignals);
    }
    // A settings file for the window is read before the window is made: one that
    // cannot be used opens none.
    auto settings = std::make_shared<TSettingsFile>();
    if (commandLine.Has("settings")) {
        std::string error;
        if (!ReadSettingsFile(commandLine.Value("settings"), *settings, error)) {
            std::fprintf(stderr, "WinMorvenix: %s\n", Printable(error).c_str());
            return ExitBadSettings;
        }
    }
    // The probe bytes go out on a thread of their own while the window is made:
    // their wire time is over by the time the window asks the receivers for
    // their parameters. The thread is ready before the toolkit starts; it sends
    // once the toolkit is up and this is the only instance (Go): a start that
    // shows no window touches no port.
    TEarlyProbe earlyProbe;
    earlyProbe.Start(ListComPorts());
    TFontSetUp fonts;
    TDisplayStart displayStart(commandLine.Platform, commandLine.Display);
    displayStart.WaitBeforeExit([&earlyProbe] { earlyProbe.Cancel(); });
    QApplication app(argc, argv);
    // Qt asks for the font configuration as it ends, on every way out: never
    // while the second thread still reads it.
    const auto fontsRead = qScopeGuard([&fonts] { fonts.Wait(); });
    displayStart.Started();
    NameTheApplication();
    // Before any port is opened: a second instance would take the ports the
    // first has not opened yet.
    const TInstanceLock instance;
    ReportLockNote(instance);
    if (instance.Unprotected()) return ReportNoLock(instance);
    const QString channelName = QString::fromStdString(InstanceChannelName(instance));
    if (instance.AnotherRunning()) {
        // Bounded, connect and all: the running instance may be stopped or flooded.
        switch (TInstanceChannel::AskToRaise(channelName, 5000, TEndSignals::Waiting())) {
            case TInstanceChannel::Raised:
                std::fprintf(stderr,
                             "WinMorvenix: already running; its window was brought to the front\n");
                return ExitDone;
            case TInstanceChannel::Ended:
                return ReportEndedWhileAsking(instance);
            case TInstanceChannel::NoAnswer:
                break;
        }
        endSignals.Deliver([](int) { QCoreApplication::exit(ExitCannotStart); });
        return ReportAnotherInstance(instance);
    }
    earlyProbe.Go();
    // What went wrong with a port goes to standard error as it happens, so that
    // "WinMorvenix 2>log" tells why a receiver was not found (with --verbose, what
    // discovery did with every port); the run log keeps all of it, with what was
    // sent.
    TProgramRun run;
    run.SetEarlyProbe(&earlyProbe);
    run.SetReadBack(!commandLine.Has("no-read-back"));
    run.SetVerbose(commandLine.Has("verbose"));
    TFormServices services = run.Services();
    if (commandLine.Has("settings")) EditFromSettingsFile(services, settings);
    fonts.Wait();  // read once: the window's first text would read it again meanwhile
    TWinMorvenixForm form(std::move(services));
    TWindowRun window(run, form);
    if (commandLine.Has("settings")) ReportUnansweredSections(form, settings);
    const TInstanceChannel channel(instance.Path().empty() ? QString() : channelName,
                                   [&window] { window.BringToFront(); });
    window.Show();
    app.exec();
    return run.Finish(form.SaveResult());
}
