// One row of the benchmark table that ./bench prints: a figure of the program
// beside its reference from the same run, their ratio and the goal.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline void PrintTableHeader() {
    std::printf("%-46s %11s  %-38s %11s %7s  %s\n", "figure (median)", "program", "reference",
                "reference", "ratio", "goal");
}

// goal <= 0: the figure has no goal.
inline void PrintTableRow(const char* figure, double value, const char* unit, const char* reference,
                          double referenceValue, double goal) {
    const double ratio = referenceValue > 0 ? value / referenceValue : 0;
    char goalText[32] = "-";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "<= %.2f %s", goal, ratio <= goal ? "ok" : "MISS");
    std::printf("%-46s %8.1f %-2s  %-38s %8.1f %-2s %7.2f  %s\n", figure, value, unit, reference,
                referenceValue, unit, ratio, goalText);
    std::fflush(stdout);
}
