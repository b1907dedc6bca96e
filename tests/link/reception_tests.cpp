#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "bytes.h"
#include "fakeport.h"
#include "messages.h"
#include "reception.h"

namespace {

const std::string Reply = Bytes({0x06, 0x84, 0x04, 0x00, 0x00, '3', '1', '2', 2, 3, 'A', 4});

void FixedDate(TClockDate& d) {
    d = {2009, 3, 5, 4};
}
void FixedTime(TClockTime& t) {
    t = {14, 7, 9, 0};
}
const TClock Fixed{FixedDate, FixedTime};

// A link with fake ports on COM1..COM16, as the window wires it.
struct LinkFixture : ::testing::Test {
    LinkFixture() {
        for (int n = 1; n <= PortCount; ++n) {
            ports.emplace_back(std::make_unique<TFakePort>("COM" + std::to_string(n)));
            link.ComPorts[static_cast<size_t>(n - 1)] = ports.back().get();
        }
        link.StartLink({"COM3", "COM5"});
        link.DeviceRegistered = [this](TMorvenix& r, bool first) {
            registrations += "COM" + std::to_string(r.Slot) + (first ? "!" : "") + " ";
        };
        link.UploadByteSent = [this] { ++bytesSent; };
        link.Beep = [this] { ++beeps; };
    }
    TFakePort& Port(int n) { return *ports[static_cast<size_t>(n - 1)]; }
    // One receive event of port n carrying bytes.
    bool Event(int n, const std::string& bytes) {
        return link.ComPortRxChar(n, Port(n).Arrive(bytes));
    }

    TReceiverLink link;
    std::vector<std::unique_ptr<TFakePort>> ports;
    std::string registrations;
    int bytesSent = 0;
    int beeps = 0;
};

}  // namespace

TEST_F(LinkFixture, ProbeSendsF8At2400ThenFDAt1200AndStaysOpen) {
    link.ProbeAll();
    EXPECT_EQ(Port(3).Log, "open@1200 close open@2400 txF8 close open@1200 flush txFD ");
    EXPECT_EQ(Port(5).Log, Port(3).Log);
    EXPECT_TRUE(Port(3).Connected());
    EXPECT_EQ(Port(4).Log, "");  // not in the port list
    EXPECT_TRUE(link.ProbeErrors.empty());
}

TEST_F(LinkFixture, AllPortsSendTheirProbeByteBeforeTheFirstRequest) {
    std::vector<std::string> names;
    std::string steps;
    for (int n = 1; n <= PortCount; ++n) {
        names.push_back("COM" + std::to_string(n));
        Port(n).SharedLog = &steps;
    }
    link.StartLink(names);
    link.ProbeAll();
    std::string expected;
    for (const std::string& name : names)
        expected +=
            name + ":open@1200 " + name + ":close " + name + ":open@2400 " + name + ":txF8 ";
    for (const std::string& name : names)
        expected += name + ":close " + name + ":open@1200 " + name + ":flush " + name + ":txFD ";
    EXPECT_EQ(steps, expected);
    for (int n = 1; n <= PortCount; ++n)
        EXPECT_EQ(Port(n).Log, "open@1200 close open@2400 txF8 close open@1200 flush txFD ");
}

// The window sends the probe bytes while it is made and the requests once it is
// shown: the halves in turn are the whole probe, and the second goes once only.
TEST_F(LinkFixture, TheProbesHalvesMakeTheWholeProbeOnce) {
    link.RequestAllParameters();
    EXPECT_EQ(Port(3).Log, "");
    link.SendProbeBytes();
    EXPECT_EQ(Port(3).Log, "open@1200 close open@2400 txF8 ");
    link.RequestAllParameters();
    link.RequestAllParameters();
    EXPECT_EQ(Port(3).Log, "open@1200 close open@2400 txF8 close open@1200 flush txFD ");
    EXPECT_EQ(Port(5).Log, Port(3).Log);
}

// Probe bytes sent before the ports were the link's (on a thread of their own):
// those ports are not touched again until their requests, and what they came
// to is reported then, in port order with the others.
TEST_F(LinkFixture, PortsWhoseProbeByteWentBeforeAreOnlyAskedAndReported) {
    link.StartLink({"COM3", "COM5", "COM6"});
    std::string report;
    link.PortReport = [&report](const std::string& line) { report += line + "\n"; };
    std::array<std::optional<TProbeStart>, PortCount> before{};
    before[2] = TProbeStart{TProbeStart::ProbeSent, {}};
    before[5] = TProbeStart{TProbeStart::Skipped, "could not be opened: busy"};
    EXPECT_TRUE(link.SendProbeBytes(before));  // COM5's byte goes now
    EXPECT_EQ(Port(3).Log, "");
    EXPECT_EQ(Port(6).Log, "");
    EXPECT_FALSE(Event(3, Reply));  // an earlier run's reply: no part of this probe
    link.RequestAllParameters();
    EXPECT_EQ(Port(3).Log, "open@1200 flush txFD ");
    EXPECT_EQ(Port(5).Log, "open@1200 close open@2400 txF8 close open@1200 flush txFD ");
    EXPECT_EQ(Port(6).Log, "");
    EXPECT_EQ(report,
              "COM1: not in the port list\nCOM2: not in the port list\n"
              "COM3: probed, waiting for a reply\nCOM4: not in the port list\n"
              "COM5: probed, waiting for a reply\nCOM6: could not be opened: busy\n"
              "COM7: not in the port list\nCOM8: not in the port list\n"
              "COM9: not in the port list\nCOM10: not in the port list\n"
              "COM11: not in the port list\nCOM12: not in the port list\n"
              "COM13: not in the port list\nCOM14: not in the port list\n"
              "COM15: not in the port list\nCOM16: not in the port list\n");
    EXPECT_TRUE(Event(3, Reply));
    // With every listed port's byte gone before, none is left on the line now.
    link.StartLink({"COM3"});
    before[5].reset();
    EXPECT_FALSE(link.SendProbeBytes(before));
}

// A reply that reaches a port between its probe byte and its request answers a
// request of before (a run that ended before its reply came): registering it
// would show settings the receiver may no longer hold. The events of the ports
// already asked run inside the closes of the ports still to be asked.
TEST_F(LinkFixture, WhatComesBeforeAPortsOwnRequestRegistersNothing) {
    link.SendProbeBytes();
    EXPECT_FALSE(Event(3, Reply));
    EXPECT_EQ(Port(3).Incoming, "");  // taken off the port, not left for later
    bool inOwnClose = false;
    Port(5).OnClose = [&] {
        // Port 3 has been asked by now, port 5 not yet.
        EXPECT_FALSE(Event(5, Reply));
        EXPECT_TRUE(Event(3, Reply));
        inOwnClose = true;
    };
    link.RequestAllParameters();
    Port(5).OnClose = nullptr;
    EXPECT_TRUE(inOwnClose);
    EXPECT_FALSE(Event(5, Reply));
    EXPECT_EQ(registrations, "COM3! COM5 ");
}

TEST_F(LinkFixture, EveryPortIsAccountedForInTheReport) {
    std::string report;
    link.PortReport = [&report](const std::string& line) { report += line + "\n"; };
    link.StartLink({"COM1", "COM2", "COM3"});
    Port(1).FailOpen = 0;
    Port(2).FailOpen = 1;  // opens once, then fails at 2400
    link.ProbeAll();
    Event(3, Reply);
    EXPECT_EQ(report,
              "COM1: could not be opened: " + SerialErrorText(SerialOperation::Open, 5) + "\n" +
                  "COM2: probe failed: " + SerialErrorText(SerialOperation::Open, 5) + "\n" +
                  "COM3: probed, waiting for a reply\n"
                  "COM4: not in the port list\n"
                  "COM5: not in the port list\n"
                  "COM6: not in the port list\n"
                  "COM7: not in the port list\n"
                  "COM8: not in the port list\n"
                  "COM9: not in the port list\n"
                  "COM10: not in the port list\n"
                  "COM11: not in the port list\n"
                  "COM12: not in the port list\n"
                  "COM13: not in the port list\n"
                  "COM14: not in the port list\n"
                  "COM15: not in the port list\n"
                  "COM16: not in the port list\n"
                  "COM3: registered\n");
}

TEST_F(LinkFixture, PortListIsASubstringTest) {
    link.StartLink({"COM10"});
    Port(1).FailOpen = 0;  // COM1 does not exist
    link.ProbeAll();
    EXPECT_EQ(Port(1).Log, "");
    EXPECT_EQ(Port(10).Sent, Bytes({0xF8, 0xFD}));
    EXPECT_TRUE(link.ProbeErrors.empty());  // a failed first open is silent
}

TEST_F(LinkFixture, AProbeThatFailsLaterIsReportedAndTheNextPortIsStillProbed) {
    Port(3).FailOpen = 2;  // the reopen at 2400 fails
    link.ProbeAll();
    ASSERT_EQ(link.ProbeErrors.size(), 1u);
    EXPECT_EQ(link.ProbeErrors[0], SerialErrorText(SerialOperation::Open, 5));
    EXPECT_EQ(Port(5).Sent, Bytes({0xF8, 0xFD}));
}

TEST_F(LinkFixture, BytesFromBeforeTheRequestAreNoPartOfTheReply) {
    // A late acknowledge of an earlier run: handled while the probe closes its port,
    // and still waiting in the driver when the request goes out.
    Event(3, Bytes({0x06}));
    Port(3).Incoming = Bytes({0x06, 0x31});
    Port(5).Incoming = Bytes({0x06});
    link.ProbeAll();
    EXPECT_TRUE(Port(3).Incoming.empty());
    EXPECT_TRUE(link.Current[3].LinkBuffer.empty());
    EXPECT_TRUE(Event(3, Reply));
    EXPECT_FALSE(Event(5, Reply));
    for (int n : {3, 5}) {
        EXPECT_EQ(link.Current[n].OptionByte1, 0x84) << n;
        EXPECT_EQ(link.Current[n].ReceiverDigit, '3') << n;
        EXPECT_EQ(link.Current[n].RingCount, 4) << n;
    }
}

TEST_F(LinkFixture, AReplyIsAssembledAcrossEventsAndRegistersOnTheEleventhByte) {
    // Noise first, then the reply in pieces: 0x06 and ten bytes are not enough.
    EXPECT_FALSE(Event(3, Bytes({0x31, 0xFF})));
    EXPECT_FALSE(Event(3, Reply.substr(0, 4)));
    EXPECT_FALSE(Event(3, Reply.substr(4, 7)));
    EXPECT_EQ(registrations, "");
    EXPECT_TRUE(Event(3, Reply.substr(11) + "tail"));
    EXPECT_EQ(registrations, "COM3! ");
    EXPECT_EQ(beeps, 1);

    const TMorvenix& r = link.Current[3];
    EXPECT_EQ(r.Found, 1);
    EXPECT_EQ(r.Port, &Port(3));
    EXPECT_EQ(r.DiscoveryOrder, 0);
    EXPECT_EQ(r.ReceiverDigit, '3');
    EXPECT_EQ(r.ListenInDigit, 'A');
    EXPECT_EQ(r.RingCount, 4);
    EXPECT_EQ(r.LinkBuffer, Bytes({4}) + "tail");
    EXPECT_EQ(link.Undo[3].ReceiverDigit, '3');
    EXPECT_EQ(link.Undo[3].Found, 1);
    EXPECT_EQ(link.RegistrationCounter, 1);
}

TEST_F(LinkFixture, ReplySplitAtEveryPositionWithNoiseBefore) {
    const std::string stream = "noise\xFF" + Reply;
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        TReceiverLink fresh;
        fresh.StartLink({"COM1"});
        TFakePort port("COM1");
        TMorvenix& r = fresh.Current[1];
        EXPECT_FALSE(fresh.ComPortRxSetup(port, r, port.Arrive(stream.substr(0, cut))));
        EXPECT_TRUE(fresh.ComPortRxSetup(port, r, port.Arrive(stream.substr(cut)))) << cut;
        EXPECT_EQ(r.HandshakeCode, 3) << cut;
    }
}

TEST_F(LinkFixture, TwoDevicesTheFirstToCompleteIsFirst) {
    EXPECT_FALSE(Event(5, Reply.substr(0, 6)));
    EXPECT_TRUE(Event(3, Reply));
    EXPECT_FALSE(Event(5, Reply.substr(6)));
    EXPECT_EQ(registrations, "COM3! COM5 ");
    EXPECT_EQ(link.Current[5].DiscoveryOrder, 1);
    // Later bytes for a registered device are dropped.
    EXPECT_FALSE(Event(3, Reply));
    EXPECT_EQ(link.RegistrationCounter, 2);
}

TEST_F(LinkFixture, NoiseWithoutAcknowledgeIsNotKept) {
    for (int i = 0; i < 1000; ++i) Event(3, std::string(4096, 'x'));
    EXPECT_TRUE(link.Current[3].LinkBuffer.empty());
    EXPECT_TRUE(Event(3, Reply));
}

TEST_F(LinkFixture, RepliesAreIgnoredWhileSaving) {
    link.IgnoreReplies = true;
    EXPECT_FALSE(Event(3, Reply));
    EXPECT_EQ(registrations, "");
    EXPECT_EQ(link.Current[3].Found, 0);
}

TEST_F(LinkFixture, UploadSendsOneByteForEachAcknowledgeEvent) {
    Event(3, Reply);
    TMorvenix& r = link.Current[3];
    link.PendingUploads = 0;
    link.StartUpload(r, Fixed);
    EXPECT_EQ(Port(3).Sent, Bytes({0xFA}));
    EXPECT_EQ(link.PendingUploads, 1);
    EXPECT_EQ(r.Uploading, 1);
    const std::string upload = r.LinkBuffer;
    ASSERT_EQ(upload.size(), 18u);

    EXPECT_FALSE(Event(3, Bytes({0x06, 0x06})));  // two acknowledges, one byte
    EXPECT_EQ(Port(3).Sent.size(), 2u);
    EXPECT_FALSE(Event(3, "no ack"));  // nothing without an acknowledge
    EXPECT_EQ(Port(3).Sent.size(), 2u);
    for (int i = 0; i < 17; ++i) Event(3, Bytes({0x06}));
    EXPECT_EQ(Port(3).Sent, Bytes({0xFA}) + upload);
    EXPECT_EQ(bytesSent, 18);
    EXPECT_EQ(r.Uploading, 0);
    EXPECT_EQ(link.PendingUploads, 0);
    Event(3, Bytes({0x06}));  // the last acknowledge is not waited for, nor answered
    EXPECT_EQ(Port(3).Sent.size(), 19u);
    EXPECT_EQ(link.PendingUploads, 0);
}

TEST_F(LinkFixture, TheReadBackAsksAgainAndCollectsOnlyTheNewReply) {
    Event(3, Reply);
    TMorvenix& r = link.Current[3];
    int finished = 0, grew = 0, answered = 0;
    link.UploadFinished = [&](TMorvenix& record) { finished += record.Slot; };
    link.ReadBackGrew = [&](TMorvenix&) { ++grew; };
    link.ReadBackAnswered = [&](TMorvenix& record) { answered += record.Slot; };
    link.StartUpload(r, Fixed);
    for (int i = 0; i < 18; ++i) Event(3, Bytes({0x06}));
    EXPECT_EQ(finished, 3);

    // The receiver's late acknowledge of the last byte waits in the driver.
    Port(3).Incoming = Bytes({0x06});
    Port(3).Log.clear();
    Port(3).Sent.clear();
    link.RequestReadBack(r);
    EXPECT_EQ(Port(3).Log, "flush txFD ");
    EXPECT_EQ(link.ReadBacks[3].State, TReadBack::Waiting);
    const std::string stored = Bytes({0x84, 0x04, 0x00, 0x00, '3', '1', '2', 2, 3, 'A', 5});
    EXPECT_FALSE(Event(3, "noise"));
    EXPECT_EQ(grew, 0);  // nothing of a reply yet
    EXPECT_FALSE(Event(3, Bytes({0x06}) + stored.substr(0, 5)));
    EXPECT_EQ(grew, 1);
    EXPECT_EQ(answered, 0);
    EXPECT_FALSE(Event(3, stored.substr(5) + "tail"));
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(grew, 1);
    EXPECT_EQ(link.ReadBacks[3].State, TReadBack::Answered);
    EXPECT_EQ(link.ReadBacks[3].Reply, stored);
    EXPECT_EQ(link.ReadBacks[3].Requests, 1);
    // Neither the reply nor anything after it is taken as an acknowledge or a device.
    EXPECT_EQ(Port(3).Sent, Bytes({0xFD}));
    EXPECT_EQ(link.RegistrationCounter, 1);
}

// The acknowledge of the last upload byte, late, between the request and the
// reply: the reply it shifts matches nothing; asked again, the receiver's own
// reply comes alone, and the shifted one is kept.
TEST_F(LinkFixture, ALateAcknowledgeShiftsTheReplyAndTheNextRequestGetsItAlone) {
    Event(3, Reply);
    TMorvenix& r = link.Current[3];
    link.StartUpload(r, Fixed);
    const std::string sent = r.LinkBuffer.substr(UploadLength - ReplyLength);
    for (int i = 0; i < 18; ++i) Event(3, Bytes({0x06}));
    const TReadBack& readBack = link.ReadBacks[3];
    EXPECT_EQ(readBack.Sent, sent);

    link.RequestReadBack(r);
    Event(3, Bytes({0x06}));
    EXPECT_EQ(readBack.State, TReadBack::Waiting);
    Event(3, Bytes({0x06}) + sent);
    EXPECT_EQ(readBack.State, TReadBack::Answered);
    EXPECT_EQ(readBack.Reply, Bytes({0x06}) + sent.substr(0, ReplyLength - 1));
    EXPECT_FALSE(readBack.Matches());

    Port(3).Incoming = sent.substr(ReplyLength - 1);  // the shifted reply's last byte
    Port(3).Log.clear();
    link.RequestReadBack(r);
    EXPECT_EQ(Port(3).Log, "flush txFD ");
    EXPECT_EQ(readBack.Earlier, Bytes({0x06}) + sent.substr(0, ReplyLength - 1));
    Event(3, Bytes({0x06}) + sent);
    EXPECT_TRUE(readBack.Matches());
    EXPECT_EQ(readBack.Requests, 2);
    EXPECT_EQ(readBack.Earlier, Bytes({0x06}) + sent.substr(0, ReplyLength - 1));

    // A reply that never completes is kept for the operator, across the request
    // that gives up on it.
    link.RequestReadBack(r);
    Event(3, Bytes({0x01, 0x06, 0x84, 0x04}));
    link.RequestReadBack(r);
    EXPECT_EQ(readBack.Short, Bytes({0x06, 0x84, 0x04}));
    EXPECT_EQ(readBack.Buffer, "");
}

TEST_F(LinkFixture, AFailedUploadStartCountsNothing) {
    Event(3, Reply);
    Port(3).FailTransmit = true;
    EXPECT_THROW(link.StartUpload(link.Current[3], Fixed), ESerialError);
    EXPECT_EQ(link.PendingUploads, 0);
    EXPECT_EQ(link.Current[3].Uploading, 0);
}

TEST_F(LinkFixture, AFailedReadOrTransmitLeavesTheHandler) {
    Event(3, Reply);
    link.StartUpload(link.Current[3], Fixed);
    Port(3).FailTransmit = true;
    EXPECT_THROW(Event(3, Bytes({0x06})), ESerialError);
    EXPECT_EQ(link.Current[3].Uploading, 1);  // the save run then ends at its limit
    EXPECT_EQ(link.PendingUploads, 1);
}
