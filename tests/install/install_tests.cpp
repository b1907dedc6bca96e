// `cmake --install` into a temporary prefix: the program and the simulator, their
// manual pages, the desktop entry, the metainfo and the icons land where desktops
// look for them, and the installed program starts.
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TInstallTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(prefix_.isValid());
        QProcess install;
        install.start(MORVENIX_CMAKE,
                      {"--install", MORVENIX_BUILD_DIR, "--prefix", prefix_.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    }

    void placesEveryFile() {
        for (const char* program : {"bin/WinMorvenix", "bin/morvenix-sim"})
            QVERIFY2(QFileInfo(Path(program)).isExecutable(), program);
        QVERIFY(QFileInfo::exists(Path("share/applications/winmorvenix.desktop")));
        for (const char* file : {"share/icons/hicolor/scalable/apps/winmorvenix.svg",
                                 "share/metainfo/org.winmorvenix.WinMorvenix.metainfo.xml"})
            QVERIFY2(QFileInfo::exists(Path(file)), file);
        for (const char* page : {"WinMorvenix.1", "morvenix-sim.1"}) {
            const QString man = QString("share/man/man1/") + page;
            QVERIFY2(QFileInfo::exists(Path(man)) || QFileInfo::exists(Path(man + ".gz")), page);
        }
        for (int size : {32, 48, 128, 256}) {
            const QImage large(
                Path(QString("share/icons/hicolor/%1x%1/apps/winmorvenix.png").arg(size)));
            QCOMPARE(large.size(), QSize(size, size));
        }
        // The small icon: 16 x 16, of 16 colours at most.
        const QImage icon(Path("share/icons/hicolor/16x16/apps/winmorvenix.png"));
        QCOMPARE(icon.size(), QSize(16, 16));
        QSet<QRgb> colours;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) colours.insert(icon.pixel(x, y));
        QVERIFY(colours.size() <= 16);
    }

    void desktopEntryIsValid() {
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty()) QSKIP("desktop-file-validate is not installed");
        QProcess validate;
        validate.start(validator, {Path("share/applications/winmorvenix.desktop")});
        QVERIFY(validate.waitForFinished(10000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }

    // Runs with no ports at all and tells so on standard error.
    void installedProgramRuns() {
        QTemporaryDir config;
        QVERIFY(QDir().mkpath(config.filePath("WinMorvenix/ports")));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_STATE_HOME", config.path());   // its run log too
        env.insert("XDG_RUNTIME_DIR", config.path());  // an instance lock of its own
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(Path("bin/WinMorvenix"), {});
        QVERIFY(program.waitForStarted(10000));
        // Waited for rather than given a fixed time: a loaded machine starts it slowly.
        QByteArray log;
        QVERIFY(QTest::qWaitFor(
            [&] {
                log += program.readAllStandardError();
                return log.contains("WinMorvenix: COM1..COM16: no port to probe");
            },
            20000));
        QCOMPARE(program.state(), QProcess::Running);  // the window is up
        program.terminate();
        program.waitForFinished(5000);

        QProcess simulator;
        simulator.start(Path("bin/morvenix-sim"), {"--help"});
        QVERIFY(simulator.waitForFinished(10000));
        QCOMPARE(simulator.exitCode(), 0);
    }

private:
    QString Path(const QString& relative) const { return prefix_.filePath(relative); }

    QTemporaryDir prefix_;
};

QTEST_MAIN(TInstallTests)
#include "install_tests.moc"
