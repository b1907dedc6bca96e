// A port that records what the link does to it and hands it bytes on demand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "comport.h"

class TFakePort : public TComPort {
public:
    explicit TFakePort(std::string name) : name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    void Open() override {
        if (open_) return;
        if (FailOpen >= 0 && OpenCount >= FailOpen) throw ESerialError(SerialOperation::Open, 5);
        ++OpenCount;
        open_ = true;
        Step("open@" + std::to_string(static_cast<int>(baud_)));
    }
    void Close() override {
        if (!open_) return;
        open_ = false;
        Step("close");
        // A close runs the receive events still queued on every port.
        if (OnClose) OnClose();
    }
    bool Connected() const override { return open_; }
    void SetBaudRate(TBaudRate rate) override { baud_ = rate; }
    void TransmitChar(uint8_t byte) override {
        if (FailTransmit) throw ESerialError(SerialOperation::Transmit, 31);
        Sent += static_cast<char>(byte);
        char hex[8];
        snprintf(hex, sizeof hex, "tx%02X", byte);
        Step(hex);
    }
    std::string Read(int count) override {
        std::string out = Incoming.substr(0, static_cast<size_t>(count));
        Incoming.erase(0, out.size());
        return out;
    }

    void DiscardInput() override {
        Incoming.clear();
        Step("flush");
    }

    // Queues bytes and returns the count a receive event would carry.
    int Arrive(const std::string& bytes) {
        Incoming += bytes;
        return static_cast<int>(Incoming.size());
    }

    std::string Incoming;
    std::string Sent;
    std::string Log;
    std::string* SharedLog = nullptr;  // when set, every step also goes here after the name
    int OpenCount = 0;
    int FailOpen = -1;  // opens from this count on fail; -1 never
    bool FailTransmit = false;
    std::function<void()> OnClose;

private:
    void Step(const std::string& step) {
        Log += step + " ";
        if (SharedLog) *SharedLog += name_ + ":" + step + " ";
    }

    std::string name_;
    bool open_ = false;
    TBaudRate baud_ = TBaudRate::br1200;
};
