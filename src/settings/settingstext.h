// A receiver's settings in words, with the names and values its settings page shows,
// for the operator: in the save and exit questions and in the run log.
#pragma once

#include <string>

#include "catalogue.h"
#include "morvenix.h"

// Every setting of the record on one line, in the page's order:
// "Receiver number 3; Line 1 number 1; ...; Number of ring 4".
std::string DescribeSettings(const TMorvenix& record);

constexpr char NoChange[] = "no change";

// The settings that differ, in the page's order:
// "Start handshake with 1400 Hz → Contact Id; Number of ring 1 → 3", or NoChange.
// Only settings count: the link fields, and the clock and option bytes as last
// sent or received, do not. Two ways of writing the same value (no listen-in code
// as 0x00 or as a space) are no change.
std::string DescribeChanges(const TMorvenix& before, const TMorvenix& after);

// The settings whose byte the page has no value for and that go back as the
// receiver reported them: "Number of ring not shown by the page: kept as 0x07",
// or empty when there are none.
std::string DescribeKept(const TMorvenix& before, const TMorvenix& after);

// The changes, then what is kept without being shown: the line of a receiver in
// the save question, the run log and the changes of a settings file.
std::string DescribeUpload(const TMorvenix& before, const TMorvenix& after);

// What a receiver reports after its upload against what the upload carried, both
// P1..P11 read as a reply into copies of the record, in the same words: "Number
// of ring 3 → reports 4", or NoChange. Every bit counts: one that no setting of
// the page shows is said as its byte and bit, "Option byte 2 bit 0x01 0 → reports
// 1". No receiver is known to change a bit on its own, so none is left out; only
// the two ways of writing no listen-in code (0x00 and a space) are the same.
std::string DescribeReadBack(const TMorvenix& record, const std::string& sent,
                             const std::string& reported);
