/*
 * Turns a failed port operation into a throwable error.
 */
#include "comport.h"

// The base copies the temporary text; code_ spares callers parsing it.
ESerialError::ESerialError(const std::string& operation, int code)
    : std::runtime_error(SerialErrorText(operation, code)), code_(code) {}
