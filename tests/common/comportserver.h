// A serial device server of the test's own on the loopback interface, where
// ser2net cannot be made to misbehave: it speaks the COM-PORT-OPTION with a
// client, or stays silent, and lets a test choose what it sends back to each
// command. One connection at a time, served on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "telnetcomport.h"

class TComPortServer {
public:
    // A command of the client's: its code and its value, unescaped.
    struct TCommand {
        uint8_t Code;
        std::string Value;
    };

    // What goes back to a command; by default its reply, the value repeated.
    using TAnswer = std::function<std::string(const TCommand&)>;

    static std::string Reply(const TCommand& command) {
        std::string out{char(Telnet::Iac), char(Telnet::Sb), char(Telnet::ComPortOption),
                        char(command.Code + Telnet::ReplyOffset)};
        for (const char c : command.Value) {
            out += c;
            if (static_cast<uint8_t>(c) == Telnet::Iac) out += c;
        }
        return out + std::string{char(Telnet::Iac), char(Telnet::Se)};
    }

    // speaks false: a server that takes the connection and never says a word.
    explicit TComPortServer(bool speaks = true, TAnswer answer = {})
        : speaks_(speaks), answer_(answer ? std::move(answer) : TAnswer(Reply)) {
        listener_ = LoopbackListener(4, port_);
        if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
        thread_ = std::thread([this] { Serve(); });
    }
    ~TComPortServer() {
        const char c = 0;
        if (write(stop_[1], &c, 1) < 0) {
        }
        thread_.join();
        for (const int fd : {listener_, stop_[0], stop_[1]}) close(fd);
    }
    TComPortServer(const TComPortServer&) = delete;
    TComPortServer& operator=(const TComPortServer&) = delete;

    uint16_t Port() const { return port_; }

    // The commands of the connection so far, in the order they came.
    std::vector<TCommand> Commands() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    // The line's bytes the client sent, unescaped.
    std::string Data() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }

private:
    void Serve() {
        int client = -1;
        std::string stream;
        for (;;) {
            pollfd fds[2] = {{stop_[0], POLLIN, 0}, {client >= 0 ? client : listener_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[0].revents) break;
            if (!fds[1].revents) continue;
            if (client < 0) {
                client = accept(listener_, nullptr, nullptr);
                stream.clear();
                if (client >= 0 && speaks_) {
                    const std::string agree{
                        char(Telnet::Iac), char(Telnet::Do),   char(Telnet::ComPortOption),
                        char(Telnet::Iac), char(Telnet::Do),   char(Telnet::Binary),
                        char(Telnet::Iac), char(Telnet::Will), char(Telnet::Binary)};
                    SendAll(client, agree);
                }
                continue;
            }
            char buffer[4096];
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                close(client);
                client = -1;
                continue;
            }
            stream.append(buffer, static_cast<size_t>(got));
            if (speaks_) Take(client, stream);
        }
        if (client >= 0) close(client);
    }

    // Takes the whole commands and data at the front of the stream; a command cut
    // short waits for the rest.
    void Take(int client, std::string& stream) {
        using namespace Telnet;
        size_t at = 0;
        while (at < stream.size()) {
            const auto b = static_cast<uint8_t>(stream[at]);
            if (b != Iac) {
                Add(std::string(1, stream[at]));
                ++at;
                continue;
            }
            if (at + 1 >= stream.size()) break;
            const auto verb = static_cast<uint8_t>(stream[at + 1]);
            if (verb == Iac) {
                Add(std::string(1, char(Iac)));
                at += 2;
            } else if (verb >= Will && verb <= Dont) {
                if (at + 2 >= stream.size()) break;
                at += 3;  // the options are agreed already
            } else if (verb == Sb) {
                std::string body;
                size_t end = at + 2;
                bool whole = false;
                while (end + 1 < stream.size()) {
                    const auto c = static_cast<uint8_t>(stream[end]);
                    if (c == Iac && static_cast<uint8_t>(stream[end + 1]) == Se) {
                        whole = true;
                        break;
                    }
                    body += stream[end];
                    end += c == Iac ? 2 : 1;
                }
                if (!whole) break;
                at = end + 2;
                if (body.size() >= 2 && static_cast<uint8_t>(body[0]) == ComPortOption) {
                    const TCommand command{static_cast<uint8_t>(body[1]), body.substr(2)};
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        commands_.push_back(command);
                    }
                    SendAll(client, answer_(command));
                }
            } else {
                at += 2;
            }
        }
        stream.erase(0, at);
    }

    void Add(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        data_ += bytes;
    }

    static void SendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    const bool speaks_;
    const TAnswer answer_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<TCommand> commands_;
    std::string data_;
};
