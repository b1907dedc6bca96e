// The message of the serial error an action throws, for tests of the ports.
#pragma once

#include <QString>

#include "comport.h"

// The message of the ESerialError that `action` throws; empty when none.
template <typename F>
QString SerialErrorOf(F action) {
    try {
        action();
    } catch (const ESerialError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}
