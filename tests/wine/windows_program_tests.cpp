// The Windows side of the program around its window: the run log's place, the
// instance lock (a named mutex) and the channel a second start asks through (a
// named pipe), each of the user's own. Run under Wine.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <QFile>
#include <QTest>
#include <future>

#include "instancechannel.h"
#include "instancelock.h"
#include "platform.h"
#include "runlog.h"

namespace {

std::string Sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buffer[256];
    DWORD size = sizeof buffer;
    std::string sid;
    if (GetTokenInformation(token, TokenUser, buffer, size, &size)) {
        char* text = nullptr;
        if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
            sid = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

class TWindowsProgramTests : public QObject {
    Q_OBJECT
private slots:
    void TheRunLogIsInTheUsersLocalFolder() {
        const std::string local = qEnvironmentVariable("LOCALAPPDATA").toStdString();
        QVERIFY(!local.empty());
        QCOMPARE(RunLogPath(), local + "\\WinMorvenix\\WinMorvenix.log");
        QFile::remove(QString::fromStdString(RunLogPath()));
        {
            TRunLog log(RunLogPath(), 300);
            log.Header("WinMorvenix 1");
            log.Write("COM3: registered");
            for (int i = 0; i < 10; ++i) log.Write("a line long enough to fill the log soon");
        }
        QFile current(QString::fromStdString(RunLogPath()));
        QVERIFY(current.open(QIODevice::ReadOnly));
        QVERIFY2(current.readAll().contains("WinMorvenix 1"), "a new file starts with the heading");
        QVERIFY(QFile::exists(QString::fromStdString(RunLogPath() + ".1")));
    }

    // The mutex is this user's: its name holds the user's security identifier, a
    // lock of another user's name keeps nobody out, and the lock goes with its
    // holder.
    void TheLockIsTheUsersAndGoesWithItsHolder() {
        const std::string sid = Sid();
        QVERIFY(sid.rfind("S-1-", 0) == 0);
        HANDLE other = CreateMutexA(nullptr, FALSE, "Local\\WinMorvenix-S-1-5-21-1-2-3-1001");
        HANDLE old = CreateMutexA(nullptr, FALSE, "Local\\WinMorvenix");  // a name of no user
        {
            const TInstanceLock first;
            QVERIFY(!first.AnotherRunning());
            QVERIFY(!first.Unprotected());
            QCOMPARE(first.Path(), "Local\\WinMorvenix-" + sid);
            const TInstanceLock second;
            QVERIFY(second.AnotherRunning());
            QCOMPARE(second.Holder(), -1L);
        }
        const TInstanceLock after;
        QVERIFY(!after.AnotherRunning());
        CloseHandle(other);
        CloseHandle(old);
    }

    // A second start's request raises the first; the pipe is named for the user
    // and the session, and its access list lets in its owner alone.
    void TheChannelRaisesTheFirstAndLetsNoOtherUserIn() {
        const TInstanceLock lock;
        const QString name = QString::fromStdString(InstanceChannelName(lock));
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        QCOMPARE(name.toStdString(), "WinMorvenix-" + Sid() + "-" + std::to_string(session));
        int raised = 0;
        TInstanceChannel channel(name, [&] { ++raised; });
        QVERIFY(channel.Listening());

        const std::string pipe = "\\\\.\\pipe\\" + name.toStdString();
        HANDLE client =
            CreateFileA(pipe.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(client != INVALID_HANDLE_VALUE);
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        QCOMPARE(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, &dacl, nullptr, &descriptor),
                 DWORD{ERROR_SUCCESS});
        QVERIFY2(dacl, "a pipe without an access list lets everyone in");
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER* ace = nullptr;
            QVERIFY(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            char* text = nullptr;
            QVERIFY(ConvertSidToStringSidA(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                                           &text));
            const std::string allowed = text;
            LocalFree(text);
            QCOMPARE(allowed, Sid());
        }
        LocalFree(descriptor);
        CloseHandle(client);

        // The asking start is another process; here a thread, while this one's
        // event loop serves the channel.
        auto answer = std::async(std::launch::async,
                                 [&] { return TInstanceChannel::AskToRaise(name, 20000); });
        QTRY_VERIFY_WITH_TIMEOUT(
            answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 30000);
        QCOMPARE(answer.get(), TInstanceChannel::Raised);
        QCOMPARE(raised, 1);
    }
};

QTEST_GUILESS_MAIN(TWindowsProgramTests)
#include "windows_program_tests.moc"
