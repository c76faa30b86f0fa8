// mira-updater-curl.so: the Linux program's FTP client on libcurl, loaded at the first connection
// to a firmware server (a file:// folder needs none).
#include "app/qt/module_seams.h"
#include "backends/curl_ftp.h"

extern "C" __attribute__((visibility("default"))) mira::FtpClientFactory* mira_curl_ftp_factory(
    const mira::FtpBounds* bounds) {
    return new mira::CurlFtpClientFactory(*bounds);
}
