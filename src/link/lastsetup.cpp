#include "lastsetup.h"

bool LoadLastSetup(const std::string& path, TMorvenixTable& lastSetup, std::string* why) {
    std::string image;
    if (!ReadFileStart(path, TableSize, image, why)) {
        const std::string missing = path + " does not exist";
        if (why && *why == missing) *why += ": nothing has been saved yet";
        return false;
    }
    if (image.size() < static_cast<size_t>(TableSize)) {
        if (why)
            *why = path + " holds " + std::to_string(image.size()) + " bytes, fewer than the " +
                   std::to_string(TableSize) + " of a setup";
        return false;
    }
    ReadTable(image, lastSetup);
    return true;
}

bool SaveLastSetup(const std::string& path, const TMorvenixTable& current, std::string* why) {
    std::string reason;
    const bool saved = ReplaceFileContents(path, WriteTable(current), &reason);
    if (why) *why = reason;
    return saved;
}

void RestoreSettings(const TMorvenixTable& lastSetup, TMorvenixTable& current, int slot) {
    CopySettings(lastSetup[slot], current[slot]);
}
