// The window's layout at 96 dots per inch: every control with its place, size,
// text, font, start state and tab position.
#pragma once

#include <vector>

#include <QFont>

class QWidget;

// The client area; the window's outer size adds whatever frame the window manager
// draws.
constexpr int ClientWidth = 566;
constexpr int ClientHeight = 517;

enum class TControlKind {
    Label,
    GroupBox,
    ProgressBar,
    Memo,
    Button,
    DropDownList,
    CheckBox,
    RadioButton
};
enum class TFontKind { Window, Bold16, Bold13 };

struct TControlLayout {
    TControlKind Kind;
    const char* Name;
    const char* Parent;  // "" for the window itself
    int Left, Top, Width, Height;
    const char* Text;
    TFontKind Font;
    bool Visible;
    bool Enabled;
    int Tab;  // position among the parent's children; -1 never takes the focus
};

// Parents before their children; within a parent from the bottom of the stacking
// order to the top.
const std::vector<TControlLayout>& Layout();
// The entry of one control, by its name; null for a name the layout does not hold.
const TControlLayout* LayoutEntry(const char* name);

// "MS Sans Serif" or a close face, at a height in pixels.
QFont WindowFont(int pixelSize, bool bold = false);

// How much the layout grows at the screen's resolution: fonts by resolution / 96,
// then places and sizes by the scaled font's line height over the designed one.
struct TLayoutScale {
    double FontFactor = 1.0;
    double Factor = 1.0;
    int operator()(int value) const { return qRound(value * Factor); }
    QFont Font(TFontKind kind) const;
};
TLayoutScale LayoutScaleFor(int logicalDpi);

// Builds every control of the layout on the client widget.
void BuildControls(QWidget& client, const TLayoutScale& scale);
// What the controls hidden at the start still need before any of them is shown:
// their labels' sizes and the lists' names. Once, after BuildControls.
void FinishControls(QWidget& client);

// Chains the focus through the controls in the layout's tab order; a group's
// position is where the chain enters its own children.
void SetTabOrder(QWidget& client);
