// The start's probe bytes on a thread of their own, sent while the window is
// made, so that the receivers' wire time is over by the time the window asks
// them for their parameters. The thread is started before the toolkit, and
// sends once the toolkit is up: a start that can show no window (no platform
// plugin, no display server) touches no port.
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "reception.h"

class TEarlyProbe {
public:
    TEarlyProbe() = default;
    // Waits for the thread, told to send nothing if it has not been told to go:
    // its lines are closed and their locks released.
    ~TEarlyProbe();
    TEarlyProbe(const TEarlyProbe&) = delete;
    TEarlyProbe& operator=(const TEarlyProbe&) = delete;

    // Sends the probe byte on every serial device among `portNames` as the
    // receiver link's probe does (open at 1200 baud, close, open at 2400, 0xF8,
    // all ports before any waits), and closes each line once its byte is out.
    // The COM names are resolved to their devices here, on the caller's thread;
    // the thread touches nothing of it. A port on a server, one not listed, and
    // one whose locks this system's lines cannot take are left to the window.
    // Nothing starts where no thread can be had, or where this system's lines
    // cannot be opened off the window's thread. The thread waits for Go() or
    // Cancel(). Once only.
    void Start(const std::vector<std::string>& portNames);
    // The window will be shown: the bytes go out now.
    void Go();
    // No window will be shown: the thread ends without touching a port, and is
    // waited for. Nothing is then taken.
    void Cancel();

    // Called on the thread once every byte is written, before any line closes;
    // tests hold the lines there until their receivers have read the bytes. Set
    // before Start.
    std::function<void()> BeforeClosing;

    // The bytes are out and their wire time is over, or the thread has ended
    // told to send nothing, or none was started.
    bool Done() const;
    // Once, after Go: what came of each port, waited for if need be; nothing
    // when no thread was started, it failed or was not told to go, and the
    // window is to send every byte.
    std::optional<TProbeBytesSent> Take();

private:
    void Tell(bool go);

    std::promise<bool> go_;
    bool told_ = false;
    std::future<std::optional<TProbeBytesSent>> sent_;
};
