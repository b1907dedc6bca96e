#include "settingstext.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "messages.h"
#include "upload.h"

namespace {

using TNamedValue = std::pair<std::string, std::string>;  // name, value

std::string HexText(uint8_t byte) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    return {'0', 'x', Digits[byte >> 4], Digits[byte & 0x0F]};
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

// Date and time are a choice of their own only in the Sur-Gard format: KOVA always
// sends them, ADEMCO 685 never.
std::string FormatText(const TMorvenix& r) {
    if (r.SurGard == 1) {
        const std::string surGard = PageName("RadioButtonRad6500");
        return r.SendDateTime != 0 ? surGard + " + " + PageName("SgSendDate") : surGard;
    }
    return PageName(r.SendDateTime != 0 ? "RadioButtonKova" : "RadioButtonA685");
}

constexpr char UnshownByte[] = "Setting byte not on the page";

// A setting's value as the page shows it, or the byte the page cannot show.
std::string ValueText(const TMorvenix& r, int s) {
    using namespace Setting;
    switch (s) {
        case Receiver:
        case Line1:
        case Line2:
            return DigitText(r.*SettingByte(s));
        case Handshake:
            return HandshakeText(r.HandshakeCode);
        case ListenIn:
            return ListenInText(r.ListenInDigit);
        case AckDelay:
        case Rings:
            return CodeText(r.*SettingByte(s), static_cast<int>(SettingValues(s).size()));
        case Format:
            return FormatText(r);
        default:
            return BoxWord(r.*SettingByte(s));
    }
}

// In the page's order, "Send Date & Time" said with the format. The two settings
// no control shows come last, and only where they hold something, as a receiver
// that reports them gets them back.
std::vector<TNamedValue> Settings(const TMorvenix& r, bool allUnshown) {
    std::vector<TNamedValue> settings;
    for (int s = 0; s < Setting::Count; ++s)
        if (s != Setting::SendDate)
            settings.push_back({SettingNames()[static_cast<size_t>(s)], ValueText(r, s)});
    if (allUnshown || r.EchoByte != 0) settings.push_back({UnshownByte, HexText(r.EchoByte)});
    if (allUnshown || r.EchoBit != 0)
        settings.push_back({"Option bit not on the page", BoxWord(r.EchoBit)});
    return settings;
}

}  // namespace

std::string DescribeSettings(const TMorvenix& record) {
    std::string text;
    for (const auto& [name, value] : Settings(record, false))
        text += (text.empty() ? "" : "; ") + name + " " + value;
    return text;
}

namespace {

struct TDifference {
    std::string name, was, is;
};

std::vector<TDifference> DifferencesOf(const TMorvenix& before, const TMorvenix& after) {
    const std::vector<TNamedValue> was = Settings(before, true);
    const std::vector<TNamedValue> is = Settings(after, true);
    std::vector<TDifference> differences;
    for (size_t i = 0; i < was.size(); ++i)
        if (was[i].second != is[i].second)
            differences.push_back({was[i].first, was[i].second, is[i].second});
    return differences;
}

// The items as one line, each as "name was<arrow>is".
std::string Join(const std::vector<TDifference>& differences, const char* arrow) {
    std::string text;
    for (const TDifference& d : differences)
        text += (text.empty() ? "" : "; ") + d.name + " " + d.was + arrow + d.is;
    return text.empty() ? NoChange : text;
}

// The setting each value byte P4..P11 holds.
const char* const ValueControls[] = {
    nullptr,         "ReceiverNumberLabel", "Line1NumberLabel", "Line2NumberLabel",
    "AckDelayLabel", "StartHandshakeLabel", "ListenInLabel",    "LabelNbRing"};

}  // namespace

std::string DescribeChanges(const TMorvenix& before, const TMorvenix& after) {
    return Join(DifferencesOf(before, after), " \u2192 ");
}

std::string DescribeKept(const TMorvenix& before, const TMorvenix& after) {
    const std::vector<TNamedValue> was = Settings(before, true);
    const std::vector<TNamedValue> is = Settings(after, true);
    const std::string unshown = ByteText(0).substr(0, 5);  // "byte "
    std::string text;
    for (size_t i = 0; i < was.size(); ++i)
        if (was[i].second == is[i].second && is[i].second.compare(0, unshown.size(), unshown) == 0)
            text += (text.empty() ? "" : "; ") + is[i].first + " not shown by the page: kept as " +
                    is[i].second.substr(unshown.size());
    return text;
}

std::string DescribeUpload(const TMorvenix& before, const TMorvenix& after) {
    const std::string kept = DescribeKept(before, after);
    return DescribeChanges(before, after) + (kept.empty() ? "" : "; " + kept);
}

std::string DescribeReadBack(const TMorvenix& record, const std::string& sent,
                             const std::string& reported) {
    const TMorvenix was = SettingsOfReply(record, sent);
    std::vector<TDifference> differences = DifferencesOf(was, SettingsOfReply(record, reported));
    const size_t named = differences.size();
    // A bit counts as said when the setting it changes on its own is among those
    // above. One that no setting shows, or whose change another one hides (caller
    // ID to PC in the Sur-Gard format is two bits), is said as its byte and bit.
    const size_t length = std::min({sent.size(), reported.size(), size_t{ReplyLength}});
    for (size_t at = 0; at < length; ++at) {
        const auto s = static_cast<uint8_t>(sent[at]);
        const auto r = static_cast<uint8_t>(reported[at]);
        const bool option = at < 3;
        for (unsigned mask = option ? 0x80 : 0xFF; mask != 0; mask = option ? mask >> 1 : 0) {
            if (((s ^ r) & mask) == 0) continue;
            if (at == ListenInValue && SameListenIn(s, r)) continue;
            std::string alone = sent;
            alone[at] = static_cast<char>((s & ~mask) | (r & mask));
            bool said = false;
            for (const TDifference& d : DifferencesOf(was, SettingsOfReply(record, alone)))
                for (size_t i = 0; i < named; ++i) said = said || d.name == differences[i].name;
            if (said) continue;
            if (option) {
                differences.push_back({"Option byte " + std::to_string(at + 1) + " bit " +
                                           HexText(static_cast<uint8_t>(mask)),
                                       (s & mask) ? "1" : "0", (r & mask) ? "1" : "0"});
            } else {
                const char* control = ValueControls[at - 3];
                differences.push_back(
                    {control ? PageName(control) : UnshownByte, ByteText(s), ByteText(r)});
            }
        }
    }
    return Join(differences, " \u2192 reports ");
}
