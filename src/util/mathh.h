// Integer power and hexadecimal digit texts.
#pragma once

#include <cstdint>
#include <string>

// base to the power exponent with 32-bit wrap-around; 1 for exponent 0, -1 for a
// negative exponent.
int32_t IntegerPower(int32_t base, int32_t exponent);

// True when every character is 0-9, A-F or a-f; the empty text is hexadecimal.
bool IsHexText(const std::string& text);

// Upper-case hexadecimal text without leading zeros for 1..99999999, "0" for 0, the
// empty text for -1..-9999999. Beyond that domain the value's low 32 bits are
// converted as a signed number: their hexadecimal text when positive, else empty.
std::string IntToHexText(int64_t value);

// The value of a hexadecimal text, spaces removed first; -1 when the text is not
// hexadecimal, 0 when nothing is left. Only the last eight digits count.
int64_t HexTextToInt(std::string text);
