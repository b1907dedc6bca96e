/*
 * Puts the facts a save run gathered about each receiver into sentences for the operator and
 * decides whether the run counts as a success. UploadOutcome and ReadBackOutcome word what
 * happened, WhatToDo words the advice, and the functions that return lines join them behind the
 * port name in the order of Uploads. Nothing here changes a result or keeps state, so lines can be
 * built while uploads still run and again once they are over.
 */
#include "saveresult.h"

#include <algorithm>
#include <cstdio>

// True for an empty list too, since all_of finds no upload that contradicts it.
bool TSaveResult::NothingToSend() const {
    return std::all_of(Uploads.begin(), Uploads.end(),
                       [](const TUploadResult& upload) { return upload.Gone; });
}

std::string HexBytes(const std::string& bytes) {
    std::string text;
    char byte[4];
    for (const char c : bytes) {
        // The cast keeps bytes above 7F positive where char is signed: 84 prints as "84", while a
        // sign-extended value would print as FFFFFF84 and be cut to "FFF" by the buffer.
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
        text += (text.empty() ? "" : " ") + std::string(byte);
    }
    return text;
}

// The order of the tests decides the wording. Gone comes first because a receiver that was sent
// nothing is not Started either and would read as unreachable. Complete comes before Lost, so a
// line lost after the last of 18 bytes still gives "took all 18 bytes".
std::string UploadOutcome(const TUploadResult& upload) {
    const std::string length = std::to_string(upload.Bytes.size());
    if (upload.Gone) return "gone before the save: nothing was sent to it";
    if (!upload.Started) return "could not be reached: " + upload.Error;
    if (upload.Complete()) return "took all " + length + " bytes";
    // Before its first byte it still holds what it had: the upload start changes nothing.
    if (upload.Lost && upload.Sent == 0)
        return "gone during the upload before its first byte: it holds its old settings; plug "
               "it in and save again";
    if (upload.Lost)
        return "gone during the upload after " + std::to_string(upload.Sent) + " of " + length +
               " bytes: it holds a partial setup; plug it in and save again";
    return "took " + std::to_string(upload.Sent) + " of its " + length + " bytes";
}

// An empty string means there is nothing to add, and WithWhatToDo then leaves the line as it is.
std::string WhatToDo(const TUploadResult& upload) {
    if (upload.Gone)
        return upload.Changed ? "plug it in and save again to give it its changes" : "";
    if (!upload.Started) return "check its line and save again";
    if (upload.Lost) return {};  // its outcome says it
    if (!upload.Complete())
        return std::string(upload.Sent == 0 ? "it holds its old settings"
                                            : "it holds a partial setup") +
               "; check its line and save again";
    switch (upload.ReadBack) {
        case TReadBackOutcome::Differs:
            return "save again; if it keeps differing, check the receiver";
        case TReadBackOutcome::NoAnswer:
            return "check its line and save again; a receiver that cannot answer right after "
                   "an upload is saved with --no-read-back";
        default:
            return {};
    }
}

namespace {

std::string WithWhatToDo(const std::string& line, const TUploadResult& upload) {
    const std::string advice = WhatToDo(upload);
    return advice.empty() ? line : line + "; " + advice;
}

}  // namespace

std::vector<std::string> UploadLines(const TSaveResult& result) {
    std::vector<std::string> lines;
    for (const TUploadResult& upload : result.Uploads) {
        // Told while the others still run (one was unplugged): theirs are not over.
        if (!result.UploadsOver && upload.Started && !upload.Complete() && !upload.Lost) {
            // Sent can still grow here, so the line gives neither an outcome nor advice.
            lines.push_back(upload.Port + ": still uploading: " + std::to_string(upload.Sent) +
                            " of its " + std::to_string(upload.Bytes.size()) + " bytes so far");
            continue;
        }
        const std::string line = upload.Port + ": " + UploadOutcome(upload);
        // What the read-back found is the other notice's.
        lines.push_back(upload.Complete() ? line : WithWhatToDo(line, upload));
    }
    return lines;
}

std::string ReadBackOutcome(const TUploadResult& upload) {
    const std::string details = upload.ReadBackDetails.empty() ? "" : ": " + upload.ReadBackDetails;
    switch (upload.ReadBack) {
        case TReadBackOutcome::Verified:
            return "verified";
        case TReadBackOutcome::Differs:
            return "differs" + details;
        case TReadBackOutcome::NoAnswer:
            return "no answer to the read-back" + details;
        case TReadBackOutcome::Off:
            return "not read back (turned off)";
        case TReadBackOutcome::NotRead:
            break;
    }
    // NotRead ends up here, and the upload tells its two cases apart: with 18 of 18 bytes sent an
    // answer may still come, with 7 of 18 there is no whole setup to read back.
    return upload.Complete() ? "not read back yet" : "not read back: its upload is incomplete";
}

std::vector<std::string> UnconfirmedLines(const TSaveResult& result) {
    std::vector<std::string> lines;
    for (const TUploadResult& upload : result.Uploads)
        if (upload.Unconfirmed())
            lines.push_back(WithWhatToDo(upload.Port + ": " + ReadBackOutcome(upload), upload));
    return lines;
}

// A receiver that had gone passes only if it had no changes to miss. The empty list is refused by
// name because all_of would pass it. A file kept on purpose is not FileWritten, so a run that sent
// nothing for that reason does not count as a success.
bool SaveWorked(const TSaveResult& result) {
    if (!result.FileWritten || result.Uploads.empty()) return false;
    return std::all_of(result.Uploads.begin(), result.Uploads.end(), [](const TUploadResult& u) {
        return u.Gone ? !u.Changed : u.Complete() && !u.Unconfirmed();
    });
}

std::vector<std::string> SummaryLines(const TSaveResult& result) {
    std::vector<std::string> lines;
    for (const TUploadResult& upload : result.Uploads) {
        std::string line = upload.Port + ": " + UploadOutcome(upload);
        if (upload.ReadBack == TReadBackOutcome::Verified)
            line += " and reported them back";
        else if (upload.ReadBack == TReadBackOutcome::Off)
            line += "; " + ReadBackOutcome(upload);
        else if (upload.Gone)
            line += "; it keeps what it reported";
        lines.push_back(line);
    }
    return lines;
}

// FileElsewhere only adds to FileWritten, so it is tested before the plain case, which would
// otherwise hide where the file went.
std::string FileLine(const TSaveResult& result) {
    if (result.FileWritten && !result.FileElsewhere.empty())
        return "the last-setup file " + result.File + " was written, since " +
               result.FileElsewhere + "; the next start reads it from there";
    if (result.FileWritten) return "the last-setup file " + result.File + " was written";
    if (result.FileKept)
        return "the last-setup file " + result.File + " was kept as it was: nothing was sent";
    return "the last-setup file was not written: " + result.FileError;
}
