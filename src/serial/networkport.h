// A port on a serial device server, reached over the network with the Telnet
// COM-PORT-OPTION (RFC 2217), under a COM name like any other port.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "comport.h"
#include "comportoutbox.h"
#include "rxqueue.h"
#include "telnetcomport.h"

class QSocketNotifier;

// The connection to the server is made when the port is created and stands
// between the port's opens and closes; it never waits on the user-interface
// thread. An open sets the line as a local open does (the baud rate, 8N1, no
// flow control, DTR on, RTS off) and a close drops DTR and RTS as a local close
// does. What the program sends goes out in order behind what it sent before, and
// a change of line speed waits until the server has passed on the bytes before
// it and their wire time has gone by. An open before the connection stands fails
// with the reason; once it stands, OnLineChanged says it is available. A
// connection lost under an open port is a line lost (OnLineLost), and the port
// tries to connect again.
//
// Receive events run in the same queue as those of the machine's ports.
class TNetworkPort : public QObject, public TComPort, public TQueuedPort {
    Q_OBJECT
public:
    // Bounds of the waits on the server.
    static constexpr int ConnectMs = 3000;    // the connection and the option's negotiation
    static constexpr int ReplyMs = 1000;      // an answer to a command
    static constexpr int ModemReplyMs = 300;  // ... to a modem-line request (DTR, RTS)
    static constexpr int RetryMs = 5000;      // before a failed connection is tried again

    TNetworkPort(std::string name, TServerAddress server, QObject* parent = nullptr);
    ~TNetworkPort() override;

    std::string Name() const override { return name_; }
    void Open() override;
    void Close() override;
    bool Connected() const override;
    void SetBaudRate(TBaudRate rate) override { baud_ = rate; }
    void TransmitChar(uint8_t byte) override;
    std::string Read(int count) override;
    void DiscardInput() override;

    const TServerAddress& Server() const { return server_; }

    // Lets what the ports' closes queued reach the servers' lines, all ports at
    // once and at most `bound`: a server closes its device when the connection
    // ends, and may drop what it still holds for it. The ports' destructors call
    // it; the first one does the waiting for all.
    static void SettleAll(std::chrono::milliseconds bound);

private:
    void RunEvent(bool inNotification) override;
    void FetchNow() override;

    enum class TLink { Resolving, Connecting, Negotiating, Ready, Failed };

    void Connect();
    void StartLookup();
    void Resolved(std::vector<std::string> addresses, int error);
    void TryNextAddress();
    void OnConnected();
    void OnReadable();
    void Fail(int code, const std::string& what);
    bool Take(const std::string& bytes);
    bool ReadSocket(std::string& bytes);
    void Flush();
    void Pump();
    void CloseLine();
    bool Settled() const;
    void CloseSocket();
    void Tell(bool available, const std::string& what);
    std::chrono::microseconds ByteTime() const;

    std::string name_;
    TServerAddress server_;
    TBaudRate baud_ = TBaudRate::br1200;
    TBaudRate lineBaud_ = TBaudRate::br1200;  // as the last open set it

    TLink link_ = TLink::Resolving;
    int failure_ = 0;  // why the link failed, a system code
    std::string failureText_;
    std::shared_ptr<bool> alive_;  // for the name lookup's thread
    bool lookingUp_ = false;       // a lookup's thread runs
    std::vector<std::string> addresses_;
    size_t nextAddress_ = 0;
    qintptr socket_ = -1;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QTimer deadline_;  // the connection's bound
    QTimer retry_;
    QTimer stepTimer_;  // the step of the outbox that waits
    TTelnetComPort telnet_;

    TComPortOutbox outbox_{std::chrono::milliseconds(ModemReplyMs),
                           std::chrono::milliseconds(ReplyMs)};
    std::string unsent_;  // taken from the outbox, not yet by the system

    bool open_ = false;
    bool eventsEnded_ = false;
    bool inHandler_ = false;
    size_t takenInHandler_ = 0;
    unsigned unconfirmed_ = 0;  // bytes sent since the receiver last sent anything
    std::string input_;         // received, not yet read
};
