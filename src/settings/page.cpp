#include "page.h"

#include <string>
#include <vector>

#include "mathh.h"
#include "upload.h"

using namespace Setting;
using namespace OutputFormat;

namespace {

// The boxes that show and collect their own byte alone; in some formats the upload
// decides one of them.
constexpr TSetting PlainBoxes[] = {CallerPc,  CallerPrinter, CallerAll, Heartbeat, Buzzer,
                                   WaitAfter, Sescoa,        Format3x2, ClearZero, CompressEx};

// The words for the boxes the upload decides, by the format that decides them.
struct TDecision {
    TSetting Box;
    TFormat By;
    std::string Note, Why;
};
const std::vector<TDecision>& Decisions() {
    static const std::vector<TDecision> decisions = [] {
        const std::string pc = PageName("CheckBoxCallerPc");
        return std::vector<TDecision>{
            {CallerAll, SurGard, "Sur-Gard: follows " + pc,
             "Sur-Gard sends it on exactly when \"" + pc + "\" is on"},
            {Heartbeat, Ademco, "off in ADEMCO 685", "ADEMCO 685 sends no heartbeat"},
        };
    }();
    return decisions;
}

bool IsPlainBox(int s) {
    for (const TSetting box : PlainBoxes)
        if (box == s) return true;
    return false;
}

int InList(int s, int index) {
    return index >= 0 && index < static_cast<int>(SettingValues(s).size()) ? index : -1;
}

}  // namespace

TPage::TPage() {
    Enabled.fill(true);
    Index[Handshake] = 0;
}

void TPage::Show(const TMorvenix& r) {
    const auto digit = [](uint8_t byte) {
        return static_cast<int>(HexTextToInt(std::string(1, static_cast<char>(byte))));
    };
    // A list whose entry k stands for the code k + 1.
    const auto code = [](uint8_t byte, int count) {
        return byte >= 1 && byte <= count ? byte - 1 : -1;
    };
    for (const int s : {Receiver, Line1, Line2}) Index[s] = InList(s, digit(r.*SettingByte(s)));
    for (const int s : PlainBoxes) Index[s] = r.*SettingByte(s) != 0;

    Index[SendYear] = 0;
    Enabled[SendYear] = false;
    SetSendDate(false);
    Enabled[SendDate] = false;
    if (r.SendDateTime == 0 && r.SurGard == 0) {
        Select(Ademco);
    } else {
        if (r.SurGard == 1) {
            Select(SurGard);
            SetSendDate(r.SendDateTime != 0);
            Enabled[SendDate] = true;
            if (r.SendDateTime == 1) Enabled[SendYear] = true;
        } else {
            Select(Kova);
            Enabled[SendYear] = true;
        }
        // Shown even where it cannot be changed: Sur-Gard without date and time.
        if (r.SendYear == 1) Index[SendYear] = 1;
    }

    Index[Handshake] = code(r.HandshakeCode, static_cast<int>(HandshakeEntries.size()));
    const uint8_t listenIn = r.ListenInDigit;
    const bool upper = (listenIn >= '0' && listenIn <= '9') || (listenIn >= 'A' && listenIn <= 'F');
    Index[ListenIn] = upper ? digit(listenIn) + 1 : 0;
    Index[AckDelay] = code(r.AckDelayCode, static_cast<int>(SettingValues(AckDelay).size()));
    Index[Rings] = code(r.RingCount, static_cast<int>(SettingValues(Rings).size()));
    // What the receiver will be sent, not what it reported or a preset held.
    FollowUpload();
}

void TPage::Collect(TMorvenix& r) const {
    // With nothing selected the record keeps its byte.
    for (const int s : {Receiver, Line1, Line2}) {
        const std::string text = IntToHexText(Index[s]);
        if (!text.empty()) r.*SettingByte(s) = static_cast<uint8_t>(text[0]);
    }
    for (const int s : PlainBoxes) r.*SettingByte(s) = Checked(s) ? 1 : 0;
    r.SendYear = Checked(SendYear) ? 1 : 0;
    if (Format == Ademco) {
        r.SendYear = 0;
        r.SendDateTime = 0;
        r.SurGard = 0;
    } else {
        r.SendDateTime = 1;
        r.SurGard = Format == SurGard ? 1 : 0;
        if (r.SurGard == 1) r.SendDateTime = Checked(SendDate) ? 1 : 0;
    }
    // A code the page has no entry for stays as the receiver reported it: a
    // receiver never gets a value nobody picked.
    for (const int s : {Handshake, AckDelay, Rings})
        if (Index[s] >= 0) r.*SettingByte(s) = static_cast<uint8_t>(Index[s] + 1);
    if (Index[ListenIn] == 0)
        r.ListenInDigit = ' ';
    else if (Index[ListenIn] > 0)
        r.ListenInDigit = static_cast<uint8_t>(IntToHexText(Index[ListenIn] - 1)[0]);
    r.LinkBuffer.clear();
}

void TPage::Select(int format) {
    if (Format == format) return;
    Format = format;
    FormatChecked();
}

void TPage::FormatChecked() {
    if (Format == Ademco) {
        Enabled[SendYear] = false;
        Index[SendYear] = 0;
        SetSendDate(false);
        Enabled[SendDate] = false;
        Index[Heartbeat] = 0;
        Enabled[Heartbeat] = false;
        FollowUpload();
        return;
    }
    Enabled[SendYear] = false;
    Enabled[Heartbeat] = true;
    if (Format == Kova) {
        SetSendDate(false);
        Enabled[SendDate] = false;
        Enabled[SendYear] = true;
    } else {
        Enabled[SendDate] = true;
        if (Checked(SendDate)) Enabled[SendYear] = true;
    }
    FollowUpload();
}

void TPage::SetSendDate(bool on) {
    if (Checked(SendDate) == on) return;
    Index[SendDate] = on;
    SendDateChanged();
}

void TPage::SendDateChanged() {
    const bool on = Checked(SendDate);
    Enabled[SendYear] = on;
    if (!on) Index[SendYear] = 0;
}

int TPage::SentAnyway(int setting) const {
    if (!IsPlainBox(setting)) return -1;
    // The page collected with the box each way into a record of the factory's
    // settings, and sent: the upload's own rules say what the receiver gets.
    TMorvenix base;
    ApplyPresets(base, false, false);
    TPage each = *this;
    int sent[2];
    for (const int tick : {0, 1}) {
        each.Index[setting] = tick;
        TMorvenix record = base;
        each.Collect(record);
        sent[tick] = SettingsAsSent(record).*SettingByte(setting) != 0;
    }
    return sent[0] == sent[1] ? sent[0] : -1;
}

void TPage::FollowUpload() {
    // In the page's order: a box decided by one before it sees that one's value.
    for (const TSetting s : PlainBoxes) {
        const int sent = SentAnyway(s);
        Enabled[s] = sent < 0;
        if (sent >= 0) Index[s] = sent;
    }
}

void TPage::SetBox(int setting, bool on) {
    Index[static_cast<size_t>(setting)] = on;
    FollowUpload();
}

std::string TPage::DecidedNote(int setting) const {
    if (SentAnyway(setting) < 0) return {};
    for (const TDecision& d : Decisions())
        if (d.Box == setting && d.By == Format) return d.Note;
    return "set by the output format";
}

std::string TPage::DecidedWhy(int setting) const {
    if (SentAnyway(setting) < 0) return {};
    for (const TDecision& d : Decisions())
        if (d.Box == setting && d.By == Format) return d.Why;
    return "the upload sends it so in this output format";
}
