// The FTP seam: an anonymous, passive, binary FTP session with the firmware server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mira {

enum class FtpError {
    None,
    CannotResolve,  // the host name is unknown
    CannotConnect,  // refused or unreachable
    LoginRefused,   // the server refused the anonymous login
    Timeout,        // connecting or a stalled transfer ran out of time
    RemoteMissing,  // the server has no such file
    LocalExists,    // the local name is taken: nothing was written
    LocalWrite,     // the local file could not be written (folder not writable, disk full...)
    SizeBound,      // the file is larger than the caller allows: stopped, nothing kept
    TimeBound,      // the file took longer than the transfer bound: stopped, nothing kept
    ClosedEarly,    // the data connection ended before the announced size
    Protocol,       // anything else the server or the connection did wrong
    Stopped,        // Stop was called: the program is ending, nothing was kept
};

// The words of the bounds a download meets and of a connection that ends too soon, the same
// whichever client reports them (libcurl, WinINet, the local folder).
// "fw.hex is larger than the 4096 KiB such a file may be: the download was stopped"
std::string FtpSizeBoundText(const std::string& name, std::uint64_t limitBytes);
// "fw.hex is larger than the 3000 bytes the server announced: stopped"
std::string FtpAnnouncedSizeText(const std::string& name, std::uint64_t announcedBytes);
// "fw.hex took longer than the 60 s a download may take: stopped (the server sends too slowly)"
std::string FtpTimeBoundText(const std::string& name, std::uint32_t boundMs);
// "the data connection of fw.hex closed after 1000 of 3000 bytes, before the whole file had come"
std::string FtpClosedEarlyText(const std::string& name, std::uint64_t receivedBytes,
                               std::uint64_t announcedBytes);

class FtpSession {
  public:
    virtual ~FtpSession() = default;
    // Downloads remoteName into localPath, in binary, at most maxBytes bytes (SizeBound past
    // that). Never replaces an existing local file and never leaves a partial one: the file is
    // complete or absent. A transfer that blocks dispatches window messages while it waits.
    virtual FtpError GetFile(const std::string& remoteName, const std::string& localPath,
                             std::uint64_t maxBytes) = 0;
    // A readable text for the last error, followed by the server's last reply when it sent one.
    virtual std::string DescribeLastError() = 0;
};

// A factory and its sessions are used from one thread at a time: the window's, the headless
// run's or the station's main thread (a station's units download nothing). Stop may be called
// from the dispatching of that thread's events only.
class FtpClientFactory {
  public:
    virtual ~FtpClientFactory() = default;
    // Connects and logs in anonymously (passive mode). address: "host", "host:port" or a
    // file:// URL of a local folder laid out like the server. On failure returns null and sets
    // errorText to what the user should read.
    virtual std::unique_ptr<FtpSession> Connect(const std::string& address,
                                                const std::string& userAgent,
                                                std::string& errorText) = 0;
    // The program is ending: the connect or download that waits now (it is dispatching the
    // window's events, from which this is called) ends within a few milliseconds, and every
    // later one at once, with Stopped (Connect: null) and nothing kept. A client that never
    // waits has nothing to stop.
    virtual void Stop() {}
};

}  // namespace mira
