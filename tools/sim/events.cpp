/*
 * Writes simulator events to standard output, one line at a time, as a JSON object or as words,
 * whichever a single process-wide switch selects.
 */
#include "events.h"

#include <chrono>
#include <cstdio>

#include "device.h"

namespace Sim {

namespace {

bool jsonEvents = false;

long long MonoMicros(Clock::time_point t = Clock::now()) {
    return std::chrono::duration_cast<Micros>(t.time_since_epoch()).count();
}

}  // namespace

void SetJsonEvents(bool json) {
    jsonEvents = json;
}

bool JsonEvents() {
    return jsonEvents;
}

// In JSON, fields is pasted in unescaped, so it must arrive as finished members. Without a port
// the line starts {"event":.
void PrintEvent(const std::string* port, const std::string& event, const std::string& fields,
                const std::string& human) {
    if (jsonEvents) {
        std::string line = "{";
        if (port) line += "\"port\":" + JsonText(*port) + ",";
        line += "\"event\":" + JsonText(event) + ",\"us\":" + std::to_string(MonoMicros());
        if (!fields.empty()) line += "," + fields;
        printf("%s}\n", line.c_str());
    } else if (!human.empty()) {
        printf("%s%s\n", port ? (*port + ": ").c_str() : "", human.c_str());
    }
    // Into a pipe stdout is fully buffered, so a waiting reader needs this flush.
    fflush(stdout);
}

}  // namespace Sim
