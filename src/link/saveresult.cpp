#include "saveresult.h"

std::string UploadOutcome(const TUploadResult& upload) {
    const std::string length = std::to_string(upload.Bytes.size());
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

std::string FileLine(const TSaveResult& result) {
    if (result.FileWritten) return "the last-setup file " + result.File + " was written";
    return "the last-setup file was not written: " + result.FileError;
}
