// The channel a second start asks the running instance through: it answers once
// the window has been raised, and a start that finds no one answering says so
// in time, whatever lies at the channel's place.
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <future>

#include "instancechannel.h"

class TInstanceChannelTests : public QObject {
    Q_OBJECT

    // Asks from another thread, as a second process would, while this one runs
    // the first instance's event loop.
    static bool Ask(const QString& name, int timeoutMs) {
        auto asked = std::async(std::launch::async,
                                [&] { return TInstanceChannel::AskToRaise(name, timeoutMs); });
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
