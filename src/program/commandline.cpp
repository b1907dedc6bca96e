/*
 * Reads the program's arguments with Qt's parser into a TCommandLine and settles at once the runs
 * that need go no further. ProgramOptions is the table behind it: ReadCommandLine registers its
 * entries with the parser and later walks them again to copy what was set. The checks run in a
 * fixed order: parse errors, stray arguments, options that only print an answer, conflicts, and
 * last the display. The first that ends the run puts an exit status in Status; otherwise the
 * caller gets the switches and values. Answers go to standard output, complaints to standard
 * error.
 */
#include "commandline.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "helptext.h"
#include "platform.h"
#include "portlist.h"
#include "portreport.h"
#include "printable.h"

namespace {

// Qt's own options, handled by QGuiApplication and QApplication when the window
// starts: passed over here, so that "-platform offscreen" or "-style Fusion" work
// as in any Qt program.
const char* const QtOptionsWithValue[] = {"platform",
                                          "platformpluginpath",
                                          "platformtheme",
                                          "plugin",
                                          "qwindowgeometry",
                                          "qwindowicon",
                                          "qwindowtitle",
                                          "display",
                                          "geometry",
                                          "title",
                                          "icon",
                                          "name",
                                          "session",
                                          "style",
                                          "stylesheet",
                                          "qmljsdebugger"};
// These take no value, so the argument after one of them is read on its own.
const char* const QtSwitches[] = {"reverse", "widgetcount", "nograb",
                                  "dograb",  "sync",        "testability"};

QStringList Names(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list << QString::fromStdString(name);
    return list;
}

// Writes an answer and makes sure it arrived: "--help >/dev/full" must not end
// with status 0.
int WriteAnswer(const std::string& text) {
    // Cleared first so that an error left by some earlier call is not given as the reason. Output
    // may sit in the stdio buffer, so a full disk can show up only at the flush, and the result is
    // judged after it.
    errno = 0;
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return ExitDone;
    const int error = errno;
    std::fprintf(stderr, "%s: the answer could not be written: %s\n", ProgramName(),
                 error ? std::strerror(error) : "write error");
    return ExitCannotStart;
}

int Usage(const std::string& why) {
    // The reason quotes what was typed, which may hold anything.
    std::fprintf(stderr, "%s\n", UsageLine(Printable(why)).c_str());
    return ExitUsage;
}

// "unknown option \"--bogus\"" from the parser's own words.
std::string UsageReason(const QCommandLineParser& parser, const QStringList& arguments) {
    // Unknown options are looked for before the parser's error text is used, so that the message
    // can quote the option as typed. The parser gives the name alone, hence the search through the
    // arguments: for "--bogus=1" it gives "bogus", and the part before the equals sign, "--bogus",
    // is quoted.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // The option as it was written, dashes included.
        const QString name = unknown.front();
        for (const QString& argument : arguments)
            if (argument == "-" + name || argument == "--" + name ||
                argument.startsWith("--" + name + "=") || argument.startsWith("-" + name + "="))
                return "unknown option \"" + argument.section('=', 0, 0).toStdString() + "\"";
        return "unknown option \"" + name.toStdString() + "\"";
    }
    // "Missing value after '-platform'." in the usage line's own style.
    std::string text = parser.errorText().toStdString();
    // Together these steps turn "Missing value after '-platform'." into a clause that fits inside
    // the usage line: no full stop, double quotes, a small first letter.
    if (!text.empty() && text.back() == '.') text.pop_back();
    for (char& c : text)
        if (c == '\'') c = '"';
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Options that go only with another, or not together.
std::string Conflict(const TCommandLine& line) {
    // Each pair is an option and the one it depends on; the dependence is one way, so --read
    // without --output is fine.
    const std::pair<const char*, const char*> needs[] = {{"output", "read"}, {"dry-run", "write"}};
    for (const auto& [option, needed] : needs)
        if (line.Has(option) && !line.Has(needed))
            return std::string("--") + option + " goes with --" + needed;
    const char* const modes[] = {"read", "write", "settings"};
    // The comparison by name takes each pair once and never an option with itself: "read" sorts
    // before "settings" and "write", so the message for --write --read names --read first whatever
    // order was typed.
    for (const char* first : modes)
        for (const char* second : modes)
            if (std::string(first) < second && line.Has(first) && line.Has(second))
                return std::string("--") + first + " and --" + second + " do not go together";
    // An empty value gets past the parser, as in "--output=". The message fits while every option
    // that takes a value names a file; one that takes something else needs its own wording here.
    for (const auto& [option, value] : line.Values)
        if (value.empty()) return "--" + option + " needs a file name";
    return {};
}

}  // namespace

const char* ProgramName() {
    return PROGRAM_NAME;
}

const char* ProgramVersion() {
    return PROGRAM_VERSION;
}

// The base name without the ".desktop" ending, the form in which Qt's setDesktopFileName takes it.
const char* DesktopEntryName() {
    return "winmorvenix";
}

// The first name of an entry is the key under which ReadCommandLine stores it and by which
// Conflict asks for it, so renaming one means changing both places. A Switch or WithValue entry is
// stored without further code, but an Answer entry also needs its own branch in ReadCommandLine,
// which does not store that kind. The list is built once, on the first call, and the reference
// stays good until the program ends.
const std::vector<TProgramOption>& ProgramOptions() {
    static const std::vector<TProgramOption> options = {
        {{"list-ports"},
         TProgramOption::Answer,
         "show the device each of COM1..COM16 opens and the serial\n"
         "adapters without a COM name, with lines that give them one;\n"
         "opens no port and sends nothing"},
        {{"read"},
         TProgramOption::Switch,
         "without a window: find the receivers and print the settings\n"
         "of each as a settings file; needs no display"},
        {{"output"},
         TProgramOption::WithValue,
         "with --read: write the settings file to FILE, not to\n"
         "standard output",
         "FILE"},
        {{"write"},
         TProgramOption::WithValue,
         "without a window: find the receivers, show on standard error\n"
         "what FILE changes on each one it names, upload it to those\n"
         "only, read each back and print its outcome; needs no display",
         "FILE"},
        {{"dry-run"},
         TProgramOption::Switch,
         "with --write: show the changes and send nothing; exit status\n"
         "0 when nothing would change, 1 when something would"},
        {{"settings"},
         TProgramOption::WithValue,
         "open the window with FILE's settings made on the pages of the\n"
         "receivers it names, as edits for the save question",
         "FILE"},
        {{"no-read-back"},
         TProgramOption::Switch,
         "after \"Save settings and exit\" or --write, do not ask each\n"
         "receiver for its settings again once it has taken its upload\n"
         "(for receivers that cannot answer right after one)"},
        {{"verbose"},
         TProgramOption::Switch,
         "write every start-up line to standard error (the port map\n"
         "used, each port probed, each receiver registered), not only\n"
         "those that say what is wrong; the run log has them all"},
        {{"help", "h", "?"}, TProgramOption::Answer, "show this text"},
        {{"version", "v"}, TProgramOption::Answer, "show the version"},
    };
    return options;
}

// Gives one line without a line end, which Usage adds. The reason goes in as it is; making it
// printable is the caller's part.
std::string UsageLine(const std::string& why) {
    return std::string(ProgramName()) + ": " + why + "; usage: " + ProgramName() +
           " [OPTION]... (see " + ProgramName() + " --help)";
}

TCommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine result;
    QCommandLineParser parser;
    // "-platform" is one option, as Qt's own options are written, not six letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const TProgramOption& option : ProgramOptions())
        parser.addOption(option.Kind == TProgramOption::WithValue
                             ? QCommandLineOption(Names(option.Names), {},
                                                  QString::fromStdString(option.ValueName))
                             : QCommandLineOption(Names(option.Names)));
    // Registered with a value so that the argument after the option is taken with it: in
    // "-platform offscreen" the second word would otherwise count as a stray argument and end the
    // run with a usage error.
    for (const char* qtOption : QtOptionsWithValue) {
        QCommandLineOption option(qtOption, {}, "value");
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* qtOption : QtSwitches) parser.addOption(QCommandLineOption(qtOption));

    // The parser takes the first entry for the program's name and skips it; without it the first
    // real argument would be lost.
    QStringList list{ProgramName()};
    // Each argument as its escapes: a message quotes what was typed, byte for byte
    // where it is no UTF-8, never Qt's replacement characters for it, and never a
    // control character. Option names and the values read here have none.
    for (const std::string& argument : arguments)
        list << QString::fromStdString(Printable(argument));
    // The parse call only reports failure, where Qt's process would print its own message and end
    // the program. That leaves the wording and the exit status to Usage.
    if (!parser.parse(list)) {
        result.Status = Usage(UsageReason(parser, list));
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.Status = Usage("unexpected argument \"" +
                              parser.positionalArguments().front().toStdString() + "\"");
        return result;
    }
    // With several of these given, the first in this order is answered and the others are passed
    // over. They come before the conflict check, so "--help --read --write" still shows the help.
    if (parser.isSet("help")) {
        result.Status = WriteAnswer(HelpText());
    } else if (parser.isSet("version")) {
        result.Status = WriteAnswer(std::string(ProgramName()) + " " + ProgramVersion() + "\n");
    } else if (parser.isSet("list-ports")) {
        result.Status = WriteAnswer(PortListingText(ListPortsNow()));
    }
    // Zero or more means the run is over, whether the answer was written or not; a status below
    // zero means carry on.
    if (result.Status >= 0) return result;

    for (const TProgramOption& option : ProgramOptions()) {
        const QString name = QString::fromStdString(option.Names.front());
        if (!parser.isSet(name)) continue;
        if (option.Kind == TProgramOption::Switch) result.Switches.insert(option.Names.front());
        // For an option given twice the parser returns the last value, so "--output a --output b"
        // stores b.
        if (option.Kind == TProgramOption::WithValue)
            result.Values[option.Names.front()] = parser.value(name).toLocal8Bit().toStdString();
    }
    // Runs only after the loop above, because it judges the stored switches and values and not the
    // parser.
    const std::string conflict = Conflict(result);
    if (!conflict.empty()) {
        result.Status = Usage(conflict);
        return result;
    }
    // These two belong to Qt and are not in ProgramOptions, so the loop above does not store them;
    // they are read here for the display check below.
    result.Platform = parser.value("platform").toStdString();
    result.Display = parser.value("display").toStdString();
    // The modes without a window run where no display is.
    if (result.WithoutWindow()) return result;
    const std::string missing = MissingDisplay(result.Platform, result.Display);
    // Text here means the window could not open. Ending now gives a message and a status of the
    // program's own before a Qt application is started.
    if (!missing.empty()) {
        std::fprintf(stderr, "%s: %s\n", ProgramName(), Printable(missing).c_str());
        result.Status = ExitCannotStart;
    }
    return result;
}

// Both setters are static, so this can be called before an application object exists.
void NameTheApplication() {
    QGuiApplication::setDesktopFileName(DesktopEntryName());
    QGuiApplication::setApplicationVersion(ProgramVersion());
}
