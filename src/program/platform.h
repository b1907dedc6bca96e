// What the command line and the start need to know of the system the program
// runs on.
#pragma once

#include <string>
#include <thread>

// Why no window can be shown ("no display: neither DISPLAY nor ..."), empty when
// one can. Decided from the environment alone, before Qt is started: without a
// display Qt's platform plugin aborts the process. A platform given on the command
// line ("-platform offscreen") stands for QT_QPA_PLATFORM, and a display given
// there ("-display :1") for DISPLAY.
std::string MissingDisplay(const std::string& platform = {}, const std::string& display = {});

// Where the run log is written: $XDG_STATE_HOME/WinMorvenix/WinMorvenix.log, with
// XDG_STATE_HOME defaulting to ~/.local/state (a relative one is ignored, as the
// XDG rules say), or %LOCALAPPDATA%\WinMorvenix\ on Windows; empty when there is
// no such place.
std::string RunLogPath();

// The operating system's number of this process.
long ProcessNumber();

// Opens the null device on each of standard input, output and error that is
// closed. A program started with "2>&-" would otherwise hand descriptor 2 to the
// next file it opens (the display connection), and write its start-up lines there.
void OpenMissingStandardFiles();

// A write past the process's file-size limit (RLIMIT_FSIZE) fails with an error
// from now on, as one to a full disk does, instead of ending the process.
void IgnoreFileSizeSignal();

// Standard error is a terminal, where a progress line can be rewritten in place.
bool StandardErrorIsTerminal();

// The system's font configuration, read on a thread of its own while the toolkit
// connects to the display: it is the longest single step before the window's
// first text, which Qt would otherwise take on the window's thread. Wait()
// returns once it is read, as the destructor does. Nothing happens where Qt reads
// no font configuration, or where no thread can be had (Qt then reads it itself).
class TFontSetUp {
public:
    TFontSetUp();
    ~TFontSetUp() { Wait(); }
    TFontSetUp(const TFontSetUp&) = delete;
    TFontSetUp& operator=(const TFontSetUp&) = delete;
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};
