#include <gtest/gtest.h>

#include <ctime>

#include "dth.h"
#include "mathh.h"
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
