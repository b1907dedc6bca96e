// The program's entry: initialise, create the main window on the machine's serial
// ports, run.
#include <QApplication>
#include <QLoggingCategory>

#include "lastsetup.h"
#include "portlist.h"
#include "serialport.h"
#include "winmorvenixform.h"

namespace {
// What discovery did with each port, for the operator who asks why a receiver was
// not found; QT_LOGGING_RULES="winmorvenix.ports=false" silences it.
Q_LOGGING_CATEGORY(PortLog, "winmorvenix.ports")
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TFormServices services;
    services.MakePort = [](const std::string& name) -> std::unique_ptr<TComPort> {
        return std::make_unique<TSerialPort>(name);
    };
    services.ListPorts = ListComPorts;
    services.LastSetupPath = LastSetupPath();
    services.PortReport = [](const std::string& line) { qCInfo(PortLog, "%s", line.c_str()); };
    TWinMorvenixForm form(std::move(services));
    form.show();
    return app.exec();
}
