/*
 * Ties each setting's number to its caption, its byte in the record and the values it takes. One
 * table, in the order of the setting numbers, gives the name and the byte; the value lists are
 * built on top of it at first use and then kept, so the references handed out stay valid.
 */
#include "catalogue.h"

#include "mathh.h"

namespace {

using namespace Setting;

// The control whose caption names each setting, and the record's byte it shows.
struct TEntry {
    const char* Caption;
    uint8_t TMorvenix::*Byte;
};
// A row's position is its setting number, so rows must stay in the order of TSetting: a swapped
// pair would still compile and show the wrong byte.
const std::array<TEntry, Count> Entries = {{
    {"ReceiverNumberLabel", &TMorvenix::ReceiverDigit},
    {"Line1NumberLabel", &TMorvenix::Line1Digit},
    {"Line2NumberLabel", &TMorvenix::Line2Digit},
    {"CheckBoxCallerPc", &TMorvenix::CallerIdPc},
    {"CheckBoxCallerPrinter", &TMorvenix::CallerIdPrinter},
    {"CheckBoxCallerAll", &TMorvenix::CallerIdAll},
    {"CheckBoxHb", &TMorvenix::Heartbeat},
    {"ActiveBuzzer", &TMorvenix::BuzzerActive},
    {"WaitAfter", &TMorvenix::WaitAfterOffHook},
    {"StartHandshakeLabel", &TMorvenix::HandshakeCode},
    {"ListenInLabel", &TMorvenix::ListenInDigit},
    {"AckDelayLabel", &TMorvenix::AckDelayCode},
    {"LabelNbRing", &TMorvenix::RingCount},
    {"GroupBoxPc", nullptr},
    {"SgSendDate", &TMorvenix::SendDateTime},
    {"CheckBoxYear", &TMorvenix::SendYear},
    {"CheckBoxSescoaSS", &TMorvenix::SescoaSs},
    {"CheckBox3x2i4x1", &TMorvenix::Format3x2},
    {"CheckBoxClearZero", &TMorvenix::ClearZero},
    {"CheckBoxCompressEx", &TMorvenix::CompressExtended},
}};

std::vector<std::string> Digits(int from, int to) {
    std::vector<std::string> digits;
    for (int value = from; value <= to; ++value) digits.push_back(IntToHexText(value));
    return digits;
}

}  // namespace

// A setting added here also needs its own values in SettingValues, or it keeps "no" and "yes".
bool IsList(int s) {
    return s == Receiver || s == Line1 || s == Line2 || s == Handshake || s == ListenIn ||
           s == AckDelay || s == Rings;
}

// A number out of range, negative ones included, throws std::out_of_range. Check for null before
// applying the result to a record.
uint8_t TMorvenix::*SettingByte(int setting) {
    return Entries.at(static_cast<size_t>(setting)).Byte;
}

// "&&" shows as one ampersand, and the spaces and colon around a label's text are
// no part of the name.
std::string PageName(const char* control) {
    const char* caption = PageCaption(control);
    // A control without a caption goes by its object name.
    std::string name = caption ? caption : control;
    // The search resumes after the ampersand that is kept, so "&&&&" becomes "&&", not "&".
    for (size_t at = name.find("&&"); at != std::string::npos; at = name.find("&&", at + 1))
        name.erase(at, 1);
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(" :");
    return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

const std::vector<std::string>& SettingNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const TEntry& entry : Entries) list.push_back(PageName(entry.Caption));
        return list;
    }();
    return names;
}

const std::vector<std::string>& SettingValues(int setting) {
    static const std::array<std::vector<std::string>, Count> values = [] {
        std::array<std::vector<std::string>, Count> table;
        // Entry 0 is "no" and 1 is "yes", matching a box's index.
        for (int s = 0; s < Count; ++s) table[s] = {"no", "yes"};
        table[Receiver] = table[Line1] = table[Line2] = Digits(0, 15);
        table[Handshake] = {HandshakeEntries.begin(), HandshakeEntries.end()};
        table[ListenIn] = Digits(0, 15);
        // Moves each digit up one: digit 0 is entry 1, which is why the page adds 1.
        table[ListenIn].insert(table[ListenIn].begin(), NoListenInEntry);
        table[AckDelay] = Digits(1, 9);
        table[Rings] = Digits(1, 5);
        // In the order of TFormat, not that of PageCaptions.
        table[Format] = {PageName("RadioButtonKova"), PageName("RadioButtonRad6500"),
                         PageName("RadioButtonA685")};
        return table;
    }();
    return values.at(static_cast<size_t>(setting));
}

const char* BoxWord(uint8_t flag) {
    return flag != 0 ? "on" : "off";
}
