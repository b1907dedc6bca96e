// Receiver records the tests start from.
#pragma once

#include "morvenix.h"

// The factory preset of a record that belongs to no device yet, as the program
// makes it before a receiver has reported.
inline TMorvenix FactoryRecord() {
    TMorvenix record;
    ApplyPresets(record, false, true);
    return record;
}
