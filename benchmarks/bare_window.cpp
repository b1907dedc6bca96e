// The least a Qt Widgets window that shows text can be: a window of the
// program's size with one label, the reference for its start-up time and
// memory. Text costs the fonts, which a window without any would never load.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "layout.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare window");
    window.resize(ClientWidth, ClientHeight);
    QLabel label("Getting Morvenix parameters - One Moment Please", &window);
    label.move(80, 224);
    window.show();
    return app.exec();
}
