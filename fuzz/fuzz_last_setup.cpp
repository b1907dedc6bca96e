// The last-setup loader on file contents of any length: it loads exactly when the
// file holds a whole table, a loaded table writes back as the file's first 2160
// bytes (the reference bytes zeroed), and whatever it loads still restores and
// uploads as 18 bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "lastsetup.h"
#include "upload.h"

namespace {

void FixedDate(TClockDate& d) {
    d = {2031, 12, 31, 3};
}
void FixedTime(TClockTime& t) {
    t = {0, 0, 0, 0};
}
const TClock Fixed{FixedDate, FixedTime};

// One folder for the whole run, removed when the process ends normally.
const std::string& FilePath() {
    static const std::string path = [] {
        std::string folder =
            (std::filesystem::temp_directory_path() / "morvenix-fuzz-XXXXXX").string();
        if (!mkdtemp(folder.data())) std::abort();
        static const std::string removeAtExit = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return folder + "/Morvenix.cfg";
    }();
    return path;
}

bool IsReferenceByte(size_t offset) {
    const size_t inRecord = offset % RecordSize;
    return (inRecord >= 1 && inRecord <= 4) || (inRecord >= 39 && inRecord <= 42);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    {
        // A new file each time: rewriting one in place makes some file systems flush
        // it to disk on every close, which would slow the fuzzer to a crawl.
        std::remove(FilePath().c_str());
        std::ofstream out(FilePath(), std::ios::binary);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        FUZZ_CHECK(out.good());
    }

    // A table that is recognisable, so a failed load that touched it shows.
    TMorvenixTable table;
    InitCurrentTable(table);
    table[1].LinkBuffer = "in use";
    const std::string before = WriteTable(table);

    const bool loaded = LoadLastSetup(FilePath(), table);
    FUZZ_CHECK(loaded == (size >= static_cast<size_t>(TableSize)));
    const std::string after = WriteTable(table);
    FUZZ_CHECK(table[1].LinkBuffer == "in use");  // never read from the file
    if (!loaded) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    for (size_t i = 0; i < static_cast<size_t>(TableSize); ++i) {
        FUZZ_CHECK(after[i] == (IsReferenceByte(i) ? '\0' : file[i]));
    }

    // Nonsense settings from the file still restore into a registered record and
    // encode to an upload of full length.
    TMorvenixTable current;
    InitCurrentTable(current);
    for (int slot = 1; slot <= SlotCount; ++slot) {
        TMorvenix& record = current[slot];
        record.Found = 1;
        RestoreSettings(table, current, slot);
        FUZZ_CHECK(record.Found == 1 && record.Slot == slot && record.Uploading == 0);
        EncodeUpload(record, Fixed);
        FUZZ_CHECK(record.LinkBuffer.size() == 18);
    }
    return 0;
}
