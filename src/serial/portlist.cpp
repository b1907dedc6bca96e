/*
 * Turns port names into numbers and into an order, by text work alone that touches no device.
 * Checking a COM name and ranking device names both pass the digits behind a fixed prefix to one
 * shared parser, which refuses a rest that is not a plain number.
 */
#include <algorithm>
#include <cctype>
#include <tuple>

#include "portlist.h"

namespace {

// The number behind a name's fixed prefix, or -1 when the rest is not all digits.
long NumberAfter(const std::string& name, size_t prefixLength) {
    // Nine digits at most, so that the value fits a 32-bit long: 999999999 is below 2147483647.
    if (name.size() <= prefixLength || name.size() - prefixLength > 9) return -1;
    long number = 0;
    for (size_t i = prefixLength; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

}  // namespace

int ComNumber(const std::string& name) {
    // Leaves one to three digits, COM1 to COM999; "COM08" fails on its zero.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return 0;
    }
    const long number = NumberAfter(name, 3);
    return number > 0 ? static_cast<int>(number) : 0;
}

std::vector<std::string> OrderDefaultPorts(const std::vector<std::string>& deviceNames) {
    static const std::string groups[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<std::tuple<int, long, std::string>> ranked;
    for (const std::string& name : deviceNames) {
        for (int g = 0; g < 3; ++g) {
            if (name.compare(0, groups[g].size(), groups[g]) != 0) continue;
            const long number = NumberAfter(name, groups[g].size());
            if (number >= 0) ranked.emplace_back(g, number, name);
            break;
        }
    }
    // Tuples compare by group, then number: ttyS2, ttyS10, ttyUSB0.
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> ordered;
    for (const auto& entry : ranked) ordered.push_back(std::get<2>(entry));
    return ordered;
}
