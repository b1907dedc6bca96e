#include "instancelock.h"

#include <QCoreApplication>
#include <cstdio>

#include "dialogs.h"
#include "printable.h"

void ReportLockNote(const TInstanceLock& lock) {
    if (!lock.Note().empty())
        std::fprintf(stderr, "WinMorvenix: %s\n", Printable(lock.Note()).c_str());
}

namespace {

std::string HolderText(const TInstanceLock& lock) {
    return lock.Holder() > 0 ? " (process " + std::to_string(lock.Holder()) + ")" : "";
}

}  // namespace

void SayAnotherInstance(const TInstanceLock& lock) {
    std::fprintf(stderr,
                 "WinMorvenix: already running%s, lock %s; this one ends without opening a port\n",
                 HolderText(lock).c_str(), Printable(lock.Path()).c_str());
}

int ReportAnotherInstance(const TInstanceLock& lock) {
    const std::string process = HolderText(lock);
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

int ReportEndedWhileAsking(const TInstanceLock& lock) {
    std::fprintf(stderr,
                 "WinMorvenix: already running%s; asked to end while waiting for its answer, "
                 "this one ends without opening a port\n",
                 HolderText(lock).c_str());
    return 1;
}
