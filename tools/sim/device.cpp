/*
 * Plays one receiver at the far end of a serial line, with faults that can be switched on for
 * testing the program that talks to it. Bytes enter through Receive, which takes them as commands,
 * or as upload data once an upload has started. Answers and events leave through TDeviceOutput
 * with a delay attached, so nothing here waits. A finished upload becomes the reply text in the
 * settings, so the next parameter request reads back what was stored. The owner must also call
 * Tick, at the latest when NextTick says, to end stalled uploads, and ReleaseReply for an answer
 * held back for the other devices.
 */
#include "device.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "messages.h"
#include "upload.h"

namespace Sim {

namespace {

// Indexed by handshake code minus one: code 1 is "1400 Hz", code 7 "Robofon". ReportUpload tests
// for 1 to 7 before it indexes, so a new name needs that range widened too.
const char* const HandshakeNames[] = {"1400 Hz", "SIA",   "Contact Id", "2300 Hz",
                                      "Stratel", "Telim", "Robofon"};

// Zero and a space both mean no digit. The space must be tested first, since isprint accepts it.
// An unprintable value is shown in hex, so 7 gives "0x07".
std::string DigitText(uint8_t c) {
    if (c == 0x00 || c == 0x20) return "none";
    return std::isprint(c) ? std::string(1, static_cast<char>(c))
                           : "0x" + HexBytes(std::string(1, static_cast<char>(c)));
}

// Only the first letter of the parity is shown, so "none" with 8 data bits and 1 stop bit reads
// "8N1". An empty parity gives a question mark.
std::string LineText(const TLine& l) {
    const char parity = l.parity.empty() ? '?' : static_cast<char>(std::toupper(l.parity[0]));
    return std::to_string(l.speed) + " baud, " + std::to_string(l.dataBits) + parity +
           std::to_string(l.stopBits) + ", flow control " + l.flow;
}

}  // namespace

std::string HexBytes(const std::string& bytes) {
    std::string out;
    // Taking the bytes as unsigned keeps 0xFD at two digits. As a negative char it would widen to
    // FFFFFFFD and be cut off by the four-byte buffer.
    for (unsigned char c : bytes) {
        char hex[4];
        snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", c);
        out += hex;
    }
    return out;
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonBytes(const std::string& bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ",";
        out += std::to_string(static_cast<uint8_t>(bytes[i]));
    }
    return out + "]";
}

TDeviceSettings FactoryDevice() {
    TDeviceSettings s;
    ApplyPresets(s.record, false, true);
    return s;
}

// Gives the values without the acknowledge, which callers put in front. A reply text in the
// settings wins over the record. Otherwise a copy is encoded, because the encoder writes into the
// record's LinkBuffer, and only the tail is kept: the clock bytes before it are not part of a
// reply.
std::string ReplyValues(const TDeviceSettings& s) {
    if (!s.reply.empty()) return s.reply;
    TMorvenix copy = s.record;
    EncodeUpload(copy);
    return copy.LinkBuffer.substr(UploadLength - ReplyLength);
}

std::string Describe(const TDeviceSettings& r) {
    std::string text = r.reply.empty() ? "replies " : "replies exactly ";
    text += HexBytes(static_cast<char>(::Acknowledge) + ReplyValues(r));
    // This line and the flood line assign where the others append, so they discard the text built
    // before them. Moving them changes the description.
    if (r.noReply) text = "never replies";
    if (r.delayMs) text += ", after " + std::to_string(r.delayMs) + " ms";
    if (!r.split.empty()) text += ", in pieces " + std::to_string(r.pauseMs) + " ms apart";
    if (r.noise) text += ", after " + std::to_string(r.noise) + " bytes of noise";
    if (r.flood) text = "answers with " + std::to_string(r.flood) + " bytes of noise";
    if (r.together) text += ", together with the others";
    if (r.doubleAck) text += ", acknowledges twice";
    // Here and for vanishAfter a negative number means off, because 0 has a meaning: no
    // acknowledges at all.
    if (r.ackLimit >= 0) text += ", at most " + std::to_string(r.ackLimit) + " acknowledges";
    if (r.ackWaitMs) text += ", acknowledges after " + std::to_string(r.ackWaitMs) + " ms";
    if (r.vanishAfter >= 0) text += ", vanishes after " + std::to_string(r.vanishAfter) + " bytes";
    if (r.storeWrong) text += ", stores P" + std::to_string(r.storeWrong) + " wrong";
    if (r.noneAsZero) text += ", stores no listen-in code as 0x00";
    if (r.silentAfterUpload) text += ", silent after an upload";
    if (r.storeTimeMs) text += ", busy " + std::to_string(r.storeTimeMs) + " ms after an upload";
    if (r.lateAck) text += ", acknowledges an upload's last byte late";
    return text;
}

TLine DeviceLine(int speed) {
    return {speed, 8, "none", 1, "none"};
}

char NoiseByte(long n) {
    // The same n gives the same byte, so runs can be repeated: 0 gives 11, 1 gives 48. As 37 is
    // odd, 256 consecutive n would pass through every byte value, so the acknowledge is swapped
    // out, or noise could pass for the start of a reply.
    const uint8_t b = static_cast<uint8_t>(n * 37 + 11);
    return static_cast<char>(b == ::Acknowledge ? 0x07 : b);
}

TDevice::TDevice(TDeviceSettings settings, TDeviceOutput& out)
    : settings_(std::move(settings)), out_(out) {}

void TDevice::Receive(uint8_t b, const TLine& line, Clock::time_point now) {
    if (unplugged_) return;
    ++received_;
    // The flag makes the first byte report the line even if its settings equal the initial value
    // of reported_.
    if (!lineReported_ || line != reported_) {
        reported_ = line;
        lineReported_ = true;
        out_.Event("lines",
                   "\"speed\":" + std::to_string(line.speed) + ",\"data_bits\":" +
                       std::to_string(line.dataBits) + ",\"parity\":" + JsonText(line.parity) +
                       ",\"stop_bits\":" + std::to_string(line.stopBits) +
                       ",\"flow_control\":" + JsonText(line.flow),
                   "line set to " + LineText(line));
    }
    const std::string speed = "\"speed\":" + std::to_string(line.speed);
    // This test comes before the command tests because upload data may hold any value. A data byte
    // equal to ResetCommand must not count as a reset.
    if (uploading_) {
        upload_ += static_cast<char>(b);
        lastUploadByte_ = now;
        // The last byte gets no acknowledge here. With the one for the start byte, an 18-byte
        // upload therefore earns 18 acknowledges for 19 bytes sent.
        if (upload_.size() < static_cast<size_t>(UploadLength)) {
            Acknowledge();
        } else {
            uploading_ = false;
            uploaded_ = true;
            // Reported before the storing faults are applied, so the event shows what was sent and
            // not what was kept.
            ReportUpload(true);
            std::string stored = upload_.substr(UploadLength - ReplyLength);
            if (const int n = settings_.storeWrong; n > 0) {
                // storeWrong counts from 1, so P1 is stored[0]. The addition wraps: 0xFF is stored
                // as 0x00.
                char& wrong = stored[static_cast<size_t>(n - 1)];
                wrong = static_cast<char>(static_cast<uint8_t>(wrong) + 1);
                out_.Event("stored-wrong", "\"byte\":" + std::to_string(n),
                           "stored P" + std::to_string(n) + " one higher than sent");
            }
            // No listen-in code, held the other way it can be written.
            if (char& listenIn = stored[ListenInValue]; settings_.noneAsZero && listenIn == ' ')
                listenIn = 0;
            settings_.reply = stored;
            lateAckOwed_ = settings_.lateAck;
            out_.Stored(stored);
        }
    } else if (b == ProbeByte) {
        out_.Event("probe", speed, "probe 0xF8 at " + std::to_string(line.speed) + " baud");
    } else if (b == ParameterRequest) {
        // The busy time runs from the last upload byte. With storeTimeMs at 500, a request after
        // 300 ms is dropped, not queued, and one after 500 ms is answered.
        const bool silent =
            settings_.noReply || (uploaded_ && settings_.silentAfterUpload) ||
            (uploaded_ && now - lastUploadByte_ < std::chrono::milliseconds(settings_.storeTimeMs));
        out_.Event("request", speed,
                   "parameter request 0xFD at " + std::to_string(line.speed) + " baud" +
                       (silent ? ", not answered" : ""));
        // The owed acknowledge goes out even when the request itself stays unanswered. When it is
        // answered at once, the program sees this byte ahead of the reply's own acknowledge.
        if (lateAckOwed_) {
            lateAckOwed_ = false;
            out_.Send(std::string(1, static_cast<char>(::Acknowledge)), Micros(0), "");
        }
        if (!silent) {
            if (settings_.together) {
                replyHeld_ = true;  // until the others have been asked too
            } else {
                ScheduleReply();
            }
        }
    } else if (b == UploadStart) {
        out_.Event("start", speed, "upload start 0xFA");
        uploading_ = true;
        upload_.clear();
        // Starts the give-up time at the start byte, so an upload that never sends any data ends
        // too.
        lastUploadByte_ = now;
        Acknowledge();
    } else if (b == ResetCommand) {
        ++resets_;
        out_.Event("reset", "\"count\":" + std::to_string(resets_),
                   "reset 0xF9 (" + std::to_string(resets_) + " so far)");
    } else {
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", b);
        out_.Event("byte", "\"value\":" + std::to_string(b), std::string("unexpected byte ") + hex);
    }
    // Tested last, so the byte that reaches the limit still has its full effect. Bytes of every
    // kind count, and a limit of 0 acts on the first one.
    if (settings_.vanishAfter >= 0 && received_ >= settings_.vanishAfter) Vanish();
}

void TDevice::Tick(Clock::time_point now) {
    // The comparison includes the exact moment NextTick returns, so a caller that wakes right then
    // finds the work due. The abandoned bytes are reported but not stored.
    if (!unplugged_ && uploading_ && now - lastUploadByte_ >= UploadGiveUp) {
        uploading_ = false;
        ReportUpload(false);
    }
}

Clock::time_point TDevice::NextTick() const {
    // The maximum means no timer is running. Adding to it would overflow.
    return uploading_ && !unplugged_ ? lastUploadByte_ + UploadGiveUp : Clock::time_point::max();
}

void TDevice::ReleaseReply() {
    // Does nothing when no reply is held. Several requests made while one is held still get a
    // single reply.
    if (!replyHeld_) return;
    replyHeld_ = false;
    settings_.together = false;  // a later request is answered at once
    ScheduleReply();
}

void TDevice::Acknowledge() {
    // The limit counts calls, not bytes, so a doubled acknowledge uses up one. The count carries
    // on from one upload to the next.
    if (settings_.ackLimit >= 0 && acks_ >= settings_.ackLimit) return;
    ++acks_;
    const std::string ack(1, static_cast<char>(::Acknowledge));
    out_.Send(settings_.doubleAck ? ack + ack : ack, std::chrono::milliseconds(settings_.ackWaitMs),
              "");
}

void TDevice::ScheduleReply() {
    const TDeviceSettings& s = settings_;
    if (s.flood > 0) {
        out_.Flood(s.flood, std::chrono::milliseconds(s.delayMs));
        return;
    }
    std::string noise;
    for (int i = 0; i < s.noise; ++i) noise += NoiseByte(i);
    const std::string reply = static_cast<char>(::Acknowledge) + ReplyValues(s);
    std::vector<std::string> pieces;
    size_t at = 0;
    // Whatever the split sizes leave over becomes one last piece. With split 1 and 4, delayMs 20
    // and pauseMs 50, the first byte goes at 20 ms, the next four at 70 ms and the rest at 120 ms.
    for (int size : s.split) {
        if (at >= reply.size()) break;
        pieces.push_back(reply.substr(at, static_cast<size_t>(size)));
        at += static_cast<size_t>(size);
    }
    if (at < reply.size()) pieces.push_back(reply.substr(at));
    // There is a first piece in every case, since the reply holds at least the acknowledge. The
    // noise joins it, so no pause separates them.
    pieces.front() = noise + pieces.front();
    Micros after = std::chrono::milliseconds(s.delayMs);
    for (const std::string& piece : pieces) {
        out_.Send(piece, after, "sent " + HexBytes(piece));
        after += std::chrono::milliseconds(s.pauseMs);
    }
}

void TDevice::ReportUpload(bool complete) {
    const std::string& u = upload_;
    if (!complete) {
        out_.Event(
            "upload-incomplete", "\"bytes\":" + JsonBytes(u),
            "upload stopped after " + std::to_string(u.size()) + " of 18 bytes: " + HexBytes(u));
        return;
    }
    TMorvenix r;  // all flags clear, so each decodes to its bit
    r.LinkBuffer = u.substr(UploadLength - ReplyLength);
    DecodeReply(r);
    const auto b = [&](int i) {
        return static_cast<int>(static_cast<uint8_t>(u[static_cast<size_t>(i)]));
    };
    char clock[64];
    // The month comes before the day in the upload, hence index 4 before 3. Bytes 14, 5, 9, 6, 21,
    // 24 read "14:05:09, day 21 of month 6, year 24".
    snprintf(clock, sizeof clock, "%02d:%02d:%02d, day %d of month %d, year %02d", b(0), b(1), b(2),
             b(4), b(3), b(5));
    const std::string format = r.SurGard
                                   ? (r.SendDateTime ? "Sur-Gard with date and time" : "Sur-Gard")
                               : r.SendDateTime ? "KOVA"
                                                : "ADEMCO 685";
    std::string options;
    const std::pair<uint8_t, const char*> flags[] = {
        {r.Heartbeat, "heartbeat"},
        {r.ClearZero, "clear zero in accounts"},
        {r.SendYear, "send year"},
        {r.CompressExtended, "compress extended"},
        {r.BuzzerActive, "active buzzer"},
        {r.CallerIdPrinter, "caller ID to printer"},
        {r.CallerIdPc, "caller ID to PC"},
        {r.CallerIdAll, "caller ID for all events"},
        {r.WaitAfterOffHook, "wait 5 s after off hook"},
        {r.SescoaSs, "Sescoa SS"},
        {r.Format3x2, "3x2"}};
    for (const auto& [on, text] : flags) {
        if (on) options += std::string(options.empty() ? "" : ", ") + text;
    }
    const int handshake = r.HandshakeCode;
    const std::string handshakeText = handshake >= 1 && handshake <= 7
                                          ? HandshakeNames[handshake - 1]
                                          : "code " + std::to_string(handshake);
    char values[256];
    // The temporary strings behind c_str() live until this call ends, so the pointers must not be
    // kept for later.
    snprintf(values, sizeof values,
             "receiver %s, line 1: %s, line 2: %s, acknowledge delay %d, handshake %s, "
             "listen-in %s, rings %d",
             DigitText(r.ReceiverDigit).c_str(), DigitText(r.Line1Digit).c_str(),
             DigitText(r.Line2Digit).c_str(), r.AckDelayCode, handshakeText.c_str(),
             DigitText(r.ListenInDigit).c_str(), r.RingCount);
    const std::string fields = "\"bytes\":" + JsonBytes(u) + ",\"format\":" + JsonText(format) +
                               ",\"options\":" + JsonText(options) +
                               ",\"values\":" + JsonText(values);
    out_.Event("upload", fields,
               "upload received: clock " + std::string(clock) + "\n  output format " + format +
                   "\n  options: " + (options.empty() ? "none" : options) + "\n  " + values);
}

void TDevice::Vanish() {
    // An upload under way is reported as incomplete before the vanish event. One that has just
    // finished has already cleared the flag and is not reported twice.
    if (uploading_) {
        uploading_ = false;
        ReportUpload(false);
    }
    out_.Event("vanish", "", "vanished (its side of the terminal closed)");
    // From here on Receive and Tick do nothing. The held reply is dropped as well, or a later
    // ReleaseReply would send into a closed terminal.
    unplugged_ = true;
    replyHeld_ = false;
    out_.Unplug();
}

}  // namespace Sim
