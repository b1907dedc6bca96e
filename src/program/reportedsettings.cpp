/*
 * Builds the line in two parts from a receiver's record: the values first, then the names of the
 * boxes that are on. A byte outside what its field can show comes out in hex, so an unexpected
 * value stays visible in the log.
 */
#include "reportedsettings.h"

#include <cstdio>
#include <utility>

namespace {

// Indexed by the handshake code less one, so the order matters.
const char* const Handshakes[] = {"1400 Hz", "SIA",   "Contact Id", "2300 Hz",
                                  "Stratel", "Telim", "Robofon"};

std::string Byte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string Digit(uint8_t digit) {
    // Only capital letters count as digits: 'B' shows as B, but 'b' as 0x62.
    const bool shown = (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
    return shown ? std::string(1, static_cast<char>(digit)) : Byte(digit);
}

// A list entry numbered from 1, as the page's lists hold them.
std::string Code(uint8_t code, uint8_t last) {
    // With a last entry of 5, code 5 gives "5", while 0 and 6 give 0x00 and 0x06.
    return code >= 1 && code <= last ? std::to_string(code) : Byte(code);
}

}  // namespace

std::string ReportedSettings(const TMorvenix& r) {
    // Two fields decide the format together: both 0 is ADEMCO 685, SurGard 1 is Sur-Gard whatever
    // SendDateTime holds, and the rest is KOVA.
    const bool ademco = r.SendDateTime == 0 && r.SurGard == 0;
    std::string format = ademco           ? "ADEMCO 685"
                         : r.SurGard == 1 ? "Sur-Gard (Radionics 6500)"
                                          : "KOVA";
    // The range test keeps the index inside the table: code 7 reads entry 6, "Robofon", and code 8
    // becomes 0x08.
    const std::string handshake = r.HandshakeCode >= 1 && r.HandshakeCode <= 7
                                      ? Handshakes[r.HandshakeCode - 1]
                                      : Byte(r.HandshakeCode);
    // A space and a zero byte both stand for no code.
    const bool listenIn = r.ListenInDigit != ' ' && r.ListenInDigit != 0;

    std::string text = "Receiver number " + Digit(r.ReceiverDigit) + ", Line 1 number " +
                       Digit(r.Line1Digit) + ", Line 2 number " + Digit(r.Line2Digit) +
                       ", Output To PC format " + format + ", Start handshake with " + handshake +
                       ", Listen-in code " + (listenIn ? Digit(r.ListenInDigit) : "(None)") +
                       ", Acknowledge delay " + Code(r.AckDelayCode, 9) + ", Number of ring " +
                       Code(r.RingCount, 5);
    // Listed in the order they are written. SendDateTime counts as a box only with Sur-Gard, since
    // otherwise it tells KOVA from ADEMCO.
    const std::pair<bool, const char*> boxes[] = {
        {r.CallerIdPc != 0, "Caller ID to PC"},
        {r.CallerIdPrinter != 0, "Caller ID to printer"},
        {r.CallerIdAll != 0, "Caller ID for all events"},
        {r.Heartbeat != 0, "Heartbeat"},
        {r.BuzzerActive != 0, "Active buzzer"},
        {r.WaitAfterOffHook != 0, "Wait 5 seconds after off hook"},
        {r.SurGard == 1 && r.SendDateTime != 0, "Send Date & Time"},
        {!ademco && r.SendYear == 1, "Send year"},
        {r.SescoaSs != 0, "Sescoa SS instead of 4x2 Check Sum"},
        {r.Format3x2 != 0, "3x2 instead of 4x1"},
        {r.ClearZero != 0, "Clear zero in accounts"},
        {r.CompressExtended != 0, "Compress Extended"},
    };
    std::string checked;
    for (const auto& [on, name] : boxes)
        if (on) checked += (checked.empty() ? "" : ", ") + std::string(name);
    return text + ", checked: " + (checked.empty() ? "none" : checked);
}
