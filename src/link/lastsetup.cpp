#include "lastsetup.h"

#include <fstream>

bool LoadLastSetup(const std::string& path, TMorvenixTable& lastSetup, std::string* why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (why) *why = "could not be opened";
        return false;
    }
    std::string image(TableSize, '\0');
    if (!file.read(image.data(), TableSize)) {
        if (why) *why = "shorter than " + std::to_string(TableSize) + " bytes";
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
