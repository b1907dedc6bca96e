// The real program asked from a terminal: each answer, its exit status, and that no
// port hears a byte. COM3 in the port map is a pseudo-terminal whose other side the
// test reads; a probe would send it 0xF8 at once.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "commandline.h"
#include "helptext.h"
#include "portreport.h"

// Most tests start the built program as a child through Run(), with Environment() pointing its
// configuration and state at a temporary folder. The others call the program's functions directly
// in this process. A slot ending in _data supplies the rows for the slot of the same name, which
// Qt Test runs once for each row.
class TCommandLineTests : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all other slots and builds the port map they share: COM3 works, COM5 leads
    // nowhere and COM7 names a server badly.
    void initTestCase() {
        QVERIFY(home_.isValid());
        QVERIFY(QDir().mkpath(home_.filePath("config/WinMorvenix/ports")));
        // O_NONBLOCK lets the read in answers() return at once when nothing was sent, where it
        // would otherwise hang. O_NOCTTY keeps the terminal from becoming this process's
        // controlling one.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The other side can be opened only after it has been granted and unlocked, so these calls
        // come before the open below.
        QVERIFY(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0);
        // ptsname() returns a buffer that a later call may overwrite, so the path is copied into
        // the string here.
        pty_ = ptsname(master_);
        // Held open, so that what a probe would send waits on the master side.
        slave_ = open(pty_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(slave_ >= 0);
        QVERIFY(QFile::link(pty_, home_.filePath("config/WinMorvenix/ports/COM3")));
        // A symbolic link may point at something that does not exist, which gives the listing a
        // name whose device is missing.
        QVERIFY(QFile::link("/dev/nonexistent-adapter",
                            home_.filePath("config/WinMorvenix/ports/COM5")));
        // A server is named by an ordinary file and not by a link. The file is closed, and its
        // text written out, when this object goes out of scope at the end of the slot.
        QFile server(home_.filePath("config/WinMorvenix/ports/COM7"));
        QVERIFY(server.open(QIODevice::WriteOnly));
        server.write("rfc2217://127.0.0.1\n");
    }

    void cleanupTestCase() {
        // Qt Test calls this even when the setup failed halfway, so a descriptor still at -1 is
        // left alone.
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }

    void answers_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; DISPLAY is never set
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");  // a pattern the whole standard output matches
        QTest::addColumn<QString>("err");  // the same for standard error

        // A pattern, not plain text, which is why its brackets and dots are escaped. What is put
        // in for %1 becomes part of the pattern too.
        const QString usage =
            R"(WinMorvenix: %1; usage: WinMorvenix \[OPTION\]\.\.\. \(see WinMorvenix --help\)\n)";
        QTest::newRow("version") << QStringList{"--version"} << "offscreen" << 0
                                 << "WinMorvenix " MORVENIX_VERSION "\n"
                                 << "";
        // (?s) lets a dot match line breaks, so .* can skip whole lines. Each " +" accepts however
        // many spaces align the column.
        QTest::newRow("help") << QStringList{"--help"} << "offscreen" << 0
                              << "(?s)Usage: WinMorvenix .*--list-ports.*"
                                 "port map +HOME/config/WinMorvenix/ports\n"
                                 "  last-setup file +HOME/config/WinMorvenix/Morvenix.cfg\n"
                                 "  run log +HOME/state/WinMorvenix/WinMorvenix.log\n.*"
                              << "";
        QTest::newRow("-h") << QStringList{"-h"} << "offscreen" << 0 << "(?s)Usage: .*"
                            << "";
        // An empty platform leaves QT_QPA_PLATFORM unset, so with no display either, this shows
        // that the help is answered before a display is looked for.
        QTest::newRow("help without a display")
            << QStringList{"--help"} << "" << 0 << "(?s)Usage: .*"
            << "";
        // The names in between depend on the machine's own adapters and are skipped by .*, while
        // the prepared ones and the order of the list are checked. A bad entry is reported in its
        // place and does not change the status of 0.
        QTest::newRow("list ports") << QStringList{"--list-ports"} << "offscreen" << 0
                                    << "(?s)Port map HOME/config/WinMorvenix/ports:\n"
                                       "COM1   not in the port map\n.*"
                                       "COM3   PTY\n.*"
                                       "COM5   in the port map, but its device "
                                       "/dev/nonexistent-adapter is missing\n.*"
                                       "COM7   HOME/config/WinMorvenix/ports/COM7\n"
                                       "       not a server address: \"rfc2217://127.0.0.1\" "
                                       "has no port; a server is named by a first line "
                                       "rfc2217://HOST:PORT: never opened\n.*"
                                       "COM16  not in the port map\n.*"
                                    << "";
        // Status 2 stands for a command line that is wrong, and 1 for a correct one that could not
        // be carried out. In both cases standard output stays empty.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "offscreen" << 2 << ""
                                        << usage.arg(R"(unknown option "--bogus")");
        // Only the option's name is repeated in the message, without the value after the equals
        // sign.
        QTest::newRow("unknown option with a value")
            << QStringList{"--bogus=1"} << "offscreen" << 2 << ""
            << usage.arg(R"(unknown option "--bogus")");
        QTest::newRow("a Qt option without its value")
            << QStringList{"-platform"} << "offscreen" << 2 << ""
            << usage.arg(R"(missing value after "-platform")");
        // The platform comes from the arguments alone here, in the spelling with two dashes and an
        // equals sign. Qt's options are accepted without disturbing the --version behind them.
        QTest::newRow("Qt's options are Qt's")
            << QStringList{"-style", "Fusion", "-reverse", "--platform=offscreen", "--version"}
            << "" << 0 << "WinMorvenix " MORVENIX_VERSION "\n"
            << "";
        // The environment asks for offscreen, which needs no display, so a complaint about DISPLAY
        // proves that the argument won.
        QTest::newRow("Qt's -platform decides the display")
            << QStringList{"-platform", "xcb"} << "offscreen" << 1 << ""
            << "WinMorvenix: no display for -platform xcb: DISPLAY is not set; [^\n]*\n";
        // A name the program does not know needs no display, so the start fails later, for want of
        // the plugin. The [^)\n]* parts keep the match inside the brackets and on one line, and
        // offscreen must be among the plugins listed.
        QTest::newRow("a platform plugin that is not there")
            << QStringList{"-platform", "nosuchplugin"} << "" << 1 << ""
            << "WinMorvenix: no window: the Qt platform plugin \"nosuchplugin\" is not available "
               "\\(this Qt has: [^)\n]*offscreen[^)\n]*\\); name one that is with -platform or "
               "QT_QPA_PLATFORM, or start without either\n";
        QTest::newRow("an argument") << QStringList{"COM3"} << "offscreen" << 2 << ""
                                     << usage.arg(R"(unexpected argument "COM3")");
        // The break comes back as a backslash and an n, so the message remains a single line. In
        // the raw string, \\n is the pattern for those two characters.
        QTest::newRow("an argument with a line break")
            << QStringList{"COM3\nWinMorvenix: forged"} << "offscreen" << 2 << ""
            << usage.arg(R"(unexpected argument "COM3\\nWinMorvenix: forged")");
        // After -- even a known option is an ordinary argument, and the program takes none.
        QTest::newRow("-- ends the options")
            << QStringList{"--", "--version"} << "offscreen" << 2 << ""
            << usage.arg(R"(unexpected argument "--version")");
        // A -- with nothing behind it is accepted and changes nothing.
        QTest::newRow("-- after an option") << QStringList{"--version", "--"} << "offscreen" << 0
                                            << "WinMorvenix " MORVENIX_VERSION "\n"
                                            << "";
        // The help wins although it is named second, so the order of the two does not decide.
        QTest::newRow("help before version")
            << QStringList{"--version", "--help"} << "offscreen" << 0 << "(?s)Usage: .*"
            << "";
        // Without a display this would end in status 1 if the display were checked first. The 2
        // shows that the combination of options is judged before that.
        QTest::newRow("--dry-run alone") << QStringList{"--dry-run"} << "" << 2 << ""
                                         << usage.arg("--dry-run goes with --write");
        QTest::newRow("--output without --read")
            << QStringList{"--write=s.ini", "--output", "x.ini"} << "" << 2 << ""
            << usage.arg("--output goes with --read");
        QTest::newRow("two modes") << QStringList{"--read", "--settings", "s.ini"} << "" << 2 << ""
                                   << usage.arg("--read and --settings do not go together");
        QTest::newRow("--write without its file") << QStringList{"--write"} << "" << 2 << ""
                                                  << usage.arg(R"(missing value after "--write")");
        // This command line is complete, so it passes the usage checks and fails only at the
        // display, with status 1.
        QTest::newRow("--settings needs a display")
            << QStringList{"--settings", "s.ini"} << "" << 1 << ""
            << "WinMorvenix: no display: [^\n]*\n";
        QTest::newRow("no display")
            << QStringList{} << "" << 1 << ""
            << "WinMorvenix: no display: neither DISPLAY nor WAYLAND_DISPLAY "
               "is set; start it in a desktop session, or with "
               "QT_QPA_PLATFORM=offscreen to run without a window on screen\n";
        QTest::newRow("X11 without a display")
            << QStringList{} << "xcb" << 1 << ""
            << "WinMorvenix: no display for QT_QPA_PLATFORM=xcb: "
               "DISPLAY is not set; [^\n]*\n";
        // Qt accepts a list of platforms separated by semicolons. Either one would do here, so the
        // message names both variables as missing.
        QTest::newRow("Wayland or X11 without either")
            << QStringList{} << "wayland;xcb" << 1 << ""
            << "WinMorvenix: no display for "
               "QT_QPA_PLATFORM=wayland;xcb: neither "
               "DISPLAY nor WAYLAND_DISPLAY is set; [^\n]*\n";
    }

    void answers() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment env = Environment();
        // Left out entirely when empty, because a variable set to nothing is not the same as one
        // that is unset.
        if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
        QString stdOut, stdErr;
        int exitCode = -1;
        Run(arguments, env, stdOut, stdErr, exitCode);
        // Puts the real paths in for HOME and PTY and then compares. The paths are escaped, since
        // a dot in a folder name would otherwise match any character.
        const auto matches = [this](const QString& pattern, const QString& text) {
            QString expanded = pattern;
            expanded.replace("HOME", QRegularExpression::escape(home_.path()))
                .replace("PTY", QRegularExpression::escape(pty_));
            // Anchoring makes the pattern cover the whole text, so one extra line of output fails
            // the row. An empty pattern therefore demands empty output.
            return QRegularExpression(QRegularExpression::anchoredPattern(expanded))
                .match(text)
                .hasMatch();
        };
        // The texts are checked before the status, so that a failing row shows what the program
        // said and not just a number.
        QVERIFY2(matches(out, stdOut), qPrintable("standard output:\n" + stdOut));
        QVERIFY2(matches(err, stdErr), qPrintable("standard error:\n" + stdErr));
        QCOMPARE(exitCode, status);
        char byte = 0;
        // With no byte waiting, the non-blocking read returns -1. A probe's byte would be kept by
        // the terminal and read here even after the program has ended.
        QCOMPARE(read(master_, &byte, 1), ssize_t(-1));  // nothing was sent to COM3
    }

    // An answer that cannot be written is no answer.
    void aFailedWriteOfTheAnswerIsAnError() {
        QString out, err;
        int status = -1;
        // On Linux each write to /dev/full fails for lack of space, so the program has to notice
        // the failure and turn it into an error. The output goes to that file, which leaves out
        // empty.
        Run({"--help"}, Environment(), out, err, status, "/dev/full");
        QCOMPARE(status, 1);
        QCOMPARE(err, QString("WinMorvenix: the answer could not be written: "
                              "No space left on device\n"));
    }

    // A display that is named but not served: the program's own line, not Qt's abort.
    // The display the command line names (-display) is the one said, and counts
    // for DISPLAY where that is not set.
    void aDisplayNobodyServesIsSaidInOneLine_data() {
        QTest::addColumn<QString>("variable");  // set in the environment; none when empty
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        // Display numbers are tried from 400 up, and those with a socket or a lock file are passed
        // over. Nothing may be listening on a number used here, or the program would really start.
        int free = 400;
        const auto unused = [&free] {
            while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(free)) ||
                   QFile::exists(QString("/tmp/.X%1-lock").arg(free)))
                ++free;
            // Counting on after the number is taken gives each call a different one: if 400 and
            // 401 are both unused, the calls return :400 and :401.
            return QString(":%1").arg(free++);
        };
        const QString display = unused(), other = unused();
        QTest::newRow("X11") << "DISPLAY=" + display << "" << QStringList{} << "DISPLAY=" + display;
        QTest::newRow("X11 by name")
            << "DISPLAY=" + display << "xcb" << QStringList{} << "DISPLAY=" + display;
        QTest::newRow("Wayland without a compositor")
            << "WAYLAND_DISPLAY=wayland-nobody"
            << "" << QStringList{} << "WAYLAND_DISPLAY=wayland-nobody";
        // Both displays are unserved but have different numbers, so the message shows which of the
        // two was tried.
        QTest::newRow("-display over DISPLAY")
            << "DISPLAY=" + other << "" << QStringList{"-display", display}
            << "-display " + display;
        QTest::newRow("-display without DISPLAY")
            << ""
            << "" << QStringList{"-display", display} << "-display " + display;
    }
    void aDisplayNobodyServesIsSaidInOneLine() {
        QFETCH(QString, variable);
        QFETCH(QString, platform);
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QProcessEnvironment env = Environment();
        // Splits at the first equals sign only: DISPLAY=:400 gives the name DISPLAY and the value
        // :400.
        if (!variable.isEmpty()) env.insert(variable.section('=', 0, 0), variable.section('=', 1));
        // A Wayland socket is looked for in this folder, and the temporary home has none, so the
        // compositor of a running session cannot answer.
        env.insert("XDG_RUNTIME_DIR", home_.path());
        if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
        QString out, err;
        int status = -1;
        Run(arguments, env, out, err, status);
        QCOMPARE(status, 1);
        // Where this Qt has no Wayland plugin, Qt never gets as far as the display.
        const bool noWayland = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms")
                                   .entryList({"*wayland*"})
                                   .isEmpty();
        // Without the plugin the start still fails with status 1, but for another reason. The
        // beginning of that message is checked and the rest of the test does not apply.
        if (said.startsWith("WAYLAND_DISPLAY") && noWayland) {
            QVERIFY2(err.startsWith("WinMorvenix: no window: the Qt platform plugin \"wayland\" is "
                                    "not available (this Qt has: "),
                     qPrintable(err));
            return;
        }
        QCOMPARE(err, "WinMorvenix: no display: no display server answers at " + said +
                          "; start it in a desktop session, or with QT_QPA_PLATFORM=offscreen "
                          "to run without a window on screen\n");
        // A start that fails for want of a display leaves no run log. The folder is shared by the
        // whole class, so this also shows that none of the runs before it made one.
        QVERIFY(!QFile::exists(home_.filePath("state/WinMorvenix/WinMorvenix.log")));
    }

    void theWindowBelongsToItsDesktopEntry() {
        // Sets the application's static properties in this process, so they can be read back
        // without starting the program.
        NameTheApplication();
        QCOMPARE(QGuiApplication::desktopFileName(), QString("winmorvenix"));
        QCOMPARE(QGuiApplication::applicationVersion(), QString(MORVENIX_VERSION));
        QFile entry(MORVENIX_DESKTOP_ENTRY);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // A desktop finds a window's entry by this name, so the entry file without its suffix must
        // be called the same. Renaming one without the other parts the window from its icon.
        QCOMPARE(QFileInfo(entry.fileName()).completeBaseName(),
                 QGuiApplication::desktopFileName());
        // X11 gives the window the class of the program file's name.
        QVERIFY(text.contains("\nStartupWMClass=WinMorvenix\n"));
        // The line break in front ties the match to the start of a line, so the text cannot be
        // found inside another key.
        QVERIFY(text.contains("\nKeywords=serial;alarm;receiver;"));
    }

    // The help box (F1) heads with the version the command line gives, and says
    // where the files are as --help does, the README included.
    void theWindowsHelpSaysTheVersionAndWhereTheFilesAre() {
        // WindowHelpText() runs in this process and not in a child, so the folders are set in the
        // test's own environment and taken out again below.
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toLocal8Bit());
        qputenv("XDG_STATE_HOME", home_.filePath("state").toLocal8Bit());
        const QString text = QString::fromStdString(WindowHelpText());
        QVERIFY(text.startsWith("WinMorvenix " MORVENIX_VERSION "\n"));
        // The spaces are part of each expected line, so a change in the width of the column fails
        // here.
        for (const QString& line :
             {"  port map          " + home_.filePath("config/WinMorvenix/ports"),
              "  last-setup file   " + home_.filePath("config/WinMorvenix/Morvenix.cfg"),
              "  run log           " + home_.filePath("state/WinMorvenix/WinMorvenix.log"),
              QString("  README            README.md in the program's source folder"),
              QString("MIT licence")})
            QVERIFY2(text.contains(line), qPrintable(line));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }

    // Adapters without a COM name get the next free names, under their stable names;
    // without a port map, every adapter gets the line that keeps its number.
    void listingOffersLinesForAdaptersWithoutAName() {
        // PortListingText() only formats what this structure holds, so none of the devices named
        // here needs to exist.
        TPortListing listing;
        listing.MapFolder = "/home/op/.config/WinMorvenix/ports";
        listing.MapExists = true;
        for (int n = 1; n <= 16; ++n)
            listing.Names.push_back(
                {"COM" + std::to_string(n), "", "not in the port map", true, {}, {}});
        listing.Names[0] = {"COM1", "/dev/ttyUSB0", "", false, {}, {}};
        // The name is taken although its device is missing, so COM3 and not COM2 is the first free
        // one.
        listing.Names[1] = {"COM2", "", "in the port map, but its device /dev/ttyUSB9 is missing",
                            false,  {}, {}};
        // The three adapters show which name a link uses: the by-id name if there is one, else the
        // by-path name, else the plain device.
        listing.Adapters = {
            {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0",
             "/dev/serial/by-path/pci-0-usb-0:1:1.0-port0", "FT232R USB UART, FTDI, serial A1"},
            {"/dev/ttyUSB1", "", "/dev/serial/by-path/pci-0-usb-0:2:1.0-port0",
             "USB-Serial Controller, Prolific"},
            {"/dev/ttyS0", "", "", ""},
        };
        const std::string text = PortListingText(listing);
        QVERIFY(QString::fromStdString(text).contains(
            "COM1   /dev/ttyUSB0\n"
            "       usb-FTDI_FT232R_USB_UART_A1-if00-port0: FT232R USB UART, FTDI, serial A1\n"
            "COM2   in the port map, but its device /dev/ttyUSB9 is missing\n"
            "COM3   not in the port map\n"));
        // The first adapter already has COM1 and gets no line. The second takes COM3 and the third
        // COM4, in the order of the adapters.
        QVERIFY(QString::fromStdString(text).endsWith(
            "# /dev/ttyUSB1: USB-Serial Controller, Prolific\n"
            "ln -s /dev/serial/by-path/pci-0-usb-0:2:1.0-port0 "
            "/home/op/.config/WinMorvenix/ports/COM3\n"
            "# /dev/ttyS0\n"
            "ln -s /dev/ttyS0 /home/op/.config/WinMorvenix/ports/COM4\n"));

        // Without the map folder the suggested block has to create it first, so mkdir is expected
        // ahead of the links.
        listing.MapExists = false;
        // The space in the folder's name checks that paths are quoted for the shell. Unquoted, the
        // line would be split into two arguments.
        listing.MapFolder = "/home/o p/.config/WinMorvenix/ports";
        // Empties each entry but keeps its name. The new value is built completely before it is
        // assigned, so reading com.Name on the right is sound.
        for (auto& com : listing.Names) com = {com.Name, "", "", false, {}, {}};
        // The numbers are given in another order than the adapters are listed, so that keeping a
        // number can be told from handing out the next one.
        listing.Names[0].Device = "/dev/ttyS0";
        listing.Names[1].Device = "/dev/ttyUSB0";
        listing.Names[2].Device = "/dev/ttyUSB1";
        const std::string fresh = PortListingText(listing);
        // With no map, an unused name is shown as none and not as missing from the map.
        QVERIFY(QString::fromStdString(fresh).contains("COM4   none\n"));
        // The lines follow the order of the adapters, but each keeps the number it has:
        // /dev/ttyUSB0 stays COM2 and /dev/ttyS0 stays COM1.
        QVERIFY(QString::fromStdString(fresh).endsWith(
            "mkdir -p '/home/o p/.config/WinMorvenix/ports'\n"
            "# /dev/ttyUSB0: FT232R USB UART, FTDI, serial A1\n"
            "ln -s /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0 '/home/o "
            "p/.config/WinMorvenix/ports/COM2'\n"
            "# /dev/ttyUSB1: USB-Serial Controller, Prolific\n"
            "ln -s /dev/serial/by-path/pci-0-usb-0:2:1.0-port0 '/home/o "
            "p/.config/WinMorvenix/ports/COM3'\n"
            "# /dev/ttyS0\n"
            "ln -s /dev/ttyS0 '/home/o p/.config/WinMorvenix/ports/COM1'\n"));

        // Names from outside (a USB description, a by-id name) cannot add a line of
        // their own to the block that is pasted into a shell.
        listing.Adapters = {
            {"/dev/ttyUSB0", "", "", "FT232R\nrm -rf ~"},
            {"/dev/ttyUSB1", "/dev/serial/by-id/usb-x\ntouch owned", "", ""},
        };
        const std::string hostile = PortListingText(listing);
        // In the description the break can be shown as a backslash and an n, since that text is
        // only a shell comment. A link's target must be the exact name and cannot be rewritten
        // like that, so the second adapter gets a note and no command.
        QVERIFY(QString::fromStdString(hostile).endsWith(
            "# /dev/ttyUSB0: FT232R\\nrm -rf ~\n"
            "ln -s /dev/ttyUSB0 '/home/o p/.config/WinMorvenix/ports/COM2'\n"
            "# /dev/ttyUSB1\n"
            "# no line for it: its name holds control characters\n"));
        // Control characters in a device name are printed as \x and two hex digits, so they do not
        // reach the terminal that shows the listing.
        listing.Names[1].Device = "/dev/x\x1b]0;title\x07";
        QVERIFY(QString::fromStdString(PortListingText(listing))
                    .contains("COM2   /dev/x\\x1B]0;title\\x07\n"));
    }

    // The program's environment without any display, its files in the test's home.
    QProcessEnvironment Environment() const {
        // Starts from the real environment, because the child may need things such as library
        // paths from it, and then removes what could lead it to a display of the session running
        // the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            env.remove(name);
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("XDG_STATE_HOME", home_.filePath("state"));
        return env;
    }

    static void Run(const QStringList& arguments, const QProcessEnvironment& env, QString& stdOut,
                    QString& stdErr, int& exitCode, const QString& outputFile = {}) {
        // The checks below return only from this helper and not from the test that called it.
        // Callers start with a status of -1, so a run that broke off fails their own comparison as
        // well.
        QProcess program;
        program.setProcessEnvironment(env);
        // With an output file, nothing is left to read from the pipe and stdOut ends up empty.
        if (!outputFile.isEmpty()) program.setStandardOutputFile(outputFile);
        program.start(MORVENIX_PROGRAM, arguments);
        // Returns false if the program could not be started or is still running after 20 seconds,
        // for instance because a window opened where a refusal was expected.
        QVERIFY(program.waitForFinished(20000));
        // A crash is caught here, since the exit code read further down means nothing after one.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        // The sanitizers' own notes are not the program's.
        for (const QString& line :
             QString::fromLocal8Bit(program.readAllStandardError()).split('\n'))
            if (!line.isEmpty() && !line.contains("Sanitizer") && !line.startsWith("=="))
                stdErr += line + "\n";
        // The lines kept above are appended, so stdErr has to be empty when it is passed in. Blank
        // lines are dropped, and each line kept ends in a line break.
        exitCode = program.exitCode();
    }

private:
    // Deleted with all its contents when the test object goes, so the port map and anything the
    // children wrote leave nothing behind.
    QTemporaryDir home_;
    // Path of the terminal's other side: the target of COM3 and the text put in for PTY in the
    // patterns.
    QString pty_;
    // The side the test reads. Like slave_ it is -1 until opened, which the cleanup relies on.
    int master_ = -1;
    int slave_ = -1;
};

// Supplies main() with an application object and runs the slots. The generated file is included
// after it because a Q_OBJECT class defined in a source file needs its meta-object code in the
// same unit.
QTEST_MAIN(TCommandLineTests)
#include "commandline_tests.moc"
