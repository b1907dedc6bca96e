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
    SendProbeBytes();
    RequestAllParameters();
}

bool TReceiverLink::SendProbeBytes(
    const std::array<std::optional<TProbeStart>, PortCount>& sentBefore) {
    // Every port keeps its own sequence, but no port waits for another's probe
    // byte to leave the line: all send their 0xF8 first, so the first close after
    // them waits for its byte while the others' have gone meanwhile. The requests
    // then go out port after port, as the outcomes are reported.
    bool sentNow = false;
    for (size_t i = 0; i < ComPorts.size(); ++i) {
        if (!ComPorts[i]) {
            probeStarts_[i] = {};
        } else if (sentBefore[i]) {
            probeStarts_[i] = *sentBefore[i];
        } else {
            probeStarts_[i] = SendProbeByte(*ComPorts[i]);
            sentNow = sentNow || probeStarts_[i].State == TProbeStart::ProbeSent;
        }
    }
    probeBytesSent_ = true;
    return sentNow;
}

void TReceiverLink::RequestAllParameters() {
    if (!probeBytesSent_) return;
    probeBytesSent_ = false;
    for (size_t i = 0; i < ComPorts.size(); ++i) {
        if (ComPorts[i]) RequestParameters(*ComPorts[i], probeStarts_[i]);
        probeStarts_[i] = {};  // asked: what comes now may be its reply
    }
}

void TReceiverLink::Probe(TComPort& port) {
    RequestParameters(port, SendProbeByte(port));
}

TProbeStart TReceiverLink::SendProbeByte(TComPort& port) {
    // A plain substring test: "COM1" passes when only "COM10" exists, and then fails
    // to open below.
    if (PortInfo.find(port.Name()) == std::string::npos)
        return {TProbeStart::Skipped, "not in the port list"};
    try {
        port.SetBaudRate(TBaudRate::br1200);
        port.Open();
    } catch (const ESerialError& e) {
        // Absent or busy: skipped without a message box.
        return {TProbeStart::Skipped, std::string("could not be opened: ") + e.what()};
    }
    try {
        port.Close();
        port.SetBaudRate(TBaudRate::br2400);
        port.Open();
        port.TransmitChar(ProbeByte);
    } catch (const std::exception& e) {
        return {TProbeStart::Failed, e.what()};
    }
    return {TProbeStart::ProbeSent, {}};
}

void TReceiverLink::RequestParameters(TComPort& port, const TProbeStart& start) {
    if (start.State == TProbeStart::Skipped) {
        Report(port, start.Outcome);
        return;
    }
    std::string failure = start.Outcome;
    if (start.State == TProbeStart::ProbeSent) {
        try {
            port.Close();  // lets the probe byte leave the line first (closed already when
                           // it went out before)
            port.SetBaudRate(TBaudRate::br1200);
            port.Open();
            // What arrived before the request is no part of its reply: a late
            // acknowledge of an earlier run's upload would shift every field.
            port.DiscardInput();
            if (TMorvenix* record = RecordOf(port);
                record && (record->Found != 1 || Gone[record->Slot]))
                record->LinkBuffer.clear();
            port.TransmitChar(ParameterRequest);
            Report(port, "probed, waiting for a reply");
            return;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    // A failure past the first open is reported, and the next port is still probed.
    Report(port, "probe failed: " + failure);
    ProbeErrors.push_back(failure);
}

bool TReceiverLink::ComPortRxSetup(TComPort& port, TMorvenix& record, int count) {
    const std::string received = port.Read(count);
    if (record.Found == 1 && Gone[record.Slot]) {
        if (!IgnoreReplies && CollectReply(record.LinkBuffer, received)) Returned(port, record);
        return false;
    }
    if (record.Found == 1) {
        TReadBack& readBack = ReadBacks.at(record.Slot);
        if (record.Uploading == 1) {
            if (received.find(static_cast<char>(Acknowledge)) == std::string::npos) return false;
            // One byte per receive event, however many acknowledges it holds.
            if (!IsEmptyText(record.LinkBuffer)) {
                port.TransmitChar(static_cast<uint8_t>(record.LinkBuffer.front()));
                record.LinkBuffer.erase(0, 1);
                if (UploadByteSent) UploadByteSent();
            }
            if (IsEmptyText(record.LinkBuffer)) {
                record.Uploading = 0;
                --PendingUploads;
                if (UploadFinished) UploadFinished(record);
            }
        } else if (readBack.State == TReadBack::Waiting) {
            const size_t had = readBack.Buffer.size();
            if (CollectReply(readBack.Buffer, received)) {
                readBack.Reply = readBack.Buffer.substr(1, ReplyLength);
                readBack.State = TReadBack::Answered;
                if (ReadBackAnswered) ReadBackAnswered(record);
            } else if (readBack.Buffer.size() > had && ReadBackGrew) {
                ReadBackGrew(record);
            }
        }
        return false;
    }
    if (IgnoreReplies) return false;

    if (!CollectReply(record.LinkBuffer, received)) return false;
    bool first = false;
    Register(port, record, first);
    return first;
}

void TReceiverLink::Register(TComPort& port, TMorvenix& record, bool& first) {
    if (Beep) Beep();
    record.LinkBuffer.erase(0, 1);
    Reported[record.Slot] = record.LinkBuffer.substr(0, ReplyLength);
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

void TReceiverLink::Returned(TComPort& port, TMorvenix& record) {
    const std::string reply = record.LinkBuffer.substr(1, ReplyLength);
    record.LinkBuffer.clear();
    Gone[record.Slot] = false;
    // Every bit, not what the page shows: two receivers may differ only where no
    // setting of the page looks.
    const bool same = reply == Reported[record.Slot];
    if (!same) {
        // Another receiver: what it reports, decoded as at the start onto the
        // factory settings (decoding only sets bits), replaces the record and what
        // "Undo" goes back to. The edits made for the one that left are dropped.
        ApplyPresets(record, false, false);
        record.LinkBuffer = reply;
        DecodeReply(record);
        record.LinkBuffer.clear();
        record.Port = &port;
        Undo[record.Slot] = record;
        Reported[record.Slot] = reply;
    }
    if (Beep) Beep();
    Report(port, same ? "registered again: the receiver that left, reporting the same settings"
                      : "registered: another receiver than the one that left, with other "
                        "settings");
    if (DeviceReturned) DeviceReturned(record, same);
}

void TReceiverLink::Report(const TComPort& port, const std::string& what) {
    if (PortReport) PortReport(port.Name() + ": " + what);
}

bool TReceiverLink::ComPortRxChar(int n, int count) {
    TComPort* port = ComPorts.at(static_cast<size_t>(n - 1));
    if (!port) return false;
    // Between its probe byte and its request a port has asked nothing: what comes
    // is left over from before the probe (a reply to an earlier run's request),
    // no reply to this one.
    if (probeStarts_[static_cast<size_t>(n - 1)].State != TProbeStart::Skipped) {
        port->Read(count);
        return false;
    }
    return ComPortRxSetup(*port, Current[n], count);
}

TMorvenix* TReceiverLink::RecordOf(const TComPort& port) {
    for (size_t i = 0; i < ComPorts.size(); ++i)
        if (ComPorts[i] == &port) return &Current[static_cast<int>(i) + 1];
    return nullptr;
}

void TReceiverLink::StartUpload(TMorvenix& record, const TClock& clock) {
    EncodeUpload(record, clock);
    SendUploadStart(record);
}

void TReceiverLink::SendUploadStart(TMorvenix& record) {
    ReadBacks.at(record.Slot) = {};
    ReadBacks.at(record.Slot).Sent = UploadValues(record.LinkBuffer);
    record.Port->TransmitChar(UploadStart);
    ++PendingUploads;
    record.Uploading = 1;
}

void TReceiverLink::RequestReadBack(TMorvenix& record) {
    TReadBack& readBack = ReadBacks.at(record.Slot);
    // A late acknowledge of the upload would be read as the reply's first byte.
    record.Port->DiscardInput();
    if (readBack.State == TReadBack::Answered) readBack.Earlier = readBack.Reply;
    if (!readBack.Buffer.empty()) readBack.Short = readBack.Buffer;
    readBack.Buffer.clear();
    readBack.Reply.clear();
    readBack.State = TReadBack::Waiting;
    ++readBack.Requests;
    record.Port->TransmitChar(ParameterRequest);
}
