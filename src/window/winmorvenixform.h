// The main window.
#pragma once

#include <QWidget>

class TWinMorvenixForm : public QWidget {
    Q_OBJECT
public:
    explicit TWinMorvenixForm(QWidget* parent = nullptr);
};
