#include "reception.h"

#include <algorithm>

#include "messages.h"
#include "stringh.h"

void TReceiverLink::StartLink(const std::vector<std::string>& portNames) {
    PortInfo.clear();
    for (const std::string& name : portNames) PortInfo += name + "\n";
    RegistrationCounter = 0;
    InitCurrentTable(Current);
}

void TReceiverLink::ProbeAll() {
    for (TComPort* port : ComPorts) {
        if (port) Probe(*port);
    }
}

void TReceiverLink::Probe(TComPort& port) {
    // A plain substring test: "COM1" passes when only "COM10" exists, and then fails
    // to open below.
    if (PortInfo.find(port.Name()) == std::string::npos) {
        Report(port, "not in the port list");
        return;
    }
    try {
        port.SetBaudRate(TBaudRate::br1200);
        port.Open();
    } catch (const ESerialError& e) {
        Report(port, std::string("could not be opened: ") + e.what());
        return;  // absent or busy: skipped without a message box
    }
    // A failure past the first open is reported, and the next port is still probed.
    try {
        port.Close();
        port.SetBaudRate(TBaudRate::br2400);
        port.Open();
        port.TransmitChar(ProbeByte);
        port.Close();
        port.SetBaudRate(TBaudRate::br1200);
        port.Open();
        port.TransmitChar(ParameterRequest);
        Report(port, "probed, waiting for a reply");
    } catch (const std::exception& e) {
        Report(port, std::string("probe failed: ") + e.what());
        ProbeErrors.push_back(e.what());
    }
}

bool TReceiverLink::ComPortRxSetup(TComPort& port, TMorvenix& record, int count) {
    const std::string received = port.Read(count);
    if (record.Found == 1) {
        if (record.Uploading == 1 &&
            received.find(static_cast<char>(Acknowledge)) != std::string::npos) {
            // One byte per receive event, however many acknowledges it holds.
            if (!IsEmptyText(record.LinkBuffer)) {
                port.TransmitChar(static_cast<uint8_t>(record.LinkBuffer.front()));
                record.LinkBuffer.erase(0, 1);
                if (UploadByteSent) UploadByteSent();
            }
            if (IsEmptyText(record.LinkBuffer)) {
                record.Uploading = 0;
                --PendingUploads;
            }
        }
        return false;
    }
    if (IgnoreReplies) return false;

    record.LinkBuffer += received;
    const auto ack = record.LinkBuffer.find(static_cast<char>(Acknowledge));
    if (ack == std::string::npos) {
        // Nothing before an acknowledge can belong to a reply: keep the buffer bounded.
        record.LinkBuffer.clear();
        return false;
    }
    record.LinkBuffer.erase(0, ack);  // the acknowledge is now at the front
    if (record.LinkBuffer.size() - 1 < static_cast<size_t>(ReplyLength)) return false;

    bool first = false;
    Register(port, record, first);
    return first;
}

void TReceiverLink::Register(TComPort& port, TMorvenix& record, bool& first) {
    if (Beep) Beep();
    record.LinkBuffer.erase(0, 1);
    DecodeReply(record);
    record.Found = 1;
    record.Port = &port;
    record.DiscoveryOrder = RegistrationCounter;
    Undo[record.Slot] = record;
    first = RegistrationCounter == 0;
    Report(port, "registered");
    if (DeviceRegistered) DeviceRegistered(record, first);
    ++RegistrationCounter;
}

void TReceiverLink::Report(const TComPort& port, const std::string& what) {
    if (PortReport) PortReport(port.Name() + ": " + what);
}

bool TReceiverLink::ComPortRxChar(int n, int count) {
    TComPort* port = ComPorts.at(static_cast<size_t>(n - 1));
    return port && ComPortRxSetup(*port, Current[n], count);
}

void TReceiverLink::StartUpload(TMorvenix& record, const TClock& clock) {
    EncodeUpload(record, clock);
    record.Port->TransmitChar(UploadStart);
    ++PendingUploads;
    record.Uploading = 1;
}
