/*
 * Turns the result of a save into one exit status, and a status into a line of text. The status
 * comes from tests made in order of weight, where the first that applies decides. The text comes
 * from a single table, which is searched by status and not by position.
 */
#include "outcome.h"

const std::vector<TExitStatusInfo>& ExitStatuses() {
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid. Help may hold line breaks; Log must stay on one line, since ExitStatusLine puts it in
    // one.
    static const std::vector<TExitStatusInfo> statuses = {
        {ExitDone,
         "left without saving, or saved: every receiver took its whole upload and\n"
         "the last-setup file was written",
         "done"},
        {ExitCannotStart,
         "could not start (no display, or another instance is running that could\n"
         "not be reached), or the answer could not be written",
         "could not start"},
        {ExitUsage, "an option or argument it does not take", "usage"},
        {ExitUploadsShort,
         "not every receiver took its whole upload, or one with changes confirmed\n"
         "had gone before the save, or every receiver had gone and nothing was sent",
         "not every receiver took its whole upload"},
        {ExitFileNotWritten,
         "the uploads are complete, but the last-setup file could not be written",
         "every receiver took its upload, the last-setup file was not written"},
        {ExitNotConfirmed,
         "the uploads are complete, but a receiver did not report back the\n"
         "settings sent when asked for them again",
         "every receiver took its upload, not every one reported it back"},
        {ExitNoReceiver, "--read or --write: no receiver answered", "no receiver answered"},
        {ExitBadSettings,
         "--write or --settings: the settings file cannot be read, or asks for\n"
         "what the receivers' pages cannot hold; nothing was sent",
         "the settings file cannot be used; nothing was sent"},
        {ExitDryRunCannotStart,
         "--write with --dry-run could not start (with --dry-run, 0 says that\n"
         "nothing would change and 1 that something would)",
         "could not start"},
    };
    return statuses;
}

TExitStatus ExitStatus(const TSaveResult& result) {
    if (!result.Saved) return ExitDone;
    if (result.NothingToSend()) return ExitUploadsShort;  // a save that sent nothing is none
    // Two passes, so that a short upload counts wherever it stands: with the first upload
    // unconfirmed and the second short the status is 3, where a single loop testing both would
    // stop at the first with 5.
    for (const TUploadResult& upload : result.Uploads)
        if (upload.Short()) return ExitUploadsShort;
    for (const TUploadResult& upload : result.Uploads)
        if (upload.Unconfirmed()) return ExitNotConfirmed;
    // Reached only with no upload short or unconfirmed, so 4 means that the file alone is missing.
    return result.FileWritten ? ExitDone : ExitFileNotWritten;
}

std::string ExitStatusLine(TExitStatus status) {
    std::string meaning;
    // A status without a row leaves the meaning empty. ExitWouldChange has no row of its own: its
    // 1 would be worded as "could not start".
    for (const TExitStatusInfo& info : ExitStatuses())
        if (info.Status == status) meaning = info.Log;
    return "exit status " + std::to_string(static_cast<int>(status)) + ": " + meaning;
}
