#include "settingsfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "lastsetup.h"
#include "page.h"

using namespace Setting;

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int Find(const std::vector<std::string>& list, const std::string& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (Lower(list[i]) == Lower(text)) return static_cast<int>(i);
    return -1;
}

std::string Quoted(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& item : list) text += (text.empty() ? "\"" : ", \"") + item + "\"";
    return text;
}

// A part of a line as an error quotes it: a long one is cut, so that a line of
// megabytes does not fill the terminal and the log.
std::string Quote(const std::string& text) {
    constexpr size_t Most = 60;
    if (text.size() <= Most) return "\"" + text + "\"";
    size_t cut = Most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
    return "\"" + text.substr(0, cut) + "\"... (" + std::to_string(text.size()) + " characters)";
}

std::string Where(const std::string& path, int line) {
    return path + ":" + std::to_string(line) + ": ";
}

// "[COM3]" or "[all]": the port, or empty when the header is none of these.
std::string SectionPort(const std::string& header) {
    const std::string name = Lower(Trim(header));
    if (name == "all") return "all";
    if (name.size() < 4 || name.compare(0, 3, "com") != 0) return {};
    const std::string number = name.substr(3);
    if (number.size() > 2 || number[0] == '0' ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    const int n = std::stoi(number);
    return n >= 1 && n <= PortCount ? "COM" + number : std::string();
}

}  // namespace

const TSettingsFile::TSection* TSettingsFile::Section(const std::string& port) const {
    for (const TSection& section : Sections)
        if (section.Port == port) return &section;
    return nullptr;
}

bool TSettingsFile::Names(const std::string& port) const {
    return Section(port) || Section("all");
}

bool ParseSettingsFile(const std::string& path, const std::string& text, TSettingsFile& file,
                       std::string& error) {
    file = TSettingsFile{};
    file.Path = path;
    // Only text goes on: a stray binary file would otherwise be a list of unknown names.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            error = path + ": not a settings file: it holds binary data";
            return false;
        }
    }
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark
    int line = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string content = text.substr(at, end - at);
        at = end + 1;
        ++line;
        if (!content.empty() && content.back() == '\r') content.pop_back();
        content = Trim(content);
        if (content.empty() || content[0] == '#') continue;
        if (content[0] == '[') {
            const std::string port =
                content.back() == ']' ? SectionPort(content.substr(1, content.size() - 2)) : "";
            if (port.empty()) {
                error = Where(path, line) + Quote(content) +
                        " is no section: a section is [COM1] to [COM16], or [all]";
                return false;
            }
            if (const TSettingsFile::TSection* earlier = file.Section(port)) {
                error = Where(path, line) + "[" + port + "] again: it began on line " +
                        std::to_string(earlier->Line);
                return false;
            }
            file.Sections.push_back({port, line, {}});
            continue;
        }
        const size_t equals = content.find('=');
        if (equals == std::string::npos) {
            error = Where(path, line) + Quote(content) + " is no setting: write \"Name = value\"";
            return false;
        }
        if (file.Sections.empty()) {
            error = Where(path, line) + "a setting before any section: begin with [COM3] or [all]";
            return false;
        }
        const std::string name = Trim(content.substr(0, equals));
        const std::string value = Trim(content.substr(equals + 1));
        const int setting = Find(SettingNames(), name);
        if (setting < 0) {
            error = Where(path, line) + "no setting is called " + Quote(name) +
                    "; the settings are " + Quoted(SettingNames());
            return false;
        }
        const int index = Find(SettingValues(setting), value);
        if (index < 0) {
            error = Where(path, line) + Quote(value) + " is no value of \"" +
                    SettingNames()[setting] + "\"; the values are " +
                    Quoted(SettingValues(setting));
            return false;
        }
        TSettingsFile::TSection& section = file.Sections.back();
        for (const TSettingsFile::TEntry& earlier : section.Entries)
            if (earlier.Setting == setting) {
                error = Where(path, line) + "\"" + SettingNames()[setting] + "\" again in [" +
                        section.Port + "]: it was set on line " + std::to_string(earlier.Line);
                return false;
            }
        section.Entries.push_back({setting, index, line});
    }
    if (file.Sections.empty()) {
        error = path + ": no settings in it: no [COM1] to [COM16] or [all] section";
        return false;
    }
    return true;
}

bool ReadSettingsFile(const std::string& path, TSettingsFile& file, std::string& error) {
    // As the last-setup file is read: a regular file only, so a FIFO or a device
    // named by mistake neither blocks the start nor fills the memory.
    std::string text;
    if (!ReadFileStart(path, MostSettingsBytes + 1, text, &error)) return false;
    if (text.size() > MostSettingsBytes) {
        error = path + ": not a settings file: it holds more than " +
                std::to_string(MostSettingsBytes) + " bytes";
        return false;
    }
    return ParseSettingsFile(path, text, file, error);
}

bool ApplySettingsFile(const TSettingsFile& file, const std::string& port, TMorvenix& record,
                       std::string& error) {
    // [all] first, the port's own section over it.
    std::map<int, TSettingsFile::TEntry> wanted;
    for (const char* name : {"all", port.c_str()})
        if (const TSettingsFile::TSection* section = file.Section(name))
            for (const TSettingsFile::TEntry& entry : section->Entries)
                wanted[entry.Setting] = entry;

    TPage page;
    page.Show(record);
    // As an operator would: the format first, then its date and time, then what
    // they lock or free, and the rest.
    std::vector<TSettingsFile::TEntry> order;
    for (const int first : {static_cast<int>(Format), static_cast<int>(SendDate)})
        if (wanted.count(first)) order.push_back(wanted[first]);
    for (const auto& [setting, entry] : wanted)
        if (setting != Format && setting != SendDate) order.push_back(entry);
    for (const TSettingsFile::TEntry& entry : order) {
        const int setting = entry.Setting;
        if (setting == Format) {
            page.Select(entry.Value);
            continue;
        }
        if (IsList(setting)) {
            page.Index[setting] = entry.Value;
            continue;
        }
        const bool on = entry.Value != 0;
        if ((page.Index[setting] != 0) == on) continue;
        // What the upload decides is not the file's to choose either way.
        if (const std::string why = page.DecidedWhy(setting); !why.empty()) {
            error = Where(file.Path, entry.Line) + port + ": \"" + SettingNames()[setting] + " = " +
                    SettingValues(setting)[static_cast<size_t>(entry.Value)] +
                    "\" cannot be: it is decided by the output format: " + why;
            return false;
        }
        // A locked box can lose its check (the page clears it on the way), never gain one.
        if (on && !page.Enabled[setting]) {
            const std::string format = SettingValues(Format).at(static_cast<size_t>(page.Format));
            std::string why = "with the output format " + format;
            if (page.Format == OutputFormat::SurGard)
                why = "in the Sur-Gard format without date and time";
            error = Where(file.Path, entry.Line) + port + ": \"" + SettingNames()[setting] +
                    " = yes\" cannot be: " + why + " the page leaves it off";
            return false;
        }
        if (setting == SendDate)
            page.SetSendDate(on);
        else
            page.SetBox(setting, on);
    }
    page.Collect(record);
    return true;
}

std::string SettingsFileLines(const TMorvenix& record) {
    TPage page;
    page.Show(record);
    std::string text;
    for (int s = 0; s < Count; ++s) {
        const int index = s == Format ? page.Format : page.Index[s];
        const std::string line = SettingNames()[s] + " = ";
        // Said before the line, so that nobody edits a value the upload decides.
        if (const std::string why = page.DecidedWhy(s); !why.empty())
            text += "# " + SettingNames()[s] + ": decided by the output format: " + why + "\n";
        if (index >= 0) {
            text += line + SettingValues(s)[static_cast<size_t>(index)] + "\n";
            continue;
        }
        // Left out, the setting stays as the receiver has it.
        const uint8_t byte = record.*SettingByte(s);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        text += "# " + line + "(byte " + hex + ": no value of the page)\n";
    }
    return text;
}
