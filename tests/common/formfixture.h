// A window on fake ports COM1..COM16, with its dialogs answered by the test.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "device.h"
#include "dialogs.h"
#include "fakeport.h"
#include "messages.h"
#include "tempdir.h"
#include "winmorvenixform.h"

// A port with a simulated receiver behind it for the save run: once Acknowledges
// is set, the device answers the upload start and each upload byte as the
// device does, and from its first whole upload on a parameter request with the
// settings it stored. The parameter reply of the probe is the test's to deliver.
class TDevicePort : public TFakePort, private Sim::TDeviceOutput {
public:
    explicit TDevicePort(std::string name)
        : TFakePort(std::move(name)),
          device_(std::make_unique<Sim::TDevice>(Sim::FactoryDevice(), Output())) {}

    void TransmitChar(uint8_t byte) override {
        TFakePort::TransmitChar(byte);
        if (SentLog) *SentLog += Name() + ":" + std::to_string(byte) + " ";
        if (!Acknowledges) return;
        if (byte == ParameterRequest && !device_->Uploading() && !device_->Uploaded()) return;
        device_->Receive(byte, Sim::DeviceLine(), Sim::Clock::now());
    }

    // The device's faults and timing, as morvenix-sim's options set them.
    void SetDevice(const Sim::TDeviceSettings& settings) {
        device_ = std::make_unique<Sim::TDevice>(settings, Output());
    }

    // One receive event carrying these bytes.
    void Deliver(const std::string& bytes) {
        const int count = Arrive(bytes);
        if (OnRxChar) OnRxChar(count);
    }

    bool Acknowledges = false;
    QObject* Context = nullptr;
    std::string* SentLog = nullptr;  // shared by all ports: the order of sending

private:
    Sim::TDeviceOutput& Output() { return *this; }
    // As a line event would come, not from inside the transmit.
    void Send(const std::string& bytes, Sim::Micros after, const std::string&) override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(after);
        QTimer::singleShot(ms, Context, [this, bytes] { Deliver(bytes); });
    }
    void Flood(long count, Sim::Micros after) override {
        std::string noise;
        for (long i = 0; i < count; ++i) noise += Sim::NoiseByte(i);
        Send(noise, after, "");
    }
    void Event(const std::string&, const std::string&, const std::string&) override {}
    void Unplug() override { Acknowledges = false; }

    std::unique_ptr<Sim::TDevice> device_;
};

// The upload start and the upload a port was sent, without the read-back after it.
// A port's error as its box shows it, with the full stop the box's rule adds.
inline std::string Shown(const std::string& error) {
    return ErrorBoxText(QString::fromStdString(error)).toStdString();
}

inline std::string Upload(const TFakePort& port) {
    const auto start = port.Sent.find('\xFA');
    return start == std::string::npos ? std::string() : port.Sent.substr(start, 1 + UploadLength);
}

// The parameter reply of a device: the acknowledge and P1..P11.
inline std::string Reply(uint8_t option1, uint8_t option2, uint8_t option3, uint8_t receiver,
                         uint8_t line1, uint8_t line2, uint8_t ackDelay, uint8_t handshake,
                         uint8_t listenIn, uint8_t rings, uint8_t echo = 0) {
    return std::string{
        static_cast<char>(Acknowledge), static_cast<char>(option1),  static_cast<char>(option2),
        static_cast<char>(option3),     static_cast<char>(echo),     static_cast<char>(receiver),
        static_cast<char>(line1),       static_cast<char>(line2),    static_cast<char>(ackDelay),
        static_cast<char>(handshake),   static_cast<char>(listenIn), static_cast<char>(rings)};
}

// KOVA, heartbeat, receiver 3, lines 1 and 2, delay 2, Contact Id, listen-in A, 4 rings.
inline const std::string KovaReply = Reply(0x84, 0x04, 0x00, '3', '1', '2', 2, 3, 'A', 4);
// Sur-Gard with date and time, caller ID to PC, buzzer, 3x2, receiver 7, Telim.
inline const std::string SurGardReply = Reply(0x0D, 0x44, 0x01, '7', '5', '6', 9, 6, ' ', 5);

inline void FixedDate(TClockDate& d) {
    d = {2009, 3, 5, 4};
}
inline void FixedTime(TClockTime& t) {
    t = {14, 7, 9, 0};
}

struct TFixtureOptions {
    std::vector<std::string> PortList = {"COM2", "COM3", "COM5", "COM7"};
    std::string LastSetup;  // the last-setup file's bytes; none when empty
    // Called for each port before the window uses it (before the probes).
    std::function<void(TDevicePort&)> Prepare = [](TDevicePort&) {};
    bool Show = true;  // false: the window is made but never shown
};

class TFormFixture {
public:
    explicit TFormFixture(TFixtureOptions options = {}) {
        QApplication::setQuitOnLastWindowClosed(false);
        if (!options.LastSetup.empty()) WriteWholeFile(dir / "Morvenix.cfg", options.LastSetup);
        const auto prepare = options.Prepare;
        TFormServices services;
        services.MakePort = [this, prepare](const std::string& name) {
            auto port = std::make_unique<TDevicePort>(name);
            port->SentLog = &SentLog;
            ports_[static_cast<size_t>(std::stoi(name.substr(3)) - 1)] = port.get();
            prepare(*port);
            return port;
        };
        services.ListPorts = [list = options.PortList] { return list; };
        services.LastSetupPath = dir / "Morvenix.cfg";
        services.Clock = TClock{FixedDate, FixedTime};
        services.ProgramPath = "/opt/bin/WinMorvenix";
        services.ResetSent = [this](const std::string& port) { Resets.push_back(port); };
        services.HelpText = [] { return std::string("WinMorvenix 9.9\nthe help"); };
        services.AnswerDialog = [this](const TDialogRequest& request) {
            Dialogs.push_back(request);
            if (WhileAsked) WhileAsked(request);
            if (request.Kind != TDialogKind::Confirm) return TAnswer::Ok;
            if (Answers.empty()) return TAnswer::No;
            const TAnswer answer = Answers.front();
            Answers.pop_front();
            return answer;
        };
        Form = std::make_unique<TWinMorvenixForm>(std::move(services));
        for (TDevicePort* port : ports_) port->Context = Form.get();
        if (options.Show) Form->show();
        // As the event loop would next: the window painted, then the start's probe.
        if (!QTest::qWaitFor([this] { return Form->ProbedAtStart(); }, 10000))
            qWarning("the start's probe did not go out");
    }

    TDevicePort& Port(int n) { return *ports_[static_cast<size_t>(n - 1)]; }

    // A device on COMn sends its parameter reply in one receive event.
    void Register(int n, const std::string& reply) { Port(n).Deliver(reply); }

    template <class T>
    T* Control(const char* name) const {
        return Form->findChild<T*>(name);
    }

    // Every dialog text of one kind, in order.
    std::vector<std::string> Texts(TDialogKind kind) const {
        std::vector<std::string> texts;
        for (const TDialogRequest& d : Dialogs)
            if (d.Kind == kind) texts.push_back(d.Text);
        return texts;
    }

    TTempDir dir;
    std::deque<TAnswer> Answers;
    std::vector<TDialogRequest> Dialogs;
    // Runs while a dialog is up, before it is answered: receive events still come.
    std::function<void(const TDialogRequest&)> WhileAsked;
    std::string SentLog;
    std::vector<std::string> Resets;  // the ports "Reset" was sent to, in order
    std::unique_ptr<TWinMorvenixForm> Form;

private:
    std::array<TDevicePort*, PortCount> ports_{};
};
