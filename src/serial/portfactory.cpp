/*
 * Both functions ask ServerOf afresh rather than remember its answer, so making a port and
 * checking it later follow the same rule.
 */
#include "portfactory.h"

#include "networkport.h"
#include "portlist.h"
#include "serialport.h"

std::unique_ptr<TComPort> MakeComPort(const std::string& comName) {
    TServerAddress server;
    if (ServerOf(comName, server)) return std::make_unique<TNetworkPort>(comName, server);
    return std::make_unique<TSerialPort>(comName);
}

bool PortFits(const TComPort& port, const std::string& comName) {
    // Null for a port of another kind, which is why it is tested before Server() is read.
    const auto* network = dynamic_cast<const TNetworkPort*>(&port);
    TServerAddress server;
    if (!ServerOf(comName, server)) return network == nullptr;
    return network && network->Server().Host == server.Host &&
           network->Server().Port == server.Port;
}
