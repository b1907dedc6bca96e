// The 18-byte settings upload.
#pragma once

#include "dth.h"
#include "morvenix.h"

// Where the upload reads the PC's date and time; tests put a fixed clock here.
struct TClock {
    void (*ReadDate)(TClockDate&) = ReadLocalDate;
    void (*ReadTime)(TClockTime&) = ReadLocalTime;
};

// Replaces the record's LinkBuffer with its upload: clock, separator, option bytes
// and value bytes. Rewrites the Sur-Gard caller-ID and the ADEMCO 685 heartbeat
// fields of the record, which stay rewritten.
void EncodeUpload(TMorvenix& record, const TClock& clock = TClock{});

// The settings a receiver holds once it has taken this record's upload, read back as
// its parameter reply would be: the rewrites above included, the clock left out. The
// record is not changed; the result keeps its link fields.
TMorvenix SettingsAsSent(const TMorvenix& record);

// The settings of a receiver that reports these P1..P11, read into a copy of the
// record as registration reads a reply; the copy keeps the record's link fields.
TMorvenix SettingsOfReply(const TMorvenix& record, const std::string& values);

// P1..P11 of an upload: the settings it carries, as a parameter reply has them.
std::string UploadValues(const std::string& upload);
