#define NOMINMAX
#include <windows.h>
#include <QSerialPortInfo>
#include <QString>

#include "portlist.h"

// The string data of the values under SERIALCOMM ("COM3"). Read with the registry
// functions themselves: the value names ("\Device\Serial0") hold backslashes,
// which QSettings would take for key separators.
std::vector<std::string> ListComPorts() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueNameLength = 256;
        wchar_t data[256];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        size_t length = dataSize / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0') --length;
        names.push_back(
            QString::fromWCharArray(data, static_cast<qsizetype>(length)).toStdString());
    }
    RegCloseKey(key);
    SortWithoutCase(names);
    return names;
}

std::string ComDevicePath(const std::string& comName) {
    return comName.empty() ? std::string() : "\\\\.\\" + comName;
}

std::string PortMapFolder() {
    return {};
}

std::string UnlistedReason(const std::string&) {
    return "not among the system's serial ports";
}

std::string PortMapSummary() {
    return "ports from the system's list of serial ports";
}

std::vector<TMachinePort> MachinePorts() {
    std::vector<TMachinePort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        TMachinePort port;
        port.Device = info.portName().toStdString();
        for (const QString& part : {info.description(), info.manufacturer()}) {
            if (part.isEmpty()) continue;
            if (!port.Description.empty()) port.Description += ", ";
            port.Description += part.toStdString();
        }
        ports.push_back(port);
    }
    return ports;
}
