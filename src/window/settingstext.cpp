#include "settingstext.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "layout.h"

namespace {

using TSetting = std::pair<std::string, std::string>;  // name, value

std::string HexText(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// A value the page cannot show as it stands.
std::string ByteText(uint8_t byte) {
    return "byte " + HexText(byte);
}

bool IsPageDigit(uint8_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F');
}

std::string DigitText(uint8_t byte) {
    return IsPageDigit(byte) ? std::string(1, static_cast<char>(byte)) : ByteText(byte);
}

std::string ListenInText(uint8_t byte) {
    if (byte == 0x00 || byte == ' ') return NoListenInEntry;
    return DigitText(byte);
}

// A list whose entry k stands for the code k + 1.
std::string CodeText(uint8_t code, int count) {
    return code >= 1 && code <= count ? std::to_string(code) : ByteText(code);
}

std::string HandshakeText(uint8_t code) {
    return code >= 1 && code <= static_cast<int>(HandshakeEntries.size())
               ? HandshakeEntries[code - 1]
               : ByteText(code);
}

std::string OnOff(uint8_t flag) {
    return flag != 0 ? "on" : "off";
}

// Date and time are a choice of their own only in the Sur-Gard format: KOVA always
// sends them, ADEMCO 685 never.
std::string FormatText(const TMorvenix& r) {
    if (r.SurGard == 1) {
        const std::string surGard = PageName("RadioButtonRad6500");
        return r.SendDateTime != 0 ? surGard + " + " + PageName("SgSendDate") : surGard;
    }
    return PageName(r.SendDateTime != 0 ? "RadioButtonKova" : "RadioButtonA685");
}

// In the page's tab order. The two settings no control shows come last, and only
// where they hold something, as a receiver that reports them gets them back.
std::vector<TSetting> Settings(const TMorvenix& r, bool allUnshown) {
    std::vector<TSetting> settings = {
        {PageName("ReceiverNumberLabel"), DigitText(r.ReceiverDigit)},
        {PageName("Line1NumberLabel"), DigitText(r.Line1Digit)},
        {PageName("Line2NumberLabel"), DigitText(r.Line2Digit)},
        {PageName("CheckBoxCallerPc"), OnOff(r.CallerIdPc)},
        {PageName("CheckBoxCallerPrinter"), OnOff(r.CallerIdPrinter)},
        {PageName("CheckBoxCallerAll"), OnOff(r.CallerIdAll)},
        {PageName("CheckBoxHb"), OnOff(r.Heartbeat)},
        {PageName("ActiveBuzzer"), OnOff(r.BuzzerActive)},
        {PageName("WaitAfter"), OnOff(r.WaitAfterOffHook)},
        {PageName("StartHandshakeLabel"), HandshakeText(r.HandshakeCode)},
        {PageName("ListenInLabel"), ListenInText(r.ListenInDigit)},
        {PageName("AckDelayLabel"), CodeText(r.AckDelayCode, 9)},
        {PageName("LabelNbRing"), CodeText(r.RingCount, 5)},
        {PageName("GroupBoxPc"), FormatText(r)},
        {PageName("CheckBoxYear"), OnOff(r.SendYear)},
        {PageName("CheckBoxSescoaSS"), OnOff(r.SescoaSs)},
        {PageName("CheckBox3x2i4x1"), OnOff(r.Format3x2)},
        {PageName("CheckBoxClearZero"), OnOff(r.ClearZero)},
        {PageName("CheckBoxCompressEx"), OnOff(r.CompressExtended)},
    };
    if (allUnshown || r.EchoByte != 0)
        settings.push_back({"Setting byte not on the page", HexText(r.EchoByte)});
    if (allUnshown || r.EchoBit != 0)
        settings.push_back({"Option bit not on the page", OnOff(r.EchoBit)});
    return settings;
}

}  // namespace

// "&&" shows as one ampersand, and the spaces and colon around a label's text are
// no part of the name.
std::string PageName(const char* control) {
    const TControlLayout* entry = LayoutEntry(control);
    std::string name = entry ? entry->Text : control;
    for (size_t at = name.find("&&"); at != std::string::npos; at = name.find("&&", at + 1))
        name.erase(at, 1);
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(" :");
    return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

std::string DescribeSettings(const TMorvenix& record) {
    std::string text;
    for (const auto& [name, value] : Settings(record, false))
        text += (text.empty() ? "" : "; ") + name + " " + value;
    return text;
}

namespace {

// The settings that differ, each as "name was<arrow>is".
std::string Differences(const TMorvenix& before, const TMorvenix& after, const char* arrow) {
    const std::vector<TSetting> was = Settings(before, true);
    const std::vector<TSetting> is = Settings(after, true);
    std::string text;
    for (size_t i = 0; i < was.size(); ++i) {
        if (was[i].second == is[i].second) continue;
        text +=
            (text.empty() ? "" : "; ") + was[i].first + " " + was[i].second + arrow + is[i].second;
    }
    return text.empty() ? NoChange : text;
}

}  // namespace

std::string DescribeChanges(const TMorvenix& before, const TMorvenix& after) {
    return Differences(before, after, " \u2192 ");
}

std::string DescribeReadBack(const TMorvenix& sent, const TMorvenix& reported) {
    return Differences(sent, reported, " \u2192 reports ");
}
