// What a station does with its receivers, with or without a window: COM1..COM16
// and the receiver link over them, their receive events, the lines that come and
// go, the ports made anew. What happens is told through signals, which the
// window, the upload run and the modes without a window each connect to as they
// need; none takes another's place. QtCore only.
#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comport.h"
#include "reception.h"

class TStation : public QObject {
    Q_OBJECT
public:
    using TMakePort = std::function<std::unique_ptr<TComPort>(const std::string& comName)>;
    using TReport = std::function<void(const std::string& line)>;

    // Makes COM1..COM16 with `makePort`, null where one cannot exist (all of them
    // when it is empty); `report` takes one line per port and step of discovery,
    // and may be left empty.
    TStation(TMakePort makePort, TReport report, QObject* parent = nullptr);
    ~TStation() override;

    // The station's receivers. Its notifications are the station's: they come as
    // the signals below.
    TReceiverLink Link;

    // COMn (1..16), or null where the machine cannot have it.
    TComPort* Port(int n) const { return ports_.at(static_cast<size_t>(n - 1)).get(); }
    // COMn's port closed and made anew, of the kind its name stands for now (its
    // port map entry changed from a device to a server, or back). A receiver on
    // the old port keeps its record, now on the new port. The new port, or null.
    TComPort* ReplacePort(int n);

    // Closes every port; what they still had queued is run first, receptions and
    // all, and their lines are still told.
    void ClosePorts();
    // The station is done: its ports are closed as ClosePorts closes them, and a
    // line that changes after is neither reported nor told.
    void End();
    bool Ended() const { return ended_; }
    // The ports' events reach the station no more.
    void Detach();

    // LineCame(n) once more after `ms`, if the line is still there to be told.
    void LineCameAgain(int n, int ms);

    // The start's probe. Every port's probe byte goes out now, the ports listed
    // by `portNames`; the parameter requests wait for the bytes' wire time, which
    // the owner spends on its own start (the window is made and painted
    // meanwhile), and go out on a turn of the event loop of their own:
    // StartProbeDue tells when, FinishStartProbe sends them. Once only.
    void SendStartProbe(const std::vector<std::string>& portNames);
    // The same where the probe bytes went out before (on a thread of their own
    // while the window was made): only the ports not done then are sent to now,
    // and the requests are due once every byte has left the line; at once, from
    // inside this call, when none is left on it.
    void SendStartProbe(const TProbeBytesSent& sentBefore);
    void FinishStartProbe();
    bool StartProbeBegun() const { return startProbeBegun_; }
    // The probe byte's own time on the line at 2400 baud is 4.2 ms: the first
    // port's close waits out what is left of it.
    static constexpr int ProbeByteWireMs = 4;

signals:
    // A receiver registered; `first` for the first one of the station.
    void Registered(TMorvenix& record, bool first);
    // The first receiver registered: its slot is the one to show.
    void FirstRegistered(int slot);
    // A receiver answered on the port of a gone one (see TReceiverLink::DeviceReturned).
    void Returned(TMorvenix& record, bool same);
    void UploadByteSent();
    // A record's upload has sent its last byte; its read-back's reply has begun and
    // grown; it is complete.
    void UploadFinished(TMorvenix& record);
    void ReadBackGrew(TMorvenix& record);
    void ReadBackAnswered(TMorvenix& record);
    void Beep();
    // COMn's line has come (a server that answers after the start, or later
    // again): reported already; whether it is probed now is the owner's to say.
    void LineCame(int n);
    // COMn's line hung up or failed under the open port (its device unplugged):
    // the port has closed itself. Told from the event loop, never once ended.
    void LineLost(int n);
    // The start's probe bytes have had their wire time: the requests are due.
    void StartProbeDue();

private:
    void MakePort(int n);
    void LineChanged(int n, bool available, const std::string& what);

    TMakePort makePort_;
    TReport report_;
    std::array<std::unique_ptr<TComPort>, PortCount> ports_;
    bool ended_ = false;
    bool startProbeBegun_ = false;
};
