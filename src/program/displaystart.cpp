#include "displaystart.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commandline.h"

namespace {

struct THeldMessage {
    QtMsgType Type;
    std::string Category, File, Function;
    int Line;
    QString Text;
};
std::vector<THeldMessage> held;

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Nothing has been opened yet: no port, no run log, no lock file.
        std::fprintf(stderr, "%s: %s\n", ProgramName(), NoAnsweringDisplay().c_str());
        std::fflush(stderr);
        std::_Exit(ExitCannotStart);
    }
    held.push_back({type, context.category ? context.category : "",
                    context.file ? context.file : "", context.function ? context.function : "",
                    context.line, text});
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string NoAnsweringDisplay() {
    std::string where;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const std::string value = Variable(name);
        if (value.empty()) continue;
        where += std::string(where.empty() ? " at " : " or ") + name + "=" + value;
    }
    return "no display: no display server answers" + where +
           "; start it in a desktop session, or with QT_QPA_PLATFORM=offscreen to run without "
           "a window on screen";
}

TDisplayStart::TDisplayStart() : previous_(qInstallMessageHandler(Hold)) {}

void TDisplayStart::Started() {
    if (started_) return;
    started_ = true;
    qInstallMessageHandler(previous_);
    for (const THeldMessage& message : held) {
        const QMessageLogContext context(message.File.c_str(), message.Line,
                                         message.Function.c_str(), message.Category.c_str());
        qt_message_output(message.Type, context, message.Text);
    }
    held.clear();
}

TDisplayStart::~TDisplayStart() {
    Started();
}
