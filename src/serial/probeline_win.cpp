#include "probeline.h"

#include "serialos.h"

// The window's thread opens the ports here: a port's open and its settings are
// Qt's and the driver's alone.
struct TProbeLine::TState {};

bool TProbeLine::Supported() {
    return false;
}

bool TProbeLine::Takes(const std::string&) {
    return false;
}

TProbeLine::TProbeLine() = default;
TProbeLine::~TProbeLine() = default;

int TProbeLine::Open(const std::string&, int) {
    return SerialOs::NotFoundCode;
}

int TProbeLine::Write(uint8_t) {
    return SerialOs::BadHandleCode;
}

void TProbeLine::Close() {}
