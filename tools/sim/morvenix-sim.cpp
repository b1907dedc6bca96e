// morvenix-sim: simulated Morvenix receivers on pseudo-terminals, published in
// the port map so that the program finds them as COM ports.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "messages.h"
#include "morvenix.h"
#include "upload.h"

namespace {

// Accepts COM1 to COM999: three letters in capitals, then one to three digits of which the first
// is not 0. "COM3" and "COM256" pass; "com3", "COM03" and "COM1000" do not. main uses it to tell
// port names from options, and LoadState to skip lines it cannot use.
bool IsComName(const std::string& s) {
    if (s.size() < 4 || s.size() > 6 || s.compare(0, 3, "COM") != 0 || s[3] == '0') return false;
    return std::all_of(s.begin() + 3, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// One byte on a 1200-baud line: start bit, 8 data bits, stop bit.
constexpr Micros WireByteTime{8333};
// An upload that stops for this long is reported as it stands and forgotten.
constexpr auto UploadGiveUp = std::chrono::seconds(2);

// Printed by --help. The ranges given here are enforced by the Number calls in main, so a changed
// limit has to be changed in both places.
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

Settings a receiver reports (default: the factory preset):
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

Faults and timing:
  --no-reply                never answer the parameter request
  --delay MS                wait MS milliseconds before replying
  --split N,N,...           send the reply (0x06 and P1..P11) in pieces of
                            these sizes; what is left goes last
  --pause MS                pause between pieces (default 200)
  --noise N                 send N bytes of noise (never 0x06) before the reply
  --flood N                 answer the parameter request (after --delay) with
                            N bytes of noise and no reply, as fast as the
                            program takes them; "flooded" tells when all went
  --reply-together          hold the reply until every receiver given this
                            option has had its parameter request, then all
                            of them reply at once
  --double-ack              send every acknowledge twice in one write
  --ack-limit N             send at most N acknowledges (0xFA's included),
                            then stay silent
  --ack-wait MS             wait MS milliseconds before each acknowledge of
                            the upload (0xFA's included): a slow receiver
  --store-wrong N           store byte N (1..11) of P1..P11 of an upload one
                            higher than it came: a later parameter request
                            reports that setting wrong
  --silent-after-upload     answer no parameter request after a whole upload
  --store-time MS           ignore a parameter request within MS milliseconds
                            of a whole upload (default 0): storing the
                            settings keeps the receiver busy
  --waiting HEX             bytes already waiting on the line, unread, when
                            the program first opens the port ("06": a late
                            acknowledge of an earlier run)
  --vanish-after N          after N received bytes, close its side of the
                            terminal and leave the port map, like a device
                            that is unplugged
  --pace                    take 8.33 ms per byte both ways, the wire time of
                            1200 baud: received bytes are handled and sent
                            bytes leave no faster than that
  --defaults                back to the factory settings without faults

Output:
  --json                    one JSON object per line and event, for tests:
                            {"port":"COM3","event":"probe","speed":2400,...}
                            events: ready, lines, probe, request, sent, start,
                            upload, upload-incomplete, reset, byte, vanish,
                            flooded, exit; every one has "us", the monotonic
                            clock in microseconds
  --map DIR                 publish in DIR instead of the port map folder
  --help                    show this text
)";

// How one receiver behaves. main fills a single TReceiver from the options and copies it into a
// TPort at each COM name. Two fields change while running: a whole upload overwrites `reply`, and
// ReleaseTogether clears `together`.
struct TReceiver {
    // Consulted only while `reply` is empty; see ReplyValues.
    TMorvenix record;   // the settings it reports
    std::string reply;  // P1..P11 given exactly; empty: from the record
    bool noReply = false;
    int delayMs = 0;
    std::vector<int> split;
    int pauseMs = 200;
    int noise = 0;
    // 0 means no flood, which is why --flood takes numbers from 1.
    long flood = 0;
    bool together = false;
    bool doubleAck = false;
    // -1 means no limit, because 0 is a real setting: no acknowledge at all.
    int ackLimit = -1;
    int ackWaitMs = 0;
    // -1 means never. The count is compared after a byte has been handled, so 0 acts like 1: the
    // first byte received makes the port vanish.
    int vanishAfter = -1;
    bool pace = false;
    int storeWrong = 0;  // 1..11: the byte of P1..P11 stored wrong; 0: none
    bool silentAfterUpload = false;
    int storeTimeMs = 0;
    // Raw bytes, written to the terminal once, before the port is published.
    std::string waiting;
};

// The line settings as plain values, so that they can be compared and printed. The zeros and empty
// strings remain when the terminal cannot be asked.
struct TLine {
    int speed = 0;
    int dataBits = 0;
    std::string parity;
    int stopBits = 0;
    std::string flow;
    // HandleByte uses this to report the settings when they differ from those last reported,
    // rather than at every byte.
    bool operator!=(const TLine& o) const {
        return speed != o.speed || dataBits != o.dataBits || parity != o.parity ||
               stopBits != o.stopBits || flow != o.flow;
    }
};

// A received byte that waits until `due`. It carries the line settings found when it was read,
// since with --pace it may be handled after the program has already changed them.
struct TIncoming {
    Clock::time_point due;
    uint8_t byte;
    TLine line;
};

// Bytes waiting to be written at `due`. After a partial write the unsent rest stays here, at the
// front of the queue.
struct TOutgoing {
    Clock::time_point due;
    std::string bytes;
    std::string said;  // for a person, once these bytes have gone; may be empty
};

// One receiver with its terminal, queues and counters. Ports are copied only while main parses the
// arguments, before a descriptor is opened; from then on the vector keeps its size, so the
// pointers the main loop takes stay valid.
struct TPort {
    std::string name;
    TReceiver settings;
    int master = -1;
    int slave = -1;   // held open so that the master never reads as hung up
    int watch = -1;   // the opens and closes of the terminal by others
    int clients = 0;  // how many of those have it open
    std::string device;
    std::string mapEntry;
    // Set by Vanish. The descriptors are then -1, so the reading, writing and polling code has to
    // pass over the port.
    bool gone = false;
    bool replyHeld = false;  // requested; waits for the other receivers replying together
    // Set by ScheduleReply and counted down by WriteFlood; above 0 a flood is pending or under
    // way.
    long floodLeft = 0;
    long floodSent = 0;
    Clock::time_point floodAt{};

    // What the last "lines" event said; without meaning until lineReported is true, so the first
    // byte received reports the settings whatever they are.
    TLine reported;
    bool lineReported = false;
    std::deque<TIncoming> incoming;
    // When the simulated wire has delivered the last byte read so far. The next paced byte cannot
    // arrive sooner than one byte time after this.
    Clock::time_point rxFree{};
    std::deque<TOutgoing> outgoing;
    // The same for the sending direction: when the last queued byte has left the wire.
    Clock::time_point txFree{};

    long received = 0;
    // Counts over the whole run, not per upload, and is what --ack-limit is compared with.
    int acks = 0;
    int resets = 0;
    bool uploading = false;
    bool uploaded = false;  // has taken a whole upload
    // Bytes of the current upload. They stay after its end, for the report and for storing, until
    // the next upload start clears them.
    std::string upload;
    Clock::time_point lastUploadByte{};
};

bool json = false;
// Joins the signal handler to the main loop: OnSignal writes a byte to end 1, and ppoll wakes on
// end 0.
int signalPipe[2] = {-1, -1};
int watches = -1;                         // inotify: the terminals' opens and closes
std::string stateFile;                    // empty: receivers forget what they were sent
std::map<std::string, std::string> kept;  // COM name -> P1..P11 uploaded last
std::string mapFolder;
// Set when the folder was absent at the start; main then tries to remove it at the end.
bool createdMapFolder = false;

long long MonoMicros(Clock::time_point t = Clock::now()) {
    return std::chrono::duration_cast<Micros>(t.time_since_epoch()).count();
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Adds just the backslash; the character itself follows in the else branch below.
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Gives the bytes as a JSON array of numbers: 0x06 0xFD becomes [6,253].
std::string JsonBytes(const std::string& bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ",";
        // Without the cast a byte from 0x80 up would come out negative where char is signed: 0xFD
        // as -3.
        out += std::to_string(static_cast<uint8_t>(bytes[i]));
    }
    return out + "]";
}

// Two capital digits per byte with single spaces between, as in "06 84 04". ParseHexBytes reads
// this form back, which the state file relies on.
std::string HexBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[4];
        snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", c);
        out += hex;
    }
    return out;
}

// One event: a JSON line, or for a person the text given.
void Event(const TPort* port, const std::string& event, const std::string& fields,
           const std::string& human) {
    // `fields` has to be finished JSON members without a leading comma, or empty. In the other
    // mode an event with an empty text prints nothing, which is how partial writes and
    // acknowledges stay off a person's screen.
    if (json) {
        std::string line = "{";
        if (port) line += "\"port\":" + JsonText(port->name) + ",";
        line += "\"event\":" + JsonText(event) + ",\"us\":" + std::to_string(MonoMicros());
        if (!fields.empty()) line += "," + fields;
        printf("%s}\n", line.c_str());
    } else if (!human.empty()) {
        printf("%s%s\n", port ? (port->name + ": ").c_str() : "", human.c_str());
    }
    // Output to a pipe is otherwise buffered in blocks, and a test waiting for an event would not
    // see it in time.
    fflush(stdout);
}

// Ends the program with status 2. The message goes to stderr, so it does not mix with the JSON
// lines on stdout. Being noreturn, it lets HexDigit end without a return value.
[[noreturn]] void Fail(const std::string& message) {
    fprintf(stderr, "morvenix-sim: %s\n", message.c_str());
    exit(2);
}

// ---- settings -------------------------------------------------------------

int HexDigit(const std::string& text, const char* option) {
    // The result is the digit's ASCII character in capitals, not its value: "b" gives 'B', 0x42.
    // The record fields that take it hold characters, as DigitText shows when it prints them.
    if (text.size() == 1 && std::isxdigit(static_cast<unsigned char>(text[0]))) {
        return std::toupper(static_cast<unsigned char>(text[0]));
    }
    Fail(std::string(option) + " needs one hexadecimal digit, not \"" + text + "\"");
}

// Reads a decimal number within low..high or ends the program; `option` is there for the message.
int Number(const std::string& text, int low, int high, const char* option) {
    char* end = nullptr;
    const long value = strtol(text.c_str(), &end, 10);
    // strtol returns 0 for an empty text and stops quietly at the first odd character, so both are
    // checked here: "" and "12x" are refused. A number too large for long comes back as the
    // largest long and fails the range check.
    if (text.empty() || *end || value < low || value > high) {
        Fail(std::string(option) + " needs a number " + std::to_string(low) + ".." +
             std::to_string(high) + ", not \"" + text + "\"");
    }
    return static_cast<int>(value);
}

// Bytes written in hexadecimal; `count` of them exactly, or any number from 1 when 0.
std::string ParseHexBytes(const std::string& text, const char* option = "--reply",
                          size_t count = ReplyLength) {
    std::string digits;
    // Separators are dropped before the digits are paired, so "84 04", "84:04" and "8404" all give
    // the same two bytes.
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ' ' && c != ',' && c != ':') {
            Fail(std::string(option) + " takes hexadecimal bytes, not \"" + text + "\"");
        }
    }
    // An exact count is asked for by --reply and by the state file; --waiting passes 0 and meets
    // only the next check.
    if (count != 0 && digits.size() != 2 * count)
        Fail(std::string(option) + " needs exactly " + std::to_string(count) + " bytes");
    // An odd digit would leave half a byte: "6" is refused, "06" is taken.
    if (digits.empty() || digits.size() % 2 != 0)
        Fail(std::string(option) + " takes whole hexadecimal bytes");
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Turns "1,5" into the sizes 1 and 5. Each part has to be a number from 1 to 10000.
std::vector<int> ParseSizes(const std::string& text) {
    std::vector<int> sizes;
    size_t start = 0;
    // The "<=" lets an empty part after a last comma be seen: for "2," the second round starts at
    // the end of the text, reads "" and Number refuses it.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        // Without a further comma the length wraps to a very large number, and substr then takes
        // the rest of the text.
        const std::string part = text.substr(start, comma - start);
        sizes.push_back(Number(part, 1, 10000, "--split"));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return sizes;
}

// The state main starts from and the one --defaults returns to. As the TReceiver is new, faults,
// timing and an exact reply are cleared along with the settings.
TReceiver Defaults() {
    TReceiver r;
    ApplyPresets(r.record, false, true);
    return r;
}

// P1..P11 as a device holding these settings reports them: the option bytes
// and values of an upload of the same settings.
std::string ReplyValues(const TReceiver& r) {
    // An exact reply comes from --reply, from the state file or from a whole upload, and hides the
    // record completely.
    if (!r.reply.empty()) return r.reply;
    // EncodeUpload leaves its result in the record's own LinkBuffer, so it works on a copy and the
    // receiver's settings stay const.
    TMorvenix copy = r.record;
    EncodeUpload(copy);
    // An upload has 18 bytes and a reply 11: the first 7 are cut off, and U8..U18 are what the
    // device reports as P1..P11.
    return copy.LinkBuffer.substr(UploadLength - ReplyLength);
}

// ---- what the receivers keep ------------------------------------------------

// One line per receiver: its COM name and the 11 bytes it replies with.
void LoadState() {
    FILE* file = fopen(stateFile.c_str(), "r");
    if (!file) {
        // No file yet is the normal first run: nothing is kept, and the options apply.
        if (errno == ENOENT) return;
        Fail("cannot read " + stateFile + ": " + strerror(errno));
    }
    char line[256];
    while (fgets(line, sizeof line, file)) {
        const std::string text = line;
        const size_t space = text.find(' ');
        // A line that does not begin with a COM name is passed over, and so is missing from the
        // file after the next SaveState.
        if (space == std::string::npos || !IsComName(text.substr(0, space))) continue;
        // If a name occurs twice the later line wins. Anything but 11 hexadecimal bytes after the
        // name ends the program. A last line without a newline works too, since the length then
        // wraps and covers the rest.
        kept[text.substr(0, space)] =
            ParseHexBytes(text.substr(space + 1, text.find('\n') - space - 1));
    }
    fclose(file);
}

// Written beside and renamed into place, so that a run stopped meanwhile leaves
// the previous state whole.
void SaveState() {
    // In the same folder as the state file, because rename cannot move a file between file
    // systems.
    const std::string temp = stateFile + ".tmp";
    FILE* file = fopen(temp.c_str(), "w");
    if (!file) Fail("cannot write " + temp + ": " + strerror(errno));
    // `kept` also holds receivers loaded from the file that take no part in this run, so their
    // settings are not lost.
    for (const auto& [name, reply] : kept)
        fprintf(file, "%s %s\n", name.c_str(), HexBytes(reply).c_str());
    // Buffered output may reach the disk only at fclose, so a full disk can show up here. The old
    // file is replaced after that has succeeded.
    if (fclose(file) != 0 || rename(temp.c_str(), stateFile.c_str()) != 0) {
        unlink(temp.c_str());
        Fail("cannot write " + stateFile + ": " + strerror(errno));
    }
}

// ---- the line --------------------------------------------------------------

int SpeedOf(speed_t s) {
    // The B constants are codes of the termios interface and need not equal the speeds, hence the
    // table. A speed that is not listed gives -1.
    static const std::map<speed_t, int> speeds = {
        {B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},      {B134, 134},
        {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},      {B1200, 1200},
        {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},    {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    const auto it = speeds.find(s);
    return it == speeds.end() ? -1 : it->second;
}

// The terminal settings the program has set on its side, which the master sees.
TLine ReadLine(int master) {
    TLine line;
    termios tio{};
    // The caller then gets speed 0 and empty texts, which LineText shows with "?" as the parity.
    if (tcgetattr(master, &tio) != 0) return line;
    line.speed = SpeedOf(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            line.dataBits = 5;
            break;
        case CS6:
            line.dataBits = 6;
            break;
        case CS7:
            line.dataBits = 7;
            break;
        default:
            line.dataBits = 8;
            break;
    }
    // The flags are asked in this order because PARODD has a meaning only with PARENB set, and
    // CMSPAR changes that meaning from odd or even to mark or space.
    if (!(tio.c_cflag & PARENB)) {
        line.parity = "none";
    } else if (tio.c_cflag & CMSPAR) {
        line.parity = (tio.c_cflag & PARODD) ? "mark" : "space";
    } else {
        line.parity = (tio.c_cflag & PARODD) ? "odd" : "even";
    }
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    // With both kinds of flow control switched on, the hardware kind is the one reported.
    if (tio.c_cflag & CRTSCTS) {
        line.flow = "rts/cts";
    } else if (tio.c_iflag & (IXON | IXOFF)) {
        line.flow = "xon/xoff";
    } else {
        line.flow = "none";
    }
    return line;
}

// Gives for example "2400 baud, 8N1, flow control none": the parity is the first letter of its
// name in capitals.
std::string LineText(const TLine& l) {
    const char parity = l.parity.empty() ? '?' : static_cast<char>(std::toupper(l.parity[0]));
    return std::to_string(l.speed) + " baud, " + std::to_string(l.dataBits) + parity +
           std::to_string(l.stopBits) + ", flow control " + l.flow;
}

// ---- the port map ---------------------------------------------------------

std::string DefaultMapFolder() {
    // An empty variable counts as unset. With XDG_CONFIG_HOME=/tmp/x the result is
    // /tmp/x/WinMorvenix/ports.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string home =
        xdg && *xdg ? xdg : std::string(getenv("HOME") ? getenv("HOME") : "") + "/.config";
    return home + "/WinMorvenix/ports";
}

// Makes a folder with its missing parents, the outermost first, by calling itself on the part
// before the last slash. False means that a folder could not be made or that the name belongs to
// something else.
bool MakeFolders(const std::string& folder, bool& createdLast) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Without a slash, or with one at the very start, no parent is left to make: "ports" and
    // "/ports" go straight to mkdir.
    const size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        // Parents made on the way are not reported, so main removes at most the innermost folder
        // at the end.
        bool ignored = false;
        if (!MakeFolders(folder.substr(0, slash), ignored)) return false;
    }
    // EEXIST is accepted because another process may make the folder between the stat above and
    // this call.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    createdLast = true;
    return true;
}

// Gives the text of a symbolic link, or an empty string if the path is missing or is no link.
// readlink adds no terminating zero, so the length it returns has to be used.
std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// Refuses to take a name another device holds; a link whose device is gone is
// left over from a simulator that was killed and may be replaced.
void CheckFree(const std::string& entry, const std::string& name) {
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link still counts as present here; the stat
    // below follows it and fails if the device is gone.
    if (lstat(entry.c_str(), &st) != 0) return;
    struct stat target {};
    if (S_ISLNK(st.st_mode) && stat(entry.c_str(), &target) != 0) return;
    Fail(name + " is in the port map already (" + entry +
         (S_ISLNK(st.st_mode) ? " -> " + LinkTarget(entry) : "") +
         "); remove it or use another name");
}

// Needs port.device, so OpenTerminal has to come first. The link is made under a temporary name
// and then renamed, because symlink refuses a name in use while rename replaces a leftover link in
// one step. A program reading the map sees the old link or the new one.
void Publish(TPort& port) {
    port.mapEntry = mapFolder + "/" + port.name;
    // The process number keeps two simulators sharing a folder from using the same temporary name.
    const std::string temp = port.mapEntry + ".sim-" + std::to_string(getpid());
    // Clears what an earlier process with the same number may have left, which would make symlink
    // fail.
    unlink(temp.c_str());
    if (symlink(port.device.c_str(), temp.c_str()) != 0 ||
        rename(temp.c_str(), port.mapEntry.c_str()) != 0) {
        unlink(temp.c_str());
        Fail("cannot publish " + port.mapEntry + ": " + strerror(errno));
    }
}

// Removes the link only while it still leads to this port's terminal, so an entry that someone has
// since replaced stays. Clearing mapEntry makes a second call do nothing, as when main ends after
// a port has vanished.
void Unpublish(TPort& port) {
    if (!port.mapEntry.empty() && LinkTarget(port.mapEntry) == port.device) {
        unlink(port.mapEntry.c_str());
    }
    port.mapEntry.clear();
}

// ---- one receiver ----------------------------------------------------------

void OpenTerminal(TPort& port) {
    // Non-blocking, since one loop serves all receivers: a full terminal has to return an error
    // instead of holding up the others.
    port.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The other side can be opened only after both grantpt and unlockpt have succeeded.
    if (port.master < 0 || grantpt(port.master) != 0 || unlockpt(port.master) != 0) {
        Fail(std::string("cannot create a pseudo-terminal: ") + strerror(errno));
    }
    const char* name = ptsname(port.master);
    if (!name) Fail("cannot name the pseudo-terminal");
    port.device = name;
    // Opened before the watch below is added, so the simulator's own open is not counted as a
    // client.
    port.slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (port.slave < 0) Fail("cannot open " + port.device + ": " + strerror(errno));
    // Raw like a serial line, so nothing is echoed or translated before the program
    // sets the line up itself.
    termios tio{};
    tcgetattr(port.slave, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    // CLOCAL ignores modem control lines, which a pseudo-terminal does not have; CREAD lets the
    // terminal receive.
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(port.slave, TCSANOW, &tio);
    fcntl(port.master, F_SETFD, FD_CLOEXEC);
    fcntl(port.slave, F_SETFD, FD_CLOEXEC);
    // Holding the terminal open, the simulator would keep a client's exclusive mode
    // after the client is gone (killed, it had no chance to clear it), and an
    // ordinary user could not open the port again: it clears the mode once the
    // last client has closed it.
    if (watches >= 0) port.watch = inotify_add_watch(watches, name, IN_OPEN | IN_CLOSE);
}

// Counts the clients of each terminal; the last one gone, its exclusive mode goes
// with it.
void ReadWatches(std::vector<TPort>& ports) {
    // The buffer is read through inotify_event pointers and so needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    // The descriptor is non-blocking: the loop empties the queue and ends when read reports that
    // nothing is left.
    while ((length = read(watches, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: a name of `len` bytes may follow the fixed part, and the next
            // event starts after it.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            for (TPort& port : ports) {
                // A vanished port has no terminal left to clear, so its late events are passed
                // over.
                if (port.watch != event->wd || port.slave < 0) continue;
                if (event->mask & IN_OPEN) ++port.clients;
                // With two clients the first close takes the count from 2 to 1 and the mode stays;
                // the second brings it to 0 and clears it. The check for more than 0 keeps a close
                // whose open was not counted from making the count negative.
                if ((event->mask & IN_CLOSE) && port.clients > 0 && --port.clients == 0)
                    ioctl(port.slave, TIOCNXCL);
            }
        }
    }
}

// Queues bytes to go out `after` from now; `said` is told once the last has gone.
void Send(TPort& port, const std::string& bytes, Micros after, const std::string& said) {
    Clock::time_point due = Clock::now() + after;
    // Without --pace the bytes stay together in one queue entry and normally leave in one write;
    // --double-ack and --split depend on that.
    if (!port.settings.pace) {
        port.outgoing.push_back({due, bytes, said});
        return;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A byte starts when it is due or when the wire is free, whichever is later, and is there
        // one byte time after. Three bytes on an idle wire with no delay are due after 8333, 16666
        // and 24999 microseconds.
        due = std::max(due, port.txFree) + WireByteTime;
        port.txFree = due;
        // The text goes with the last byte, so a person is told once for the whole piece.
        port.outgoing.push_back({due, bytes.substr(i, 1), i + 1 == bytes.size() ? said : ""});
    }
}

void SendAcknowledge(TPort& port) {
    // Past the limit the upload bytes are still collected and reported; just the acknowledges
    // stop.
    if (port.settings.ackLimit >= 0 && port.acks >= port.settings.ackLimit) return;
    ++port.acks;
    const std::string ack(1, static_cast<char>(Acknowledge));
    // A doubled acknowledge counts once towards the limit and is queued as one string, to go in a
    // single write unless the line is paced.
    Send(port, port.settings.doubleAck ? ack + ack : ack,
         std::chrono::milliseconds(port.settings.ackWaitMs), "");
}

// Byte n of the noise a receiver sends: never an acknowledge.
char NoiseByte(long n) {
    // The bytes depend on n alone, so a test can predict them: n = 0, 1, 2 give 0x0B, 0x30, 0x55.
    // Multiplying by an odd number reaches every byte value within 256 steps; n = 159 would give
    // 0x06 and gives 0x07 instead.
    const uint8_t b = static_cast<uint8_t>(n * 37 + 11);
    return static_cast<char>(b == Acknowledge ? 0x07 : b);
}

// Queues the answer to a parameter request and returns at once; WriteDue or WriteFlood sends it
// from the main loop.
void ScheduleReply(TPort& port) {
    const TReceiver& s = port.settings;
    // A flood takes the place of the reply. Only its counters and start time are set here, because
    // up to a billion bytes should not be held in a queue.
    if (s.flood > 0) {
        port.floodLeft = s.flood;
        port.floodSent = 0;
        port.floodAt = Clock::now() + std::chrono::milliseconds(s.delayMs);
        return;
    }
    std::string noise;
    for (int i = 0; i < s.noise; ++i) noise += NoiseByte(i);
    const std::string reply = static_cast<char>(Acknowledge) + ReplyValues(s);
    std::vector<std::string> pieces;
    size_t at = 0;
    // The reply has 12 bytes: sizes 1,5 cut it into 1, 5 and the remaining 6. Sizes beyond the end
    // are ignored, and a last piece may be shorter than asked.
    for (int size : s.split) {
        if (at >= reply.size()) break;
        pieces.push_back(reply.substr(at, static_cast<size_t>(size)));
        at += static_cast<size_t>(size);
    }
    if (at < reply.size()) pieces.push_back(reply.substr(at));
    // Noise is put in front after the cutting, so it does not use up the sizes given with --split.
    // The reply begins with the acknowledge and is never empty, so a first piece exists.
    pieces.front() = noise + pieces.front();
    // Times count from now, not from the previous piece: with --delay 100 and --pause 200 the
    // pieces are due after 100, 300 and 500 ms. On a paced line Send moves them later if the wire
    // is still busy.
    Micros after = std::chrono::milliseconds(s.delayMs);
    for (const std::string& piece : pieces) {
        Send(port, piece, after, "sent " + HexBytes(piece));
        after += std::chrono::milliseconds(s.pauseMs);
    }
}

// Indexed by the handshake code minus 1, for codes 1 to 7.
const char* const HandshakeNames[] = {"1400 Hz", "SIA",   "Contact Id", "2300 Hz",
                                      "Stratel", "Telim", "Robofon"};

// Text for a digit field: 0 and a space read as "none", a printable character as itself, and
// another byte in hexadecimal, such as "0x1F".
std::string DigitText(uint8_t c) {
    if (c == 0x00 || c == 0x20) return "none";
    return std::isprint(c) ? std::string(1, static_cast<char>(c))
                           : "0x" + HexBytes(std::string(1, c));
}

// Reports port.upload without changing it, since HandleByte stores from it afterwards. The caller
// clears `uploading`. An incomplete upload is shown as raw bytes, because the fields it lacks
// cannot be decoded.
void ReportUpload(TPort& port, bool complete) {
    const std::string& u = port.upload;
    if (!complete) {
        Event(&port, "upload-incomplete", "\"bytes\":" + JsonBytes(u),
              "upload stopped after " + std::to_string(u.size()) + " of 18 bytes: " + HexBytes(u));
        return;
    }
    TMorvenix r;  // all flags clear, so each decodes to its bit
    // DecodeReply works on LinkBuffer in the form of a reply, so it gets just the last 11 of the
    // 18 bytes.
    r.LinkBuffer = u.substr(UploadLength - ReplyLength);
    DecodeReply(r);
    const auto b = [&](int i) {
        return static_cast<int>(static_cast<uint8_t>(u[static_cast<size_t>(i)]));
    };
    char clock[64];
    // The upload begins with hour, minute, second, month, day and year in that order; the day is
    // printed before the month, hence index 4 before 3. The numbers are shown as they came,
    // without a range check.
    snprintf(clock, sizeof clock, "%02d:%02d:%02d, day %d of month %d, year %02d", b(0), b(1), b(2),
             b(4), b(3), b(5));
    // Two flags make four formats, the same combinations that --format sets in main.
    const std::string format = r.SurGard
                                   ? (r.SendDateTime ? "Sur-Gard with date and time" : "Sur-Gard")
                               : r.SendDateTime ? "KOVA"
                                                : "ADEMCO 685";
    std::string options;
    const std::pair<uint8_t, const char*> flags[] = {
        {r.Heartbeat, "heartbeat"},
        {r.ClearZero, "clear zero in accounts"},
        {r.SendYear, "send year"},
        {r.CompressExtended, "compress extended"},
        {r.BuzzerActive, "active buzzer"},
        {r.CallerIdPrinter, "caller ID to printer"},
        {r.CallerIdPc, "caller ID to PC"},
        {r.CallerIdAll, "caller ID for all events"},
        {r.WaitAfterOffHook, "wait 5 s after off hook"},
        {r.SescoaSs, "Sescoa SS"},
        {r.Format3x2, "3x2"}};
    for (const auto& [on, text] : flags) {
        if (on) options += std::string(options.empty() ? "" : ", ") + text;
    }
    const int handshake = r.HandshakeCode;
    // The code comes from the program and may be any byte, so it is checked before it is used as
    // an index.
    const std::string handshakeText = handshake >= 1 && handshake <= 7
                                          ? HandshakeNames[handshake - 1]
                                          : "code " + std::to_string(handshake);
    char values[256];
    snprintf(values, sizeof values,
             "receiver %s, line 1: %s, line 2: %s, acknowledge delay %d, handshake %s, "
             "listen-in %s, rings %d",
             DigitText(r.ReceiverDigit).c_str(), DigitText(r.Line1Digit).c_str(),
             DigitText(r.Line2Digit).c_str(), r.AckDelayCode, handshakeText.c_str(),
             DigitText(r.ListenInDigit).c_str(), r.RingCount);
    const std::string fields = "\"bytes\":" + JsonBytes(u) + ",\"format\":" + JsonText(format) +
                               ",\"options\":" + JsonText(options) +
                               ",\"values\":" + JsonText(values);
    // The decoded clock is in the text for a person only; JSON readers find it in the first six
    // numbers of "bytes".
    Event(&port, "upload", fields,
          "upload received: clock " + std::string(clock) + "\n  output format " + format +
              "\n  options: " + (options.empty() ? "none" : options) + "\n  " + values);
}

// Acts like an unplugged device. An upload under way is reported first. The port stays in the
// list, marked as gone, and its queued bytes are dropped.
void Vanish(TPort& port) {
    if (port.uploading) {
        port.uploading = false;
        ReportUpload(port, false);
    }
    Event(&port, "vanish", "", "vanished (its side of the terminal closed)");
    // Before the closes, so that the port map does not offer a terminal that no longer exists.
    Unpublish(port);
    close(port.slave);
    close(port.master);
    port.slave = port.master = -1;
    port.gone = true;
    port.incoming.clear();
    port.outgoing.clear();
}

// The receiver itself: takes one byte that is due and reports it, changes the upload state, and
// queues any answer. It may end by calling Vanish, so a caller has to look at port.gone before
// going on.
void HandleByte(TPort& port, const TIncoming& in) {
    ++port.received;
    if (!port.lineReported || in.line != port.reported) {
        port.reported = in.line;
        port.lineReported = true;
        const TLine& l = in.line;
        Event(&port, "lines",
              "\"speed\":" + std::to_string(l.speed) + ",\"data_bits\":" +
                  std::to_string(l.dataBits) + ",\"parity\":" + JsonText(l.parity) +
                  ",\"stop_bits\":" + std::to_string(l.stopBits) +
                  ",\"flow_control\":" + JsonText(l.flow),
              "line set to " + LineText(l));
    }
    const uint8_t b = in.byte;
    const std::string speed = "\"speed\":" + std::to_string(in.line.speed);
    // During an upload every byte is data, even one equal to a command: 0xF9 as an upload byte is
    // stored and does not count as a reset.
    if (port.uploading) {
        port.upload += static_cast<char>(b);
        port.lastUploadByte = Clock::now();
        // The size already includes this byte, so bytes 1 to 17 are acknowledged and the 18th is
        // not.
        if (port.upload.size() < static_cast<size_t>(UploadLength)) {
            SendAcknowledge(port);
        } else {
            port.uploading = false;
            port.uploaded = true;
            ReportUpload(port, true);
            std::string stored = port.upload.substr(UploadLength - ReplyLength);
            // P1 is at index 0, so --store-wrong 3 changes index 2. The sum is cut to one byte:
            // 0xFF becomes 0x00.
            if (const int n = port.settings.storeWrong; n > 0) {
                stored[static_cast<size_t>(n - 1)] =
                    static_cast<char>(static_cast<uint8_t>(stored[static_cast<size_t>(n - 1)]) + 1);
                Event(&port, "stored-wrong", "\"byte\":" + std::to_string(n),
                      "stored P" + std::to_string(n) + " one higher than sent");
            }
            // From now on ReplyValues returns these bytes, whatever the options said.
            port.settings.reply = stored;
            if (!stateFile.empty()) {
                kept[port.name] = stored;
                SaveState();
            }
        }
    } else if (b == ProbeByte) {
        Event(&port, "probe", speed, "probe 0xF8 at " + std::to_string(in.line.speed) + " baud");
    } else if (b == ParameterRequest) {
        // Silent for one of three reasons: told never to answer, told not to after an upload, or
        // still within the store time since the last upload byte. The request is reported in each
        // case.
        const bool silent =
            port.settings.noReply || (port.uploaded && port.settings.silentAfterUpload) ||
            (port.uploaded && Clock::now() - port.lastUploadByte <
                                  std::chrono::milliseconds(port.settings.storeTimeMs));
        Event(&port, "request", speed,
              "parameter request 0xFD at " + std::to_string(in.line.speed) + " baud" +
                  (silent ? ", not answered" : ""));
        if (!silent) {
            if (port.settings.together) {
                port.replyHeld = true;  // until the main loop releases them all
            } else {
                ScheduleReply(port);
            }
        }
    } else if (b == UploadStart) {
        Event(&port, "start", speed, "upload start 0xFA");
        port.uploading = true;
        port.upload.clear();
        // The time to give up counts from here, so an upload start with no byte after it is also
        // reported as incomplete.
        port.lastUploadByte = Clock::now();
        SendAcknowledge(port);
    } else if (b == ResetCommand) {
        ++port.resets;
        Event(&port, "reset", "\"count\":" + std::to_string(port.resets),
              "reset 0xF9 (" + std::to_string(port.resets) + " so far)");
    } else {
        // A byte that is no known command is reported but gets no answer.
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", b);
        Event(&port, "byte", "\"value\":" + std::to_string(b),
              std::string("unexpected byte ") + hex);
    }
    // Has to come last, since Vanish closes the terminal. The byte reaching the limit is still
    // handled and reported, but an acknowledge queued for it is dropped.
    if (port.settings.vanishAfter >= 0 && port.received >= port.settings.vanishAfter) Vanish(port);
}

void ReadFromProgram(TPort& port) {
    // Read the line settings first: they are the ones the bytes waiting were sent at.
    const TLine line = ReadLine(port.master);
    uint8_t buffer[4096];
    const ssize_t n = read(port.master, buffer, sizeof buffer);
    // Nothing to read now, or an error: either way the main loop will try again.
    if (n <= 0) return;
    const Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < n; ++i) {
        Clock::time_point due = now;
        if (port.settings.pace) {
            // Bytes read together are spread out again as on a wire: three at once are handled
            // 8333, 16666 and 24999 microseconds later, or later still if earlier bytes are
            // waiting.
            due = std::max(now, port.rxFree) + WireByteTime;
            port.rxFree = due;
        }
        port.incoming.push_back({due, buffer[i], line});
    }
}

void WriteDue(TPort& port) {
    // Just the front is looked at, so bytes leave in the order they were queued even if a later
    // entry is due sooner.
    while (!port.gone && !port.outgoing.empty() && port.outgoing.front().due <= Clock::now()) {
        TOutgoing& out = port.outgoing.front();
        const ssize_t n = write(port.master, out.bytes.data(), out.bytes.size());
        if (n < 0) return;  // the terminal is full: the program is not reading; retry later
        // write may take fewer bytes than offered. Those that went are reported, and the rest
        // waits at the front for the next round.
        const std::string sent = out.bytes.substr(0, static_cast<size_t>(n));
        out.bytes.erase(0, static_cast<size_t>(n));
        // Before the pop, because `out` refers to the entry that the pop destroys.
        Event(&port, "sent", "\"bytes\":" + JsonBytes(sent), out.bytes.empty() ? out.said : "");
        if (out.bytes.empty()) port.outgoing.pop_front();
    }
}

// Writes as much of the flood as the terminal takes now.
void WriteFlood(TPort& port) {
    while (!port.gone && port.floodLeft > 0 && Clock::now() >= port.floodAt) {
        char chunk[4096];
        const long size = std::min<long>(port.floodLeft, sizeof chunk);
        // The noise goes on from the number sent so far, so partial writes leave no gap or repeat
        // in it.
        for (long i = 0; i < size; ++i) chunk[i] = NoiseByte(port.floodSent + i);
        const ssize_t n = write(port.master, chunk, static_cast<size_t>(size));
        if (n <= 0) return;  // full until the program reads; poll says when
        port.floodSent += n;
        port.floodLeft -= n;
        // Reached once per flood: the loop ends with floodLeft at 0.
        if (port.floodLeft == 0) {
            Event(&port, "flooded", "\"bytes\":" + std::to_string(port.floodSent),
                  "sent " + std::to_string(port.floodSent) + " bytes of noise");
        }
    }
}

// Once every receiver replying together has been asked, all of them reply.
void ReleaseTogether(std::vector<TPort>& ports) {
    bool any = false;
    for (const TPort& port : ports) {
        // A receiver that has vanished can no longer be asked and must not keep the others
        // waiting.
        if (port.gone || !port.settings.together) continue;
        // One receiver still without its request is enough to hold them all back.
        if (!port.replyHeld) return;
        any = true;
    }
    // Without this group, or after it has been released, nothing is held.
    if (!any) return;
    for (TPort& port : ports) {
        if (!port.replyHeld) continue;
        port.replyHeld = false;
        port.settings.together = false;  // a later request is answered at once
        ScheduleReply(port);
    }
}

void HandleDue(TPort& port) {
    while (!port.gone && !port.incoming.empty() && port.incoming.front().due <= Clock::now()) {
        // A copy, because HandleByte may call Vanish, which empties the queue the byte came from.
        const TIncoming in = port.incoming.front();
        port.incoming.pop_front();
        HandleByte(port, in);
    }
    // Checked after the bytes that are due, so that one arriving just in time keeps the upload
    // going.
    if (!port.gone && port.uploading && Clock::now() - port.lastUploadByte >= UploadGiveUp) {
        port.uploading = false;
        ReportUpload(port, false);
    }
}

// A signal handler may call very little; write is among what is allowed. The pipe is non-blocking,
// so repeated signals cannot hang here, and one byte in it is enough to stop.
void OnSignal(int) {
    const char c = 1;
    const ssize_t ignored = write(signalPipe[1], &c, 1);
    (void)ignored;
}

// The receiver's settings in words for the "ready" line, for example "replies 06 ... , after 50
// ms". Settings left at their defaults are not mentioned.
std::string Describe(const TReceiver& r) {
    std::string text = r.reply.empty() ? "replies " : "replies exactly ";
    text += HexBytes(static_cast<char>(Acknowledge) + ReplyValues(r));
    if (r.noReply) text = "never replies";
    if (r.delayMs) text += ", after " + std::to_string(r.delayMs) + " ms";
    if (!r.split.empty()) text += ", in pieces " + std::to_string(r.pauseMs) + " ms apart";
    if (r.noise) text += ", after " + std::to_string(r.noise) + " bytes of noise";
    if (r.flood) text = "answers with " + std::to_string(r.flood) + " bytes of noise";
    if (r.together) text += ", together with the others";
    if (r.doubleAck) text += ", acknowledges twice";
    if (r.ackLimit >= 0) text += ", at most " + std::to_string(r.ackLimit) + " acknowledges";
    if (r.ackWaitMs) text += ", acknowledges after " + std::to_string(r.ackWaitMs) + " ms";
    if (r.vanishAfter >= 0) text += ", vanishes after " + std::to_string(r.vanishAfter) + " bytes";
    if (r.pace) text += ", at 1200-baud wire speed";
    if (r.storeWrong) text += ", stores P" + std::to_string(r.storeWrong) + " wrong";
    if (r.silentAfterUpload) text += ", silent after an upload";
    if (r.storeTimeMs) text += ", busy " + std::to_string(r.storeTimeMs) + " ms after an upload";
    if (!r.waiting.empty()) text += ", " + HexBytes(r.waiting) + " waiting on the line";
    return text;
}

}  // namespace

// Parses the options, publishes the ports, then runs one loop for all receivers until a signal
// comes, and removes the links at the end.
int main(int argc, char** argv) {
    std::vector<TPort> ports;
    // Options change this one set of settings, and a COM name takes a copy, so options after a
    // name do not reach back to it.
    TReceiver current = Defaults();
    std::string mapOption;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the value, so the loop does not read the value as an argument of its own.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            fputs(HelpText, stdout);
            return 0;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--map") {
            mapOption = value();
        } else if (arg == "--state") {
            stateFile = value();
        } else if (arg == "--defaults") {
            current = Defaults();
        } else if (arg == "--preset") {
            const std::string v = value();
            if (v != "factory" && v != "central") Fail("--preset is factory or central");
            ApplyPresets(current.record, v == "central", false);
            // An exact reply from an earlier --reply would otherwise hide the preset just chosen.
            current.reply.clear();
        } else if (arg == "--format") {
            const std::string v = value();
            if (v == "kova") {
                current.record.SurGard = 0, current.record.SendDateTime = 1;
            } else if (v == "surgard") {
                current.record.SurGard = 1, current.record.SendDateTime = 0;
            } else if (v == "surgard-datetime") {
                current.record.SurGard = 1, current.record.SendDateTime = 1;
            } else if (v == "ademco") {
                current.record.SurGard = 0, current.record.SendDateTime = 0;
            } else {
                Fail("--format is kova, surgard, surgard-datetime or ademco");
            }
        } else if (arg == "--receiver") {
            current.record.ReceiverDigit = static_cast<uint8_t>(HexDigit(value(), "--receiver"));
        } else if (arg == "--line1") {
            current.record.Line1Digit = static_cast<uint8_t>(HexDigit(value(), "--line1"));
        } else if (arg == "--line2") {
            current.record.Line2Digit = static_cast<uint8_t>(HexDigit(value(), "--line2"));
        } else if (arg == "--ack-delay") {
            current.record.AckDelayCode =
                static_cast<uint8_t>(Number(value(), 1, 9, "--ack-delay"));
        } else if (arg == "--handshake") {
            current.record.HandshakeCode =
                static_cast<uint8_t>(Number(value(), 1, 7, "--handshake"));
        } else if (arg == "--listen-in") {
            const std::string v = value();
            // Stored as 0, which DigitText shows as "none".
            current.record.ListenInDigit =
                v == "none" ? 0 : static_cast<uint8_t>(HexDigit(v, "--listen-in"));
        } else if (arg == "--rings") {
            current.record.RingCount = static_cast<uint8_t>(Number(value(), 1, 5, "--rings"));
        } else if (arg == "--reply") {
            current.reply = ParseHexBytes(value());
        } else if (arg == "--no-reply") {
            current.noReply = true;
        } else if (arg == "--delay") {
            current.delayMs = Number(value(), 0, 3600000, "--delay");
        } else if (arg == "--split") {
            current.split = ParseSizes(value());
        } else if (arg == "--pause") {
            current.pauseMs = Number(value(), 0, 3600000, "--pause");
        } else if (arg == "--noise") {
            current.noise = Number(value(), 0, 1000000, "--noise");
        } else if (arg == "--flood") {
            current.flood = Number(value(), 1, 1000000000, "--flood");
        } else if (arg == "--reply-together") {
            current.together = true;
        } else if (arg == "--double-ack") {
            current.doubleAck = true;
        } else if (arg == "--ack-limit") {
            current.ackLimit = Number(value(), 0, 1000000, "--ack-limit");
        } else if (arg == "--ack-wait") {
            current.ackWaitMs = Number(value(), 0, 3600000, "--ack-wait");
        } else if (arg == "--vanish-after") {
            current.vanishAfter = Number(value(), 0, 1000000, "--vanish-after");
        } else if (arg == "--pace") {
            current.pace = true;
        } else if (arg == "--store-wrong") {
            current.storeWrong = Number(value(), 1, ReplyLength, "--store-wrong");
        } else if (arg == "--silent-after-upload") {
            current.silentAfterUpload = true;
        } else if (arg == "--store-time") {
            current.storeTimeMs = Number(value(), 0, 3600000, "--store-time");
        } else if (arg == "--waiting") {
            // The 0 allows any number of bytes from one up.
            current.waiting = ParseHexBytes(value(), "--waiting", 0);
        } else if (IsComName(arg)) {
            for (const TPort& p : ports) {
                if (p.name == arg) Fail(arg + " is given twice");
            }
            TPort port;
            port.name = arg;
            port.settings = current;
            ports.push_back(port);
        } else {
            Fail("unknown argument \"" + arg + "\" (see --help)");
        }
    }
    if (ports.empty()) Fail("no port given, such as COM3 (see --help)");
    // Done after parsing, so --state works wherever it stands, also after the COM names. What was
    // kept replaces even a --reply given now.
    if (!stateFile.empty()) {
        LoadState();
        for (TPort& port : ports) {
            const auto it = kept.find(port.name);
            if (it != kept.end()) port.settings.reply = it->second;
        }
    }

    mapFolder = mapOption.empty() ? DefaultMapFolder() : mapOption;
    // All names are checked before anything is created, so a clash on the second port does not
    // leave a link for the first.
    for (const TPort& port : ports) CheckFree(mapFolder + "/" + port.name, port.name);
    if (!MakeFolders(mapFolder, createdMapFolder)) {
        Fail("cannot create the port map folder " + mapFolder + ": " + strerror(errno));
    }

    if (pipe(signalPipe) != 0) Fail("cannot create a pipe");
    fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
    // The handler writes to this end and must not block when the pipe is full.
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    // Set up before a port is published, so a Ctrl+C during the start waits in the pipe and the
    // links are still removed.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // If the reader of the output goes away, writing to it gives an error instead of ending the
    // simulator before it has removed its links.
    signal(SIGPIPE, SIG_IGN);

    // A pseudo-terminal hands bytes over at once, and the program may change the
    // line settings a byte time after sending: a device must see each byte when
    // it comes. Where allowed, get the processor ahead of busy programs.
    setpriority(PRIO_PROCESS, 0, -10);

    // Needed before OpenTerminal, which adds a watch per terminal. If it fails, watches is -1: no
    // watches are added, and poll ignores a negative descriptor.
    watches = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (TPort& port : ports) {
        OpenTerminal(port);
        // Written before the program can open the terminal: it finds them waiting.
        if (!port.settings.waiting.empty() &&
            write(port.master, port.settings.waiting.data(), port.settings.waiting.size()) < 0)
            Fail("cannot write to " + port.device + ": " + strerror(errno));
        // After the terminal is open and the waiting bytes are in it, because from here on the
        // program can find the port. The "ready" event follows, so a test may open the port as
        // soon as it reads that.
        Publish(port);
        Event(&port, "ready",
              "\"device\":" + JsonText(port.device) + ",\"map\":" + JsonText(port.mapEntry),
              port.device + " as " + port.mapEntry + "; " + Describe(port.settings));
    }
    if (!json) printf("Ready. Stop with Ctrl+C.\n"), fflush(stdout);

    bool stop = false;
    while (!stop) {
        // Rebuilt in every round: the signal pipe is at index 0, inotify at 1, and the ports that
        // are not gone follow from 2 in the same order as in `polled`.
        std::vector<pollfd> fds{{signalPipe[0], POLLIN, 0}, {watches, POLLIN, 0}};
        std::vector<TPort*> polled;
        // The longest wait; a byte due, an upload to give up or a flood to start shortens it.
        Clock::time_point wake = Clock::now() + std::chrono::seconds(1);
        for (TPort& port : ports) {
            if (port.gone) continue;
            fds.push_back({port.master, POLLIN, 0});
            polled.push_back(&port);
            if (!port.incoming.empty()) wake = std::min(wake, port.incoming.front().due);
            if (!port.outgoing.empty()) wake = std::min(wake, port.outgoing.front().due);
            if (port.uploading) wake = std::min(wake, port.lastUploadByte + UploadGiveUp);
            if (port.floodLeft > 0) {
                // POLLOUT is asked for only once the flood is due. A terminal with room is
                // writable all the time, and ppoll would return at once again and again during the
                // delay.
                if (Clock::now() >= port.floodAt) {
                    fds.back().events |= POLLOUT;
                } else {
                    wake = std::min(wake, port.floodAt);
                }
            }
        }
        // Paced bytes are due to the microsecond: a wait rounded to whole
        // milliseconds would make every acknowledge up to 1 ms late.
        const auto wait = std::max<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count(), 0);
        // Splits nanoseconds into the two fields: 8,333,000 becomes 0 s and 8,333,000 ns. A time
        // already past was raised to 0 above, which makes ppoll just look.
        const timespec timeout{static_cast<time_t>(wait / 1000000000),
                               static_cast<long>(wait % 1000000000)};
        // A signal interrupts the wait with EINTR; the byte its handler wrote is then found in the
        // next round.
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
            Fail("poll failed");
        }
        if (fds[0].revents & POLLIN) stop = true;
        if (fds[1].revents & POLLIN) ReadWatches(ports);
        bool stalled = false;
        for (size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + 2].revents;
            // Asked first, so that bytes still waiting are read even when a hang-up is reported
            // with them.
            if (revents & POLLIN) {
                ReadFromProgram(*polled[i]);
            } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
                stalled = true;  // cannot last while we hold the other side; never spin on it
            }
        }
        if (stalled) usleep(10000);
        // All due bytes are handled before the held replies are released, and writing comes last,
        // so an answer that is due at once leaves in the round that caused it.
        for (TPort& port : ports) HandleDue(port);
        ReleaseTogether(ports);
        for (TPort& port : ports) {
            WriteDue(port);
            WriteFlood(port);
        }
    }

    // For ports that have vanished this does nothing, as their map entry is cleared already.
    for (TPort& port : ports) Unpublish(port);
    if (createdMapFolder) rmdir(mapFolder.c_str());  // only when empty: others' entries stay
    // Concerns no single port, so the JSON line has no "port" member.
    Event(nullptr, "exit", "", "Removed from the port map. Bye.");
    return 0;
}
