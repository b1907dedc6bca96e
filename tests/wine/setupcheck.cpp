// Checks what a save of the Windows program left, from outside, against what the
// receiver reported and what the test asked of the page:
//   setup-check FILE COMn REPLY UPLOAD [SETTINGS]
// FILE is the last-setup file; REPLY the bytes the receiver sent at the probe
// (0x06 and P1..P11) and UPLOAD the 18 bytes it received, both as the
// simulator's comma-separated decimals; SETTINGS the settings file that says
// what was changed on the page (none: the page as the receiver reported it).
// The file must hold, byte for byte, the factory record in every other slot and
// in the port's slot the record of a registered receiver with those settings; the
// upload must carry them, after the local date and time. Each difference is said;
// the status is 0 when there is none.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "messages.h"
#include "morvenix.h"
#include "records.h"
#include "settingsfile.h"
#include "upload.h"

namespace {

int differences = 0;

void Say(const std::string& line) {
    std::fprintf(stderr, "setup-check: %s\n", line.c_str());
    ++differences;
}

std::string Hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// "6,132,4" as bytes; false on anything else.
bool ParseBytes(const std::string& text, std::string& bytes) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return false;
        const int value = std::stoi(item);
        if (value > 255) return false;
        bytes += static_cast<char>(value);
    }
    return !bytes.empty();
}

// The clock bytes U1..U6 against the local clock now: the save was a moment ago,
// within the test's own deadlines.
void CheckClock(const std::string& upload) {
    constexpr int Slack = 300;  // seconds
    const std::time_t now = std::time(nullptr);
    const auto field = [&](int i) { return static_cast<int>(static_cast<uint8_t>(upload[i])); };
    bool near = false;
    for (std::time_t at = now - Slack; at <= now + 1 && !near; ++at) {
        std::tm local{};
        localtime_r(&at, &local);
        near = field(0) == local.tm_hour && field(1) == local.tm_min && field(2) == local.tm_sec &&
               field(3) == local.tm_mon + 1 && field(4) == local.tm_mday &&
               field(5) == local.tm_year % 100;
    }
    if (!near) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "the upload's clock %02d:%02d:%02d %02d-%02d-%02d is not the local time of "
                      "the last %d seconds",
                      field(0), field(1), field(2), field(5), field(3), field(4), Slack);
        Say(text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s FILE COMn REPLY UPLOAD [SETTINGS]\n", argv[0]);
        return 2;
    }
    const std::string port = argv[2];
    const int slot = port.rfind("COM", 0) == 0 ? std::atoi(port.c_str() + 3) : 0;
    std::string reply, upload;
    if (slot < 1 || slot > PortCount || !ParseBytes(argv[3], reply) ||
        !ParseBytes(argv[4], upload) || reply.size() != 1 + ReplyLength ||
        static_cast<uint8_t>(reply[0]) != Acknowledge) {
        std::fprintf(stderr, "setup-check: no port, reply or upload in the arguments\n");
        return 2;
    }

    // Every slot as the program starts; the port's as registration leaves it.
    TMorvenixTable expected;
    for (int s = 1; s <= SlotCount; ++s) {
        expected[s] = FactoryRecord();
        expected[s].Slot = static_cast<uint8_t>(s);
    }
    TMorvenix& record = expected[slot];
    record.LinkBuffer = reply.substr(1);
    DecodeReply(record);
    record.LinkBuffer.clear();
    record.Found = 1;
    record.DiscoveryOrder = 0;
    // The save collects the page, edited or not.
    TSettingsFile edits;
    if (argc == 6) {
        std::string error;
        if (!ReadSettingsFile(argv[5], edits, error)) {
            std::fprintf(stderr, "setup-check: %s\n", error.c_str());
            return 2;
        }
    }
    std::string error;
    if (!ApplySettingsFile(edits, port, record, error)) {
        std::fprintf(stderr, "setup-check: %s\n", error.c_str());
        return 2;
    }

    std::ifstream in(argv[1], std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && file.empty()) Say(std::string(argv[1]) + " could not be read");
    if (file.size() != static_cast<size_t>(TableSize))
        Say("the file holds " + std::to_string(file.size()) + " bytes, not " +
            std::to_string(TableSize));
    const std::string image = WriteTable(expected);
    for (size_t i = 0; i < image.size() && i < file.size() && differences < 20; ++i) {
        if (file[i] == image[i]) continue;
        Say("byte " + std::to_string(i) + " (slot " + std::to_string(i / RecordSize + 1) +
            ", offset " + std::to_string(i % RecordSize) +
            "): " + Hex(static_cast<uint8_t>(file[i])) + " in the file, " +
            Hex(static_cast<uint8_t>(image[i])) + " expected");
    }

    if (upload.size() != static_cast<size_t>(UploadLength)) {
        Say("the upload has " + std::to_string(upload.size()) + " bytes");
        return 1;
    }
    TMorvenix sent = record;
    EncodeUpload(sent);
    for (int i = 6; i < UploadLength; ++i) {
        if (upload[i] == sent.LinkBuffer[i]) continue;
        Say("upload byte U" + std::to_string(i + 1) + ": " + Hex(static_cast<uint8_t>(upload[i])) +
            " received, " + Hex(static_cast<uint8_t>(sent.LinkBuffer[i])) + " expected");
    }
    CheckClock(upload);
    return differences == 0 ? 0 : 1;
}
