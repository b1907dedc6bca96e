// Debian's ser2net as a child process: one serial device behind it, offered on
// the loopback interface on a port chosen at run time, its configuration in a
// folder of the test's own. Never a server that happens to run already.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include <QFile>
#include <QProcess>
#include <QTest>

class TSer2net {
public:
    // A loopback port nobody listens on now, below the range the system gives
    // outgoing connections their ports from: a port taken there meanwhile keeps
    // ser2net from listening, and it does not say so.
    static quint16 FreePort() {
        int low = 32768;
        if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
            if (std::fscanf(range, "%d", &low) != 1) low = 32768;
            std::fclose(range);
        }
        if (low <= 11000) low = 32768;
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(10000, low - 1);
        for (;;) {
            const auto port = static_cast<quint16>(pick(random));
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (free) return port;
        }
    }

    // Offers `device` on `port` (a free one when 0); with rfc2217 false, the
    // accepter speaks Telnet without the COM-PORT-OPTION. `preload`: a library
    // it is started with (the simulator's adapter driver, for modem lines).
    TSer2net(const QString& folder, const QString& device, quint16 port = 0, bool rfc2217 = true,
             const QString& preload = {})
        : config_(folder + "/ser2net.yaml"), port_(port ? port : FreePort()) {
        if (!preload.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("LD_PRELOAD", preload);
            process_.setProcessEnvironment(environment);
        }
        QFile file(config_);
        file.open(QIODevice::WriteOnly);
        file.write(QString("connection: &receiver\n"
                           "  accepter: telnet%1,tcp,127.0.0.1,%2\n"
                           "  connector: serialdev,%3,1200n81,local\n"
                           "  options:\n"
                           "    chardelay: false\n")
                       .arg(rfc2217 ? "(rfc2217)" : "")
                       .arg(port_)
                       .arg(device)
                       .toUtf8());
        file.close();
        Start();
    }
    ~TSer2net() { Stop(); }
    TSer2net(const TSer2net&) = delete;
    TSer2net& operator=(const TSer2net&) = delete;

    quint16 Port() const { return port_; }
    QString Address() const { return QString("rfc2217://127.0.0.1:%1").arg(port_); }
    bool Ready() const { return ready_; }

    // Starts it (again) and waits until it takes connections.
    void Start() {
        Stop();
        process_.setProgram("ser2net");
        // In the foreground, without lock files in the system's folders.
        process_.setArguments({"-n", "-u", "-c", config_});
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
        ready_ =
            process_.waitForStarted(5000) && QTest::qWaitFor([this] { return Listens(); }, 10000);
    }

    // Ends it, with every connection it holds.
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    bool Listens() const {
        if (process_.state() != QProcess::Running) return false;
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    }

    QString config_;
    quint16 port_;
    QProcess process_;
    bool ready_ = false;
};
