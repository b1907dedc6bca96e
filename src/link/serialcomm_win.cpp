/*
 * Lists the machine's COM names by walking the values of one registry key and converting each text
 * value from UTF-16 to UTF-8. The key is asked first for its longest name and data, so that one
 * pair of buffers serves the whole walk. Each path after a successful open closes the key.
 */
#include <windows.h>

#include "serialcomm.h"
#include "stringh.h"

namespace {

// Registry text comes as UTF-16 bytes, with its terminating zeros or without.
std::string RegistryText(const std::vector<wchar_t>& data, DWORD bytes) {
    int length = static_cast<int>(bytes / sizeof(wchar_t));
    while (length > 0 && data[static_cast<size_t>(length - 1)] == L'\0') --length;
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (length == 0) return {};
    // With no output buffer the call only returns the size needed.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, data.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, data.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

// Read with the registry functions themselves: the value names hold backslashes,
// which a settings layer would take for key separators.
std::vector<std::string> ReadSerialCommPorts() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return names;
    }
    DWORD longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return names;
    }
    // The reported name length leaves out the terminating zero, hence the extra element.
    std::vector<wchar_t> valueName(longestName + 1);
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
    for (DWORD index = 0;; ++index) {
        // Both sizes are set again for each value, because the call overwrites them with the
        // lengths it found.
        DWORD valueNameLength = static_cast<DWORD>(valueName.size());
        DWORD dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, valueName.data(), &valueNameLength, nullptr,
                                          &type, reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        names.push_back(RegistryText(data, dataSize));
    }
    RegCloseKey(key);
    SortWithoutCase(names);
    return names;
}
