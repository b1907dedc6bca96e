#include "displaystart.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commandline.h"
#include "printable.h"

namespace {

struct THeldMessage {
    QtMsgType Type;
    std::string Category, File, Function;
    int Line;
    QString Text;
};
// Messages may come from the probe bytes' thread as well.
std::mutex heldLock;
std::vector<THeldMessage> held;
std::string givenPlatform, givenDisplay;
std::function<void()> beforeExit;

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::vector<std::string> messages;
        {
            const std::lock_guard<std::mutex> guard(heldLock);
            for (const THeldMessage& message : held) messages.push_back(message.Text.toStdString());
        }
        messages.push_back(text.toStdString());
        // Nothing has been opened yet: no port, no run log, no lock file; the
        // probe bytes' thread is told so and ends first.
        if (beforeExit) beforeExit();
        std::fprintf(stderr, "%s: %s\n", ProgramName(),
                     Printable(PlatformFailure(messages, givenPlatform, givenDisplay)).c_str());
        std::fflush(stderr);
        std::_Exit(ExitCannotStart);
    }
    const std::lock_guard<std::mutex> guard(heldLock);
    held.push_back({type, context.category ? context.category : "",
                    context.file ? context.file : "", context.function ? context.function : "",
                    context.line, text});
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The text in Qt's message after `mark` up to `end`; empty where it has none.
std::string Between(const std::vector<std::string>& messages, const std::string& mark,
                    const std::string& end) {
    for (const std::string& message : messages) {
        const size_t at = message.find(mark);
        if (at == std::string::npos) continue;
        const size_t from = at + mark.size();
        const size_t to = message.find(end, from);
        if (to != std::string::npos) return message.substr(from, to - from);
    }
    return {};
}

}  // namespace

std::string PlatformFailure(const std::vector<std::string>& messages, const std::string& platform,
                            const std::string& display) {
    // Qt's own words: 'Could not find the Qt platform plugin "vnc" in ""', and in
    // the fatal one 'Available platform plugins are: minimal, offscreen, xcb.'
    std::string plugin = Between(messages, "Could not find the Qt platform plugin \"", "\"");
    if (plugin.empty()) return NoAnsweringDisplay(display);
    // Qt's text of a name that is no UTF-8 is not what was typed: a single name
    // given is named as it was given.
    const std::string given = platform.empty() ? Variable("QT_QPA_PLATFORM") : platform;
    if (!given.empty() && given.find(';') == std::string::npos)
        plugin = given.substr(0, given.find(':'));
    std::string available = Between(messages, "Available platform plugins are: ", ".");
    available = available.empty() ? "" : " (this Qt has: " + available + ")";
    return "no window: the Qt platform plugin \"" + plugin + "\" is not available" + available +
           "; name one that is with -platform or QT_QPA_PLATFORM, or start without either";
}

std::string NoAnsweringDisplay(const std::string& display) {
    std::string where = display.empty() ? "" : " at -display " + display;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const std::string value = Variable(name);
        if (!display.empty() && name == std::string("DISPLAY")) continue;  // -display stands for it
        if (value.empty()) continue;
        where += std::string(where.empty() ? " at " : " or ") + name + "=" + value;
    }
    return "no display: no display server answers" + where +
           "; start it in a desktop session, or with QT_QPA_PLATFORM=offscreen to run without "
           "a window on screen";
}

TDisplayStart::TDisplayStart(const std::string& platform, const std::string& display) {
    givenPlatform = platform;
    givenDisplay = display;
    previous_ = qInstallMessageHandler(Hold);
}

void TDisplayStart::WaitBeforeExit(std::function<void()> wait) {
    beforeExit = std::move(wait);
}

void TDisplayStart::Started() {
    if (started_) return;
    started_ = true;
    qInstallMessageHandler(previous_);
    beforeExit = nullptr;
    std::vector<THeldMessage> messages;
    {
        const std::lock_guard<std::mutex> guard(heldLock);
        messages.swap(held);
    }
    for (const THeldMessage& message : messages) {
        const QMessageLogContext context(message.File.c_str(), message.Line,
                                         message.Function.c_str(), message.Category.c_str());
        qt_message_output(message.Type, context, message.Text);
    }
}

TDisplayStart::~TDisplayStart() {
    Started();
}
