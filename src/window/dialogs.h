// The confirmation dialog, the message box and the error box, and the texts they
// are built from.
#pragma once

#include <QString>
#include <functional>

#include "formservices.h"

class QFontMetrics;
class QWidget;

// The program file's name without folder and without everything from its first
// full stop, every character after the first in lower case: "WinMorvenix" gives
// "Winmorvenix".
QString ApplicationTitle(const QString& programPath);

// The text of an error box: a full stop is appended when the last character's code
// is above the full stop's.
QString ErrorBoxText(const QString& text);

// Modal, centred on the screen. "&Yes" is the default button (or "&No", with
// noByDefault), "&No" answers Esc, and the close box answers Closed. Details, when
// given, stand beneath the question.
TAnswer ShowConfirmDialog(const QString& question, const QString& details = {},
                          bool noByDefault = false);

// The help box (F1): the heading, then the text, one "OK" button for both Enter
// and Esc. Lines indented by two spaces whose name and value are parted by two
// spaces or more are rows of a table, the names in one column and the values in
// another; a value wider than its column (a long path) is broken at its slashes,
// or anywhere where it has none, and stays in its column.
void ShowHelpBox(const QString& title, const QString& heading, const QString& text);

// A text broken into lines of at most `width` pixels in `metrics`: after a slash
// or a space where one is in the second half of the line, else where the line is
// full.
QString BrokenToWidth(const QString& text, const QFontMetrics& metrics, int width);

// One "OK" button for both Enter and Esc; titled with the application title.
// Details, when given, stand beneath the text. With `follow`, `*refresh` is set
// while the box is up to put follow()'s details beneath the text, and cleared.
// With `closeAfterMs`, the box closes itself after that long as OK would.
void ShowMessageBox(const QString& title, const QString& text, const QString& details,
                    bool errorIcon, const std::function<QString()>& follow = {},
                    std::function<void()>* refresh = nullptr, int closeAfterMs = 0);
