// Short texts: byte strings of at most 255 characters.
#pragma once

#include <string>
#include <vector>

// True exactly when the text has no characters; a text of spaces is not empty.
bool IsEmptyText(const std::string& text);

// Removes ch from the text in place. mode is "begin", "end", "both" or "all"
// (case counts); any other mode leaves the text unchanged.
void TrimChar(std::string& text, char ch, const std::string& mode);

// Sorts names without regard to case, the way the system lists its serial ports:
// "COM10" before "COM2". Names equal but for case keep their order.
void SortWithoutCase(std::vector<std::string>& names);
