#include "firmware/local_ftp.h"

#include <cctype>
#include <cstdio>
#include <system_error>

#include "base/file_open.h"
#include "base/hex_digit.h"
#include "firmware/new_file.h"
#include "firmware/server_address.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

constexpr const char kScheme[] = "file://";

// Copies files out of root_ while answering as a server would: a name that cannot be served gets a
// "550" text and RemoteMissing.
class LocalFtpSession : public FtpSession {
  public:
    explicit LocalFtpSession(fs::path root) : root_(std::move(root)) {}

    FtpError GetFile(const std::string& remoteName, const std::string& localPath,
                     std::uint64_t maxBytes) override {
        lastError_.clear();
        // The folder is the server's root: "/quarnhex/upg.txt" and "fw.hex" both count from it.
        fs::path rel = PathFromUtf8(remoteName).relative_path().lexically_normal();
        // relative_path has dropped the leading slash, because joining an absolute path to root_
        // would replace root_. After normalising, ".." can remain only at the front, so the first
        // element tells enough: "a/../fw.hex" becomes "fw.hex", while "a/../../fw.hex" becomes
        // "../fw.hex" and is refused.
        if (remoteName.empty() || rel.empty() || *rel.begin() == "..") {
            lastError_ = "550 " + remoteName + ": no such file";
            return FtpError::RemoteMissing;
        }
        const fs::path source = root_ / rel;
        std::error_code ec;
        // With ec the check does not throw; a missing file and a folder both end here.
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
                // A refused write only leaves the loop; which error it was is settled below.
                if (!out.Write(buf, n)) break;
            }
            if (out.OverLimit()) {
                lastError_ = out.WriteError();
                // The limit is asked about before the read error, and Commit runs only when
                // neither applies, so a source that broke off midway is not committed.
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
    // Searching from position 0 only makes this a prefix test; it is case-sensitive.
    return address.rfind(kScheme, 0) == 0;
}

fs::path FileAddressFolder(const std::string& address) {
    if (!IsFileAddress(address)) return {};
    // sizeof counts the terminating NUL, hence the - 1.
    std::string rest = address.substr(sizeof kScheme - 1);
    // Nine characters go, not ten, so the slash stays and begins the absolute path.
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return {};  // another host, or no absolute path
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Two hex digits must follow, or the "%" stays as it is. "%20" gives 2 * 16 + 0 = 32, a
        // space; the loop's own step then passes the last digit.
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
    // An empty path stands for every address that FileAddressFolder turns down, another host
    // included.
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

namespace {

// A network session whose names count from a folder on the server, as a local folder's count
// from it: "/quarnhex/upg.txt" is asked for as "/pub/mira/quarnhex/upg.txt", "fw.hex" as
// "/pub/mira/fw.hex", and a name that climbs out of the folder is not asked for.
class FolderFtpSession : public FtpSession {
  public:
    FolderFtpSession(std::unique_ptr<FtpSession> inner, std::string folder)
        : inner_(std::move(inner)), folder_(std::move(folder)) {}

    FtpError GetFile(const std::string& remoteName, const std::string& localPath,
                     std::uint64_t maxBytes) override {
        // A text in own_ marks a refusal made here. It must be empty before the inner session is
        // asked, or DescribeLastError would hide that session's error.
        own_.clear();
        std::string inside;
        bool climbs = remoteName.empty();
        size_t start = 0;
        // With <= the segment after the last slash is looked at too, even an empty one; start then
        // passes the size and ends the loop. "/a//./fw.hex" is rebuilt as "/a/fw.hex".
        while (start <= remoteName.size()) {
            size_t end = remoteName.find('/', start);
            if (end == std::string::npos) end = remoteName.size();
            const std::string segment = remoteName.substr(start, end - start);
            // Any ".." refuses the name, even in "a/../fw.hex", which LocalFtpSession would fold
            // and accept. So does a backslash anywhere in a segment.
            if (segment == ".." || segment.find('\\') != std::string::npos) climbs = true;
            if (!segment.empty() && segment != ".") inside += "/" + segment;
            start = end + 1;
        }
        if (climbs || inside.empty()) {
            own_ = "550 " + remoteName + ": no such file in " + folder_;
            return FtpError::RemoteMissing;
        }
        // inside begins with a slash, which joins it to folder_.
        return inner_->GetFile(folder_ + inside, localPath, maxBytes);
    }

    std::string DescribeLastError() override {
        return own_.empty() ? inner_->DescribeLastError() : own_;
    }

  private:
    std::unique_ptr<FtpSession> inner_;
    std::string folder_;
    std::string own_;
};

}  // namespace

std::unique_ptr<FtpSession> FtpClientByAddress::Connect(const std::string& address,
                                                        const std::string& userAgent,
                                                        std::string& errorText) {
    // File addresses must branch off here, before ParseServerAddress sees them.
    if (IsFileAddress(address)) return local_.Connect(address, userAgent, errorText);
    std::string why;
    const std::optional<ServerAddress> parsed = ParseServerAddress(address, why);
    if (!parsed) {
        errorText = ServerAddressRefusal(address);
        return nullptr;
    }
    std::unique_ptr<FtpSession> session = network_.Connect(parsed->hostPort, userAgent, errorText);
    // Without a folder the names need no prefix, so the network session is returned unwrapped; a
    // null one is passed on before anything could wrap it.
    if (!session || parsed->folder.empty()) return session;
    return std::make_unique<FolderFtpSession>(std::move(session), parsed->folder);
}

}  // namespace mira
