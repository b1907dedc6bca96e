// The program's entry: answer the command line, or initialise, create the main
// window on the machine's serial ports, run, and tell by the exit status what the
// receivers got.
#include <QApplication>
#include <cstdio>

#include "commandline.h"
#include "displaystart.h"
#include "endsignals.h"
#include "instancechannel.h"
#include "instancelock.h"
#include "platform.h"
#include "programrun.h"
#include "winmorvenixform.h"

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
    TDisplayStart displayStart(commandLine.Platform, commandLine.Display);
    QApplication app(argc, argv);
    displayStart.Started();
    NameTheApplication();
    // Before any port is opened: a second instance would take the ports the
    // first has not opened yet.
    const TInstanceLock instance;
    ReportLockNote(instance);
    const QString channelName = QString::fromStdString(InstanceChannelName());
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
    // What discovery did with each port goes to standard error as it happens, so
    // that "WinMorvenix 2>log" tells why a receiver was not found; the run log
    // keeps it, with what was sent.
    TProgramRun run;
    run.SetReadBack(!commandLine.Has("no-read-back"));
    TWinMorvenixForm form(run.Services());
    run.Watch(form);
    const TInstanceChannel channel(instance.Path().empty() ? QString() : channelName,
                                   [&run] { run.BringToFront(); });
    form.show();
    app.exec();
    return run.Finish(form.SaveResult());
}
