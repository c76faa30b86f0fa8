#include "firmware/local_ftp.h"

#include <cctype>
#include <cstdio>
#include <system_error>

#include "base/file_open.h"
#include "base/hex_digit.h"
#include "firmware/new_file.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

constexpr const char kScheme[] = "file://";

class LocalFtpSession : public FtpSession {
  public:
    explicit LocalFtpSession(fs::path root) : root_(std::move(root)) {}

    FtpError GetFile(const std::string& remoteName, const std::string& localPath,
                     std::uint64_t maxBytes) override {
        lastError_.clear();
        // The folder is the server's root: "/quarnhex/upg.txt" and "fw.hex" both count from it.
        fs::path rel = PathFromUtf8(remoteName).relative_path().lexically_normal();
        if (remoteName.empty() || rel.empty() || *rel.begin() == "..") {
            lastError_ = "550 " + remoteName + ": no such file";
            return FtpError::RemoteMissing;
        }
        const fs::path source = root_ / rel;
        std::error_code ec;
        if (!fs::is_regular_file(source, ec)) {
            lastError_ = "550 " + remoteName + ": no such file";
            return FtpError::RemoteMissing;
        }
        std::FILE* in = OpenFile(Utf8FromPath(source), "rb");
        if (!in) {
            lastError_ = "550 " + remoteName + ": cannot be read";
            return FtpError::RemoteMissing;
        }
        NewFile out;
        FtpError result = out.Open(PathFromUtf8(localPath), lastError_);
        if (result == FtpError::None) {
            out.SetLimit(maxBytes);
            char buf[16384];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
                if (!out.Write(buf, n)) break;
            }
            if (out.OverLimit()) {
                lastError_ = out.WriteError();
                result = FtpError::SizeBound;
            } else if (std::ferror(in)) {
                lastError_ = "451 " + remoteName + ": read error";
                result = FtpError::Protocol;
            } else {
                result = out.Commit(lastError_);
            }
        }
        std::fclose(in);
        return result;
    }

    std::string DescribeLastError() override { return lastError_; }

  private:
    fs::path root_;
    std::string lastError_;
};

}  // namespace

bool IsFileAddress(const std::string& address) {
    return address.rfind(kScheme, 0) == 0;
}

fs::path FileAddressFolder(const std::string& address) {
    if (!IsFileAddress(address)) return {};
    std::string rest = address.substr(sizeof kScheme - 1);
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return {};  // another host, or no absolute path
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 &&
            HexDigit(rest[i + 2]) >= 0) {
            path += static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // "file:///C:/fw" names C:/fw.
    if (path.size() > 2 && path[2] == ':' && path[0] == '/') path.erase(0, 1);
    return PathFromUtf8(path);
}

std::unique_ptr<FtpSession> LocalFtpClientFactory::Connect(const std::string& address,
                                                           const std::string& /*userAgent*/,
                                                           std::string& errorText) {
    const fs::path folder = FileAddressFolder(address);
    if (folder.empty()) {
        errorText = "The server address " + address + " is not a file:/// URL of a local folder.";
        return nullptr;
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        errorText = "The folder " + Utf8FromPath(folder) + " cannot be opened" +
                    (ec ? ": " + ec.message() : std::string(": it is not a folder")) + ".";
        return nullptr;
    }
    return std::make_unique<LocalFtpSession>(folder);
}

std::unique_ptr<FtpSession> FtpClientByAddress::Connect(const std::string& address,
                                                        const std::string& userAgent,
                                                        std::string& errorText) {
    if (IsFileAddress(address)) return local_.Connect(address, userAgent, errorText);
    return network_.Connect(address, userAgent, errorText);
}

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

}  // namespace

bool ServerAddressUsable(const std::string& address) {
    if (IsFileAddress(address)) return !FileAddressFolder(address).empty();
    // "[v6]" or "[v6]:port", as in a URL; a bare IPv6 address takes no port.
    if (!address.empty() && address[0] == '[') {
        const size_t close = address.find(']');
        if (close == std::string::npos || !V6Usable(address.substr(1, close - 1))) return false;
        const std::string rest = address.substr(close + 1);
        return rest.empty() || (rest[0] == ':' && PortUsable(rest.substr(1)));
    }
    if (address.find(':') != address.rfind(':')) return V6Usable(address);
    const size_t colon = address.rfind(':');
    const std::string host = address.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return colon == std::string::npos || PortUsable(address.substr(colon + 1));
}

}  // namespace mira
