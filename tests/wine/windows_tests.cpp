// The Windows side of the core: the last-setup file through the Windows file API,
// the local clock, and the registry's list of serial ports. Built with MinGW-w64
// and run under Wine in a private prefix; the cases that write the registry or
// C:\ run only there, never on a real Windows machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dth.h"
#include "lastsetup.h"
#include "saveresult.h"
#include "serialcomm.h"

namespace fs = std::filesystem;

namespace {

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A folder of its own for each test, removed afterwards with whatever the test
// made read-only in it.
class TWinTempDir {
public:
    TWinTempDir() {
        static int counter = 0;
        path_ = fs::temp_directory_path() / ("morvenix-" + std::to_string(GetCurrentProcessId()) +
                                             "-" + std::to_string(++counter));
        fs::create_directories(path_);
    }
    ~TWinTempDir() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
            SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(path_, ignored);
    }
    TWinTempDir(const TWinTempDir&) = delete;
    TWinTempDir& operator=(const TWinTempDir&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    size_t Entries() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(path_), fs::directory_iterator()));
    }

private:
    fs::path path_;
};

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file image whose every byte says where it is, so a misplaced or partial write shows.
std::string PatternImage(size_t size) {
    std::string image(size, '\0');
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7 + 3);
    return image;
}

TMorvenixTable TableWithReceiver(char digit) {
    TMorvenixTable table;
    InitCurrentTable(table);
    table[2].ReceiverDigit = static_cast<uint8_t>(digit);
    return table;
}

}  // namespace

std::string UserSetup() {
    return std::string(std::getenv("APPDATA")) + "\\WinMorvenix\\Morvenix.cfg";
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(WindowsLastSetup, LivesInTheRootOfDriveCUntilASaveGoesToTheUsersFolder) {
    ASSERT_NE(std::getenv("APPDATA"), nullptr);
    EXPECT_EQ(ProgramConfigFolder(), std::string(std::getenv("APPDATA")) + "\\WinMorvenix");
    EXPECT_EQ(LastSetupRefuge("C:\\Morvenix.cfg"), UserSetup());
    EXPECT_EQ(LastSetupRefuge("c:\\MORVENIX.CFG"), UserSetup());  // one file to Windows
    EXPECT_EQ(LastSetupRefuge("D:\\Morvenix.cfg"), "");
    EXPECT_EQ(LastSetupRefuge(UserSetup()), "");
    if (!Exists(UserSetup())) {
        EXPECT_EQ(LastSetupPath(), "C:\\Morvenix.cfg");
    }
}

// The real places, written only in Wine's private prefix: on Windows they would be
// the operator's own saved setup.
TEST(WindowsLastSetup, SavesAndLoadsCMorvenixCfg) {
    if (!UnderWine()) GTEST_SKIP() << "writes C:\\Morvenix.cfg; runs under Wine only";
    const std::string path = LastSetupPath();
    if (Exists(path) || Exists(UserSetup()))
        GTEST_SKIP() << path << " exists already: not a fresh prefix";
    const TMorvenixTable saved = TableWithReceiver('B');
    std::string why, savedAt;
    ASSERT_TRUE(SaveLastSetup(path, saved, &why, &savedAt)) << why;
    EXPECT_EQ(savedAt, "C:\\Morvenix.cfg");
    EXPECT_EQ(why, "");
    EXPECT_EQ(ReadWholeFile(path), WriteTable(saved));
    EXPECT_FALSE(Exists("C:\\Morvenix.cfg.tmp"));
    EXPECT_FALSE(Exists(UserSetup()));
    TMorvenixTable loaded;
    ASSERT_TRUE(LoadLastSetup(path, loaded));
    EXPECT_EQ(loaded[2].ReceiverDigit, 'B');
    DeleteFileA(path.c_str());
}

// Where C:\ refuses the file (an ordinary user on current Windows may make none
// in the root of the drive; here the temporary's name is taken by a folder, which
// Windows refuses the same way), the setup goes to the user's folder, is read
// from there by the next start and written there by the save after it, while
// C:\Morvenix.cfg keeps what it held. Refusals of other kinds move nothing.
TEST(WindowsLastSetup, ASetupThatCIsRefusedGoesToTheUsersFolderForGood) {
    if (!UnderWine()) GTEST_SKIP() << "writes C:\\ and the user's folder; runs under Wine only";
    if (Exists("C:\\Morvenix.cfg") || Exists(UserSetup()))
        GTEST_SKIP() << "a last-setup file exists already: not a fresh prefix";
    const std::string old = PatternImage(2160);
    WriteWholeFile("C:\\Morvenix.cfg", old);

    {  // Read-only, or held by another program: not written, and nothing moves.
        ASSERT_TRUE(SetFileAttributesA("C:\\Morvenix.cfg", FILE_ATTRIBUTE_READONLY));
        std::string why, savedAt;
        EXPECT_FALSE(SaveLastSetup("C:\\Morvenix.cfg", TableWithReceiver('1'), &why, &savedAt));
        EXPECT_NE(why.find("read-only"), std::string::npos) << why;
        ASSERT_TRUE(SetFileAttributesA("C:\\Morvenix.cfg", FILE_ATTRIBUTE_NORMAL));
        HANDLE held = CreateFileA("C:\\Morvenix.cfg", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(SaveLastSetup("C:\\Morvenix.cfg", TableWithReceiver('2'), &why, &savedAt));
        CloseHandle(held);
        EXPECT_EQ(savedAt, "C:\\Morvenix.cfg");
        EXPECT_FALSE(Exists(UserSetup()));
        EXPECT_EQ(LastSetupPath(), "C:\\Morvenix.cfg");
    }

    ASSERT_TRUE(CreateDirectoryA("C:\\Morvenix.cfg.tmp", nullptr));
    const TMorvenixTable first = TableWithReceiver('3');
    std::string why, savedAt;
    ASSERT_TRUE(SaveLastSetup(LastSetupPath(), first, &why, &savedAt)) << why;
    EXPECT_EQ(savedAt, UserSetup());
    EXPECT_NE(why.find("this user may not write C:\\Morvenix.cfg: "), std::string::npos) << why;
    EXPECT_NE(why.find("(Windows error 5)"), std::string::npos) << why;
    EXPECT_EQ(ReadWholeFile(UserSetup()), WriteTable(first));
    EXPECT_EQ(ReadWholeFile("C:\\Morvenix.cfg"), old);
    // The save's line names where it went, and why.
    TSaveResult result;
    result.FileWritten = true;
    result.File = savedAt;
    result.FileElsewhere = why;
    EXPECT_EQ(FileLine(result), "the last-setup file " + UserSetup() + " was written, since " +
                                    why + "; the next start reads it from there");

    // The next start.
    ASSERT_TRUE(RemoveDirectoryA("C:\\Morvenix.cfg.tmp"));
    EXPECT_EQ(LastSetupPath(), UserSetup());
    TMorvenixTable loaded;
    ASSERT_TRUE(LoadLastSetup(LastSetupPath(), loaded));
    EXPECT_EQ(loaded[2].ReceiverDigit, '3');
    const TMorvenixTable second = TableWithReceiver('4');
    ASSERT_TRUE(SaveLastSetup(LastSetupPath(), second, &why, &savedAt)) << why;
    EXPECT_EQ(savedAt, UserSetup());
    EXPECT_EQ(why, "");
    EXPECT_EQ(ReadWholeFile(UserSetup()), WriteTable(second));
    EXPECT_EQ(ReadWholeFile("C:\\Morvenix.cfg"), old);

    // Without the user's file the start reads C:\ again.
    DeleteFileA(UserSetup().c_str());
    EXPECT_EQ(LastSetupPath(), "C:\\Morvenix.cfg");
    DeleteFileA("C:\\Morvenix.cfg");
}

// Folder and file names outside the code page reach the file.
TEST(WindowsLastSetup, SavesAndLoadsUnderANameOutsideTheCodePage) {
    TWinTempDir dir;
    const std::string path = dir / "Ji\xc5\x99\xc3\xad \xe6\x9d\xb1\\Morvenix.cfg";  // UTF-8
    const TMorvenixTable current = TableWithReceiver('5');
    std::string why;
    ASSERT_TRUE(SaveLastSetup(path, current, &why)) << why;
    TMorvenixTable loaded;
    ASSERT_TRUE(LoadLastSetup(path, loaded, &why)) << why;
    EXPECT_EQ(loaded[2].ReceiverDigit, '5');
    EXPECT_TRUE(fs::exists(fs::u8path(path)));
}

TEST(WindowsLastSetup, SaveReplacesTheWholeFileAndLeavesNoTemporary) {
    struct Case {
        const char* name;
        size_t oldSize;  // 0: no old file
    } cases[] = {{"no old file", 0}, {"a shorter one", 100}, {"a longer one", 4000}};
    for (const Case& c : cases) {
        TWinTempDir dir;
        const std::string path = dir / "Morvenix.cfg";
        if (c.oldSize) WriteWholeFile(path, PatternImage(c.oldSize));
        const TMorvenixTable current = TableWithReceiver('7');
        std::string why;
        ASSERT_TRUE(SaveLastSetup(path, current, &why)) << c.name << ": " << why;
        EXPECT_EQ(ReadWholeFile(path), WriteTable(current)) << c.name;
        EXPECT_EQ(dir.Entries(), 1u) << c.name;
    }
}

TEST(WindowsLastSetup, SaveCreatesTheFolder) {
    TWinTempDir dir;
    const std::string path = dir / "config\\WinMorvenix\\Morvenix.cfg";
    const TMorvenixTable current = TableWithReceiver('C');
    std::string why;
    ASSERT_TRUE(SaveLastSetup(path, current, &why)) << why;
    EXPECT_EQ(ReadWholeFile(path), WriteTable(current));
}

TEST(WindowsLastSetup, LoadsOnlyFilesOfAtLeastOneTable) {
    TWinTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    for (size_t size : {size_t{0}, size_t{2159}, size_t{2160}, size_t{2161}}) {
        WriteWholeFile(path, PatternImage(size));
        TMorvenixTable table;
        EXPECT_EQ(LoadLastSetup(path, table), size >= 2160) << size;
    }
    TMorvenixTable table;
    EXPECT_FALSE(LoadLastSetup(dir / "missing.cfg", table));
}

// A save that cannot be finished, at each of its steps, leaves the old file byte
// for byte and no temporary beside it; once the obstacle is gone the next save
// goes through.
TEST(WindowsLastSetup, AFailedSaveLeavesTheOldFileWhole) {
    const std::string old = PatternImage(2160);
    const TMorvenixTable next = TableWithReceiver('D');

    {  // The replace fails: another program holds the file open without sharing it.
        TWinTempDir dir;
        const std::string path = dir / "Morvenix.cfg";
        WriteWholeFile(path, old);
        HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::string why;
        EXPECT_FALSE(SaveLastSetup(path, next, &why));
        CloseHandle(held);
        EXPECT_NE(why.find("could not be replaced"), std::string::npos) << why;
        EXPECT_EQ(ReadWholeFile(path), old);
        EXPECT_EQ(dir.Entries(), 1u);
        EXPECT_TRUE(SaveLastSetup(path, next));
        EXPECT_EQ(ReadWholeFile(path), WriteTable(next));
    }
    {  // The temporary cannot be made: its name is taken by a folder.
        TWinTempDir dir;
        const std::string path = dir / "Morvenix.cfg";
        WriteWholeFile(path, old);
        ASSERT_TRUE(CreateDirectoryA((path + ".tmp").c_str(), nullptr));
        std::string why;
        EXPECT_FALSE(SaveLastSetup(path, next, &why));
        EXPECT_NE(why.find("Windows error"), std::string::npos) << why;
        EXPECT_EQ(ReadWholeFile(path), old);
    }
    {  // The file's name is taken by a folder: it is left alone.
        TWinTempDir dir;
        const std::string path = dir / "Morvenix.cfg";
        ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        WriteWholeFile(path + "\\keep", "x");
        EXPECT_FALSE(SaveLastSetup(path, next));
        EXPECT_EQ(ReadWholeFile(path + "\\keep"), "x");
        EXPECT_EQ(dir.Entries(), 1u);
    }
}

TEST(WindowsLastSetup, AReadOnlyFileLoadsAndIsNotOverwritten) {
    TWinTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    const TMorvenixTable saved = TableWithReceiver('E');
    ASSERT_TRUE(SaveLastSetup(path, saved));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

    TMorvenixTable loaded;
    ASSERT_TRUE(LoadLastSetup(path, loaded));
    EXPECT_EQ(loaded[2].ReceiverDigit, 'E');

    std::string why;
    EXPECT_FALSE(SaveLastSetup(path, TableWithReceiver('F'), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ReadWholeFile(path), WriteTable(saved));
    EXPECT_EQ(dir.Entries(), 1u);
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

namespace {

ULONGLONG LocalNow() {
    FILETIME utc, local;
    GetSystemTimeAsFileTime(&utc);
    FileTimeToLocalFileTime(&utc, &local);
    return (ULONGLONG{local.dwHighDateTime} << 32) | local.dwLowDateTime;
}

SYSTEMTIME Fields(ULONGLONG moment) {
    FILETIME time{static_cast<DWORD>(moment), static_cast<DWORD>(moment >> 32)};
    SYSTEMTIME fields;
    FileTimeToSystemTime(&time, &fields);
    return fields;
}

}  // namespace

// The two readings lie between two local moments the test takes itself, through
// the UTC clock and the time zone rather than through GetLocalTime.
TEST(WindowsClock, ReadsTheLocalDateAndTime) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ULONGLONG before = LocalNow();
        TClockDate date{};
        TClockTime time{};
        ReadLocalDate(date);
        ReadLocalTime(time);
        const ULONGLONG after = LocalNow();
        const SYSTEMTIME first = Fields(before), last = Fields(after);
        if (first.wDay != last.wDay) continue;  // midnight passed: the date may be either
        EXPECT_EQ(date.Year, first.wYear);
        EXPECT_EQ(date.Month, first.wMonth);
        EXPECT_EQ(date.Day, first.wDay);
        EXPECT_EQ(date.DayOfWeek, first.wDayOfWeek);

        SYSTEMTIME read = first;
        read.wHour = time.Hour;
        read.wMinute = time.Minute;
        read.wSecond = time.Second;
        read.wMilliseconds = time.Millisecond;
        FILETIME readTime;
        ASSERT_TRUE(SystemTimeToFileTime(&read, &readTime))
            << time.Hour << ":" << time.Minute << ":" << time.Second << "." << time.Millisecond;
        const ULONGLONG moment =
            (ULONGLONG{readTime.dwHighDateTime} << 32) | readTime.dwLowDateTime;
        const ULONGLONG millisecond = 10000;  // in 100 ns
        EXPECT_GE(moment + millisecond, before);
        EXPECT_LE(moment, after);
        return;
    }
    FAIL() << "the date changed during every attempt";
}

namespace {

const char* const SerialComm = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Runs one of Wine's own tools (reg.exe) and waits for it; its report of success
// goes nowhere, its errors to the test's output.
DWORD RunTool(std::string commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = nul;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    const DWORD error = GetLastError();
    CloseHandle(nul);
    if (!started) return error;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

// Entries are written with Wine's reg.exe, as a driver or an administrator would
// make them, and read back through the program's own listing. One import holds
// them all: each run of reg.exe costs Wine half a second.
TEST(WindowsPortList, ReadsTheComNamesFromTheRegistry) {
    if (!UnderWine()) GTEST_SKIP() << "writes HKEY_LOCAL_MACHINE; runs under Wine only";
    // What Wine found on the host goes first: the key is there, without values. It
    // is a volatile key that Wine's device manager makes; on a loaded machine it
    // may not be made yet, so it is made here if need be.
    ASSERT_EQ(RunTool(std::string("reg.exe add ") + SerialComm + " /f"), 0u);
    ASSERT_EQ(RunTool(std::string("reg.exe delete ") + SerialComm + " /va /f"), 0u);
    EXPECT_TRUE(ReadSerialCommPorts().empty());

    TWinTempDir dir;
    const std::string entries = dir / "serialcomm.reg";
    std::ofstream(entries, std::ios::binary)
        << "REGEDIT4\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"
           "\"\\\\Device\\\\Serial0\"=\"COM3\"\r\n"
           "\"\\\\Device\\\\Serial1\"=\"COM10\"\r\n"
           "\"\\\\Device\\\\VCP0\"=\"com4\"\r\n"  // a driver's own spelling
           "\"\\\\Device\\\\Serial2\"=\"COM2\"\r\n"
           "\"\\\\Device\\\\Odd\"=dword:00000006\r\n"  // not text: passed over
           "\"\\\\Device\\\\Multi\"=hex(7):43,00,4f,00,4d,00,37,00,00,00,00,00\r\n"  // nor this
           "\"\\\\Device\\\\"
        << std::string(300, 'x') << "\"=\"COM9\"\r\n";
    ASSERT_EQ(RunTool("reg.exe import " + entries), 0u);
    EXPECT_EQ(ReadSerialCommPorts(),
              (std::vector<std::string>{"COM10", "COM2", "COM3", "com4", "COM9"}));

    // Without the key (a machine without serial ports) the list is empty.
    ASSERT_EQ(RunTool(std::string("reg.exe delete ") + SerialComm + " /f"), 0u);
    EXPECT_TRUE(ReadSerialCommPorts().empty());
}
