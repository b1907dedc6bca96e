#include "saveresult.h"

#include <algorithm>
#include <cstdio>

bool TSaveResult::NothingToSend() const {
    return std::all_of(Uploads.begin(), Uploads.end(),
                       [](const TUploadResult& upload) { return upload.Gone; });
}

std::string HexBytes(const std::string& bytes) {
    std::string text;
    char byte[4];
    for (const char c : bytes) {
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
        text += (text.empty() ? "" : " ") + std::string(byte);
    }
    return text;
}

std::string UploadOutcome(const TUploadResult& upload) {
    const std::string length = std::to_string(upload.Bytes.size());
    if (upload.Gone) return "gone before the save: nothing was sent to it";
    if (!upload.Started) return "could not be reached: " + upload.Error;
    if (upload.Complete()) return "took all " + length + " bytes";
    return "took " + std::to_string(upload.Sent) + " of its " + length + " bytes";
}

std::vector<std::string> UploadLines(const TSaveResult& result) {
    std::vector<std::string> lines;
    for (const TUploadResult& upload : result.Uploads)
        lines.push_back(upload.Port + ": " + UploadOutcome(upload));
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
    return upload.Complete() ? "not read back yet" : "not read back: its upload is incomplete";
}

std::vector<std::string> UnconfirmedLines(const TSaveResult& result) {
    std::vector<std::string> lines;
    for (const TUploadResult& upload : result.Uploads)
        if (upload.Unconfirmed()) lines.push_back(upload.Port + ": " + ReadBackOutcome(upload));
    return lines;
}

std::string FileLine(const TSaveResult& result) {
    if (result.FileWritten && !result.FileElsewhere.empty())
        return "the last-setup file " + result.File + " was written, since " +
               result.FileElsewhere + "; the next start reads it from there";
    if (result.FileWritten) return "the last-setup file " + result.File + " was written";
    if (result.FileKept)
        return "the last-setup file " + result.File + " was kept as it was: nothing was sent";
    return "the last-setup file was not written: " + result.FileError;
}
