// What the build was configured with for the firmware server (cmake -DMIRA_FTP_SERVER=...,
// -DMIRA_FTP_FOLDER=...). The values live in one generated source (build_config.cpp.in), so a
// new value rebuilds that file alone.
#pragma once

namespace mira {

// The firmware server's default address, "host" or "host:port"; empty when the build names none
// (the server is then given with --server or in the settings).
const char* BuiltFtpServer();

// The folder on the firmware server that holds the index files, with its slashes ("/quarnhex/").
const char* BuiltFtpFolder();

}  // namespace mira
