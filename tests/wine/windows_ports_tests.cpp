// The Windows side of the ports: the system's COM names with the servers of the
// port map file beside them, and the watch that tells when either changes. Run
// under Wine in a private prefix: the cases write the registry's list of serial
// ports and the user's application-data folder, never on a real Windows machine.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "hotplug.h"
#include "lastsetup.h"
#include "portlist.h"

namespace {

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

HKEY SerialComm() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                    REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

// The system's list holds exactly these COM names, as a driver writes them.
void SetSystemPorts(const QStringList& names) {
    HKEY key = SerialComm();
    QVERIFY(key);
    for (;;) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        QCOMPARE(RegDeleteValueW(key, name), ERROR_SUCCESS);
    }
    int n = 0;
    for (const QString& port : names) {
        const std::wstring value = port.toStdWString();
        const std::wstring device = L"\\Device\\Serial" + std::to_wstring(n++);
        QCOMPARE(RegSetValueExW(key, device.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                 ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

QString MapFile() {
    return QString::fromStdString(PortMapFolder());
}

void WriteMap(const QByteArray& text) {
    QVERIFY(QDir().mkpath(QFileInfo(MapFile()).path()));
    QFile file(MapFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QStringList Listed() {
    QStringList names;
    for (const std::string& name : ListComPorts()) names << QString::fromStdString(name);
    return names;
}

}  // namespace

class TWindowsPortsTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (!UnderWine()) QSKIP("writes the registry and the user's folder; runs under Wine only");
        QFile::remove(MapFile());
    }
    void cleanup() { QFile::remove(MapFile()); }

    void TheMapIsAFileInTheUsersFolder() {
        QCOMPARE(MapFile(), QString::fromStdString(ProgramConfigFolder()) + "\\ports.txt");
        QVERIFY(MapFile().startsWith(qEnvironmentVariable("APPDATA") + "\\WinMorvenix\\"));
        QVERIFY(!PortMapNamesDevices());
    }

    // Without a map the system's names are the ports; a map adds its servers, and
    // a line of it takes the name from the system's port, even where it names no
    // server the program can use (the operator meant a server there, not the
    // port). Notepad's byte-order mark, CR LF, notes and Windows' own
    // indifference to case are taken as a Windows user writes them.
    void TheMapAddsServersAndTakesNamesOver() {
        SetSystemPorts({"COM1", "COM3", "COM5", "com6"});
        QCOMPARE(Listed(), (QStringList{"COM1", "COM3", "COM5", "com6"}));
        QCOMPARE(ComDevicePath("COM3"), std::string("\\\\.\\COM3"));
        QCOMPARE(UnlistedReason("COM7"), std::string("not among the system's serial ports"));
        QVERIFY(IgnoredMapEntries().empty());
        QVERIFY(PortMapSummary().find("; no port map ") != std::string::npos);

        WriteMap(
            "\xEF\xBB\xBF# the servers in the cabinet\r\n"
            "com7 rfc2217://127.0.0.1:4001\r\n"
            "\r\n"
            "COM3 = rfc2217://[::1]:4003\r\n"
            "; COM4 rfc2217://retired:1\r\n"
            "COM5 rfc2217://10.0.0.5\r\n"
            "COM6\r\n"
            "COM3 rfc2217://elsewhere:9\r\n"
            "COM17 rfc2217://127.0.0.1:4017\r\n"
            "COM09 rfc2217://127.0.0.1:4009\r\n");
        QCOMPARE(Listed(),
                 (QStringList{"COM1", "COM17", "COM3", "COM7"}));  // as the station sees them
        TServerAddress server;
        QVERIFY(ServerOf("COM7", server));
        QCOMPARE(server.Text(), std::string("rfc2217://127.0.0.1:4001"));
        QCOMPARE(ComDevicePath("COM3"), std::string("rfc2217://[::1]:4003"));
        QCOMPARE(ComDevicePath("COM1"), std::string("\\\\.\\COM1"));
        QVERIFY(!ServerOf("COM1", server));
        QCOMPARE(ComDevicePath("COM5"), std::string());

        const std::string map = PortMapFolder();
        QCOMPARE(UnlistedReason("COM5"),
                 "in the port map, but " + map +
                     " line 6 is not a server address: \"rfc2217://10.0.0.5\" has no port; a "
                     "server is named by a first line rfc2217://HOST:PORT");
        QCOMPARE(UnlistedReason("COM6"),
                 "in the port map, but " + map +
                     " line 7 is not a server address: COM6 has none after it; a server is named "
                     "by a line COM6 rfc2217://HOST:PORT");
        QCOMPARE(MapEntryProblem("COM3"), std::string());
        QVERIFY(!MapEntryProblem("COM5").empty());
        QCOMPARE(UnlistedReason("COM8"),
                 std::string("not among the system's serial ports, nor in the port map"));
        const std::vector<std::string> ignored = {
            "the port map's " + map +
                " line 8 is ignored: COM3 is named on an earlier line, which counts",
            "the port map's " + map + " line 9 is ignored: only COM1 to COM16 are probed",
            "the port map's " + map +
                " line 10 is ignored: COM numbers have no leading zero: COM9"};
        QCOMPARE(IgnoredMapEntries(), ignored);
        QCOMPARE(
            PortMapSummary(),
            "ports from the system's list of serial ports and servers from the port map " + map);
    }

    // A port that a driver adds to the system's list, and the map made, changed
    // and removed while the program runs, each tell the watch; the user's folder
    // of the program need not exist when it starts.
    void TheWatchSeesTheSystemsListAndTheMap() {
        SetSystemPorts({"COM1"});
        QDir(QString::fromStdString(ProgramConfigFolder())).removeRecursively();
        TPortWatch watch;
        QSignalSpy changed(&watch, &TPortWatch::Changed);

        SetSystemPorts({"COM1", "COM4"});
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        changed.clear();
        SetSystemPorts({"COM1", "COM4"});  // once told, it is told again
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);

        QVERIFY(QDir().mkpath(QString::fromStdString(ProgramConfigFolder())));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        changed.clear();
        WriteMap("COM7 rfc2217://127.0.0.1:4001\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        changed.clear();
        WriteMap("COM8 rfc2217://127.0.0.1:4001\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        changed.clear();
        QVERIFY(QFile::remove(MapFile()));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
    }
};

QTEST_GUILESS_MAIN(TWindowsPortsTests)
#include "windows_ports_tests.moc"
