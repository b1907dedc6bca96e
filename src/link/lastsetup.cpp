#include "lastsetup.h"

#include <fstream>

bool LoadLastSetup(const std::string& path, TMorvenixTable& lastSetup) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string image(TableSize, '\0');
    if (!file.read(image.data(), TableSize)) return false;
    ReadTable(image, lastSetup);
    return true;
}

bool SaveLastSetup(const std::string& path, const TMorvenixTable& current) {
    return ReplaceFileContents(path, WriteTable(current));
}

void RestoreSettings(const TMorvenixTable& lastSetup, TMorvenixTable& current, int slot) {
    CopySettings(lastSetup[slot], current[slot]);
}
