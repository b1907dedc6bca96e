/*
 * Builds the two usage texts as plain strings and prints nothing itself. The terminal text is put
 * together from the option table and the exit status table, so a new entry in either shows up
 * without an edit here. The window's text is mostly fixed wording. Both take their file locations
 * from one shared helper, so the two cannot disagree.
 */
#include "helptext.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "commandline.h"
#include "lastsetup.h"
#include "outcome.h"
#include "platform.h"
#include "portlist.h"
#include "printable.h"

namespace {

// Where the port map, the last-setup file and the run log are, one a line, for
// --help and the help box alike.
std::string FileLines() {
    // Each label is padded to 20 columns; the README and manual page lines in WindowHelpText
    // repeat that width by hand.
    std::string text;
    // An empty folder drops the whole line instead of leaving a label without a path.
    const std::string map = PortMapFolder();
    if (!map.empty()) text += "  port map          " + Printable(map) + "\n";
    text += "  last-setup file   " + Printable(LastSetupPath()) + "\n";
    text += "  run log           " + Printable(RunLogPath()) + "\n";
    return text;
}

}  // namespace

std::string HelpText() {
    const std::string name = ProgramName();
    std::string text = "Usage: " + name + R"( [OPTION]...

Finds the Morvenix alarm receivers on the serial ports COM1 to COM16, shows the
settings of each on a page of its own, and sends the changed settings to every
receiver with "Save settings and exit". Without an option it opens its window
and asks every port for a receiver.

Options:
)";
    for (const TProgramOption& option : ProgramOptions()) {
        // A copy, because the loop below inserts into it and the table is const.
        std::string help = option.Help;
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, 18, ' ');
        // Only the first name is shown, so Names must never be empty.
        std::string shown = "--" + option.Names.front();
        if (!option.ValueName.empty()) shown += " " + option.ValueName;
        // "--help" has 6 characters and gets 10 blanks, which with the leading 2 starts its help
        // at column 18, the indent used above. A form of 16 or more gets one blank, and its first
        // line starts further right.
        text += "  " + shown + std::string(shown.size() < 16 ? 16 - shown.size() : 1, ' ') + help +
                "\n";
    }
    text += R"(  --              ends the options
Qt's own options (-platform, -style, -reverse, ...) are passed to Qt.
In the window, F1 shows a short help and Ctrl+Q is "Exit without saving".

Files:
)";
    text += FileLines();
    text += "\nExit status:\n";
    for (const TExitStatusInfo& info : ExitStatuses()) {
        // The indent of 5 is two blanks, a one-digit status and two blanks.
        std::string help = info.Help;
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, 5, ' ');
        text += "  " + std::to_string(static_cast<int>(info.Status)) + "  " + help + "\n";
    }
    return text;
}

std::string WindowHelpText() {
    std::string text = std::string(ProgramName()) + " " + ProgramVersion() + "\n";
    text += R"(Sets up Morvenix alarm receivers on the serial ports COM1 to COM16.
The title bar keeps the caption operators know, "Version 1.0.1b."; the
program's own version is the one above, as --version says.

Keys: F1 this help. Ctrl+Q "Exit without saving", with its question.
Ctrl+W closes the window as the desktop's close does: it asks only when
changes would be lost, and Enter keeps the window.
"Reset" sends the receiver of the page a reset at once, without a question.
"Undo" goes back to what the receiver reported, not to the last edit.

Files:
)";
    text += FileLines();
    text += "  README            ";
    QString readme;
#ifdef PROGRAM_README_FROM_BIN
    // canonicalFilePath is empty for a file that does not exist, which selects the fallback
    // wording below. applicationDirPath needs the application object to exist.
    readme = QFileInfo(QCoreApplication::applicationDirPath() + "/" PROGRAM_README_FROM_BIN)
                 .canonicalFilePath();
#endif
    text += readme.isEmpty() ? std::string("README.md in the program's source folder")
                             : Printable(readme.toStdString());
    text += "\n";
    text += R"(  manual page       man WinMorvenix

Free software under the MIT licence: use, copy, change and pass it on,
with the licence kept; it comes without any warranty.)";
    return text;
}
