// The program's entry: initialise, create the main window, run.
#include <QApplication>

#include "lastsetup.h"
#include "winmorvenixform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TFormServices services;
    services.LastSetupPath = LastSetupPath();
    TWinMorvenixForm form(std::move(services));
    form.show();
    return app.exec();
}
