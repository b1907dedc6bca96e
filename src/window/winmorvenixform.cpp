#include "winmorvenixform.h"

TWinMorvenixForm::TWinMorvenixForm(QWidget* parent) : QWidget(parent) {
    setWindowTitle("WinMorvenix Version 1.0.1b.");
    resize(566, 517);
}
