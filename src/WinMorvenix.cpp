// The program's entry: initialise, create the main window, run.
#include <QApplication>

#include "winmorvenixform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TWinMorvenixForm form;
    form.show();
    return app.exec();
}
