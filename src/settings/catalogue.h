// The settings of a receiver as its page shows them: the captions of the controls
// that name them, the values each one takes and the list entries. The window's
// layout takes its captions and lists from here, and the settings file, the
// settings in words and the page's rules their names and values, so a caption
// changed on the page changes every place that names the setting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morvenix.h"

// The captions of the page's controls that name a setting or an output format, by
// the control's object name, as the window shows them ("&&" is one ampersand).
struct TPageCaption {
    const char* Control;
    const char* Text;
};
inline constexpr TPageCaption PageCaptions[] = {
    {"ReceiverNumberLabel", "Receiver number:"},
    {"Line1NumberLabel", "Line 1 number:"},
    {"Line2NumberLabel", "Line 2 number:"},
    {"CheckBoxCallerPc", "Caller ID to PC"},
    {"CheckBoxCallerPrinter", "Caller ID to printer"},
    {"CheckBoxCallerAll", "Caller ID for all events"},
    {"CheckBoxHb", "Heartbeat"},
    {"ActiveBuzzer", "Active buzzer"},
    {"WaitAfter", "Wait 5 seconds after off hook"},
    {"StartHandshakeLabel", "Start handshake with"},
    {"ListenInLabel", "Listen-in code"},
    {"AckDelayLabel", "Acknowledge delay"},
    {"LabelNbRing", "Number of ring"},
    {"GroupBoxPc", "Output To PC format"},
    {"RadioButtonKova", "KOVA "},
    {"RadioButtonA685", "ADEMCO 685"},
    {"RadioButtonRad6500", "Sur-Gard (Radionics 6500)"},
    {"CheckBoxYear", "Send year "},
    {"SgSendDate", "Send Date && Time"},
    {"CheckBoxSescoaSS", "Sescoa SS instead of 4x2 Check Sum"},
    {"CheckBox3x2i4x1", "3x2 instead of 4x1"},
    {"CheckBoxClearZero", "Clear zero in accounts"},
    {"CheckBoxCompressEx", "Compress Extended"},
};

// The caption of one of the controls above; null for any other.
constexpr const char* PageCaption(std::string_view control) {
    for (const TPageCaption& caption : PageCaptions)
        if (control == caption.Control) return caption.Text;
    return nullptr;
}

// The start handshake list, code 1 first.
inline constexpr std::array<const char*, 7> HandshakeEntries = {
    "1400 Hz", "SIA", "Contact Id", "2300 Hz", "Stratel", "Telim", "Robofon"};
// The listen-in list's first entry: no code.
inline constexpr char NoListenInEntry[] = "(None)";

// The settings, in the page's order; the format and its date-and-time choice come
// before the year and the heartbeat, which they lock or free.
namespace Setting {
enum TSetting : int {
    Receiver,
    Line1,
    Line2,
    CallerPc,
    CallerPrinter,
    CallerAll,
    Heartbeat,
    Buzzer,
    WaitAfter,
    Handshake,
    ListenIn,
    AckDelay,
    Rings,
    Format,
    SendDate,
    SendYear,
    Sescoa,
    Format3x2,
    ClearZero,
    CompressEx,
    Count
};
}  // namespace Setting

// The format buttons in the group's order from top to bottom.
namespace OutputFormat {
enum TFormat : int { None = -1, Kova, SurGard, Ademco };
}

// A drop-down list; the others are check boxes, and the output format its buttons.
bool IsList(int setting);

// The record's byte that a setting shows; null for the output format, which two
// bytes (Sur-Gard and date and time) make.
uint8_t TMorvenix::*SettingByte(int setting);

// A control's caption as the name of its setting: "Number of ring" of
// "LabelNbRing", "Send Date & Time" of "SgSendDate".
std::string PageName(const char* control);

// Every setting's name, in the page's order.
const std::vector<std::string>& SettingNames();
// The values one setting takes, as the page shows them: a list's entries, the
// format buttons' captions, "no" and "yes" for a box.
const std::vector<std::string>& SettingValues(int setting);

// A box as the questions and the run log say it: "on" or "off".
const char* BoxWord(uint8_t flag);
