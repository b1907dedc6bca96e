// What a save run did with each receiver and with the last-setup file: the facts
// that the end notice, the run log and the program's exit status are made from.
#pragma once

#include <string>
#include <vector>

// What a receiver said when asked for its parameters after its upload.
enum class TReadBackOutcome {
    NotRead,   // not asked, or not answered yet
    Off,       // the read-back was turned off
    Verified,  // it reports every setting it was sent
    Differs,   // it reports other settings than it was sent
    NoAnswer,  // no parameter reply to the read-back, asked twice
};

struct TUploadResult {
    std::string Port;      // "COM3"
    std::string Bytes;     // the upload as built for this receiver
    bool Started = false;  // the upload start went out
    // Upload bytes sent. Each is sent only once the receiver has acknowledged the
    // one before (the first, the upload start), so this is what it took.
    int Sent = 0;
    std::string Error;    // why the upload start could not be sent
    std::string Changes;  // what the save question showed for it, confirmed by Yes
    // Its device had gone before the save: it was sent nothing. Changed: the page
    // held changes for it, which it did not get.
    bool Gone = false;
    bool Changed = false;
    // Its line was lost during its upload (its device unplugged): Sent is what it
    // took before, and nothing more will come of it.
    bool Lost = false;

    TReadBackOutcome ReadBack = TReadBackOutcome::NotRead;
    std::string ReadBackReply;  // P1..P11 as it reported them after its upload
    // A reply before that one which did not match, and so was asked for again.
    std::string ReadBackEarlier;
    // In the page's words: "Number of ring 3 → reports 4"; or why there is no answer.
    std::string ReadBackDetails;

    bool Complete() const { return Started && Sent == static_cast<int>(Bytes.size()); }
    // Does not hold what the operator confirmed for it: a short upload, or none
    // where it had changes. A gone receiver without changes holds what it reported.
    bool Short() const { return !Complete() && (!Gone || Changed); }
    // Took its whole upload, but does not report, or may not hold, what it was sent.
    bool Unconfirmed() const {
        return Complete() && ReadBack != TReadBackOutcome::Verified &&
               ReadBack != TReadBackOutcome::Off;
    }
};

struct TSaveResult {
    bool Saved = false;  // "Save settings and exit" was confirmed and its run has ended
    std::vector<TUploadResult> Uploads;  // every registered receiver, in slot order
    std::string File;                    // the last-setup file
    bool FileWritten = false;
    std::string FileError;  // why it could not be written
    // Written, but not where it was read from: why that place was refused. File is
    // where it went, and where the next start reads it.
    std::string FileElsewhere;
    // Not written on purpose: every receiver had gone, so nothing was sent and the
    // file keeps the setup last sent.
    bool FileKept = false;
    // Every upload has ended, or the run's limit has passed: what each took is final.
    bool UploadsOver = false;

    // Every receiver of the run had gone before it: not one byte was sent.
    bool NothingToSend() const;
};

// Bytes as the run log shows them: "84 04 00".
std::string HexBytes(const std::string& bytes);

// What the receiver took, for the operator: "took 7 of its 18 bytes", "gone during
// the upload after 5 of 18 bytes: it holds a partial setup; plug it in and save again".
std::string UploadOutcome(const TUploadResult& upload);

// What the operator does about a receiver that does not hold, or may not hold,
// what it was sent: "check its line and save again"; empty for one that does, and
// for one whose outcome says it already.
std::string WhatToDo(const TUploadResult& upload);

// One line per receiver, with what to do where there is something to do:
// "COM3: took 7 of its 18 bytes: it holds a partial setup; check its line and save again".
std::vector<std::string> UploadLines(const TSaveResult& result);

// What the read-back found: "verified", "differs: Number of ring 3 → reports 4",
// "no answer to the read-back".
std::string ReadBackOutcome(const TUploadResult& upload);

// One line per receiver that took its upload and is not verified, with what to do:
// "COM3: differs: Number of ring 3 → reports 4; save again, ...".
std::vector<std::string> UnconfirmedLines(const TSaveResult& result);

// Every receiver took its whole upload and reports what it was sent (or was not
// asked, the read-back being off), none missed changes meant for it, and the
// last-setup file was written: the save worked.
bool SaveWorked(const TSaveResult& result);

// What a save that worked did, one line per receiver: "COM3: took all 18 bytes
// and reported them back".
std::vector<std::string> SummaryLines(const TSaveResult& result);

// The last-setup file's result, a line as the start-up lines are.
std::string FileLine(const TSaveResult& result);
