// The FTP seam on WinINet: anonymous login, passive mode, binary transfers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firmware/ftp_client.h"

namespace mira {

// How long a silent or slow server is waited for, on our own clock: the WinINet calls run on a
// worker thread that is no longer waited for once its time runs out (WinINet's own time-outs are
// not kept by every implementation, nor can a blocked call be aborted everywhere).
struct WinInetBounds {
    uint32_t connectMs = 15000;       // reaching the server and logging in
    uint32_t stallMs = 30000;         // no reply, or no data moving
    uint32_t totalMs = 60000;         // one file's whole download, however slowly the data moves
    std::function<void()> pump = {};  // called every few milliseconds while a call waits
    // When set and true, a waiting call is given up after the next pump (none: the factory's).
    const std::atomic<bool>* stop = nullptr;
};

// Addresses are "host", "host:port" (port 21 when none is given) or "[v6]:port". One session
// keeps one control connection and logs in once. A running operation blocks the calling thread
// for at most the bounds above, dispatching window messages through bounds.pump meanwhile.
class WinInetFtpClientFactory : public FtpClientFactory {
  public:
    explicit WinInetFtpClientFactory(WinInetBounds bounds = {}) : bounds_(bounds) {
        if (!bounds_.stop) bounds_.stop = &stopped_;
    }
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override;
    void Stop() override { stopped_ = true; }

  private:
    WinInetBounds bounds_;
    std::atomic<bool> stopped_{false};
};

// Splits "host", "host:port", "[v6]" or "[v6]:port"; false when the address is none of these
// (a host name of letters, digits, '.', '-', '_'; a port from 1 to 65535).
bool SplitFtpAddress(const std::string& address, std::string& host, uint16_t& port);

}  // namespace mira
