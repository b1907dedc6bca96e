/*
 * Puts a failed operation and its error code into one text, and reads the code back from the mark
 * near its end.
 */
#include <cstdlib>

#include "comport.h"

namespace SerialOperation {

const char* const Open = "Unable to open com port";
const char* const Transmit = "TransmitCommChar function failed";
const char* const Read = "ReadFile function failed";

}  // namespace SerialOperation

namespace {

const std::string CodeMark = "(win error code: ";

}  // namespace

std::string SerialErrorText(const std::string& operation, int code) {
    return operation + " " + CodeMark + std::to_string(code) + ")";
}

int SerialErrorCode(const std::string& text) {
    const size_t mark = text.rfind(CodeMark);
    if (mark == std::string::npos || text.back() != ')') return 0;
    const std::string digits = text.substr(mark + CodeMark.size());
    char* end = nullptr;
    const long code = std::strtol(digits.c_str(), &end, 10);
    // The digits must run right up to the bracket: "(win error code: 5)" gives 5, "(win error
    // code: 5x)" gives 0.
    return end != digits.c_str() && *end == ')' ? static_cast<int>(code) : 0;
}
