#include "comportoutbox.h"

#include <algorithm>
#include <iterator>

using namespace Telnet;

void TComPortOutbox::Reset() {
    steps_.clear();
    // A wait begun on the connection before must not cut short the first of this one.
    stepEnds_ = {};
    std::fill(std::begin(queued_), std::end(queued_), 0u);
    std::fill(std::begin(answered_), std::end(answered_), 0u);
    std::fill(std::begin(silent_), std::end(silent_), false);
    baudAsked_.clear();
    discardUntil_ = 0;
}

void TComPortOutbox::Send(const std::string& bytes) {
    TStep step;
    step.Kind = TStep::Send;
    step.Bytes = bytes;
    steps_.push_back(step);
}

void TComPortOutbox::Command(TCommand command, const std::string& bytes) {
    ++queued_[command];
    Send(bytes);
}

void TComPortOutbox::BaudRate(uint32_t rate) {
    baudAsked_.push_back(rate);
    Command(SetBaudRate, TTelnetComPort::BaudRate(rate));
}

void TComPortOutbox::Await(TCommand command) {
    TStep step;
    step.Kind = TStep::AwaitReply;
    step.Command = command;
    step.Count = queued_[command];
    steps_.push_back(step);
}

void TComPortOutbox::Pause(std::chrono::microseconds length) {
    TStep step;
    step.Kind = TStep::Pause;
    step.For = length;
    steps_.push_back(step);
}

void TComPortOutbox::Purge() {
    Command(PurgeData, TTelnetComPort::Command(PurgeData, PurgeReceived));
    if (Silent(PurgeData)) return;
    discardUntil_ = queued_[PurgeData];
    Await(PurgeData);
}

bool TComPortOutbox::Silent(TCommand command) const {
    return silent_[command];
}

TComPortOutbox::TTaken TComPortOutbox::Take(const std::vector<TTelnetComPort::TReply>& replies) {
    TTaken taken;
    // Until the server has answered the purge, what comes was on its way before,
    // in the same piece as the answer too: the line's bytes from the answer on.
    bool purging = answered_[PurgeData] < discardUntil_;
    for (const TTelnetComPort::TReply& reply : replies) {
        answered_[reply.Command] = std::min(answered_[reply.Command] + 1, queued_[reply.Command]);
        if (purging && answered_[PurgeData] >= discardUntil_) {
            purging = false;
            taken.DataFrom = reply.At;
        }
        if (reply.Command != SetBaudRate || baudAsked_.empty()) continue;
        const uint32_t asked = baudAsked_.front();
        baudAsked_.pop_front();
        // A server that runs the line at another speed than asked garbles every
        // byte both ways, whether or not it says so. A question (0) is answered
        // with whatever is set.
        const uint32_t set = TTelnetComPort::BaudRateOf(reply);
        if (asked != 0 && set != 0 && set != asked) {
            taken.Asked = asked;
            taken.Set = set;
            break;
        }
    }
    if (purging) taken.DataFrom = std::string::npos;
    return taken;
}

std::string TComPortOutbox::Due(TClock::time_point now) {
    std::string due;
    while (!steps_.empty()) {
        TStep& step = steps_.front();
        if (step.Kind == TStep::Send) {
            due += step.Bytes;
            steps_.pop_front();
            continue;
        }
        bool done;
        if (step.Kind == TStep::AwaitReply) {
            // Many servers cannot set modem lines on some ports and say nothing:
            // they are waited for only briefly.
            if (stepEnds_ == TClock::time_point{})
                stepEnds_ = now + (step.Command == SetControl ? modemReplyBound_ : replyBound_);
            done = answered_[step.Command] >= step.Count;
            if (!done && now >= stepEnds_) {
                // A server that leaves such a request unanswered is not asked to
                // answer it again: the port goes on without.
                answered_[step.Command] = step.Count;
                silent_[step.Command] = true;
                done = true;
            }
        } else {
            if (stepEnds_ == TClock::time_point{}) stepEnds_ = now + step.For;
            done = now >= stepEnds_;
        }
        if (!done) break;
        steps_.pop_front();
        stepEnds_ = {};
    }
    return due;
}

std::string TComPortOutbox::Rest() {
    std::string rest;
    for (const TStep& step : steps_)
        if (step.Kind == TStep::Send) rest += step.Bytes;
    steps_.clear();
    stepEnds_ = {};
    return rest;
}
