// What a save run did with each receiver and with the last-setup file: the facts
// that the end notice, the run log and the program's exit status are made from.
#pragma once

#include <string>
#include <vector>

struct TUploadResult {
    std::string Port;      // "COM3"
    std::string Bytes;     // the upload as built for this receiver
    bool Started = false;  // the upload start went out
    // Upload bytes sent. Each is sent only once the receiver has acknowledged the
    // one before (the first, the upload start), so this is what it took.
    int Sent = 0;
    std::string Error;    // why the upload start could not be sent
    std::string Changes;  // what the save question showed for it, confirmed by Yes

    bool Complete() const { return Started && Sent == static_cast<int>(Bytes.size()); }
};

struct TSaveResult {
    bool Saved = false;  // "Save settings and exit" was confirmed and its run has ended
    std::vector<TUploadResult> Uploads;  // every registered receiver, in slot order
    std::string File;                    // the last-setup file
    bool FileWritten = false;
    std::string FileError;  // why it could not be written
};

// What the receiver took, for the operator: "took 7 of its 18 bytes".
std::string UploadOutcome(const TUploadResult& upload);

// One line per receiver: "COM3: took 7 of its 18 bytes".
std::vector<std::string> UploadLines(const TSaveResult& result);

// The last-setup file's result, a line as the start-up lines are.
std::string FileLine(const TSaveResult& result);
