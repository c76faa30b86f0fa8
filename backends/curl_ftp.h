// The FTP seam on libcurl: anonymous login, passive mode, binary transfers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "firmware/ftp_client.h"

namespace mira {

// How long a silent server is waited for.
struct FtpBounds {
    long connectMs = 15000;           // reaching the server and logging in
    long stallMs = 30000;             // no reply, or no data moving (rounded up to whole seconds)
    long transferMs = 60000;          // one file's whole download, however slowly the data moves
    std::function<void()> pump = {};  // called every few milliseconds while a transfer waits
    // When set and true, a running transfer ends after the next pump (none: the factory's own).
    const std::atomic<bool>* stop = nullptr;
};

// Addresses are "host" or "host:port" (port 21 when none is given; an IPv6 address goes in
// brackets). One session keeps one control connection and logs in once. A running operation
// blocks the calling thread for at most the bounds above, dispatching window messages through
// bounds.pump meanwhile.
class CurlFtpClientFactory : public FtpClientFactory {
  public:
    explicit CurlFtpClientFactory(FtpBounds bounds = {});
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override;
    void Stop() override { stopped_ = true; }

  private:
    FtpBounds bounds_;
    std::atomic<bool> stopped_{false};
};

// "host", "host:port" or "[v6]:port" as the URL prefix "ftp://host:port/"; empty when the
// address is not one of these (anything that could change the URL's meaning is refused).
std::string FtpUrlBase(const std::string& address);

}  // namespace mira
