// The settings page without its widgets: what each control shows and whether it
// can be changed, with the reactions that tie the output format, date and time,
// year and heartbeat together, and the boxes whose value the upload decides. The
// window mirrors it onto its controls; the settings file is applied on a fresh one.
#pragma once

#include <array>
#include <string>

#include "catalogue.h"
#include "morvenix.h"

struct TPage {
    std::array<int, Setting::Count> Index{};  // a list's entry, -1 for none; a box's check
    std::array<bool, Setting::Count> Enabled{};
    int Format = OutputFormat::None;  // the checked format button

    // A page on which nothing was shown yet, as each receiver's page starts here.
    TPage();

    // A record shown on the page, as the page shows it after what it showed
    // before: a format button already checked runs no reaction. A digit or code
    // the list has no entry for shows nothing.
    void Show(const TMorvenix& record);
    // The record as the page holds it. Locked boxes count as they are checked; a
    // list showing nothing keeps the record's byte as the receiver reported it, and
    // no listen-in code is a space.
    void Collect(TMorvenix& record) const;

    // A format button becomes checked: its reaction runs only when it was not.
    void Select(int format);
    // "Send Date & Time" changes, and the year follows it.
    void SetSendDate(bool on);

    // The reaction of the format button just checked: ADEMCO 685 locks the date,
    // the year and the heartbeat off; KOVA frees the year, Sur-Gard the date and,
    // with the date, the year.
    void FormatChecked();
    // The reaction of "Send Date & Time" just changed: the year follows it.
    void SendDateChanged();

    // A box the upload sends the same way whichever way it is ticked, in the
    // format checked and with the other boxes as they are (Sur-Gard sends "Caller
    // ID for all events" as "Caller ID to PC", ADEMCO 685 no heartbeat): it shows
    // what is sent and is locked; the others of the plain boxes are free. Runs
    // after a record is shown, a format is checked and a box is changed.
    void FollowUpload();
    // A box changed by the operator, and what the upload then decides with it.
    void SetBox(int setting, bool on);
    // What the upload sends for a box whichever way it is ticked: 0 or 1, or -1
    // where the tick decides.
    int SentAnyway(int setting) const;
    // Why a box is decided, in a few words for beside it ("Sur-Gard: follows
    // Caller ID to PC"), and as a sentence for the settings file's errors; empty
    // where the box is the operator's choice.
    std::string DecidedNote(int setting) const;
    std::string DecidedWhy(int setting) const;

    bool Checked(int setting) const { return Index[static_cast<size_t>(setting)] != 0; }
};
