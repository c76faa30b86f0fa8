#include "firmware/server_address.h"

#include <cctype>
#include <vector>

#include "base/hex_digit.h"
#include "base/shown_text.h"
#include "firmware/local_ftp.h"

namespace mira {

namespace {

bool PortUsable(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long n = std::stol(port);
    return n >= 1 && n <= 65535;
}

// An IPv6 address's characters (an IPv4 tail included); the network code checks the rest.
bool V6Usable(const std::string& host) {
    if (host.empty() || host.find(':') == std::string::npos) return false;
    for (char c : host)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
}

bool HostNameUsable(const std::string& host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

bool Control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// "[v6]", "[v6]:port", "host", "host:port" and, unless bracketsOnly, a bare IPv6 address (which
// takes no port). why names a port out of range.
bool HostPortUsable(const std::string& text, bool bracketsOnly, std::string& why) {
    const auto portOk = [&why](const std::string& port) {
        if (PortUsable(port)) return true;
        bool digits = !port.empty();
        for (char c : port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) why = "its port " + port + " is not one of 1 to 65535";
        return false;
    };
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || !V6Usable(text.substr(1, close - 1))) return false;
        const std::string rest = text.substr(close + 1);
        return rest.empty() || (rest[0] == ':' && portOk(rest.substr(1)));
    }
    if (text.find(':') != text.rfind(':')) return !bracketsOnly && V6Usable(text);
    const size_t colon = text.rfind(':');
    if (!HostNameUsable(text.substr(0, colon))) return false;
    return colon == std::string::npos || portOk(text.substr(colon + 1));
}

// The %XX escapes of a URL's path decoded; false when one is malformed.
bool Decode(const std::string& text, std::string& out) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
            return false;
        out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
        i += 2;
    }
    return true;
}

// The folder of an ftp:// URL's path ("/pub//mira/./" is "/pub/mira"; "" for none).
bool FolderUsable(const std::string& path, std::string& folder, std::string& why) {
    std::string decoded;
    if (!Decode(path, decoded)) {
        why = "its folder holds a % that is not followed by two hexadecimal digits";
        return false;
    }
    for (unsigned char c : decoded) {
        if (Control(c)) {
            why = "its folder holds a control character";
            return false;
        }
        if (c == '\\') {
            why = "its folder holds a backslash (folders are separated by /)";
            return false;
        }
    }
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        const std::string segment = decoded.substr(start, end - start);
        if (segment == "..") {
            why = "its folder climbs with \"..\": name the folder itself";
            return false;
        }
        if (!segment.empty() && segment != ".") folder += "/" + segment;
        start = end + 1;
    }
    return true;
}

bool SchemeIs(const std::string& address, const char* scheme) {
    size_t i = 0;
    for (; scheme[i]; ++i)
        if (i >= address.size() ||
            std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
            return false;
    return true;
}

}  // namespace

std::optional<ServerAddress> ParseServerAddress(const std::string& address, std::string& why) {
    why.clear();
    for (unsigned char c : address) {
        if (Control(c)) {
            why = "it holds a control character";
            return std::nullopt;
        }
    }
    ServerAddress parsed;
    if (IsFileAddress(address)) {
        std::string path;
        if (FileAddressFolder(address).empty() ||
            !Decode(address.substr(address.find("//") + 2), path)) {
            why = "it is not a file:/// URL of a local folder";
            return std::nullopt;
        }
        for (unsigned char c : path) {
            if (Control(c)) {
                why = "its folder holds a control character";
                return std::nullopt;
            }
        }
        const std::string withEnds = "/" + path + "/";
        if (withEnds.find("/../") != std::string::npos ||
            withEnds.find("\\..\\") != std::string::npos ||
            withEnds.find("/..\\") != std::string::npos ||
            withEnds.find("\\../") != std::string::npos) {
            why = "its folder climbs with \"..\": name the folder itself";
            return std::nullopt;
        }
        parsed.local = true;
        return parsed;
    }
    if (SchemeIs(address, "ftp://")) {
        const std::string rest = address.substr(6);
        const size_t slash = rest.find('/');
        const std::string authority = rest.substr(0, slash);
        const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
        if (authority.find('@') != std::string::npos) {
            why =
                "it names a user or a password (user:password@), and the updater logs in "
                "anonymously";
            return std::nullopt;
        }
        if (path.find_first_of("?#") != std::string::npos) {
            why = "its folder holds ? or # (a URL's query or fragment): name the folder only";
            return std::nullopt;
        }
        if (!HostPortUsable(authority, true, why)) {
            if (why.empty()) why = "\"" + authority + "\" is not a host or host:port";
            return std::nullopt;
        }
        if (!FolderUsable(path, parsed.folder, why)) return std::nullopt;
        parsed.hostPort = authority;
        return parsed;
    }
    if (address.find("://") != std::string::npos) {
        why = "the updater fetches by FTP (ftp://) or from a local folder (file://) only";
        return std::nullopt;
    }
    if (address.find('@') != std::string::npos) {
        why = "it names a user: the updater logs in anonymously";
        return std::nullopt;
    }
    if (!HostPortUsable(address, false, why)) {
        if (why.empty()) why = "it is not a host or host:port";
        return std::nullopt;
    }
    parsed.hostPort = address;
    return parsed;
}

bool ServerAddressUsable(const std::string& address) {
    std::string why;
    return ParseServerAddress(address, why).has_value();
}

std::string ServerAddressShown(const std::string& address) {
    std::string shown = address;
    const size_t scheme = shown.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = shown.find('@', start);
    const size_t colon = shown.find(':', start);
    if (at != std::string::npos && colon < at && shown.find('/', start) > at)
        shown.replace(colon + 1, at - colon - 1, "***");
    return ShowControls(shown, false);
}

std::string ServerAddressRefusal(const std::string& address) {
    std::string why;
    if (ParseServerAddress(address, why)) return {};
    return "\"" + ServerAddressShown(address) +
           "\" is not a server address the updater can use: " + why + ". Give " +
           kServerAddressForms + ".";
}

}  // namespace mira
