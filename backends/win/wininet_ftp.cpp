#include "backends/win/wininet_ftp.h"

// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "backends/win/win_text.h"
#include "firmware/new_file.h"

namespace mira {
namespace {

using Clock = std::chrono::steady_clock;

// One blocking sequence of WinINet calls on a worker thread, waited for on our own clock.
// WinINet's time-outs are not kept by every implementation, and closing a handle does not abort
// a call on it everywhere: so the caller stops waiting when the time runs out, and a worker
// still blocked then ends on its own later (its results are dropped; it closes what it opened).
// Handles a late worker still uses are closed by it when its call returns (CloseAfterWorker):
// closed under a running call, a handle's value can go to the next handle opened (the next
// session's), which the late call then fails or closes ("Invalid handle").
struct Job {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    Clock::time_point lastMove;  // the last sign of life: start, or data that arrived
    // Results, written by the worker before done.
    bool ok = false;
    DWORD error = 0;
    std::string reply;  // the server's last reply (WinINet keeps it per thread)
    std::string data;
    uint64_t maxBytes = UINT64_MAX;
    bool tooLarge = false;
    bool overAnnounced = false;         // more data came than announced
    uint64_t announced = 0;             // the size the server gave for the file (0: none)
    HINTERNET closeWhenDone = nullptr;  // given up by the caller, closed after the work

    // Called by the worker: data moved. False when the data must stop: nobody waits any
    // longer, or it would pass maxBytes.
    bool Moved(const char* bytes, size_t n) {
        std::lock_guard lock(m);
        lastMove = Clock::now();
        if (data.size() + n > maxBytes) {
            tooLarge = true;
            return false;
        }
        // More than the server announced: what it sends is not the file it described.
        if (announced != 0 && data.size() + n > announced) {
            overAnnounced = true;
            return false;
        }
        data.append(bytes, n);
        return !abandoned;
    }
    bool Abandoned() {
        std::lock_guard lock(m);
        return abandoned;
    }
};

// Runs work on a worker; true when it ended in time: no stallMs without data, totalMs in all.
// pump, when given, is called every few milliseconds meanwhile (without the job's lock); once
// stop holds, the worker is no longer waited for (false).
bool RunBounded(const std::shared_ptr<Job>& job, std::function<void(Job&)> work, uint32_t stallMs,
                uint32_t totalMs, const std::function<void()>& pump,
                const std::atomic<bool>* stop) {
    const auto start = Clock::now();
    job->lastMove = start;
    std::thread([job, work = std::move(work)] {
        work(*job);
        HINTERNET orphan = nullptr;
        {
            std::lock_guard lock(job->m);
            job->done = true;
            std::swap(orphan, job->closeWhenDone);
        }
        job->cv.notify_all();
        if (orphan) InternetCloseHandle(orphan);
    }).detach();
    std::unique_lock lock(job->m);
    for (;;) {
        if (job->done) return true;
        const auto deadline = std::min(job->lastMove + std::chrono::milliseconds(stallMs),
                                       start + std::chrono::milliseconds(totalMs));
        if (Clock::now() >= deadline || (stop && *stop)) {
            job->abandoned = true;
            return false;
        }
        if (!pump) {
            job->cv.wait_until(lock, deadline);
            continue;
        }
        job->cv.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
        lock.unlock();
        pump();
        lock.lock();
    }
}

// Closes handle (and the handles under it) now when the job's worker is done, else when it is.
void CloseAfterWorker(const std::shared_ptr<Job>& job, HINTERNET handle) {
    {
        std::lock_guard lock(job->m);
        if (!job->done) {
            job->closeWhenDone = handle;
            return;
        }
    }
    InternetCloseHandle(handle);
}

// The server's last reply as WinINet kept it for this thread, without trailing line ends.
std::string LastResponse() {
    DWORD error = 0;
    std::wstring text(4096, L'\0');
    DWORD length = static_cast<DWORD>(text.size());
    if (!InternetGetLastResponseInfoW(&error, text.data(), &length)) return {};
    text.resize(std::min<size_t>(length, text.size()));
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == 0))
        text.pop_back();
    return Narrow(text);
}

FtpError MapError(DWORD code) {
    switch (code) {
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
            return FtpError::CannotResolve;
        case ERROR_INTERNET_CANNOT_CONNECT:
            return FtpError::CannotConnect;
        case ERROR_INTERNET_LOGIN_FAILURE:
        case ERROR_INTERNET_INCORRECT_PASSWORD:
        case ERROR_INTERNET_INCORRECT_USER_NAME:
            return FtpError::LoginRefused;
        case ERROR_INTERNET_TIMEOUT:
            return FtpError::Timeout;
        default:
            return FtpError::Protocol;
    }
}

// "550 ..." (permanent: the file is not there) in the last reply.
bool ReplyIsMissingFile(const std::string& reply) {
    return reply.size() >= 3 && reply.compare(0, 3, "550") == 0;
}

class WinInetFtpSession : public FtpSession {
  public:
    WinInetFtpSession(HINTERNET internet, HINTERNET connection, WinInetBounds bounds)
        : internet_(internet), connection_(connection), bounds_(bounds) {}
    ~WinInetFtpSession() override {
        if (internet_) InternetCloseHandle(internet_);  // and the connection with it (QUIT)
    }

    FtpError GetFile(const std::string& remoteName, const std::string& localPath,
                     uint64_t maxBytes) override {
        localError_.clear();
        errorText_.clear();
        NewFile out;
        FtpError result = out.Open(std::filesystem::path(Widen(localPath)), localError_);
        if (result != FtpError::None) return result;
        if (!connection_) return Fail(FtpError::Protocol, "the connection was ended earlier", 0);

        auto job = std::make_shared<Job>();
        job->maxBytes = maxBytes;
        const HINTERNET connection = connection_;
        const std::wstring remote = Widen(remoteName);
        const auto start = Clock::now();
        const bool inTime = RunBounded(
            job,
            [connection, remote](Job& j) {
                HINTERNET file = FtpOpenFileW(connection, remote.c_str(), GENERIC_READ,
                                              FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0);
                if (!file) {
                    j.error = GetLastError();
                    j.reply = LastResponse();
                    return;
                }
                DWORD high = 0;
                const DWORD low = FtpGetFileSize(file, &high);
                if (low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR)
                    j.announced = (uint64_t{high} << 32) | low;
                char buffer[16384];
                for (;;) {
                    DWORD n = 0;
                    if (!InternetReadFile(file, buffer, sizeof buffer, &n)) {
                        j.error = GetLastError();
                        j.reply = LastResponse();
                        break;
                    }
                    if (n == 0) {
                        j.ok = true;
                        break;
                    }
                    if (!j.Moved(buffer, n)) break;  // too large, or nobody waits
                }
                InternetCloseHandle(file);  // waits for the transfer's closing reply
            },
            bounds_.stallMs, bounds_.totalMs, bounds_.pump, bounds_.stop);
        if (!inTime || job->tooLarge || job->overAnnounced) {
            // The control connection is in no known state: the session ends here, its handles
            // closed once the worker's call has returned.
            CloseAfterWorker(job, internet_);
            internet_ = connection_ = nullptr;
            if (job->overAnnounced) {
                errorText_ = FtpAnnouncedSizeText(remoteName, job->announced);
                return FtpError::SizeBound;
            }
            if (*bounds_.stop) {
                errorText_ = "stopped: the program is ending";
                return FtpError::Stopped;
            }
            if (job->tooLarge) {
                errorText_ = FtpSizeBoundText(remoteName, maxBytes);
                return FtpError::SizeBound;
            }
            if (Clock::now() - start >= std::chrono::milliseconds(bounds_.totalMs)) {
                errorText_ = FtpTimeBoundText(remoteName, static_cast<uint32_t>(bounds_.totalMs));
                return FtpError::TimeBound;
            }
            return TimedOut("data that stopped moving");
        }
        if (!job->ok) {
            if (ReplyIsMissingFile(job->reply)) return Fail(FtpError::RemoteMissing, job->reply, 0);
            return Fail(MapError(job->error), job->reply, job->error);
        }
        if (job->announced != 0 && job->data.size() < job->announced) {
            errorText_ = FtpClosedEarlyText(remoteName, job->data.size(), job->announced);
            return FtpError::ClosedEarly;
        }
        if (!out.Write(job->data.data(), job->data.size())) {
            localError_ = "cannot write " + localPath;
            return FtpError::LocalWrite;
        }
        return out.Commit(localError_);
    }

    std::string DescribeLastError() override {
        if (!localError_.empty()) return localError_;
        return errorText_;
    }

  private:
    FtpError Fail(FtpError error, const std::string& reply, DWORD code) {
        errorText_ = code ? SystemMessage(code) : std::string();
        if (!reply.empty()) errorText_ += (errorText_.empty() ? "" : "\n") + reply;
        if (errorText_.empty()) errorText_ = "the transfer failed";
        return error;
    }

    FtpError TimedOut(const char* what) {
        errorText_ = "The server sent nothing within the time allowed for ";
        errorText_ += what;
        errorText_ += ".";
        return FtpError::Timeout;
    }

    HINTERNET internet_;
    HINTERNET connection_;
    WinInetBounds bounds_;
    std::string errorText_;
    std::string localError_;
};

bool ValidHostName(const std::string& host) {
    if (host.empty()) return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

bool ValidV6(const std::string& host) {
    if (host.empty()) return false;
    for (unsigned char c : host)
        if (!std::isxdigit(c) && c != ':' && c != '.') return false;
    return true;
}

}  // namespace

bool SplitFtpAddress(const std::string& address, std::string& host, uint16_t& port) {
    std::string portText = "21";
    if (!address.empty() && address[0] == '[') {
        const size_t close = address.find(']');
        if (close == std::string::npos) return false;
        host = address.substr(1, close - 1);
        if (!ValidV6(host)) return false;
        const std::string rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            portText = rest.substr(1);
        }
    } else if (address.find(':') != address.rfind(':')) {
        if (!ValidV6(address)) return false;  // a bare IPv6 address: no port
        host = address;
    } else {
        const size_t colon = address.find(':');
        host = address.substr(0, colon);
        if (colon != std::string::npos) portText = address.substr(colon + 1);
        if (!ValidHostName(host)) return false;
    }
    if (portText.empty() || portText.size() > 5) return false;
    for (unsigned char c : portText)
        if (!std::isdigit(c)) return false;
    const long n = std::stol(portText);
    if (n < 1 || n > 65535) return false;
    port = static_cast<uint16_t>(n);
    return true;
}

std::unique_ptr<FtpSession> WinInetFtpClientFactory::Connect(const std::string& address,
                                                             const std::string& userAgent,
                                                             std::string& errorText) {
    if (*bounds_.stop) {
        errorText = "stopped: the program is ending";
        return nullptr;
    }
    std::string host;
    uint16_t port = 0;
    if (!SplitFtpAddress(address, host, port)) {
        errorText = "The server address \"" + address + "\" is not a host or host:port.";
        return nullptr;
    }
    HINTERNET internet =
        InternetOpenW(Widen(userAgent).c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!internet) {
        errorText = "The FTP client could not be started: " + SystemMessage(GetLastError());
        return nullptr;
    }
    // WinINet's own bounds too, where it keeps them; RunBounded holds ours in any case.
    DWORD connectMs = bounds_.connectMs, stallMs = bounds_.stallMs;
    InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
    InternetSetOptionW(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
    InternetSetOptionW(internet, INTERNET_OPTION_SEND_TIMEOUT, &stallMs, sizeof stallMs);
    auto job = std::make_shared<Job>();
    HINTERNET connection = nullptr;
    const std::wstring wideHost = Widen(host);
    const bool inTime = RunBounded(
        job,
        [internet, wideHost, port, &connection](Job& j) {
            // No user name: WinINet logs in as "anonymous".
            HINTERNET c = InternetConnectW(internet, wideHost.c_str(), port, nullptr, nullptr,
                                           INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
            if (!c) {
                j.error = GetLastError();
                j.reply = LastResponse();
            }
            std::lock_guard lock(j.m);
            if (j.abandoned) {
                if (c) InternetCloseHandle(c);
            } else {
                connection = c;
                j.ok = c != nullptr;
            }
        },
        bounds_.connectMs, bounds_.connectMs, bounds_.pump, bounds_.stop);
    if (!inTime) {
        CloseAfterWorker(job, internet);  // once the login's call has returned
        if (*bounds_.stop) {
            errorText = "stopped: the program is ending";
            return nullptr;
        }
        char seconds[16];
        std::snprintf(seconds, sizeof seconds, "%.1f", bounds_.connectMs / 1000.0);
        errorText = "The server at " + address + " did not answer within " + seconds + " s.";
        return nullptr;
    }
    if (!connection) {
        // The system's text names no server: say which one, as on Linux.
        const bool unreached = job->error == ERROR_INTERNET_CANNOT_CONNECT ||
                               job->error == ERROR_INTERNET_NAME_NOT_RESOLVED;
        errorText =
            (unreached ? "Failed to connect to " + host + " port " + std::to_string(port) + ": "
                       : std::string()) +
            SystemMessage(job->error);
        if (!job->reply.empty()) errorText += "\n" + job->reply;
        InternetCloseHandle(internet);
        return nullptr;
    }
    return std::make_unique<WinInetFtpSession>(internet, connection, bounds_);
}

}  // namespace mira
