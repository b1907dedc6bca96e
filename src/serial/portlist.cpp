/*
 * Turns device names, COM names and port map text into numbers, an order or a message; the code
 * here works on strings, opens no file or device and keeps no state. NumberAfter reads the digits
 * for both ComNumber and OrderDefaultPorts, so they share its limits. ServerEntryProblem leaves
 * the verdict to ParseServerAddress and uses AddressProblem only to word a refusal, as
 * IgnoredBecause does for a COM name.
 */
#include <algorithm>
#include <cctype>
#include <tuple>

#include "morvenix.h"  // PortCount
#include "portlist.h"

namespace {

// The number behind a name's fixed prefix, or -1 when the rest is not all digits.
long NumberAfter(const std::string& name, size_t prefixLength) {
    // Nine digits at most keep the sum within a 32-bit long. A bare prefix such as "ttyUSB" has no
    // number and gives -1 too.
    if (name.size() <= prefixLength || name.size() - prefixLength > 9) return -1;
    long number = 0;
    for (size_t i = prefixLength; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

}  // namespace

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    // For "  ab " the first and last kept characters are at 2 and 3, so the length is 3 - 2 + 1 =
    // 2.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A piece of the entry as the line quotes it: a long one is cut.
std::string Quoted(const std::string& text) {
    constexpr size_t Longest = 60;
    return "\"" + (text.size() > Longest ? text.substr(0, Longest) + "..." : text) + "\"";
}

// What is wrong with a first line that is not blank and not an address.
std::string AddressProblem(const std::string& line) {
    // The tests run from left to right through the address and the first that fails gives the
    // message, so later ones rely on what earlier ones settled.
    const std::string quoted = Quoted(line);
    const size_t mark = line.find("://");
    if (mark == std::string::npos) {
        if (Lower(line).compare(0, 8, "rfc2217:") == 0)
            return quoted + " lacks the // after rfc2217:";
        return quoted + " does not begin with rfc2217://";
    }
    const std::string scheme = line.substr(0, mark);
    if (Lower(scheme) == "rfc2217" && scheme != "rfc2217")
        return quoted + " writes rfc2217:// in capitals";
    if (scheme != "rfc2217")
        return quoted + " names a " + scheme +
               ":// address, and only a server that takes the COM-PORT-OPTION (rfc2217://) "
               "can set the line speed";
    const std::string rest = line.substr(mark + 3);
    std::string host, digits;
    // An IPv6 address has colons of its own, so "[fe80::1]:4000" is split at the ] and not at a
    // colon.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return quoted + " lacks the ] after its IPv6 address";
        host = rest.substr(1, close - 1);
        if (host.empty()) return quoted + " has no host";
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return quoted + " has no IPv6 address in its brackets";
        // Tested before the colon, so that rest[close + 1] is a character of the text.
        if (close + 1 == rest.size()) return quoted + " has no port";
        if (rest[close + 1] != ':') return quoted + " has no colon between the ] and its port";
        digits = rest.substr(close + 2);
    } else {
        const size_t colon = rest.find(':');
        if (colon == std::string::npos) return quoted + " has no port";
        // Two different positions mean more than one colon: in "::1:4000" they are 0 and 3.
        if (colon != rest.rfind(':'))
            return quoted + " has an IPv6 address outside brackets: rfc2217://[ADDRESS]:PORT";
        host = rest.substr(0, colon);
        digits = rest.substr(colon + 1);
        if (host.empty()) return quoted + " has no host";
        const size_t bad = host.find_first_of("[]/@ \t");
        if (bad != std::string::npos)
            return quoted + " has a host with " +
                   (host[bad] == ' ' || host[bad] == '\t' ? std::string("a blank")
                                                          : "a " + host.substr(bad, 1)) +
                   " in it";
    }
    if (digits.empty()) return quoted + " has no port after the colon";
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return quoted + " has a port " + Quoted(digits) + " that is not a number";
    // Leading zeros go before the length is judged: "0004000" becomes "4000". For "000" the search
    // finds nothing, min turns that into the end of the text, and the empty result is refused as
    // port 0.
    const std::string number =
        digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    // No more than five digits reach stol, so it cannot overflow; 65536 is left to the comparison.
    if (number.empty() || number.size() > 5 || std::stol(number) > 65535)
        return quoted + " has a port " + digits + " outside 1 to 65535";
    // Reached when the parser refused the line for a cause that none of the tests above names.
    return quoted + " is no address the program takes";
}

}  // namespace

std::string ServerEntryProblem(const std::string& contents) {
    const std::string line = contents.substr(0, contents.find('\n'));
    // The parser gets the line as it stands; only the message is made from the trimmed one.
    if (TServerAddress address; ParseServerAddress(line, address)) return {};
    std::string problem;
    if (!Trimmed(line).empty())
        problem = AddressProblem(Trimmed(line));
    else if (contents.find_first_not_of(" \t\r\n") == std::string::npos)
        problem = "the file is empty";
    else
        problem = "its first line is blank, where the address belongs";
    return "not a server address: " + problem + "; a server is named by a first line " +
           "rfc2217://HOST:PORT";
}

int ComNumber(const std::string& name) {
    // Six characters allow up to COM999, so a result above 0 may still lie beyond PortCount.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return 0;
    }
    const long number = NumberAfter(name, 3);
    return number > 0 ? static_cast<int>(number) : 0;
}

std::vector<std::string> OrderDefaultPorts(const std::vector<std::string>& deviceNames) {
    static const std::string groups[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<std::tuple<int, long, std::string>> ranked;
    for (const std::string& name : deviceNames) {
        for (int g = 0; g < 3; ++g) {
            if (name.compare(0, groups[g].size(), groups[g]) != 0) continue;
            // A name like "ttySAC0" has the prefix but no plain number and is dropped. No group
            // name begins another, so the search can stop at the first match.
            const long number = NumberAfter(name, groups[g].size());
            if (number >= 0) ranked.emplace_back(g, number, name);
            break;
        }
    }
    // Tuples compare by group, then by number: ttyUSB2 comes before ttyUSB10, which sorting as
    // text would reverse.
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> ordered;
    for (const auto& entry : ranked) ordered.push_back(std::get<2>(entry));
    return ordered;
}

std::string IgnoredBecause(const std::string& name) {
    // Expects a name already found not to be probed, since a well-formed one falls through to the
    // last message whatever its number.
    std::string digits = name.size() > 3 ? name.substr(3) : "";
    const bool numbered = !digits.empty() && digits.size() <= 9 &&
                          digits.find_first_not_of("0123456789") == std::string::npos;
    std::string prefix = name.substr(0, 3);
    for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!numbered || prefix != "COM") return "not a COM name";
    const long number = std::stol(digits);
    const std::string meant = "COM" + std::to_string(number);
    if (number == 0) return "there is no COM0";
    // Capitals are judged before leading zeros, so "com08" gets this message, with COM8 as the
    // name meant.
    if (name.compare(0, 3, "COM") != 0) return "COM names are written in capitals: " + meant;
    if (digits.front() == '0') return "COM numbers have no leading zero: " + meant;
    return "only COM1 to COM" + std::to_string(PortCount) + " are probed";
}
