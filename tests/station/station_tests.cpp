// The station on fake ports: every follower hears each of its events, a line is
// told until the station ends, and a port made anew keeps its receiver.
#include <QtTest>
#include <map>

#include "bytes.h"
#include "fakeport.h"
#include "station.h"
#include "uploadrun.h"

namespace {

const std::string Reply = Bytes({0x06, 0x84, 0x04, 0x00, 0x00, '3', '1', '2', 2, 3, 'A', 4});

// A station whose ports are fake ones the test keeps hold of, made anew when asked.
struct TRig {
    std::map<std::string, TFakePort*> Made;  // the latest port made for each name
    std::vector<std::string> Lines;          // what the station reported
    TStation Station{[this](const std::string& name) {
                         auto port = std::make_unique<TFakePort>(name);
                         Made[name] = port.get();
                         return std::unique_ptr<TComPort>(std::move(port));
                     },
                     [this](const std::string& line) { Lines.push_back(line); }};

    TRig() { Station.Link.StartLink({"COM3", "COM5"}); }
    // One receive event of COMn carrying bytes, as the serial layer delivers it.
    void Event(int n, const std::string& bytes) {
        TFakePort& port = *Made["COM" + std::to_string(n)];
        port.OnRxChar(port.Arrive(bytes));
    }
    void Line(int n, bool available, const std::string& what) {
        Station.Port(n)->OnLineChanged(available, what);
    }
};

}  // namespace

class StationTests : public QObject {
    Q_OBJECT

private slots:
    // Two followers of the same event both hear it: the window's progress bar and
    // a mode's own progress line cannot take each other's place, nor the upload run's
    // end of an upload.
    void everyFollowerHearsEachEvent() {
        TRig rig;
        std::string first, second;
        int firstBytes = 0, secondBytes = 0, slotShown = 0;
        QObject::connect(&rig.Station, &TStation::Registered, [&](TMorvenix& record, bool isFirst) {
            first += std::to_string(record.Slot) + (isFirst ? "!" : "");
        });
        QObject::connect(&rig.Station, &TStation::Registered,
                         [&](TMorvenix& record, bool) { second += std::to_string(record.Slot); });
        QObject::connect(&rig.Station, &TStation::FirstRegistered,
                         [&](int slot) { slotShown = slot; });
        rig.Event(3, Reply);
        rig.Event(5, Reply);
        QCOMPARE(first, std::string("3!5"));
        QCOMPARE(second, std::string("35"));
        QCOMPARE(slotShown, 3);

        TUploadRun run(rig.Station);
        run.ReadBackAfterUpload = false;
        int progress = 0;
        QObject::connect(&run, &TUploadRun::Progressed, [&] { ++progress; });
        QObject::connect(&rig.Station, &TStation::UploadByteSent, [&] { ++firstBytes; });
        QObject::connect(&rig.Station, &TStation::UploadByteSent, [&] { ++secondBytes; });
        run.Build([](int slot) { return slot == 3; }, {});
        QVERIFY(run.Start().empty());
        for (int i = 0; i < UploadLength; ++i) rig.Event(3, Bytes({0x06}));
        QCOMPARE(firstBytes, UploadLength);
        QCOMPARE(secondBytes, UploadLength);
        QCOMPARE(progress, 1);  // the upload's end reached the run
        QVERIFY(!run.Waiting());
    }

    // A line that comes is reported and told to the owner, one that goes only
    // reported; closing the ports changes neither, but once the station has
    // ended nothing is said, not even a line asked for again before.
    void aLineIsToldUntilTheStationEnds() {
        TRig rig;
        std::vector<int> came;
        QObject::connect(&rig.Station, &TStation::LineCame, [&](int n) { came.push_back(n); });
        rig.Line(3, true, "connected");
        rig.Line(5, false, "closed by the server");
        rig.Line(5, true, {});
        QCOMPARE(rig.Lines,
                 (std::vector<std::string>{"COM3: connected", "COM5: closed by the server"}));
        QCOMPARE(came, (std::vector<int>{3, 5}));

        rig.Station.ClosePorts();
        rig.Line(3, true, "connected");
        QCOMPARE(rig.Lines.size(), size_t{3});
        QCOMPARE(came.size(), size_t{3});

        rig.Station.LineCameAgain(5, 0);
        QTRY_COMPARE(came.size(), size_t{4});
        rig.Station.LineCameAgain(5, 0);
        rig.Station.End();
        rig.Line(3, true, "connected");
        QTest::qWait(50);  // the retry's turn has passed
        QCOMPARE(rig.Lines.size(), size_t{3});
        QCOMPARE(came.size(), size_t{4});
    }

    // A port made anew takes the receiver's record along, its undo too, and the
    // link reaches the receiver through the new port only.
    void aPortMadeAnewKeepsItsReceiver() {
        TRig rig;
        rig.Event(3, Reply);
        TFakePort* old = rig.Made["COM3"];
        TComPort* now = rig.Station.ReplacePort(3);
        QVERIFY(now && now != old);
        QCOMPARE(now, static_cast<TComPort*>(rig.Made["COM3"]));
        QCOMPARE(rig.Station.Port(3), now);
        QCOMPARE(rig.Station.Link.ComPorts[2], now);
        QCOMPARE(rig.Station.Link.Current[3].Port, now);
        QCOMPARE(rig.Station.Link.Undo[3].Port, now);
        QCOMPARE(rig.Station.Link.Current[3].Found, 1);
    }
};

QTEST_GUILESS_MAIN(StationTests)
#include "station_tests.moc"
