#include "instancechannel.h"

// A pipe of the session, as the instance lock is a mutex of the session.
std::string InstanceChannelName() {
    return "WinMorvenix-instance";
}
