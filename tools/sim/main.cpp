// morvenix-sim: simulated Morvenix receivers on pseudo-terminals, published in
// the port map so that the program finds them as COM ports. The command line:
// the devices are device.h's, their terminals terminal.h's.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device.h"
#include "events.h"
#include "messages.h"
#include "portmap.h"
#include "terminal.h"

namespace {

using namespace Sim;

// Printed with fputs, so a percent sign would need no doubling, but a closing parenthesis directly
// followed by a double quote would end the raw string early. The ranges given here are repeated in
// main's calls to Number and must change with them.
const char* const HelpText = R"(Usage: morvenix-sim [OPTION]... COMn [[OPTION]... COMn]...

Simulated Morvenix receivers for demonstrations, for trying the program
without hardware, and for its tests. Each COMn gets a pseudo-terminal of its
own, published in the port map as a symbolic link
  $XDG_CONFIG_HOME/WinMorvenix/ports/COMn -> /dev/pts/N
(XDG_CONFIG_HOME defaults to ~/.config). The program then finds it like a
real port. The links are removed again when the simulator ends (Ctrl+C,
SIGTERM, SIGHUP). An existing link to a device that is present is never
replaced; one whose device is gone is.

Each receiver behaves like the device:
  0xFD (parameter request)  answered with 0x06 and P1..P11, its settings
  0xFA (upload start)       answered with 0x06
  upload bytes U1..U18      each of the first 17 answered with 0x06; the 18
                            bytes are then printed, decoded
  0xF8 (probe, 2400 baud)   reported with the line speed it came at
  0xF9 (reset)              counted and reported
It also reports the line settings the program has set (speed, data bits,
parity, stop bits, flow control) whenever they change.

Options apply to every COMn that follows them, until changed, so
  morvenix-sim --receiver 3 COM3 --preset central --receiver 5 COM5
gives COM3 the factory settings with receiver number 3 and COM5 the Central
Works settings with receiver number 5.

Behaviour: the settings a receiver reports (default: the factory preset)
  --preset factory|central  start from the factory or the Central Works preset
  --format FORMAT           output to PC: kova, surgard, surgard-datetime or
                            ademco (ADEMCO 685)
  --receiver D              receiver number, one hexadecimal digit 0..F
  --line1 D, --line2 D      line numbers, one hexadecimal digit each
  --ack-delay N             acknowledge delay code, 1..9
  --handshake N             start handshake code, 1..7 (1 = 1400 Hz)
  --listen-in D|none        listen-in code, one hexadecimal digit, or none
  --rings N                 number of rings, 1..5
  --reply HEX               P1..P11 exactly, as 11 hexadecimal bytes
                            ("84 04 00 00 31 31 32 01 01 00 01"); overrides
                            the settings above
  --state FILE              keep what each receiver was sent in FILE for the
                            next run, where it replaces the settings above
                            (within a run, a receiver always replies with the
                            settings of its last whole upload, as the device
                            does)
  --defaults                back to the factory settings without faults, at
                            once and on an ideal line

Faults:
  --no-reply                never answer the parameter request
  --noise N                 send N bytes of noise (never 0x06) before the reply
  --flood N                 answer the parameter request (after --delay) with
                            N bytes of noise and no reply, as fast as the
                            program takes them; "flooded" tells when all went
  --double-ack              send every acknowledge twice in one write
  --ack-limit N             send at most N acknowledges (0xFA's included),
                            then stay silent
  --store-wrong N           store byte N (1..11) of P1..P11 of an upload one
                            higher than it came: a later parameter request
                            reports that setting wrong
  --silent-after-upload     answer no parameter request after a whole upload
  --none-as-zero            store an upload's blank listen-in code (none) as
                            0x00, the other way of writing none
  --late-ack                acknowledge the last byte of an upload too, so
                            late that the acknowledge comes after the next
                            parameter request, just ahead of its reply
  --waiting HEX             bytes already waiting on the line, unread, when
                            the program first opens the port ("06": a late
                            acknowledge of an earlier run)
  --vanish-after N          after N received bytes, close its side of the
                            terminal and leave the port map, like a device
                            that is unplugged

Timing:
  --delay MS                wait MS milliseconds before replying
  --split N,N,...           send the reply (0x06 and P1..P11) in pieces of
                            these sizes; what is left goes last
  --pause MS                pause between pieces (default 200)
  --reply-together          hold the reply until every receiver given this
                            option has had its parameter request, then all
                            of them reply at once
  --ack-wait MS             wait MS milliseconds before each acknowledge of
                            the upload (0xFA's included): a slow receiver
  --store-time MS           ignore a parameter request within MS milliseconds
                            of a whole upload (default 0): storing the
                            settings keeps the receiver busy
  --pace                    take 8.33 ms per byte both ways, the wire time of
                            1200 baud: received bytes are handled and sent
                            bytes leave no faster than that
  --latency MS              behind a USB serial adapter whose latency timer
                            runs out every MS milliseconds (1..255; 16 is
                            the usual default): the receiver's bytes reach
                            the program only then, or at once when 62 have
                            gathered. When the program asks the adapter's
                            driver for low latency, the timer runs every
                            1 ms. The driver is simulated for programs
                            started with morvenix-sim-adapter.so in
                            LD_PRELOAD (beside morvenix-sim)
  --refuse-low-latency      the adapter's driver refuses low latency: the
                            timer keeps its period
  --modem-lines             behind a USB serial adapter whose driver sets DTR
                            and RTS for a program started with
                            morvenix-sim-adapter.so in LD_PRELOAD; each change
                            is reported ("modem" events)

Output:
  --json                    one JSON object per line and event, for tests:
                            {"port":"COM3","event":"probe","speed":2400,...}
                            events: ready, lines, modem, probe, request, sent,
                            start, upload, upload-incomplete, stored-wrong,
                            reset, byte, vanish, flooded, exit; every one has "us",
                            the monotonic clock in microseconds
  --map DIR                 publish in DIR instead of the port map folder
  --help                    show this text
)";

// OnSignal writes to [1] and the terminals' loop is handed [0]. Both are -1 until main makes the
// pipe, which it does before it installs the handler.
int signalPipe[2] = {-1, -1};
std::string stateFile;                    // empty: receivers forget what they were sent
// Holds every receiver read from the state file, also those not started in this run, so that
// SaveState writes their lines back instead of dropping them.
std::map<std::string, std::string> kept;  // COM name -> P1..P11 uploaded last

// Ends the program with status 2. Being noreturn, it lets HexDigit end without a return value and
// lets callers go on as if their check had passed.
[[noreturn]] void Fail(const std::string& message) {
    fprintf(stderr, "morvenix-sim: %s\n", message.c_str());
    exit(2);
}

// Accepts COM1 to COM999. A leading zero is refused, so COM03 cannot stand beside COM3 and
// comparing the text is enough to find a port given twice.
bool IsComName(const std::string& s) {
    if (s.size() < 4 || s.size() > 6 || s.compare(0, 3, "COM") != 0 || s[3] == '0') return false;
    return std::all_of(s.begin() + 3, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns the digit as an upper-case character, not its value: "b" gives 'B' (0x42) and "0" gives
// 0x30. The record's digit fields hold such characters.
int HexDigit(const std::string& text, const char* option) {
    if (text.size() == 1 && std::isxdigit(static_cast<unsigned char>(text[0]))) {
        // The cast to unsigned char matters: a negative char passed to toupper or isxdigit is
        // undefined.
        return std::toupper(static_cast<unsigned char>(text[0]));
    }
    Fail(std::string(option) + " needs one hexadecimal digit, not \"" + text + "\"");
}

// Takes a whole decimal number from low to high, both included, or ends the program naming the
// option.
int Number(const std::string& text, int low, int high, const char* option) {
    char* end = nullptr;
    const long value = strtol(text.c_str(), &end, 10);
    // *end is nonzero when something follows the number, as in "5x". The empty text needs its own
    // test, because strtol then returns 0 with end at the terminator, which would pass where low
    // is 0. A number too large for long comes back clamped and fails the range test, so the cast
    // to int below loses nothing.
    if (text.empty() || *end || value < low || value > high) {
        Fail(std::string(option) + " needs a number " + std::to_string(low) + ".." +
             std::to_string(high) + ", not \"" + text + "\"");
    }
    return static_cast<int>(value);
}

// Bytes written in hexadecimal; `count` of them exactly, or any number from 1 when 0.
std::string ParseHexBytes(const std::string& text, const char* option = "--reply",
                          size_t count = ReplyLength) {
    // Gathers the digits first and pairs them afterwards, so separators may stand anywhere or be
    // left out: "84 04", "84:04" and "8404" all give the two bytes 0x84 0x04.
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ' ' && c != ',' && c != ':') {
            Fail(std::string(option) + " takes hexadecimal bytes, not \"" + text + "\"");
        }
    }
    // Two digits make a byte, so the default count asks for 2 * ReplyLength digits. With a count
    // of 0 only the next test applies, which refuses no digits at all and an odd number of them.
    if (count != 0 && digits.size() != 2 * count)
        Fail(std::string(option) + " needs exactly " + std::to_string(count) + " bytes");
    if (digits.empty() || digits.size() % 2 != 0)
        Fail(std::string(option) + " takes whole hexadecimal bytes");
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        // stoi cannot throw here: each piece is exactly two characters already tested as
        // hexadecimal digits. Bytes from 0x80 up become negative where char is signed, so readers
        // of the string must cast to unsigned char before using them as numbers.
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// "1,4,7" gives 1, 4 and 7. The sizes are not compared with the length of the reply here.
std::vector<int> ParseSizes(const std::string& text) {
    std::vector<int> sizes;
    size_t start = 0;
    // The test is <= so that a trailing comma still yields one more, empty part: for "3," start
    // becomes 2, equal to the size, and Number refuses the empty text. An empty argument is
    // refused the same way.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        // Without a further comma the count is npos - start, which substr cuts to what is left of
        // the text.
        const std::string part = text.substr(start, comma - start);
        sizes.push_back(Number(part, 1, 10000, "--split"));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return sizes;
}

// One line per receiver: its COM name and the 11 bytes it replies with.
void LoadState() {
    // A state file that does not exist yet is normal on a first run and leaves kept empty. Any
    // other failure to open it ends the program, before a later SaveState could replace a file
    // whose contents were never read.
    FILE* file = fopen(stateFile.c_str(), "r");
    if (!file) {
        if (errno == ENOENT) return;
        Fail("cannot read " + stateFile + ": " + strerror(errno));
    }
    char line[256];
    while (fgets(line, sizeof line, file)) {
        const std::string text = line;
        const size_t space = text.find(' ');
        // Lines without a space or without a COM name in front are skipped, and SaveState will not
        // write them back. After a valid name the bytes must be right, as ParseHexBytes ends the
        // program otherwise. When a name occurs twice, the later line wins.
        if (space == std::string::npos || !IsComName(text.substr(0, space))) continue;
        kept[text.substr(0, space)] =
            ParseHexBytes(text.substr(space + 1, text.find('\n') - space - 1));
    }
    fclose(file);
}

// Written beside and renamed into place, so that a run stopped meanwhile leaves
// the previous state whole.
void SaveState() {
    const std::string temp = stateFile + ".tmp";
    FILE* file = fopen(temp.c_str(), "w");
    if (!file) Fail("cannot write " + temp + ": " + strerror(errno));
    for (const auto& [name, reply] : kept)
        fprintf(file, "%s %s\n", name.c_str(), HexBytes(reply).c_str());
    // fclose is tested because buffered text may reach the disk only then, and a full disk would
    // show up here. Only after it succeeds does rename put the new file in place of the old one,
    // in one step since both are in the same folder.
    if (fclose(file) != 0 || rename(temp.c_str(), stateFile.c_str()) != 0) {
        unlink(temp.c_str());
        Fail("cannot write " + stateFile + ": " + strerror(errno));
    }
}

// Does nothing but write one byte, as write is among the few calls allowed in a signal handler.
// The pipe carries the news to the ordinary loop, which can then end in an orderly way.
void OnSignal(int) {
    const char c = 1;
    // The write end does not block, so with a full pipe this fails at once. That loses nothing:
    // bytes are already waiting there to wake the reader.
    const ssize_t ignored = write(signalPipe[1], &c, 1);
    (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<TPortSetup> ports;
    // The settings gathered so far. Each COMn takes a copy and current carries on unchanged, which
    // is how options hold for every port after them. Options after the last COMn therefore reach
    // no port.
    TPortSetup current{"", FactoryDevice(), {}};
    std::string mapOption;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so it must be called exactly
        // once for each option that has a value. Whatever comes next is taken, even if it looks
        // like an option: "--map --json" uses "--json" as the folder.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        TDeviceSettings& device = current.device;
        TLineSetup& line = current.line;
        // Leaves before any folder, link or state file is touched, wherever it stands on the
        // command line, unless an earlier argument has already failed.
        if (arg == "--help" || arg == "-h") {
            fputs(HelpText, stdout);
            return 0;
        } else if (arg == "--json") {
            // This switch, --map and --state hold for the whole run and not just for the ports
            // after them. For the latter two the last one given counts.
            SetJsonEvents(true);
        } else if (arg == "--map") {
            mapOption = value();
        } else if (arg == "--state") {
            stateFile = value();
        } else if (arg == "--defaults") {
            device = FactoryDevice();
            line = {};
        } else if (arg == "--preset") {
            const std::string v = value();
            if (v != "factory" && v != "central") Fail("--preset is factory or central");
            ApplyPresets(device.record, v == "central", false);
            // An exact reply takes precedence over the record, so it has to go or the preset would
            // not show. The options for single settings leave it in place: after --reply, a
            // --receiver changes the record but not what is reported. Faults and timing stay as
            // they were.
            device.reply.clear();
        } else if (arg == "--format") {
            const std::string v = value();
            if (v == "kova") {
                // Two flags tell the four formats apart, as SurGard/SendDateTime: kova 0/1,
                // surgard 1/0, surgard-datetime 1/1, ademco 0/0. Both are set each time so that
                // nothing remains of an earlier --format.
                device.record.SurGard = 0, device.record.SendDateTime = 1;
            } else if (v == "surgard") {
                device.record.SurGard = 1, device.record.SendDateTime = 0;
            } else if (v == "surgard-datetime") {
                device.record.SurGard = 1, device.record.SendDateTime = 1;
            } else if (v == "ademco") {
                device.record.SurGard = 0, device.record.SendDateTime = 0;
            } else {
                Fail("--format is kova, surgard, surgard-datetime or ademco");
            }
        } else if (arg == "--receiver") {
            device.record.ReceiverDigit = static_cast<uint8_t>(HexDigit(value(), "--receiver"));
        } else if (arg == "--line1") {
            device.record.Line1Digit = static_cast<uint8_t>(HexDigit(value(), "--line1"));
        } else if (arg == "--line2") {
            device.record.Line2Digit = static_cast<uint8_t>(HexDigit(value(), "--line2"));
        } else if (arg == "--ack-delay") {
            // The codes and the number of rings are stored as plain numbers, unlike the digits
            // above: 3 is stored as 0x03, not as '3' (0x33).
            device.record.AckDelayCode = static_cast<uint8_t>(Number(value(), 1, 9, "--ack-delay"));
        } else if (arg == "--handshake") {
            device.record.HandshakeCode =
                static_cast<uint8_t>(Number(value(), 1, 7, "--handshake"));
        } else if (arg == "--listen-in") {
            const std::string v = value();
            // None is the value 0, which is distinct from the digit 0, stored as the character '0'
            // (0x30).
            device.record.ListenInDigit =
                v == "none" ? 0 : static_cast<uint8_t>(HexDigit(v, "--listen-in"));
        } else if (arg == "--rings") {
            device.record.RingCount = static_cast<uint8_t>(Number(value(), 1, 5, "--rings"));
        } else if (arg == "--reply") {
            device.reply = ParseHexBytes(value());
        } else if (arg == "--no-reply") {
            device.noReply = true;
        } else if (arg == "--delay") {
            device.delayMs = Number(value(), 0, 3600000, "--delay");
        } else if (arg == "--split") {
            device.split = ParseSizes(value());
        } else if (arg == "--pause") {
            device.pauseMs = Number(value(), 0, 3600000, "--pause");
        } else if (arg == "--noise") {
            device.noise = Number(value(), 0, 1000000, "--noise");
        } else if (arg == "--flood") {
            // Starts at 1 because 0 is what the field holds when no flood is asked for. The upper
            // limit fits both int and long.
            device.flood = Number(value(), 1, 1000000000, "--flood");
        } else if (arg == "--reply-together") {
            device.together = true;
        } else if (arg == "--double-ack") {
            device.doubleAck = true;
        } else if (arg == "--ack-limit") {
            device.ackLimit = Number(value(), 0, 1000000, "--ack-limit");
        } else if (arg == "--ack-wait") {
            device.ackWaitMs = Number(value(), 0, 3600000, "--ack-wait");
        } else if (arg == "--vanish-after") {
            device.vanishAfter = Number(value(), 0, 1000000, "--vanish-after");
        } else if (arg == "--store-wrong") {
            // Counts bytes from 1, as in P1..P11, since 0 in this field means that none is stored
            // wrong.
            device.storeWrong = Number(value(), 1, ReplyLength, "--store-wrong");
        } else if (arg == "--none-as-zero") {
            device.noneAsZero = true;
        } else if (arg == "--silent-after-upload") {
            device.silentAfterUpload = true;
        } else if (arg == "--late-ack") {
            device.lateAck = true;
        } else if (arg == "--store-time") {
            device.storeTimeMs = Number(value(), 0, 3600000, "--store-time");
        } else if (arg == "--pace") {
            line.pace = true;
        } else if (arg == "--latency") {
            line.latencyMs = Number(value(), 1, 255, "--latency");
        } else if (arg == "--refuse-low-latency") {
            line.refuseLow = true;
        } else if (arg == "--modem-lines") {
            line.modemLines = true;
        } else if (arg == "--waiting") {
            // The count of 0 lifts the fixed length: any number of bytes from one up may be
            // waiting.
            line.waiting = ParseHexBytes(value(), "--waiting", 0);
        } else if (IsComName(arg)) {
            for (const TPortSetup& p : ports) {
                if (p.name == arg) Fail(arg + " is given twice");
            }
            // Copies first and names the copy, so current never gets a name of its own.
            ports.push_back(current);
            ports.back().name = arg;
        } else {
            Fail("unknown argument \"" + arg + "\" (see --help)");
        }
    }
    if (ports.empty()) Fail("no port given, such as COM3 (see --help)");
    if (!stateFile.empty()) {
        // Read only after the whole command line, so --state may stand anywhere, even after the
        // COM names, and applies to all of them.
        LoadState();
        for (TPortSetup& port : ports) {
            const auto it = kept.find(port.name);
            // Set last, so the bytes kept from an earlier run win over --reply as well as over the
            // record. A port that the file does not list keeps its command-line settings.
            if (it != kept.end()) port.device.reply = it->second;
        }
    }

    const std::string mapFolder = mapOption.empty() ? DefaultMapFolder() : mapOption;
    bool createdMapFolder = false;
    try {
        // All names are checked before the folder is made or any terminal is added, so a name that
        // is taken stops the run before it has published anything.
        for (const TPortSetup& port : ports) CheckFree(mapFolder + "/" + port.name, port.name);
    } catch (const ESimFailure& e) {
        Fail(e.what());
    }
    if (!MakeFolders(mapFolder, createdMapFolder)) {
        Fail("cannot create the port map folder " + mapFolder + ": " + strerror(errno));
    }

    // The order matters: the pipe must exist before the handler that writes to it, and the
    // handlers must be in place before the first link is published. A signal that comes while
    // ports are still being added leaves its byte in the pipe, where Run finds it.
    if (pipe(signalPipe) != 0) Fail("cannot create a pipe");
    // Without this, reading the empty pipe would wait, and a handler writing to a full one would
    // hang the program inside the signal.
    fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // With SIGPIPE ignored, writing events to a reader that has gone fails with an error instead
    // of killing the simulator on the spot, before its links are removed.
    signal(SIGPIPE, SIG_IGN);

    // A pseudo-terminal hands bytes over at once, and the program may change the
    // line settings a byte time after sending: a device must see each byte when
    // it comes. Where allowed, get the processor ahead of busy programs.
    setpriority(PRIO_PROCESS, 0, -10);

    {
        // Lives in a block of its own so that it is destroyed before the folder is removed and the
        // exit event is printed below. The callback saves at every whole upload and not at the
        // end, so even a run that is killed keeps what its receivers were sent.
        TTerminals terminals(mapFolder, [](const std::string& name, const std::string& reply) {
            if (stateFile.empty()) return;
            kept[name] = reply;
            SaveState();
        });
        try {
            for (const TPortSetup& port : ports) terminals.Add(port);
            // Said only once every port has been added. Tests reading JSON get no such line, as it
            // would not parse. The comma keeps the flush under the same condition.
            if (!JsonEvents()) printf("Ready. Stop with Ctrl+C.\n"), fflush(stdout);
            terminals.Run(signalPipe[0]);
        } catch (const ESimFailure& e) {
            Fail(e.what());
        }
    }
    if (createdMapFolder) rmdir(mapFolder.c_str());  // only when empty: others' entries stay
    // Has no port, as it speaks for the simulator as a whole, and comes last, so a reader that
    // sees it knows the clean-up above has been done.
    PrintEvent(nullptr, "exit", "", "Removed from the port map. Bye.");
    return 0;
}
