// What the simulator tells of its devices: one JSON object a line for tests, or
// words for a person.
#pragma once

#include <string>

namespace Sim {

void SetJsonEvents(bool json);
bool JsonEvents();
// An event of a port (or of the simulator itself, without one): `fields` are the
// JSON object's members beside "port", "event" and "us"; `human` the words, none
// when empty.
void PrintEvent(const std::string* port, const std::string& event, const std::string& fields,
                const std::string& human);

}  // namespace Sim
