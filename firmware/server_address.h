// The forms a firmware server's address takes, read in one place for the command line, the
// settings files, the window's dialog, the installer's check and the FTP clients:
//   host, host:port, [IPv6], [IPv6]:port, IPv6   an FTP server; the files count from its login
//                                                  folder ("/quarnhex/upg.txt", "fw.hex")
//   ftp://host[:port][/folder]                   an FTP server whose folder stands where the
//                                                  login folder stood: "/folder/quarnhex/upg.txt",
//                                                  "/folder/fw.hex"
//   file:///folder                               a local folder laid out like the server
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mira {

struct ServerAddress {
    bool local = false;  // a file:// folder (then only address counts)
    // FTP: the host and port as the network clients take them ("fw.example.org:2121",
    // "[::1]:21"), and the folder the files count from ("/pub/mira"; empty: the login folder).
    std::string hostPort;
    std::string folder;
};

// Reads address; nothing and why (a short reason for the user: "it names a user and a password:
// the updater logs in anonymously...") when the updater cannot use it. Refused: a user or a
// password (user:password@), a folder that climbs with "..", a control character or a
// backslash, a port outside 1 to 65535, a query or a fragment, another scheme.
std::optional<ServerAddress> ParseServerAddress(const std::string& address, std::string& why);

// A --server value the program can use.
bool ServerAddressUsable(const std::string& address);

// The forms, for the words that ask for one.
inline constexpr char kServerAddressForms[] =
    "host, host:port (a port 1 to 65535), ftp://host[:port][/folder] or file:///folder";

// address as a log or a notice may show it: a password in it ("ftp://user:secret@host") as
// "***", control characters escaped.
std::string ServerAddressShown(const std::string& address);

// "\"ADDRESS\" is not a server address the updater can use: WHY. Give FORMS." with the address's
// control characters shown escaped.
std::string ServerAddressRefusal(const std::string& address);

}  // namespace mira
