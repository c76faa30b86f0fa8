#include "backends/curl_ftp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "firmware/new_file.h"

namespace mira {

namespace {

bool ValidHostName(const std::string& host) {
    if (host.empty()) return false;
    for (unsigned char c : host) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

bool ValidV6(const std::string& host) {
    if (host.empty()) return false;
    for (unsigned char c : host) {
        if (!std::isxdigit(c) && c != ':' && c != '.') return false;
    }
    return true;
}

bool ValidPort(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    for (unsigned char c : port) {
        if (!std::isdigit(c)) return false;
    }
    long n = std::stol(port);
    return n >= 1 && n <= 65535;
}

// Every byte but the unreserved ones as %XX, "/" included: with the no-CWD method libcurl
// sends the decoded path as it stands, so the server gets the name exactly as given, and
// nothing in it (";type=", "?", "#") can be read as part of the URL.
std::string EncodePath(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

FtpError MapError(CURLcode rc) {
    switch (rc) {
        case CURLE_OK:
            return FtpError::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return FtpError::CannotResolve;
        case CURLE_COULDNT_CONNECT:
            return FtpError::CannotConnect;
        case CURLE_LOGIN_DENIED:
            return FtpError::LoginRefused;
        case CURLE_OPERATION_TIMEDOUT:
            return FtpError::Timeout;
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_REMOTE_ACCESS_DENIED:
            return FtpError::RemoteMissing;
        case CURLE_WRITE_ERROR:
            return FtpError::LocalWrite;
        case CURLE_FILESIZE_EXCEEDED:
            return FtpError::SizeBound;
        case CURLE_PARTIAL_FILE:
            return FtpError::ClosedEarly;
        case CURLE_ABORTED_BY_CALLBACK:
            return FtpError::Stopped;
        default:
            return FtpError::Protocol;
    }
}

void GlobalInit() {
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* userdata) {
    auto* file = static_cast<NewFile*>(userdata);
    const size_t n = size * count;
    // Short count: libcurl stops the transfer with a write error.
    return file && file->Write(data, n) ? n : 0;
}

class CurlFtpSession : public FtpSession {
  public:
    CurlFtpSession(CURL* handle, std::string urlBase, const FtpBounds& bounds)
        : h_(handle), multi_(curl_multi_init()), base_(std::move(urlBase)), bounds_(bounds) {
        curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, &CurlFtpSession::OnReply);
        curl_easy_setopt(h_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &WriteToFile);
    }
    ~CurlFtpSession() override {
        curl_easy_cleanup(h_);
        if (multi_) curl_multi_cleanup(multi_);  // closes the control connection (QUIT)
    }

    // Logs in without transferring anything; the connection stays for the downloads.
    bool Login() {
        curl_easy_setopt(h_, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, nullptr);
        const bool ok = Perform(base_) == CURLE_OK;
        curl_easy_setopt(h_, CURLOPT_NOBODY, 0L);
        return ok;
    }

    FtpError GetFile(const std::string& remoteName, const std::string& localPath,
                     std::uint64_t maxBytes) override {
        localError_.clear();
        NewFile out;
        FtpError result = out.Open(localPath, localError_);
        if (result != FtpError::None) return result;
        out.SetLimit(maxBytes);
        // A size the server announces is checked before any data moves.
        curl_easy_setopt(h_, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::uint64_t>(maxBytes, INT64_MAX)));
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &out);
        const CURLcode rc = Perform(base_ + EncodePath(remoteName), bounds_.transferMs);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(h_, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{0});
        // The temporary goes with out whenever the file is not committed.
        if (timedOut_) {
            localError_ = FtpTimeBoundText(remoteName, static_cast<uint32_t>(bounds_.transferMs));
            return FtpError::TimeBound;
        }
        if (rc == CURLE_ABORTED_BY_CALLBACK) return FtpError::Stopped;
        if (rc == CURLE_WRITE_ERROR || out.OverLimit()) {
            localError_ = out.WriteError();
            return out.OverLimit() ? FtpError::SizeBound : FtpError::LocalWrite;
        }
        if (rc == CURLE_FILESIZE_EXCEEDED) {
            localError_ = FtpSizeBoundText(remoteName, maxBytes);
            return FtpError::SizeBound;
        }
        curl_off_t announced = -1, received = 0;
        curl_easy_getinfo(h_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        curl_easy_getinfo(h_, CURLINFO_SIZE_DOWNLOAD_T, &received);
        if (rc == CURLE_PARTIAL_FILE && announced >= 0 && received >= announced) {
            // libcurl stops taking data at the announced size; the server was still sending.
            localError_ = FtpAnnouncedSizeText(remoteName, static_cast<std::uint64_t>(announced));
            return FtpError::SizeBound;
        }
        if (rc == CURLE_PARTIAL_FILE) {
            localError_ =
                FtpClosedEarlyText(remoteName, static_cast<std::uint64_t>(received),
                                   static_cast<std::uint64_t>(announced < 0 ? 0 : announced));
            return FtpError::ClosedEarly;
        }
        if (rc != CURLE_OK) return MapError(rc);
        return out.Commit(localError_);
    }

    std::string DescribeLastError() override {
        if (!localError_.empty()) return localError_;
        std::string text = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(lastCode_);
        if (!reply_.empty()) text += "\n" + reply_;
        return text;
    }

  private:
    // totalMs: a bound on the whole transfer (0: none); timedOut_ tells when it ended it.
    CURLcode Perform(const std::string& url, long totalMs = 0) {
        errorBuffer_[0] = '\0';
        reply_.clear();
        replyComplete_ = false;
        timedOut_ = false;
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        lastCode_ = multi_ ? Drive(totalMs) : CURLE_OUT_OF_MEMORY;
        return lastCode_;
    }

    // Runs one transfer on the session's multi handle, which keeps the connection between
    // transfers. The waits are short: libcurl 7.88 may not watch the data connection that it is
    // about to open and then sleeps until its next timer (up to a second, or the connect bound
    // when that is shorter, which fails the transfer); waking often costs nothing here.
    // The window keeps painting meanwhile: the pump runs between the short waits.
    CURLcode Drive(long totalMs) {
        if (curl_multi_add_handle(multi_, h_) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode result = CURLE_OK;
        int running = 1;
        const auto start = std::chrono::steady_clock::now();
        while (running) {
            if (curl_multi_perform(multi_, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (!running) break;
            if (totalMs > 0 &&
                std::chrono::steady_clock::now() - start > std::chrono::milliseconds(totalMs)) {
                // Removing the handle ends the transfer; the connection is not reused after.
                timedOut_ = true;
                result = CURLE_OPERATION_TIMEDOUT;
                curl_easy_setopt(h_, CURLOPT_FORBID_REUSE, 1L);
                break;
            }
            curl_multi_poll(multi_, nullptr, 0, 10, nullptr);
            if (bounds_.pump) bounds_.pump();
            if (bounds_.stop && *bounds_.stop) {
                result = CURLE_ABORTED_BY_CALLBACK;
                curl_easy_setopt(h_, CURLOPT_FORBID_REUSE, 1L);
                std::snprintf(errorBuffer_, sizeof errorBuffer_, "%s",
                              "stopped: the program is ending");
                break;
            }
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h_ &&
                result != CURLE_ABORTED_BY_CALLBACK)
                result = msg->data.result;
        }
        curl_multi_remove_handle(multi_, h_);
        return result;
    }

    // libcurl hands the server's replies to the header callback, one line at a time.
    static size_t OnReply(char* data, size_t size, size_t count, void* userdata) {
        auto* self = static_cast<CurlFtpSession*>(userdata);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (self->replyComplete_) self->reply_.clear();
        if (!self->reply_.empty()) self->reply_ += "\n";
        self->reply_ += line;
        // "123 text" ends a reply; "123-text" begins a multi-line one.
        self->replyComplete_ = line.size() >= 4 &&
                               std::isdigit(static_cast<unsigned char>(line[0])) &&
                               std::isdigit(static_cast<unsigned char>(line[1])) &&
                               std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ';
        return size * count;
    }

    CURL* h_;
    CURLM* multi_;
    std::string base_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    CURLcode lastCode_ = CURLE_OK;
    std::string reply_;  // the server's last reply, all its lines
    bool replyComplete_ = false;
    std::string localError_;
    FtpBounds bounds_;
    bool timedOut_ = false;
};

}  // namespace

std::string FtpUrlBase(const std::string& address) {
    std::string host, port = "21";
    if (!address.empty() && address[0] == '[') {
        const size_t close = address.find(']');
        if (close == std::string::npos) return {};
        host = address.substr(1, close - 1);
        if (!ValidV6(host)) return {};
        const std::string rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return {};
            port = rest.substr(1);
        }
        host = "[" + host + "]";
    } else if (address.find(':') != address.rfind(':')) {
        if (!ValidV6(address)) return {};  // a bare IPv6 address: no port
        host = "[" + address + "]";
    } else {
        const size_t colon = address.find(':');
        host = address.substr(0, colon);
        if (colon != std::string::npos) port = address.substr(colon + 1);
        if (!ValidHostName(host)) return {};
    }
    if (!ValidPort(port)) return {};
    return "ftp://" + host + ":" + port + "/";
}

CurlFtpClientFactory::CurlFtpClientFactory(FtpBounds bounds) : bounds_(bounds) {
    if (!bounds_.stop) bounds_.stop = &stopped_;
    GlobalInit();
}

std::unique_ptr<FtpSession> CurlFtpClientFactory::Connect(const std::string& address,
                                                          const std::string& userAgent,
                                                          std::string& errorText) {
    if (*bounds_.stop) {
        errorText = "stopped: the program is ending";
        return nullptr;
    }
    const std::string base = FtpUrlBase(address);
    if (base.empty()) {
        errorText = "The server address \"" + address + "\" is not a host or host:port.";
        return nullptr;
    }
    CURL* h = curl_easy_init();
    if (!h) {
        errorText = "The FTP client could not be started.";
        return nullptr;
    }
    const long stallSeconds = (bounds_.stallMs + 999) / 1000;
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_FTP));
#endif
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
    // No user name in the URL: libcurl logs in as "anonymous".
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    // Passive mode (no CURLOPT_FTPPORT), and data only from the server we talk to.
    curl_easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, bounds_.connectMs);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds);
    // Less than a byte a second for the whole stall bound ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds);

    auto session = std::make_unique<CurlFtpSession>(h, base, bounds_);
    if (!session->Login()) {
        errorText = session->DescribeLastError();
        return nullptr;
    }
    return session;
}

}  // namespace mira
