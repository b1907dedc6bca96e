/*
 * Puts the code into the message and keeps it for Code().
 */
#include "comport.h"

ESerialError::ESerialError(const std::string& operation, int code)
    : std::runtime_error(operation + " (win error code: " + std::to_string(code) + ")"),
      code_(code) {}
