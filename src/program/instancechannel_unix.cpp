#include "instancechannel.h"
#include "instancelock.h"

std::string InstanceChannelName() {
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/WinMorvenix.socket";
}
