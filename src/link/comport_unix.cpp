/*
 * Joins a failed operation and its errno into one text, and finds the errno again by trying which
 * code's words end that text.
 */
#include <cstring>

#include "comport.h"

namespace SerialOperation {

const char* const Open = "Unable to open com port";
const char* const Transmit = "Unable to send a byte to the port";
const char* const Read = "Unable to read from the port";

}  // namespace SerialOperation

std::string SerialErrorText(const std::string& operation, int code) {
    return operation + ": " + std::strerror(code);
}

int SerialErrorCode(const std::string& text) {
    // The system's codes are small numbers, each with words of its own.
    for (int code = 1; code < 256; ++code) {
        const std::string words = std::string(": ") + std::strerror(code);
        // Only the ending counts, so colons earlier in the text do not matter.
        if (text.size() >= words.size() &&
            text.compare(text.size() - words.size(), words.size(), words) == 0)
            return code;
    }
    return 0;
}
