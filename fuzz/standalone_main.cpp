// Runs a fuzz target without libFuzzer: every file of the given seed folders, then a
// fixed number of pseudo-random inputs, the same ones every run, half of them seeds
// with a few bytes changed. A broken rule aborts with the input saved for replay.
//
//   fuzz_x [-runs=N] [-max_len=N] [-seed=N] folder-or-file...
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run and where it came from, written out when the target aborts.
const Bytes* Running = nullptr;
std::string RunningLabel;

void SaveRunningInput(int) {
    if (Running) {
        std::ofstream("crash-input", std::ios::binary)
            .write(reinterpret_cast<const char*>(Running->data()),
                   static_cast<std::streamsize>(Running->size()));
        std::cerr << RunningLabel << ": input written to crash-input (" << Running->size()
                  << " bytes)\n";
    }
    // With the default action back, the abort() that raised the signal still ends the process once
    // this handler returns, and the handler cannot run twice.
    std::signal(SIGABRT, SIG_DFL);
}

struct Random {
    uint64_t state;
    // Each call steps the state by an odd constant, so it passes through all 2^64 values before
    // repeating, and any seed works, 0 included.
    uint64_t Next() {  // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; for n == 0 it returns 0 without advancing the state.
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
};

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Running points at the caller's bytes, so they must live until the call returns; clearing it
// afterwards keeps a later abort from saving an input that had passed.
void Run(const Bytes& input, std::string label) {
    Running = &input;
    RunningLabel = std::move(label);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    Running = nullptr;
}

// Mostly short inputs, some up to the longest allowed.
Bytes RandomInput(Random& random, size_t maxLen) {
    // One call in four draws 0 to maxLen bytes, the upper end included; the others draw 0 to 63.
    const size_t len = random.Below(4) == 0 ? random.Below(maxLen + 1) : random.Below(64);
    Bytes input(len);
    for (uint8_t& b : input) b = static_cast<uint8_t>(random.Next());
    return input;
}

// Works on its own copy, so the seed stays as read. Makes 1 to 8 edits, though one may change
// nothing, such as a drop from an empty input.
Bytes Mutate(Bytes input, Random& random, size_t maxLen) {
    const size_t edits = 1 + random.Below(8);
    for (size_t e = 0; e < edits; ++e) {
        switch (random.Below(4)) {
            case 0:  // change a byte
                if (!input.empty())
                    input[random.Below(input.size())] = static_cast<uint8_t>(random.Next());
                break;
            case 1:  // insert one
                // The + 1 allows a place past the last byte: 3 bytes offer positions 0 to 3, and
                // an empty input offers 0.
                if (input.size() < maxLen)
                    input.insert(input.begin() + static_cast<long>(random.Below(input.size() + 1)),
                                 static_cast<uint8_t>(random.Next()));
                break;
            case 2:  // drop one
                if (!input.empty())
                    input.erase(input.begin() + static_cast<long>(random.Below(input.size())));
                break;
            default:  // cut the end off
                // Keeps 0 to all of the bytes, so this edit may empty the input or leave it whole.
                input.resize(random.Below(input.size() + 1));
                break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    size_t runs = 2000;
    size_t maxLen = 4500;
    uint64_t seed = 1;
    std::vector<Bytes> seeds;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Offset 6 is the length of "-runs=". Without digits strtoull gives 0, so "-runs=" alone
        // runs just the seeds.
        if (arg.rfind("-runs=", 0) == 0) {
            runs = std::strtoull(arg.c_str() + 6, nullptr, 10);
        } else if (arg.rfind("-max_len=", 0) == 0) {
            maxLen = std::strtoull(arg.c_str() + 9, nullptr, 10);
        } else if (arg.rfind("-seed=", 0) == 0) {
            seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
        } else if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            // A folder is listed in no fixed order; sorting keeps each file at the same index, so
            // the same draws pick the same seeds.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                seeds.push_back(ReadFile(file));
                names.push_back(file.string());
            }
        } else if (std::filesystem::is_regular_file(arg)) {
            seeds.push_back(ReadFile(arg));
            names.push_back(arg);
        } else {
            std::cerr << "no such seed file or folder: " << arg << "\n";
            return 2;
        }
    }

    std::signal(SIGABRT, SaveRunningInput);
    for (size_t i = 0; i < seeds.size(); ++i) Run(seeds[i], "seed " + names[i]);
    // One generator feeds every choice below, so input i depends on all draws before it. To replay
    // one, pass the saved crash-input as a file.
    Random random{seed};
    for (size_t i = 0; i < runs; ++i) {
        if (!seeds.empty() && random.Below(2) == 0) {
            Run(Mutate(seeds[random.Below(seeds.size())], random, maxLen),
                "generated input " + std::to_string(i));
        } else {
            Run(RandomInput(random, maxLen), "generated input " + std::to_string(i));
        }
    }
    std::cout << seeds.size() << " seeds and " << runs << " generated inputs passed\n";
    return 0;
}
