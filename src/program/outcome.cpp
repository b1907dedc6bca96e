#include "outcome.h"

TExitStatus ExitStatus(const TSaveResult& result) {
    if (!result.Saved) return ExitDone;
    for (const TUploadResult& upload : result.Uploads)
        if (!upload.Complete()) return ExitUploadsShort;
    for (const TUploadResult& upload : result.Uploads)
        if (upload.Unconfirmed()) return ExitNotConfirmed;
    return result.FileWritten ? ExitDone : ExitFileNotWritten;
}

std::string ExitStatusLine(TExitStatus status) {
    const char* meaning = "";
    switch (status) {
        case ExitDone:
            meaning = "done";
            break;
        case ExitUploadsShort:
            meaning = "not every receiver took its whole upload";
            break;
        case ExitFileNotWritten:
            meaning = "every receiver took its upload, the last-setup file was not written";
            break;
        case ExitNotConfirmed:
            meaning = "every receiver took its upload, not every one reported it back";
            break;
    }
    return "exit status " + std::to_string(static_cast<int>(status)) + ": " + meaning;
}
