// The hexadecimal text and trimming routines against their stated properties.
//
// Input: eight bytes of a value (low byte first), the character to trim, the trim
// mode's index, a power exponent, then the text.
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <string>

#include "check.h"
#include "mathh.h"
#include "stringh.h"

namespace {

// The first four are the modes that trim. The rest differ from them in case, are empty or are cut
// short ("al" for "all"), and CheckTrimChar expects them to leave the text as it was.
const char* const Modes[] = {"begin", "end", "both", "all", "Begin", "BOTH", "", "al"};

// Reads the low 32 bits as two's complement without converting an out-of-range value: 0xFFFFFFFF
// becomes 0x7FFFFFFF + INT32_MIN, which is -1.
int32_t Signed32(uint64_t value) {
    const uint32_t low = static_cast<uint32_t>(value);
    return low <= INT32_MAX ? static_cast<int32_t>(low)
                            : static_cast<int32_t>(low - 0x80000000u) + INT32_MIN;
}

std::string UpperHex(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIX64, static_cast<uint64_t>(value));
    return text;
}

bool IsDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void CheckIntToHexText(int64_t value) {
    const std::string text = IntToHexText(value);
    // strchr also finds the terminating zero of its string, so a '\0' in the text has to be ruled
    // out separately.
    for (char c : text) FUZZ_CHECK(std::strchr("0123456789ABCDEF", c) && c != '\0');
    if (value == 0) {
        FUZZ_CHECK(text == "0");
        return;
    }
    FUZZ_CHECK(text.empty() || text[0] != '0');
    // Over the whole range: the low 32 bits read as a signed number, when positive.
    const int32_t low = Signed32(static_cast<uint64_t>(value));
    // A non-zero value can still give empty text: 0x100000000 has low bits 0, and 0x80000000 reads
    // as negative.
    FUZZ_CHECK(text == (low > 0 ? UpperHex(low) : ""));
    if (value >= 1 && value <= 99999999) {
        FUZZ_CHECK(text == UpperHex(value));
        FUZZ_CHECK(HexTextToInt(text) == value);
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        FUZZ_CHECK(HexTextToInt(" " + lower + " ") == value);
    }
    if (value >= -9999999 && value <= -1) FUZZ_CHECK(text.empty());
}

// Spaces count against IsHexText but are skipped by HexTextToInt, so the two expectations are
// worked out separately. Empty text passes as hexadecimal and converts to 0.
void CheckHexTextToInt(const std::string& text) {
    bool hex = true;
    for (char c : text) hex = hex && IsDigit(c);
    FUZZ_CHECK(IsHexText(text) == hex);

    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    bool digitsHex = true;
    uint32_t total = 0;
    for (char c : digits) {
        digitsHex = digitsHex && IsDigit(c);
        // Setting bit 0x20 folds upper case onto lower, so 'A' and 'a' both give 10. Another
        // character gives a meaningless d, which does no harm because digitsHex then discards the
        // total.
        const uint32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        total = total * 16 + d;  // wraps: only the last eight digits stay
    }
    const int64_t value = HexTextToInt(text);
    FUZZ_CHECK(value >= INT32_MIN && value <= INT32_MAX);
    // -1 is ambiguous: it marks text that is not hexadecimal, but "FFFFFFFF" converts to it as
    // well.
    FUZZ_CHECK(value == (digitsHex ? Signed32(total) : -1));
}

void CheckTrimChar(const std::string& text, char ch, const std::string& mode) {
    std::string t = text;
    TrimChar(t, ch, mode);
    const auto run = [&](size_t from, int step) {  // how many ch in a row
        size_t n = 0;
        // With step -1 the index wraps past 0 to the largest size_t, so i < text.size() ends the
        // backward run too.
        for (size_t i = from; i < text.size() && text[i] == ch; i += step) ++n;
        return n;
    };
    const size_t lead = run(0, 1);
    const size_t trail = text.empty() ? 0 : run(text.size() - 1, -1);
    if (mode == "begin") {
        FUZZ_CHECK(t == text.substr(lead));
    } else if (mode == "end") {
        FUZZ_CHECK(t == text.substr(0, text.size() - trail));
    } else if (mode == "both") {
        // When the text is nothing but ch, lead and trail count the same characters and
        // subtracting both would wrap. Otherwise "xxaxx" with 'x' keeps substr(2, 1), "a".
        FUZZ_CHECK(t == (lead == text.size() ? "" : text.substr(lead, text.size() - lead - trail)));
    } else if (mode == "all") {
        FUZZ_CHECK(t.find(ch) == std::string::npos);
        size_t i = 0;  // the other characters, in order
        for (char c : text) {
            if (c == ch) continue;
            FUZZ_CHECK(i < t.size() && t[i] == c);
            ++i;
        }
        FUZZ_CHECK(i == t.size());
    } else {
        FUZZ_CHECK(t == text);
    }
    if (!t.empty() && (mode == "begin" || mode == "both")) FUZZ_CHECK(t.front() != ch);
    if (!t.empty() && (mode == "end" || mode == "both")) FUZZ_CHECK(t.back() != ch);
}

// A negative exponent must give -1 and a zero exponent 1, whatever the base. The product is
// unsigned because signed overflow would be undefined; -2 to the 3rd wraps to 0xFFFFFFF8, read
// back as -8.
void CheckIntegerPower(int32_t base, int32_t exponent) {
    int32_t expected = exponent < 0 ? -1 : 1;
    uint32_t product = 1;
    for (int32_t i = 0; i < exponent; ++i) product *= static_cast<uint32_t>(base);
    if (exponent > 0) expected = Signed32(product);
    FUZZ_CHECK(IntegerPower(base, exponent) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input shorter than the head leaves the missing bytes zero, so even an empty input runs the
    // checks, with mode "begin" and empty text.
    uint8_t head[11] = {};
    if (size > 0) std::memcpy(head, data, std::min(size, sizeof head));
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | head[i];
    const int64_t value = static_cast<int64_t>(bits);
    const char ch = static_cast<char>(head[8]);
    const std::string mode = Modes[head[9] % (sizeof Modes / sizeof Modes[0])];
    // The signed byte gives exponents from -128 to 127, which covers the negative case and keeps
    // the multiplying loop short.
    const int32_t exponent = static_cast<int8_t>(head[10]);
    const std::string text =
        size > sizeof head
            ? std::string(reinterpret_cast<const char*>(data) + sizeof head, size - sizeof head)
            : std::string();

    CheckIntToHexText(value);
    // The same bits folded into the stated domain -9999999..99999999, where the
    // text must round-trip.
    CheckIntToHexText(static_cast<int64_t>(bits % 109999999u) - 9999999);
    CheckHexTextToInt(text);
    CheckTrimChar(text, ch, mode);
    CheckIntegerPower(Signed32(bits), exponent);
    return 0;
}
