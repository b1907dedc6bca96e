/*
 * Loads and saves the whole table as a file image and copies single slots back from a loaded one.
 * The file access itself is left to ReadFileStart and ReplaceFileContents, whose reasons are
 * passed on or extended here.
 */
#include "lastsetup.h"

bool LoadLastSetup(const std::string& path, TMorvenixTable& lastSetup, std::string* why) {
    std::string image;
    if (!ReadFileStart(path, TableSize, image, why)) {
        const std::string missing = path + " does not exist";
        // Must match ReadFileStart's wording exactly, or the hint is lost.
        if (why && *why == missing) *why += ": nothing has been saved yet";
        return false;
    }
    if (image.size() < static_cast<size_t>(TableSize)) {
        if (why)
            *why = path + " holds " + std::to_string(image.size()) + " bytes, fewer than the " +
                   std::to_string(TableSize) + " of a setup";
        return false;
    }
    // Reached only with a full image, so a failed load leaves the table as it was.
    ReadTable(image, lastSetup);
    return true;
}

bool SaveLastSetup(const std::string& path, const TMorvenixTable& current, std::string* why,
                   std::string* savedAt) {
    std::string reason;
    bool refused = false;
    const std::string image = WriteTable(current);
    bool saved = ReplaceFileContents(path, image, &reason, &refused);
    std::string place = path;
    if (const std::string refuge = LastSetupRefuge(path); !saved && refused && !refuge.empty()) {
        // Never a save that writes nothing: the user's own folder takes it, and
        // the start reads it from there from now on.
        std::string refugeReason;
        saved = ReplaceFileContents(refuge, image, &refugeReason);
        if (saved) {
            place = refuge;
            reason = "this user may not write " + path + ": " + reason;
        } else {
            reason += "; nor could it go to " + refuge + ": " + refugeReason;
        }
    }
    // A save that went to the refuge returns true with a reason set, so the result alone tells
    // success.
    if (why) *why = reason;
    if (savedAt) *savedAt = place;
    return saved;
}

void RestoreSettings(const TMorvenixTable& lastSetup, TMorvenixTable& current, int slot) {
    CopySettings(lastSetup[slot], current[slot]);
}
