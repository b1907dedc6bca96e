// The receive handler fed a byte stream cut into receive events by the input itself,
// while collecting a reply and while pumping an upload.
//
// Input: one control byte, then events, each a header byte followed by the event's
// bytes: 1 + header % 64 of them, or 64 per step above 0xEF for a burst (fewer at the
// end of the input).
//   control bit 0: the record is registered and its upload started before the events
//   control bit 1: collecting; start the upload as soon as the device registers
//   control bit 2: collecting while replies are ignored (the save run is on)
//   control bits 3-4: devices registered before this one
#include <string>

#include "check.h"
#include "fakeport.h"
#include "messages.h"
#include "reception.h"

namespace {

void FixedDate(TClockDate& d) {
    d = {2024, 2, 29, 4};
}
void FixedTime(TClockTime& t) {
    t = {23, 59, 58, 999};
}
const TClock Fixed{FixedDate, FixedTime};

const std::string Reply(
    "\x06\x84\x44\x01\x00"
    "312\x02\x03 \x04",
    12);

constexpr int Slot = 7;

size_t EventLength(uint8_t header) {
    // Mostly short events, now and then a long one as a burst of noise would give.
    return header >= 0xF0 ? 64u * (header - 0xEFu) : 1u + header % 64u;
}

struct Harness {
    TReceiverLink link;
    TFakePort port{"COM7"};
    int registrations = 0;
    bool lastFirst = false;
    int beeps = 0;
    int bytesSent = 0;

    Harness() {
        link.StartLink({"COM7"});
        link.DeviceRegistered = [this](TMorvenix&, bool first) {
            ++registrations;
            lastFirst = first;
        };
        link.UploadByteSent = [this] { ++bytesSent; };
        link.Beep = [this] { ++beeps; };
    }
    TMorvenix& Record() { return link.Current[Slot]; }
    bool Event(const std::string& bytes) {
        return link.ComPortRxSetup(port, Record(), port.Arrive(bytes));
    }
};

std::string Image(const TMorvenix& record) {
    std::string image(RecordSize, '\0');
    WriteRecord(record, reinterpret_cast<uint8_t*>(image.data()));
    return image;
}

// The byte pump: one upload byte for each event that holds an acknowledge.
struct UploadModel {
    std::string bytes;  // the upload as encoded
    size_t sent = 0;

    void Start(Harness& h) {
        h.link.PendingUploads = 0;
        h.link.StartUpload(h.Record(), Fixed);
        bytes = h.Record().LinkBuffer;
        FUZZ_CHECK(bytes.size() == static_cast<size_t>(UploadLength));
        FUZZ_CHECK(h.port.Sent.size() == 1 && static_cast<uint8_t>(h.port.Sent[0]) == UploadStart);
        FUZZ_CHECK(h.link.PendingUploads == 1);
    }

    void AfterEvent(Harness& h, const std::string& chunk, size_t sentBefore, bool result) {
        FUZZ_CHECK(!result);
        const bool acknowledged = chunk.find(static_cast<char>(Acknowledge)) != std::string::npos;
        const size_t expected = acknowledged && sent < bytes.size() ? 1 : 0;
        FUZZ_CHECK(h.port.Sent.size() - sentBefore == expected);
        if (expected == 1) {
            FUZZ_CHECK(h.port.Sent.back() == bytes[sent]);
            ++sent;
        }
        FUZZ_CHECK(h.port.Sent.size() == 1 + sent);  // the upload start and the bytes
        FUZZ_CHECK(h.port.Sent.size() <= 1 + static_cast<size_t>(UploadLength));
        FUZZ_CHECK(h.bytesSent == static_cast<int>(sent));
        const bool done = sent == bytes.size();
        FUZZ_CHECK(h.Record().Uploading == (done ? 0 : 1));
        FUZZ_CHECK(h.link.PendingUploads == (done ? 0 : 1));
        FUZZ_CHECK(h.Record().LinkBuffer == bytes.substr(sent));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const bool uploadFirst = control & 0x01;
    const bool uploadOnRegistration = control & 0x02;
    const bool ignoreReplies = (control & 0x04) && !uploadFirst;
    const uint8_t earlier = (control >> 3) & 0x03;

    Harness h;
    h.link.RegistrationCounter = earlier;
    UploadModel upload;
    bool uploading = false;
    if (uploadFirst) {
        FUZZ_CHECK(h.Event(Reply) == (earlier == 0));
        h.port.Sent.clear();
        upload.Start(h);
        uploading = true;
    }
    h.link.IgnoreReplies = ignoreReplies;

    std::string stream;  // every byte the port delivered while collecting
    bool registered = uploadFirst;
    std::string registeredImage = uploadFirst ? Image(h.Record()) : "";
    std::string leftOver = uploadFirst ? h.Record().LinkBuffer : "";

    size_t at = 1;
    while (at < size) {
        const size_t wanted = EventLength(data[at++]);
        const size_t length = std::min(wanted, size - at);
        const std::string chunk(reinterpret_cast<const char*>(data + at), length);
        at += length;
        if (chunk.empty()) break;

        const size_t sentBefore = h.port.Sent.size();
        const int registrationsBefore = h.registrations;
        const bool result = h.Event(chunk);
        FUZZ_CHECK(h.port.Incoming.empty());  // the whole count was read
        FUZZ_CHECK(h.link.PendingUploads >= 0);

        if (uploading) {
            upload.AfterEvent(h, chunk, sentBefore, result);
        } else if (registered) {
            // A registered device that is not uploading: its bytes are dropped.
            FUZZ_CHECK(!result);
            FUZZ_CHECK(h.port.Sent.size() == sentBefore);
            FUZZ_CHECK(Image(h.Record()) == registeredImage);
            FUZZ_CHECK(h.Record().LinkBuffer == leftOver);
        } else {
            stream += chunk;
            FUZZ_CHECK(h.port.Sent.size() == sentBefore);  // collecting never sends
            const size_t ack =
                ignoreReplies ? std::string::npos : stream.find(static_cast<char>(Acknowledge));
            const bool complete = ack != std::string::npos &&
                                  stream.size() - ack - 1 >= static_cast<size_t>(ReplyLength);
            TMorvenix& r = h.Record();
            if (!complete) {
                FUZZ_CHECK(!result);
                FUZZ_CHECK(h.registrations == registrationsBefore);
                FUZZ_CHECK(r.Found == 0);
                // Bounded: nothing before the acknowledge is kept, and a reply that
                // is still short holds at most the acknowledge and ten bytes.
                FUZZ_CHECK(r.LinkBuffer == (ack == std::string::npos ? "" : stream.substr(ack)));
                FUZZ_CHECK(r.LinkBuffer.size() <= static_cast<size_t>(ReplyLength));
            } else {
                // The event that completes the reply registers the device, once.
                FUZZ_CHECK(h.registrations == registrationsBefore + 1);
                FUZZ_CHECK(h.beeps == 1);
                FUZZ_CHECK(result == (earlier == 0));
                FUZZ_CHECK(h.lastFirst == result);
                FUZZ_CHECK(r.Found == 1);
                FUZZ_CHECK(r.Port == &h.port);
                FUZZ_CHECK(r.DiscoveryOrder == earlier);
                FUZZ_CHECK(h.link.RegistrationCounter == earlier + 1);
                const auto p = [&](int n) { return static_cast<uint8_t>(stream[ack + n]); };
                FUZZ_CHECK(r.OptionByte1 == p(1) && r.OptionByte2 == p(2) && r.OptionByte3 == p(3));
                FUZZ_CHECK(r.EchoByte == p(4) && r.ReceiverDigit == p(5));
                FUZZ_CHECK(r.HandshakeCode == p(9) && r.ListenInDigit == p(10));
                FUZZ_CHECK(r.RingCount == p(11));
                // P11 and whatever came behind it in the same event stay.
                FUZZ_CHECK(r.LinkBuffer == stream.substr(ack + ReplyLength));
                const TMorvenix& undo = h.link.Undo[Slot];
                FUZZ_CHECK(Image(undo) == Image(r) && undo.LinkBuffer == r.LinkBuffer &&
                           undo.Port == r.Port);
                registered = true;
                if (uploadOnRegistration) {
                    h.port.Sent.clear();
                    upload.Start(h);
                    uploading = true;
                } else {
                    registeredImage = Image(r);
                    leftOver = r.LinkBuffer;
                }
            }
        }
        FUZZ_CHECK(h.registrations <= 1);
    }
    return 0;
}
