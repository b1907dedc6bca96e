#include "page.h"

#include <string>

#include "mathh.h"

using namespace Setting;
using namespace OutputFormat;

namespace {

// The boxes that show and collect their byte alone, whatever the format.
constexpr TSetting PlainBoxes[] = {CallerPc,  CallerPrinter, CallerAll, Heartbeat, Buzzer,
                                   WaitAfter, Sescoa,        Format3x2, ClearZero, CompressEx};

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
