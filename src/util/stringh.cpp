/*
 * Trims a chosen character from a text in place and sorts names with letter case folded. TrimChar
 * hands the two ends to helpers and removes inner occurrences only in mode "all".
 */
#include "stringh.h"

#include <algorithm>
#include <cctype>

bool IsEmptyText(const std::string& text) {
    return text.empty();
}

static void TrimBegin(std::string& text, char ch) {
    // A text made up wholly of ch has no first other character; the whole length is then erased.
    text.erase(0, std::min(text.find_first_not_of(ch), text.size()));
}

static void TrimEnd(std::string& text, char ch) {
    const auto last = text.find_last_not_of(ch);
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void TrimChar(std::string& text, char ch, const std::string& mode) {
    if (mode == "begin") {
        TrimBegin(text, ch);
    } else if (mode == "end") {
        TrimEnd(text, ch);
    } else if (mode == "both") {
        TrimEnd(text, ch);
        TrimBegin(text, ch);
    } else if (mode == "all") {
        text.erase(std::remove(text.begin(), text.end(), ch), text.end());
    }
}

static bool LessWithoutCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The cast matters for bytes above 127: toupper is undefined for negative values other
        // than EOF.
        return std::toupper(static_cast<unsigned char>(x)) <
               std::toupper(static_cast<unsigned char>(y));
    });
}

void SortWithoutCase(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), LessWithoutCase);
}
