#include <gtest/gtest.h>

#include <ctime>

#include "dth.h"
#include "mathh.h"
#include "printable.h"
#include "stringh.h"

TEST(IntegerPower, EdgeCases) {
    struct Case {
        int32_t base, exponent, expected;
    } cases[] = {
        {0, 0, 1},          {5, 0, 1},           {3, -2, -1},         {0, -1, -1},
        {16, 7, 268435456}, {16, 8, 0},          {16, 30, 0},         {2, 31, INT32_MIN},
        {-2, 3, -8},        {-2, 31, INT32_MIN}, {3, 21, 1870418611},  // 3^21 mod 2^32
        {7, 1, 7},          {-1, INT32_MAX, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntegerPower(c.base, c.exponent), c.expected) << c.base << "^" << c.exponent;
    }
}

TEST(IntToHexText, DomainAndDigits) {
    struct Case {
        int64_t value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {9, "9"},
        {10, "A"},
        {15, "F"},
        {16, "10"},
        {255, "FF"},
        {99999999, "5F5E0FF"},
        {4096, "1000"},
        {-1, ""},
        {-9999999, ""},
        // Beyond the domain: the low 32 bits, read as signed.
        {2147483647, "7FFFFFFF"},
        {4294967296, ""},
        {4294967297, "1"},
        {-2147483648LL, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(IntToHexText(c.value), c.expected) << c.value;
}

TEST(IntToHexText, RoundTripsTheSixteenDigits) {
    const std::string digits = "0123456789ABCDEF";
    for (int n = 0; n <= 15; ++n) {
        EXPECT_EQ(IntToHexText(n), std::string(1, digits[static_cast<size_t>(n)]));
        EXPECT_EQ(HexTextToInt(IntToHexText(n)), n);
    }
}

TEST(HexTextToInt, EdgeCases) {
    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"a", 10},
        {"F", 15},
        {" 1 f ", 31},
        {"", 0},
        {"   ", 0},
        {" ", 0},
        {"G", -1},
        {"1-2", -1},
        {"\t", -1},
        {"1\t", -1},
        {"FFFFFFFF", -1},
        {"80000000", INT32_MIN},
        {"7fffffff", INT32_MAX},
        {"123456789", 591751049},
        {"00000000000000001", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(HexTextToInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(IsHexText, EmptyIsHexSpaceIsNot) {
    EXPECT_TRUE(IsHexText(""));
    EXPECT_TRUE(IsHexText("09afAF"));
    EXPECT_FALSE(IsHexText(" A"));
    EXPECT_FALSE(IsHexText("g"));
}

TEST(TrimChar, Modes) {
    struct Case {
        const char* text;
        char ch;
        const char* mode;
        const char* expected;
    } cases[] = {
        {"0090", '0', "begin", "90"}, {"0090", '0', "end", "009"},    {"0090", '0', "both", "9"},
        {"0090", '0', "all", "9"},    {"0090", '0', "Begin", "0090"}, {"0090", '0', "", "0090"},
        {"000", '0', "begin", ""},    {"000", '0', "end", ""},        {"000", '0', "both", ""},
        {"a b c", ' ', "all", "abc"}, {"", ' ', "both", ""},          {"x", '0', "both", "x"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        TrimChar(text, c.ch, c.mode);
        EXPECT_EQ(text, c.expected) << c.text << " " << c.mode;
    }
}

TEST(IsEmptyText, OnlyNoCharactersIsEmpty) {
    EXPECT_TRUE(IsEmptyText(""));
    EXPECT_FALSE(IsEmptyText(" "));
}

TEST(Clock, ReadsTheLocalTime) {
    TClockDate date{};
    TClockTime time{};
    const std::time_t before = std::time(nullptr);
    ReadLocalDate(date);
    ReadLocalTime(time);
    const std::tm local = *std::localtime(&before);  // the only clock reader here
    EXPECT_EQ(date.Year, local.tm_year + 1900);
    EXPECT_EQ(date.Month, local.tm_mon + 1);
    EXPECT_EQ(date.DayOfWeek, local.tm_wday);
    EXPECT_GE(date.Day, 1);
    EXPECT_LE(date.Day, 31);
    EXPECT_LE(time.Hour, 23);
    EXPECT_LE(time.Minute, 59);
    EXPECT_LE(time.Second, 59);
    EXPECT_LE(time.Millisecond, 999);
}

// Text from outside printed on a line of its own: no byte of it may break the
// line, drive a terminal or leave the text no longer UTF-8.
TEST(Printable, EscapesEveryControlCharacterAndKeepsTheRest) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"COM3\n12:00:00 exit status 0: done", "COM3\\n12:00:00 exit status 0: done"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
        {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
        {"C:\\Morvenix.cfg \\n", "C:\\Morvenix.cfg \\n"},  // a backslash stays one
        {"Start handshake with 1400 Hz \xe2\x86\x92 Contact Id",
         "Start handshake with 1400 Hz \xe2\x86\x92 Contact Id"},
        {"\xc3\xa9\xf0\x9f\x93\x9f", "\xc3\xa9\xf0\x9f\x93\x9f"},  // é and a 4-byte character
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},                                      // CSI of the C1 controls
        {"\x9b\xff\xc3", "\\x9B\\xFF\\xC3"},                    // no UTF-8
        {"\xc0\xaf\xed\xa0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},  // overlong, a surrogate
        {"\xe2\x86", "\\xE2\\x86"},                             // cut short
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.expected) << c.text;
}

// The edges of each range: the last control character and the first that is not,
// DEL and what is either side of it, the C1 controls' ends, and the smallest and
// largest of each UTF-8 form next to the first that is none.
TEST(Printable, TheEdgesOfEachRange) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {std::string(1, '\0'), "\\x00"},
        {"\x1F", "\\x1F"},
        {" ", " "},
        {"~", "~"},
        {"\x7F", "\\x7F"},
        {"\x80", "\\x80"},  // a stray byte
        {"\x9F", "\\x9F"},
        {"\xA0", "\\xA0"},
        {"\xC2\x80", "\\xC2\\x80"},                    // U+0080, the first C1 control
        {"\xC2\x9F", "\\xC2\\x9F"},                    // U+009F, the last
        {"\xC2\xA0", "\xC2\xA0"},                      // U+00A0, no-break space
        {"\xC1\xBF", "\\xC1\\xBF"},                    // U+007F in two bytes: overlong
        {"\xDF\xBF", "\xDF\xBF"},                      // U+07FF
        {"\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},           // U+07FF in three bytes: overlong
        {"\xE0\xA0\x80", "\xE0\xA0\x80"},              // U+0800
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},              // U+D7FF, before the surrogates
        {"\xED\xBF\xBF", "\\xED\\xBF\\xBF"},           // U+DFFF, the last surrogate
        {"\xEE\x80\x80", "\xEE\x80\x80"},              // U+E000, after them
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},              // U+FFFF
        {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},  // overlong in four bytes
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},      // U+10000
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},      // U+10FFFF, the last
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past it
        {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"\xC3\x7F", "\\xC3\\x7F"},  // a lead byte before no continuation byte
        {"\xC3\xC0", "\\xC3\\xC0"},
        {"a\xC3", "a\\xC3"},  // cut short at the end
    };
    for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.expected) << c.expected;
}
