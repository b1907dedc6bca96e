// A serial device server that misbehaves, of the test's own on the loopback
// interface: a child process (the test program starts no thread for it) that
// takes the COM-PORT-OPTION and then floods, or answers every change of speed
// with a speed of its own. It tells the test, through a pipe, of each connection
// it takes and of each data byte the client sends it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include "loopback.h"

class THostileServer {
public:
    enum TKind {
        DataFlood,   // data bytes without pause
        EndlessSub,  // a subnegotiation that never ends
        NopFlood,    // IAC NOP without pause
        WrongSpeed,  // answers every command, a change of speed with 9600 baud
    };

    explicit THostileServer(TKind kind) {
        listener_ = LoopbackListener(4, port_);
        if (listener_ < 0) return;
        int report[2];
        if (pipe(report) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            signal(SIGPIPE, SIG_IGN);
            Serve(kind, report[1]);
            _exit(0);
        }
        close(report[1]);
        close(listener_);
        report_ = report[0];
        fcntl(report_, F_SETFL, O_NONBLOCK);
    }
    ~THostileServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (report_ >= 0) close(report_);
    }
    THostileServer(const THostileServer&) = delete;
    THostileServer& operator=(const THostileServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

    // Connections taken so far.
    int Connections() {
        Read(0);
        return connections_;
    }
    // The data bytes the client sent, unescaped.
    std::string Data() {
        Read(0);
        return data_;
    }
    // Waits until a connection was taken.
    bool WaitConnected(int seconds = 30) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (connections_ == 0 && std::chrono::steady_clock::now() < until) Read(50);
        return connections_ > 0;
    }

private:
    static constexpr uint8_t Iac = 255, Sb = 250, Se = 240, Do = 253, Will = 251, Nop = 241;

    void Read(int ms) {
        pollfd p{report_, POLLIN, 0};
        poll(&p, 1, ms);
        char buffer[4096];
        ssize_t n;
        while ((n = read(report_, buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; i += 2) {
                if (buffer[i] == 'C') ++connections_;
                if (buffer[i] == 'D' && i + 1 < n) data_ += buffer[i + 1];
            }
    }

    static void Tell(int report, char what, char byte = 0) {
        const char message[2] = {what, byte};
        (void)!write(report, message, 2);
    }

    static bool SendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    void Serve(TKind kind, int report) {
        const std::string agree = {char(Iac), char(Do),  44,         char(Iac), char(Do),
                                   0,         char(Iac), char(Will), 0};
        for (;;) {
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            Tell(report, 'C');
            if (!SendAll(fd, agree)) {
                close(fd);
                continue;
            }
            if (kind == WrongSpeed) {
                Answer(fd, report);
            } else {
                std::string block;
                if (kind == EndlessSub) SendAll(fd, {char(Iac), char(Sb), 44});
                for (int i = 0; i < 32 * 1024; ++i) {
                    if (kind == NopFlood)
                        block += {char(Iac), char(Nop)};
                    else
                        block += 'A';
                }
                while (SendAll(fd, block)) {
                }
            }
            close(fd);
        }
    }

    // Takes the client's stream apart as a server does and answers each command
    // with its code plus 100, a change of speed with 9600 whatever was asked.
    static void Answer(int fd, int report) {
        enum { Data, GotIac, Verb, Sub, SubIac } state = Data;
        std::string sub;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            for (ssize_t i = 0; i < n; ++i) {
                const auto b = static_cast<uint8_t>(buffer[i]);
                switch (state) {
                    case Data:
                        if (b == Iac)
                            state = GotIac;
                        else
                            Tell(report, 'D', static_cast<char>(b));
                        break;
                    case GotIac:
                        if (b == Iac) {
                            Tell(report, 'D', static_cast<char>(b));
                            state = Data;
                        } else if (b == Sb) {
                            sub.clear();
                            state = Sub;
                        } else {
                            state = b >= Will ? Verb : Data;
                        }
                        break;
                    case Verb:
                        state = Data;
                        break;
                    case Sub:
                        if (b == Iac)
                            state = SubIac;
                        else
                            sub += static_cast<char>(b);
                        break;
                    case SubIac:
                        if (b == Iac) {
                            sub += static_cast<char>(b);
                            state = Sub;
                            break;
                        }
                        state = Data;
                        if (sub.size() < 2) break;
                        std::string value = sub.substr(2);
                        if (sub[1] == 1) value = {0, 0, 0x25, char(0x80)};  // 9600
                        std::string reply = {char(Iac), char(Sb), 44, char(sub[1] + 100)};
                        reply += value + std::string{char(Iac), char(Se)};
                        SendAll(fd, reply);
                        break;
                }
            }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    int report_ = -1;
    int connections_ = 0;
    std::string data_;
};
