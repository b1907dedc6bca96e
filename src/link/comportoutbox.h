// What a client of a serial device server has for the server, in order: the
// line's bytes and the commands that set the line, with the waits between them
// (for the server's answer to a command, or for bytes' wire time). No I/O and no
// clock of its own: the time is given, the bytes that may go now are taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "telnetcomport.h"

class TComPortOutbox {
public:
    using TClock = std::chrono::steady_clock;

    // How long an answer is waited for: to a modem-line request (DTR, RTS), and to
    // any other command.
    TComPortOutbox(std::chrono::milliseconds modemReplyBound, std::chrono::milliseconds replyBound)
        : modemReplyBound_(modemReplyBound), replyBound_(replyBound) {}

    // A new connection: nothing queued, nothing known of the server.
    void Reset();

    // Bytes as they go on the stream.
    void Send(const std::string& bytes);
    // A command as TTelnetComPort writes it, counted for the waits on its answer.
    void Command(Telnet::TCommand command, const std::string& bytes);
    // A change of speed; 0 asks for the one set. The server's answer is checked
    // against it (Take).
    void BaudRate(uint32_t rate);
    // What follows waits until the server has answered every command of this kind
    // queued so far, at most the bound.
    void Await(Telnet::TCommand command);
    // What follows waits this long after everything before it has gone.
    void Pause(std::chrono::microseconds length);
    // A purge of what the server has received from the line: until the server
    // answers it, the data that comes was on its way before (Take drops it).
    void Purge();

    // Whether the server has let such a request go unanswered once: it is not
    // waited for again on this connection.
    bool Silent(Telnet::TCommand command) const;

    // What a piece of the server's stream means for the outbox.
    struct TTaken {
        // The line's bytes of the piece begin here; npos: none of them, a purge
        // is still unanswered.
        size_t DataFrom = 0;
        // The server set another speed than asked: both, else zero.
        uint32_t Asked = 0;
        uint32_t Set = 0;
    };
    // Counts the server's replies in a piece against the commands queued. Stops at
    // a reply that sets another speed than asked: the connection is of no use.
    TTaken Take(const std::vector<TTelnetComPort::TReply>& replies);

    // The bytes that may go at `now`, up to the first step that waits; a wait
    // that has run out without its answer marks the server silent.
    std::string Due(TClock::time_point now);
    // When the step that waits ends; zero when none has begun.
    TClock::time_point WaitEnds() const { return stepEnds_; }
    bool Empty() const { return steps_.empty(); }
    // Every byte still queued, without the waits between them; the outbox is empty
    // afterwards.
    std::string Rest();

private:
    struct TStep {
        enum { Send, AwaitReply, Pause } Kind = Send;
        std::string Bytes;                // Send
        uint8_t Command = 0;              // AwaitReply: the command answered
        unsigned Count = 0;               // AwaitReply: answers that must have come
        std::chrono::microseconds For{};  // Pause
    };

    std::chrono::milliseconds modemReplyBound_;
    std::chrono::milliseconds replyBound_;
    std::deque<TStep> steps_;
    TClock::time_point stepEnds_{};   // of the waiting step; zero: not begun
    unsigned queued_[256] = {};       // commands queued, per command
    unsigned answered_[256] = {};     // answers that came, per command
    bool silent_[256] = {};           // requests the server let go unanswered
    std::deque<uint32_t> baudAsked_;  // the speeds asked, in order, not yet answered
    unsigned discardUntil_ = 0;       // data is dropped until this many purges are answered
};
