#include "layout.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "catalogue.h"
#include "controls.h"

namespace {

using K = TControlKind;
using F = TFontKind;

// The group's caption ends in 25 spaces: the port selector lies on that stretch of
// the frame line, so its port name reads as the end of the caption.
constexpr char SetupCaption[] = " Settings for Morvenix on port:                         ";
static_assert(sizeof SetupCaption - 1 == 56, "caption with its trailing spaces");

// The captions that name a setting are the settings' own (PageCaption): the file,
// the questions and the run log name each setting by them.
// clang-format off
const std::vector<TControlLayout> Controls = {
    // Kind         Name                        Parent            Left Top  Width Height Text                                  Font       Visible Enabled Tab
    {K::Label,      "NotFoundLabel",            "",               120, 224, 314, 20, "No Morvenix Found or no port available", F::Bold16, false, true, -1},
    {K::Label,      "LoadingLabel",             "",               80,  224, 411, 20, "Getting Morvenix parameters - One Moment Please", F::Bold16, true, true, -1},
    {K::Label,      "SavingLabel",              "",               48,  260, 55,  20, "Saving",                              F::Bold16, false, true, -1},
    {K::GroupBox,   "SetupBox",                 "",               16,  12,  545, 465, SetupCaption,                         F::Window, false, true, 4},
    {K::ProgressBar,"DownLoadFirmwateProgress", "",               112, 260, 335, 16, "",                                    F::Window, false, true, -1},
    {K::Memo,       "PortInfo",                 "",               551, 534, 66,  16, "",                                    F::Window, false, true, 0},
    {K::Button,     "NoSaveExit",               "",               296, 490, 265, 25, "Exit without saving",                 F::Bold13, true,  true, 1},
    {K::Button,     "ExitSaveButton",           "",               16,  490, 265, 25, "Save settings and exit",              F::Bold13, false, true, 2},
    {K::DropDownList,"ComBox",                  "",               174, 8,   67,  22, "",                                    F::Window, false, true, 3},

    {K::GroupBox,   "GroupBoxPreset",           "SetupBox",       16,  40,  225, 80,  " Presets",                           F::Window, true, true, 0},
    {K::GroupBox,   "ReceiverId",               "SetupBox",       16,  128, 225, 105, " Receiver ID",                       F::Window, true, true, 1},
    {K::GroupBox,   "CallerIdInfo",             "SetupBox",       16,  240, 225, 105, " Caller ID",                         F::Window, true, true, 2},
    {K::GroupBox,   "GroupBoxOption",           "SetupBox",       16,  352, 225, 102, " Receiver options",                  F::Window, true, true, 3},
    {K::GroupBox,   "GroupBoxMisc",             "SetupBox",       256, 304, 273, 119, " Misc",                              F::Window, true, true, 4},
    {K::GroupBox,   "GroupBoxPc",               "SetupBox",       256, 172, 273, 121, PageCaption("GroupBoxPc"),            F::Window, true, true, 5},
    {K::GroupBox,   "GroupBoxFormat",           "SetupBox",       256, 40,  273, 121, " Formats settings",                  F::Window, true, true, 6},
    {K::Button,     "ResetButton",              "SetupBox",       256, 434, 129, 20,  "Reset",                              F::Window, true, true, 7},
    {K::Button,     "UndoButton",               "SetupBox",       400, 16,  129, 20,  "Undo",                               F::Window, true, true, 8},
    {K::Button,     "FileButton",               "SetupBox",       256, 16,  129, 20,  "Restore Last Setup",                 F::Window, true, false, 9},

    {K::Button,     "DefaultSettingButton",     "GroupBoxPreset", 8,   21,  209, 20,  "PRAX + WinPRAX (Factory) settings",  F::Window, true, true, 0},
    {K::Button,     "CWSettingButton",          "GroupBoxPreset", 8,   45,  209, 20,  "Central Works settings",             F::Window, true, true, 1},
    {K::Label,      "ReceiverNumberLabel",      "ReceiverId",     8,   26,  84,  13,  PageCaption("ReceiverNumberLabel"),   F::Window, true, true, -1},
    {K::Label,      "Line1NumberLabel",         "ReceiverId",     8,   50,  70,  13,  PageCaption("Line1NumberLabel"),      F::Window, true, true, -1},
    {K::Label,      "Line2NumberLabel",         "ReceiverId",     8,   74,  70,  13,  PageCaption("Line2NumberLabel"),      F::Window, true, true, -1},
    {K::DropDownList,"ReceiverNumber",          "ReceiverId",     168, 24,  34,  21,  "",                                   F::Window, true, true, 0},
    {K::DropDownList,"LineOneNumber",           "ReceiverId",     168, 48,  34,  21,  "",                                   F::Window, true, true, 1},
    {K::DropDownList,"LineTwoNumber",           "ReceiverId",     168, 72,  34,  21,  "",                                   F::Window, true, true, 2},
    {K::CheckBox,   "CheckBoxCallerPc",         "CallerIdInfo",   8,   24,  193, 17,  PageCaption("CheckBoxCallerPc"),      F::Window, true, true, 0},
    {K::CheckBox,   "CheckBoxCallerPrinter",    "CallerIdInfo",   8,   48,  193, 17,  PageCaption("CheckBoxCallerPrinter"), F::Window, true, true, 1},
    {K::CheckBox,   "CheckBoxCallerAll",        "CallerIdInfo",   8,   72,  193, 17,  PageCaption("CheckBoxCallerAll"),     F::Window, true, true, 2},
    {K::CheckBox,   "CheckBoxHb",               "GroupBoxOption", 8,   24,  193, 17,  PageCaption("CheckBoxHb"),            F::Window, true, true, 0},
    {K::CheckBox,   "ActiveBuzzer",             "GroupBoxOption", 8,   48,  193, 17,  PageCaption("ActiveBuzzer"),          F::Window, true, true, 1},
    {K::CheckBox,   "WaitAfter",                "GroupBoxOption", 8,   72,  201, 17,  PageCaption("WaitAfter"),             F::Window, true, true, 2},
    {K::Label,      "StartHandshakeLabel",      "GroupBoxMisc",   8,   21,  100, 13,  PageCaption("StartHandshakeLabel"),   F::Window, true, true, -1},
    {K::Label,      "ListenInLabel",            "GroupBoxMisc",   8,   45,  66,  13,  PageCaption("ListenInLabel"),         F::Window, true, true, -1},
    {K::Label,      "AckDelayLabel",            "GroupBoxMisc",   8,   69,  93,  13,  PageCaption("AckDelayLabel"),         F::Window, true, true, -1},
    {K::Label,      "LabelNbRing",              "GroupBoxMisc",   8,   95,  69,  13,  PageCaption("LabelNbRing"),           F::Window, true, true, -1},
    {K::DropDownList,"ComboBoxHandShake",       "GroupBoxMisc",   160, 21,  97,  21,  "",                                   F::Window, true, true, 0},
    {K::DropDownList,"ComboBoxListenIn",        "GroupBoxMisc",   160, 45,  97,  21,  "",                                   F::Window, true, true, 1},
    {K::DropDownList,"AckDelay",                "GroupBoxMisc",   160, 69,  97,  21,  "",                                   F::Window, true, true, 2},
    {K::DropDownList,"ComboNbRing",             "GroupBoxMisc",   223, 93,  34,  21,  "",                                   F::Window, true, true, 3},
    {K::RadioButton,"RadioButtonKova",          "GroupBoxPc",     8,   24,  257, 17,  PageCaption("RadioButtonKova"),       F::Window, true, true, 0},
    {K::RadioButton,"RadioButtonA685",          "GroupBoxPc",     8,   85,  257, 17,  PageCaption("RadioButtonA685"),       F::Window, true, true, 1},
    {K::RadioButton,"RadioButtonRad6500",       "GroupBoxPc",     8,   45,  241, 17,  PageCaption("RadioButtonRad6500"),    F::Window, true, true, 2},
    {K::CheckBox,   "CheckBoxYear",             "GroupBoxPc",     193, 98,  72,  17,  PageCaption("CheckBoxYear"),          F::Window, true, true, 3},
    {K::CheckBox,   "SgSendDate",               "GroupBoxPc",     24,  63,  145, 17,  PageCaption("SgSendDate"),            F::Window, true, true, 4},
    {K::CheckBox,   "CheckBoxSescoaSS",         "GroupBoxFormat", 8,   24,  253, 17,  PageCaption("CheckBoxSescoaSS"),      F::Window, true, true, 0},
    {K::CheckBox,   "CheckBox3x2i4x1",          "GroupBoxFormat", 8,   48,  257, 17,  PageCaption("CheckBox3x2i4x1"),       F::Window, true, true, 1},
    {K::CheckBox,   "CheckBoxClearZero",        "GroupBoxFormat", 8,   72,  249, 17,  PageCaption("CheckBoxClearZero"),     F::Window, true, true, 2},
    {K::CheckBox,   "CheckBoxCompressEx",       "GroupBoxFormat", 8,   96,  249, 17,  PageCaption("CheckBoxCompressEx"),    F::Window, true, true, 3},
};
// clang-format on

// The label that names each drop-down list, for screen readers and for lining up
// the label's text with the list's.
const std::pair<const char*, const char*> ListLabels[] = {
    {"ReceiverNumber", "ReceiverNumberLabel"},
    {"LineOneNumber", "Line1NumberLabel"},
    {"LineTwoNumber", "Line2NumberLabel"},
    {"ComboBoxHandShake", "StartHandshakeLabel"},
    {"ComboBoxListenIn", "ListenInLabel"},
    {"AckDelay", "AckDelayLabel"},
    {"ComboNbRing", "LabelNbRing"},
};

constexpr int DesignedFontPixels = 11;

// Rows of the seven lists are one text line high; the port selector's are 16.
constexpr int ListRowHeight = 13;
constexpr int PortRowHeight = 16;

QWidget* Create(const TControlLayout& entry, QWidget* parent) {
    switch (entry.Kind) {
        case K::Label: {
            auto* label = new QLabel(entry.Text, parent);
            label->setAutoFillBackground(true);  // opaque, in the parent's colour
            label->setTextFormat(Qt::PlainText);
            return label;
        }
        case K::GroupBox: {
            auto* group = new TGroupFrame(entry.Text, parent);
            group->setAutoFillBackground(true);  // covers the search labels beneath
            return group;
        }
        case K::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(0, 65535);
            bar->setValue(0);
            bar->setTextVisible(false);
            return bar;
        }
        case K::Memo: {
            // Never shown: a text box would lay out its empty document at once, in
            // the application's font, loading a face no other control uses.
            auto* memo = new QLabel(parent);
            memo->setTextFormat(Qt::PlainText);
            return memo;
        }
        case K::Button: {
            auto* button = new QPushButton(entry.Text, parent);
            // Enter presses the focused button only; there is no default button.
            button->setAutoDefault(true);
            return button;
        }
        case K::DropDownList: {
            const bool portSelector = std::string(entry.Name) == "ComBox";
            return new TDropDownList(parent, portSelector ? PortRowHeight : ListRowHeight,
                                     portSelector);
        }
        case K::CheckBox:
            return new QCheckBox(entry.Text, parent);
        case K::RadioButton:
            return new QRadioButton(entry.Text, parent);
    }
    return nullptr;
}

}  // namespace

const std::vector<TControlLayout>& Layout() {
    return Controls;
}

const TControlLayout* LayoutEntry(const char* name) {
    for (const TControlLayout& entry : Controls)
        if (std::strcmp(entry.Name, name) == 0) return &entry;
    return nullptr;
}

namespace {

QFont FontFace(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans Condensed",
                      "Liberation Sans Narrow", "Arial", "Liberation Sans", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The fixed sizes of the layout were made for the narrow original face: a wider
// fallback is narrowed until the group caption leaves the port selector its place
// on the frame line.
int FittingStretch() {
    static const int stretch = [] {
        const QString caption = QString(SetupCaption).trimmed().prepend(' ');
        constexpr int captionRoom = 148;  // from the caption's start to the selector, less a gap
        QFont font = FontFace(DesignedFontPixels, false);
        // Measured at an explicit 100 %: the face matched without a stretch may be a
        // condensed one, whose width would put the estimate below off by its own
        // narrowing.
        font.setStretch(QFont::Unstretched);
        const int width = QFontMetrics(font).horizontalAdvance(caption);
        if (width <= captionRoom) return 0;
        // The widest stretch that fits, from 51 to 100, else 50. Each stretch tried
        // loads a font of its own, so start where the width says, rounded down,
        // and step down from there: widths shrink in proportion to the stretch,
        // so the first one tried is the face the window then uses, and one step
        // up would be a font loaded for a percent of width.
        const auto fits = [&](int percent) {
            font.setStretch(percent);
            return QFontMetrics(font).horizontalAdvance(caption) <= captionRoom;
        };
        int percent = std::clamp(captionRoom * 100 / width, 51, 100);
        while (percent > 50 && !fits(percent)) --percent;
        return percent;
    }();
    return stretch;
}

}  // namespace

QFont WindowFont(int pixelSize, bool bold) {
    QFont font = FontFace(pixelSize, bold);
    if (const int stretch = FittingStretch()) font.setStretch(stretch);
    return font;
}

QFont TLayoutScale::Font(TFontKind kind) const {
    const auto pixels = [this](int designed) { return std::max(1, qRound(designed * FontFactor)); };
    switch (kind) {
        case F::Bold16:
            return WindowFont(pixels(16), true);
        case F::Bold13:
            return WindowFont(pixels(13), true);
        case F::Window:
            break;
    }
    return WindowFont(pixels(DesignedFontPixels));
}

TLayoutScale LayoutScaleFor(int logicalDpi) {
    TLayoutScale scale;
    if (logicalDpi <= 0 || logicalDpi == 96) return scale;
    scale.FontFactor = logicalDpi / 96.0;
    const int designed = QFontMetrics(WindowFont(DesignedFontPixels)).height();
    const int scaled = QFontMetrics(scale.Font(F::Window)).height();
    scale.Factor = static_cast<double>(scaled) / designed;
    return scale;
}

namespace {

// Where a list draws its text, in its parent's coordinates.
int ListTextCentre(const QComboBox& list) {
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.editable = list.isEditable();
    const QRect field = list.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, &list);
    return list.y() + field.y() + field.height() / 2;
}

// A list is known to screen readers by its label's text, not by the value it shows
// or by its group's caption; the port selector by the caption it completes. The
// label keeps its place, and its text moves down to the line of the list's text,
// which sits lower in the list's box than a label's text at the same top.
void NameTheLists(const QWidget& client) {
    for (const auto& [listName, labelName] : ListLabels) {
        auto* list = client.findChild<QComboBox*>(listName);
        auto* label = client.findChild<QLabel*>(labelName);
        label->setBuddy(list);
        list->setAccessibleName(label->text());
        const int below = ListTextCentre(*list) - (label->y() + label->height() / 2);
        if (below > 0) {
            label->setContentsMargins(0, below, 0, 0);
            // Its text's size is known already: measured again, it is laid out again.
            label->resize(label->width(), label->height() + below);
        }
    }
    client.findChild<QWidget*>("ComBox")->setAccessibleName(QString(SetupCaption).trimmed());
}

// The layout's labels that are, or are not, on the screen with the client take
// the size of their text.
void SizeLabels(QWidget& client, bool shown) {
    for (const TControlLayout& entry : Controls) {
        if (entry.Kind != K::Label) continue;
        auto* label = client.findChild<QLabel*>(entry.Name);
        if (label->isVisibleTo(&client) == shown) label->adjustSize();
    }
}

}  // namespace

void BuildControls(QWidget& client, const TLayoutScale& scale) {
    client.setFont(scale.Font(F::Window));
    std::map<std::string, QWidget*> byName{{"", &client}};
    for (const TControlLayout& entry : Controls) {
        QWidget* control = Create(entry, byName.at(entry.Parent));
        control->setObjectName(entry.Name);
        // The window's own font comes from the client; set again, a list would make
        // its popup at once to give it the font.
        if (entry.Font != F::Window) control->setFont(scale.Font(entry.Font));
        control->setGeometry(scale(entry.Left), scale(entry.Top), scale(entry.Width),
                             scale(entry.Height));
        if (entry.Tab < 0) control->setFocusPolicy(Qt::NoFocus);
        control->setEnabled(entry.Enabled);
        control->setVisible(entry.Visible);
        byName[entry.Name] = control;
    }
    // Labels take the size of their text, their left edge staying: those on the
    // screen from the start now, the others with FinishControls.
    SizeLabels(client, true);
}

void FinishControls(QWidget& client) {
    SizeLabels(client, false);
    NameTheLists(client);
}

namespace {

void AppendInTabOrder(const std::string& parent, const std::map<std::string, QWidget*>& byName,
                      std::vector<QWidget*>& chain) {
    std::vector<const TControlLayout*> children;
    for (const TControlLayout& entry : Controls)
        if (entry.Parent == parent && entry.Tab >= 0) children.push_back(&entry);
    std::stable_sort(
        children.begin(), children.end(),
        [](const TControlLayout* a, const TControlLayout* b) { return a->Tab < b->Tab; });
    for (const TControlLayout* entry : children) {
        if (entry->Kind == K::GroupBox)
            AppendInTabOrder(entry->Name, byName, chain);
        else
            chain.push_back(byName.at(entry->Name));
    }
}

}  // namespace

void SetTabOrder(QWidget& client) {
    std::map<std::string, QWidget*> byName;
    for (const TControlLayout& entry : Controls)
        byName[entry.Name] = client.findChild<QWidget*>(entry.Name);
    std::vector<QWidget*> chain;
    AppendInTabOrder("", byName, chain);
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}
