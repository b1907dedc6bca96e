// The least a Qt Widgets window can be: an empty window of the program's size,
// the reference for its start-up time and memory.
#include <QApplication>
#include <QWidget>

#include "layout.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare window");
    window.resize(ClientWidth, ClientHeight);
    window.show();
    return app.exec();
}
