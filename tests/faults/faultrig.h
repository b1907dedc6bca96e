// The whole program in this process, on the real serial layer over
// pseudo-terminals: the window as the program's entry makes it, with a fixed
// clock, its dialogs answered here and its start-up lines kept. The receivers
// are the simulator's.
#pragma once

#include <unistd.h>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "lastsetup.h"
#include "messages.h"
#include "portlist.h"
#include "serialport.h"
#include "simulator.h"
#include "winmorvenixform.h"

inline void FaultDate(TClockDate& d) {
    d = {2024, 11, 30, 6};
}
inline void FaultTime(TClockTime& t) {
    t = {9, 41, 5, 0};
}

// The first seven bytes of every upload under that clock: the time, the date and
// the separator.
inline const QByteArray UploadHead("\x09\x29\x05\x0B\x1E\x18\xFE");

using TSteady = std::chrono::steady_clock;

inline double SecondsSince(TSteady::time_point start) {
    return std::chrono::duration<double>(TSteady::now() - start).count();
}

inline double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Resident memory of this process, in bytes.
inline long ResidentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Runs the event loop as the program's own does, without the pauses between turns
// that QTest's waits make, until done() or the time is up.
template <typename F>
bool RunUntil(F done, int ms) {
    const QDeadlineTimer deadline(ms);
    QTimer tick;  // wakes the loop to look again
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class TProgram {
public:
    struct TSeenDialog {
        TDialogRequest Request;
        double At;  // seconds since the program started
    };

    // The window on the machine's ports; or on the services given, such as the
    // program's own, with the clock and the dialogs still this rig's.
    explicit TProgram(TFormServices services = MachineServices()) : started_(TSteady::now()) {
        QApplication::setQuitOnLastWindowClosed(false);
        services.Clock = TClock{FaultDate, FaultTime};
        services.AnswerDialog = [this](const TDialogRequest& request) {
            Dialogs.push_back({request, SecondsSince(started_)});
            if (WhileAsked) WhileAsked(request);
            return request.Kind == TDialogKind::Confirm ? TAnswer::Yes : TAnswer::Ok;
        };
        services.PortReport = [this, report = services.PortReport](const std::string& line) {
            PortLines.push_back(line);
            if (report) report(line);
        };
        Form = std::make_unique<TWinMorvenixForm>(std::move(services));
        Form->show();
    }

    static TFormServices MachineServices() {
        TFormServices services;
        services.MakePort = [](const std::string& name) -> std::unique_ptr<TComPort> {
            return std::make_unique<TSerialPort>(name);
        };
        services.ListPorts = ListComPorts;
        services.LastSetupPath = LastSetupPath();
        return services;
    }

    // The devices registered so far: the port selector's entries.
    int Devices() const { return Form->findChild<QComboBox*>("ComBox")->count(); }

    bool WaitForDevices(int count, int ms = 10000) {
        return QTest::qWaitFor([&] { return Devices() >= count; }, ms) && Devices() == count;
    }

    // "Save settings and exit", confirmed; returns once the run has ended. The
    // time of the click, for the dialogs' times.
    double SaveAndExit() {
        const double clicked = SecondsSince(started_);
        QTest::mouseClick(Form->findChild<QPushButton*>("ExitSaveButton"), Qt::LeftButton);
        return clicked;
    }

    // The dialog texts of one kind, in order.
    std::vector<std::string> Texts(TDialogKind kind) const {
        std::vector<std::string> texts;
        for (const TSeenDialog& d : Dialogs)
            if (d.Request.Kind == kind) texts.push_back(d.Request.Text);
        return texts;
    }

    std::unique_ptr<TWinMorvenixForm> Form;
    std::vector<TSeenDialog> Dialogs;
    // Runs while a dialog is up, before it is answered.
    std::function<void(const TDialogRequest&)> WhileAsked;
    std::vector<std::string> PortLines;

private:
    TSteady::time_point started_;
};

// Everything a simulated receiver wrote to the line, oldest first.
inline QByteArray SentBy(TSimulator& sim, const QString& port) {
    QByteArray bytes;
    for (const QJsonObject& e : sim.Events(port, "sent")) bytes += TSimulator::EventBytes(e);
    return bytes;
}

// P1..P11 as the receiver sent them: the 11 bytes after its first acknowledge
// (noise never holds one).
inline QByteArray ReplyValues(TSimulator& sim, const QString& port) {
    const QByteArray sent = SentBy(sim, port);
    const qsizetype ack = sent.indexOf(static_cast<char>(Acknowledge));
    return ack < 0 ? QByteArray() : sent.mid(ack + 1, ReplyLength);
}

// The upload of a device whose settings were not edited: the clock, then exactly
// what it reported.
inline QByteArray UnchangedUpload(TSimulator& sim, const QString& port) {
    return UploadHead + ReplyValues(sim, port);
}

// The upload bytes a receiver received: the complete upload, or what came before
// it gave up waiting or vanished; empty when nothing came.
inline QByteArray UploadReceived(TSimulator& sim, const QString& port) {
    const bool came = QTest::qWaitFor(
        [&] {
            return !sim.Events(port, "upload").isEmpty() ||
                   !sim.Events(port, "upload-incomplete").isEmpty();
        },
        5000);
    if (!came) return {};
    for (const char* kind : {"upload", "upload-incomplete"}) {
        const QList<QJsonObject> events = sim.Events(port, kind);
        if (!events.isEmpty()) return TSimulator::EventBytes(events.front());
    }
    return {};
}
