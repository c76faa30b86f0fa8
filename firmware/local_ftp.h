// The FTP seam over a local folder laid out like the firmware server (file:// addresses), and
// the factory that picks a backend by the address.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "firmware/ftp_client.h"
#include "firmware/server_address.h"  // ServerAddressUsable

namespace mira {

// True for "file://..." addresses.
bool IsFileAddress(const std::string& address);

// The folder a file:// address names ("file:///srv/fw" and "file://localhost/srv/fw" name
// /srv/fw; %XX escapes are decoded). Empty when the address is not a usable file:// URL.
std::filesystem::path FileAddressFolder(const std::string& address);

// Serves a folder as the server would: names starting with "/" and relative names both count
// from the folder, and nothing outside it can be reached. Downloads follow the seam's rule: an
// existing local name is never replaced, a partial file never left.
class LocalFtpClientFactory : public FtpClientFactory {
  public:
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override;
};

// file:// addresses go to the local folder, every other address to network: an ftp:// address
// as its host:port, its folder (when it names one) standing where the login folder stood.
class FtpClientByAddress : public FtpClientFactory {
  public:
    explicit FtpClientByAddress(FtpClientFactory& network) : network_(network) {}
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override;
    void Stop() override { network_.Stop(); }

  private:
    FtpClientFactory& network_;
    LocalFtpClientFactory local_;
};

}  // namespace mira
