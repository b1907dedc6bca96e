// The page's model against the upload: what each box shows is what the receiver
// is sent, in every output format and whatever the record held.
#include <gtest/gtest.h>

#include <string>

#include "page.h"
#include "records.h"
#include "upload.h"

namespace {

using namespace Setting;

constexpr TSetting Boxes[] = {CallerPc,  CallerPrinter, CallerAll, Heartbeat, Buzzer,
                              WaitAfter, Sescoa,        Format3x2, ClearZero, CompressEx};

struct TFormatCase {
    const char* Name;
    uint8_t SurGard, SendDateTime;
    const char* Decider;  // the words every locked box's note names
};
constexpr TFormatCase Formats[] = {
    {"KOVA", 0, 1, nullptr},
    {"Sur-Gard with date and time", 1, 1, "Sur-Gard"},
    {"Sur-Gard without", 1, 0, "Sur-Gard"},
    {"ADEMCO 685", 0, 0, "ADEMCO 685"},
};

TMorvenix WithBoxes(const TFormatCase& format, unsigned boxes) {
    TMorvenix record = FactoryRecord();
    record.SurGard = format.SurGard;
    record.SendDateTime = format.SendDateTime;
    for (size_t i = 0; i < std::size(Boxes); ++i) record.*SettingByte(Boxes[i]) = (boxes >> i) & 1;
    return record;
}

// Each box of the page against the settings the collected page is sent as.
std::string Mismatches(const TPage& page) {
    TMorvenix collected = FactoryRecord();
    page.Collect(collected);
    const TMorvenix sent = SettingsAsSent(collected);
    std::string wrong;
    for (const TSetting s : Boxes)
        if (page.Checked(s) != (sent.*SettingByte(s) != 0)) wrong += SettingNames()[s] + "; ";
    return wrong;
}

}  // namespace

// Shown: every record, in every format, shows what is sent. A locked box says why,
// naming the format; every box left free is sent as it is ticked.
TEST(Page, ShowsWhatTheUploadSends) {
    for (const TFormatCase& format : Formats)
        for (unsigned boxes = 0; boxes < (1u << std::size(Boxes)); ++boxes) {
            TPage page;
            page.Show(WithBoxes(format, boxes));
            ASSERT_EQ(Mismatches(page), "") << format.Name << ", boxes " << boxes;
            for (const TSetting s : Boxes) {
                const std::string note = page.DecidedNote(s);
                ASSERT_EQ(page.Enabled[s], note.empty())
                    << format.Name << ": " << SettingNames()[s];
                if (!note.empty()) {
                    ASSERT_NE(note.find(format.Decider), std::string::npos) << note;
                }
            }
        }
}

// Changed: each box the operator can change is sent as ticked, and what the upload
// decides from it follows at once.
TEST(Page, EveryChangeIsSentAsShown) {
    for (const TFormatCase& format : Formats)
        for (unsigned boxes = 0; boxes < 16; ++boxes) {  // the caller-ID boxes and the heartbeat
            TPage page;
            page.Show(WithBoxes(format, boxes));
            for (const TSetting s : Boxes) {
                if (!page.Enabled[s]) continue;
                TPage changed = page;
                changed.SetBox(s, !page.Checked(s));
                EXPECT_NE(changed.Checked(s), page.Checked(s)) << SettingNames()[s];
                EXPECT_EQ(Mismatches(changed), "") << format.Name << ", boxes " << boxes << ", "
                                                   << SettingNames()[s] << " changed";
            }
        }
}

// The decisions in the page's words, as the settings file's errors and the notes
// beside the boxes give them.
TEST(Page, SaysWhatDecidesABox) {
    TPage page;
    page.Show(WithBoxes(Formats[1], 1u << 0));  // Sur-Gard, caller ID to PC
    EXPECT_TRUE(page.Checked(CallerAll));
    EXPECT_EQ(page.DecidedNote(CallerAll), "Sur-Gard: follows Caller ID to PC");
    EXPECT_EQ(page.DecidedWhy(CallerAll),
              "Sur-Gard sends it on exactly when \"Caller ID to PC\" is on");
    page.SetBox(CallerPc, false);
    EXPECT_FALSE(page.Checked(CallerAll));
    page.Select(OutputFormat::Ademco);
    EXPECT_EQ(page.DecidedNote(CallerAll), "");
    EXPECT_EQ(page.DecidedNote(Heartbeat), "off in ADEMCO 685");
    EXPECT_EQ(page.DecidedWhy(Heartbeat), "ADEMCO 685 sends no heartbeat");
}
