// The program's entry: answer the command line, or initialise, create the main
// window on the machine's serial ports, run, and tell by the exit status what the
// receivers got.
#include <QApplication>

#include "commandline.h"
#include "endsignals.h"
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
    TRunOptions options;
    if (const int status = AnswerBeforeStart({argv + 1, argv + argc}, &options); status >= 0)
        return status;
    // Before the slow start of the toolkit: a request to end that comes meanwhile
    // is kept, and ends the window as soon as there is one.
    TEndSignals endSignals;
    QApplication app(argc, argv);
    NameTheApplication();
    // Before any port is opened: a second instance would take the ports the
    // first has not opened yet.
    const TInstanceLock instance;
    ReportLockNote(instance);
    if (instance.AnotherRunning()) {
        endSignals.Deliver([](int) { QCoreApplication::exit(ExitCannotStart); });
        return ReportAnotherInstance(instance);
    }
    // What discovery did with each port goes to standard error as it happens, so
    // that "WinMorvenix 2>log" tells why a receiver was not found; the run log
    // keeps it, with what was sent.
    TProgramRun run;
    run.SetReadBack(options.ReadBack);
    TWinMorvenixForm form(run.Services());
    run.Watch(form);
    form.show();
    app.exec();
    return run.Finish(form.SaveResult());
}
