/*
 * Converts between integers and hexadecimal text in 32-bit wrap-around arithmetic. Both directions
 * take the weight of each digit from IntegerPower, which wraps to 0 from 16^8 on, so higher
 * positions add nothing.
 */
#include "mathh.h"

#include "stringh.h"

namespace {

// Two's-complement reading of 32 bits, without relying on a narrowing conversion.
int32_t ToSigned32(uint32_t bits) {
    // 0xFFFFFFFF takes the second branch: 2147483647 + INT32_MIN = -1.
    return bits <= INT32_MAX ? static_cast<int32_t>(bits)
                             : static_cast<int32_t>(bits - 0x80000000u) + INT32_MIN;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int32_t IntegerPower(int32_t base, int32_t exponent) {
    if (exponent == 0) return 1;
    if (exponent < 0) return -1;
    // Multiplication modulo 2^32 is associative, so squaring gives the same low
    // 32 bits as exponent - 1 successive multiplications, without the long loop.
    uint32_t result = 1;
    uint32_t factor = static_cast<uint32_t>(base);
    // One bit of the exponent per turn: for 5, binary 101, base^1 and base^4 are multiplied in.
    for (uint32_t e = static_cast<uint32_t>(exponent); e != 0; e >>= 1) {
        if (e & 1u) result *= factor;
        factor *= factor;
    }
    return ToSigned32(result);
}

bool IsHexText(const std::string& text) {
    for (char c : text) {
        if (DigitValue(c) < 0) return false;
    }
    return true;
}

std::string IntToHexText(int64_t value) {
    if (value == 0) return "0";
    // A positive number has at least as many decimal as hexadecimal digits, so this count
    // suffices: 255 gets three positions, yields "0FF" and is trimmed to "FF".
    const int positions = static_cast<int>(std::to_string(value).size());
    int32_t rest = ToSigned32(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    std::string out;
    for (int p = positions - 1; p >= 0; --p) {
        const int32_t weight = IntegerPower(16, p);
        if (weight == 0) continue;  // position 8 and up: 16^p wraps to 0
        const int32_t q = rest / weight;
        rest -= q * weight;
        // Negative quotients add no digit: -1 gives 0, then -1, and trimming leaves the empty
        // text.
        if (q >= 0 && q <= 15) out += "0123456789ABCDEF"[q];
    }
    TrimChar(out, '0', "begin");
    return out;
}

int64_t HexTextToInt(std::string text) {
    TrimChar(text, ' ', "all");
    if (!IsHexText(text)) return -1;
    uint32_t total = 0;
    int k = 0;
    for (auto it = text.rbegin(); it != text.rend(); ++it, ++k) {
        total +=
            static_cast<uint32_t>(DigitValue(*it)) * static_cast<uint32_t>(IntegerPower(16, k));
    }
    // Eight digits with the top bit set come out negative: "FFFFFFFF" gives -1.
    return ToSigned32(total);
}
