// The channel a second start asks the running instance through: it answers once
// the window has been raised, a start that finds no one answering says so in
// time, whatever lies at the channel's place, and peers that never speak cannot
// wear it down.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QAbstractEventDispatcher>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <vector>

#include "instancechannel.h"

namespace {

// A connection that does not wait: the descriptor, or -1 with errno saying why.
int ConnectTo(const QString& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

// The descriptors this process holds: the channel's side of each peer it took is
// one of them.
int OpenDescriptors() {
    return static_cast<int>(
        QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

}  // namespace

class TInstanceChannelTests : public QObject {
    Q_OBJECT

    // Asks from another thread, as a second process would, while this one runs
    // the first instance's event loop.
    static bool Ask(const QString& name, int timeoutMs) {
        return AskFor(name, timeoutMs) == TInstanceChannel::Raised;
    }
    static TInstanceChannel::TAnswer AskFor(const QString& name, int timeoutMs,
                                            std::intptr_t ending = -1) {
        auto asked = std::async(std::launch::async, [&] {
            return TInstanceChannel::AskToRaise(name, timeoutMs, ending);
        });
        while (asked.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return asked.get();
    }

private slots:
    void theRunningInstanceRaisesItsWindowAndSaysSo() {
        QTemporaryDir dir;
        const QString name = dir.filePath("WinMorvenix.socket");
        int raised = 0;
        TInstanceChannel channel(name, [&] { ++raised; });
        QVERIFY(channel.Listening());
        QVERIFY(Ask(name, 5000));
        QCOMPARE(raised, 1);
        QVERIFY(Ask(name, 5000));
        QCOMPARE(raised, 2);
    }

    // What an instance that ended without tidying up leaves is replaced by the
    // next one, which holds the lock.
    void aLeftoverSocketIsReplaced() {
        QTemporaryDir dir;
        const QString name = dir.filePath("WinMorvenix.socket");
        {
            QLocalServer old;
            QVERIFY(old.listen(name));
        }
        QFile leftover(name);  // QLocalServer removes its socket: leave a file there
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        int raised = 0;
        TInstanceChannel channel(name, [&] { ++raised; });
        QVERIFY(channel.Listening());
        QVERIFY(Ask(name, 5000));
        QCOMPARE(raised, 1);
    }

    // Whatever else reaches the socket raises nothing and gets no answer: another
    // line, or one that never ends.
    void onlyTheRequestRaises_data() {
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("another line") << QByteArray("raise now\n");
        QTest::newRow("two lines") << QByteArray("raise\nraise\n");
        QTest::newRow("no end of line") << QByteArray(4096, 'r');
    }
    void onlyTheRequestRaises() {
        QFETCH(QByteArray, said);
        QTemporaryDir dir;
        const QString name = dir.filePath("WinMorvenix.socket");
        int raised = 0;
        TInstanceChannel channel(name, [&] { ++raised; });
        QLocalSocket peer;
        peer.connectToServer(name);
        QVERIFY(peer.waitForConnected(5000));
        peer.write(said);
        QVERIFY(peer.waitForBytesWritten(5000) || peer.state() != QLocalSocket::ConnectedState);
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(peer.readAll(), QByteArray());
        QCOMPARE(raised, 0);
        QVERIFY(Ask(name, 5000));  // the channel still answers the next start
        QCOMPARE(raised, 1);
    }

    // Peers that connect and never speak are let go: all but the newest few at
    // once, those after a short time; the channel holds no more than a few, and
    // still answers the next start.
    void silentPeersAreLetGo() {
        QTemporaryDir dir;
        const QString name = dir.filePath("WinMorvenix.socket");
        int raised = 0;
        TInstanceChannel channel(name, [&] { ++raised; });
        std::vector<int> peers;
        while (peers.size() < 40) {
            const int peer = ConnectTo(name);
            if (peer >= 0) {
                peers.push_back(peer);
            } else {
                QCOMPARE(errno, EAGAIN);  // the queue is full until the channel takes them
                QTest::qWait(1);
            }
        }
        const auto held = [&] {
            return std::count_if(peers.begin(), peers.end(), [](int peer) {
                char byte;
                return recv(peer, &byte, 1, MSG_DONTWAIT | MSG_PEEK) != 0;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(held() <= 8, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(held(), 0, 10000);
        QVERIFY(Ask(name, 5000));
        QCOMPARE(raised, 1);
        for (const int peer : peers) close(peer);
    }

    // With the channel full of silent peers, a start that says its line at once
    // is answered though another peer comes right behind it: the oldest silent
    // one gives way, not the start.
    void aFullChannelLetsItsOldestPeerGo() {
        QTemporaryDir dir;
        const QString name = dir.filePath("WinMorvenix.socket");
        int raised = 0;
        TInstanceChannel channel(name, [&] { ++raised; });
        std::vector<int> peers;
        const auto cleanup = qScopeGuard([&] {
            for (const int peer : peers) close(peer);
        });
        // Four at a time: the listener's queue holds no more until they are taken.
        for (int batch = 0; batch < 2; ++batch) {
            const int before = OpenDescriptors();
            for (int i = 0; i < 4; ++i) {
                peers.push_back(ConnectTo(name));
                QVERIFY(peers.back() >= 0);
            }
            QTRY_COMPARE_WITH_TIMEOUT(OpenDescriptors(), before + 8, 10000);
        }
        const int start = ConnectTo(name);
        QVERIFY(start >= 0);
        peers.push_back(start);
        QCOMPARE(send(start, TInstanceChannel::Request, sizeof TInstanceChannel::Request - 1, 0),
                 ssize_t(sizeof TInstanceChannel::Request - 1));
        peers.push_back(ConnectTo(name));  // taken in the same turn as the start
        QVERIFY(peers.back() >= 0);
        std::string answer;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                char buffer[16];
                const ssize_t got = recv(start, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0) answer.append(buffer, static_cast<size_t>(got));
                return got == 0 || answer.find('\n') != std::string::npos;
            }(),
            10000);
        QCOMPARE(answer, std::string(TInstanceChannel::Done));
        QCOMPARE(raised, 1);
    }

    // Out of descriptors, a connection cannot be taken and stays waiting: the
    // channel rests instead of trying again at every turn of the event loop, and
    // takes it once a descriptor is free.
    void outOfDescriptorsTheChannelRests() {
        QTemporaryDir dir;
        const QString name = dir.filePath("WinMorvenix.socket");
        int raised = 0;
        TInstanceChannel channel(name, [&] { ++raised; });
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit before = limit;
        int highest = 0;  // the limit goes just above every descriptor in use
        for (const QString& fd :
             QDir("/proc/self/fd")
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            highest = std::max(highest, fd.toInt());
        limit.rlim_cur = static_cast<rlim_t>(highest) + 8;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        std::vector<int> fillers;
        // The process's descriptors back, however the case ends.
        const auto restore = qScopeGuard([&] {
            for (const int filler : fillers) close(filler);
            setrlimit(RLIMIT_NOFILE, &before);
        });
        for (int filler; (filler = dup(0)) >= 0;) fillers.push_back(filler);
        QCOMPARE(errno, EMFILE);
        close(fillers.back());
        fillers.pop_back();
        const int peer = ConnectTo(name);  // takes the last descriptor free
        QVERIFY(peer >= 0);
        QCOMPARE(send(peer, TInstanceChannel::Request, sizeof TInstanceChannel::Request - 1, 0),
                 static_cast<ssize_t>(sizeof TInstanceChannel::Request - 1));

        int turns = 0;
        const auto counting = connect(QAbstractEventDispatcher::instance(),
                                      &QAbstractEventDispatcher::awake, [&] { ++turns; });
        QTest::qWait(500);  // a window to count the event loop's turns in
        disconnect(counting);
        QCOMPARE(raised, 0);
        QVERIFY2(turns < 100, QByteArray::number(turns) + " turns of the event loop");

        close(fillers.back());
        fillers.pop_back();
        QTRY_COMPARE_WITH_TIMEOUT(raised, 1, 10000);
        close(peer);
    }

    // A start that waits for an answer ends when asked to, at once.
    void aRequestToEndStopsTheWait() {
        QTemporaryDir dir;
        const QString name = dir.filePath("WinMorvenix.socket");
        QLocalServer silent;
        QVERIFY(silent.listen(name));
        int ending[2];
        QCOMPARE(pipe(ending), 0);
        QCOMPARE(write(ending[1], "x", 1), static_cast<ssize_t>(1));
        QCOMPARE(AskFor(name, 60000, ending[0]), TInstanceChannel::Ended);
        close(ending[0]);
        close(ending[1]);
    }

    void noAnswerIsNoRaise_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("nothing there") << "none";
        QTest::newRow("a plain file") << "file";
        QTest::newRow("a listener that never answers") << "silent";
        QTest::newRow("no name") << "";
    }
    void noAnswerIsNoRaise() {
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString name = what.isEmpty() ? QString() : dir.filePath("WinMorvenix.socket");
        QLocalServer silent;
        if (what == "file") {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (what == "silent") {
            QVERIFY(silent.listen(name));
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!Ask(name, 1000));
        QVERIFY(clock.elapsed() < 4000);
    }
};

QTEST_MAIN(TInstanceChannelTests)
#include "instancechannel_tests.moc"
