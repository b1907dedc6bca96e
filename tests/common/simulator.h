// The receiver simulator as a child process, read through its JSON events.
#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <string>

class TSimulator {
public:
    // Starts the simulator on the COM names among args and waits until all are
    // published in the port map.
    explicit TSimulator(const QStringList& args) {
        process_.setProgram(QString::fromLocal8Bit(qgetenv("MORVENIX_SIM")));
        process_.setArguments(QStringList{"--json"} + args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
                         [this] { ReadEvents(); });
        process_.start();
        const qsizetype ports = args.filter(QRegularExpression("^COM[1-9][0-9]*$")).size();
        ready_ = process_.waitForStarted(5000) &&
                 QTest::qWaitFor([&] { return Events({}, "ready").size() == ports; }, 10000);
    }
    ~TSimulator() { Stop(); }
    TSimulator(const TSimulator&) = delete;
    TSimulator& operator=(const TSimulator&) = delete;

    bool Ready() const { return ready_; }

    // Ends it as Ctrl+C would: it removes its entries from the port map.
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
        ReadEvents();
    }

    // A "lines" event as "lines 2400 8N1 none": the speed, data bits, parity,
    // stop bits and flow control the program set.
    static QString LinesText(const QJsonObject& e) {
        return QString("lines %1 %2%3%4 %5")
            .arg(e["speed"].toInt())
            .arg(e["data_bits"].toInt())
            .arg(e["parity"].toString().left(1).toUpper())
            .arg(e["stop_bits"].toInt())
            .arg(e["flow_control"].toString());
    }

    // Events so far, of one port (all when empty) and one kind (all when empty).
    QList<QJsonObject> Events(const QString& port, const QString& event = {}) {
        ReadEvents();
        QList<QJsonObject> out;
        for (const QJsonObject& e : events_) {
            if ((port.isEmpty() || e["port"].toString() == port) &&
                (event.isEmpty() || e["event"].toString() == event)) {
                out.append(e);
            }
        }
        return out;
    }

    // The 18 bytes of the first complete upload the port received; empty when none
    // came within a few seconds.
    std::string Upload(const QString& port) {
        if (!WaitFor(port, "upload", 1, 5000)) return {};
        return EventBytes(Events(port, "upload").front()).toStdString();
    }

    // The bytes of one event's "bytes" array.
    static QByteArray EventBytes(const QJsonObject& event) {
        QByteArray bytes;
        for (const QJsonValue& b : event["bytes"].toArray()) bytes += static_cast<char>(b.toInt());
        return bytes;
    }

    // Waits until the port has reported `count` events of the kind without running
    // the event loop: no receive event of the program runs meanwhile.
    bool WaitOutsideEventLoop(const QString& port, const QString& event, int count,
                              int ms = 10000) {
        QElapsedTimer waited;
        waited.start();
        while (Events(port, event).size() < count) {
            const qint64 left = ms - waited.elapsed();
            if (left <= 0 || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(static_cast<int>(left));
        }
        return true;
    }

    // Runs the event loop until the port has reported `count` events of the kind.
    bool WaitFor(const QString& port, const QString& event, int count = 1, int ms = 10000) {
        return QTest::qWaitFor([&] { return Events(port, event).size() >= count; }, ms);
    }

private:
    void ReadEvents() {
        buffer_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            events_.append(QJsonDocument::fromJson(line).object());
        }
    }

    QProcess process_;
    QByteArray buffer_;
    QList<QJsonObject> events_;
    bool ready_ = false;
};
