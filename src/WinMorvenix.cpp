// The program's entry: initialise, create the main window on the machine's serial
// ports, run.
#include <QApplication>
#include <cstdio>

#include "commandline.h"
#include "lastsetup.h"
#include "portlist.h"
#include "serialport.h"
#include "startuplog.h"
#include "winmorvenixform.h"

int main(int argc, char** argv) {
    if (const int status = AnswerBeforeStart({argv + 1, argv + argc}); status >= 0) return status;
    QApplication app(argc, argv);
    NameTheApplication();
    // What discovery did with each port goes to standard error as it happens, so
    // that "WinMorvenix 2>log" tells why a receiver was not found. Written
    // directly: Qt's logging may send it to the system journal instead.
    TStartupLog log(
        [](const std::string& line) { std::fprintf(stderr, "WinMorvenix: %s\n", line.c_str()); });

    TFormServices services;
    services.MakePort = [](const std::string& name) -> std::unique_ptr<TComPort> {
        return std::make_unique<TSerialPort>(name);
    };
    services.ListPorts = ListComPorts;
    services.LastSetupPath = LastSetupPath();
    services.PortReport = [&log](const std::string& line) { log.PortReport(line); };
    TWinMorvenixForm form(std::move(services));
    // The ports still silent when the search label gives up.
    QObject::connect(&form.NotFoundTimer, &QTimer::timeout, &form, [&log] { log.SearchEnded(); });
    form.show();
    return app.exec();
}
