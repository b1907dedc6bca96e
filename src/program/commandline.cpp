#include "commandline.h"

#include <QGuiApplication>
#include <cstdio>

#include "lastsetup.h"
#include "platform.h"
#include "portlist.h"
#include "portreport.h"
#include "printable.h"

const char* ProgramName() {
    return PROGRAM_NAME;
}

const char* ProgramVersion() {
    return PROGRAM_VERSION;
}

const char* DesktopEntryName() {
    return "winmorvenix";
}

std::string UsageLine(const std::string& why) {
    return std::string(ProgramName()) + ": " + why + "; usage: " + ProgramName() +
           " [--help | --version | --list-ports | --no-read-back]";
}

std::string HelpText() {
    const std::string name = ProgramName();
    std::string text = "Usage: " + name + R"( [--help | --version | --list-ports | --no-read-back]

Finds the Morvenix alarm receivers on the serial ports COM1 to COM16, shows the
settings of each on a page of its own, and sends the changed settings to every
receiver with "Save settings and exit". Without an option it opens its window
and asks every port for a receiver.

Options:
  --list-ports    show the device each of COM1..COM16 opens and the serial
                  adapters without a COM name, with lines that give them one;
                  opens no port and sends nothing
  --no-read-back  open the window, but after "Save settings and exit" do not
                  ask each receiver for its settings again once it has taken
                  its upload (for receivers that cannot answer right after one)
  --help          show this text
  --version       show the version

Files:
)";
    const std::string map = PortMapFolder();
    if (!map.empty()) text += "  port map          " + Printable(map) + "\n";
    text += "  last-setup file   " + Printable(LastSetupPath()) + "\n";
    text += "  run log           " + Printable(RunLogPath()) + "\n";
    text += R"(
Exit status:
  0  left without saving, or saved: every receiver took its whole upload and
     the last-setup file was written
  1  could not start (no display, or another instance is running)
  2  an option or argument it does not take
  3  not every receiver took its whole upload
  4  the uploads are complete, but the last-setup file could not be written
  5  the uploads are complete, but a receiver did not report back the settings
     sent when asked for them again
)";
    return text;
}

int AnswerBeforeStart(const std::vector<std::string>& given, TRunOptions* options) {
    std::vector<std::string> arguments;
    for (const std::string& argument : given) {
        if (argument == "--no-read-back" && options)
            options->ReadBack = false;
        else
            arguments.push_back(argument);
    }
    if (arguments.size() > 1) {
        std::fprintf(stderr, "%s\n", UsageLine("one option at most").c_str());
        return ExitUsage;
    }
    if (!arguments.empty()) {
        const std::string& option = arguments.front();
        if (option == "--help" || option == "-h") {
            std::fputs(HelpText().c_str(), stdout);
        } else if (option == "--version") {
            std::printf("%s %s\n", ProgramName(), ProgramVersion());
        } else if (option == "--list-ports") {
            std::fputs(PortListingText(ListPortsNow()).c_str(), stdout);
        } else {
            const bool isOption = option.size() > 1 && option[0] == '-';
            std::fprintf(stderr, "%s\n",
                         UsageLine((isOption ? "unknown option \"" : "unexpected argument \"") +
                                   Printable(option) + "\"")
                             .c_str());
            return ExitUsage;
        }
        return 0;
    }
    const std::string missing = MissingDisplay();
    if (missing.empty()) return -1;
    std::fprintf(stderr, "%s: %s\n", ProgramName(), Printable(missing).c_str());
    return ExitCannotStart;
}

void NameTheApplication() {
    QGuiApplication::setDesktopFileName(DesktopEntryName());
    QGuiApplication::setApplicationVersion(ProgramVersion());
}
