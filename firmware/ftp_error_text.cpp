/*
 * Puts the caller's numbers into ready sentences for the size, time and early-close cases; the
 * functions keep no state and check no bound themselves.
 */
#include <string>

#include "firmware/ftp_client.h"

namespace mira {

namespace {

// 4 MiB as "4096 KiB", an odd bound in bytes.
std::string SizeWords(std::uint64_t bytes) {
    // 4194304 gives "4096 KiB", but 3000 stays "3000 bytes". Zero divides evenly too, so the first
    // test is what keeps it at "0 bytes".
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string FtpSizeBoundText(const std::string& name, std::uint64_t limitBytes) {
    return name + " is larger than the " + SizeWords(limitBytes) +
           " such a file may be: the download was stopped";
}

std::string FtpAnnouncedSizeText(const std::string& name, std::uint64_t announcedBytes) {
    return name + " is larger than the " + std::to_string(announcedBytes) +
           " bytes the server announced: stopped";
}

std::string FtpTimeBoundText(const std::string& name, std::uint32_t boundMs) {
    // The division drops part seconds: 60999 ms reads as 60 s, and a bound under 1000 ms as 0 s.
    return name + " took longer than the " + std::to_string(boundMs / 1000) +
           " s a download may take: stopped (the server sends too slowly)";
}

std::string FtpClosedEarlyText(const std::string& name, std::uint64_t receivedBytes,
                               std::uint64_t announcedBytes) {
    return "the data connection of " + name + " closed after " + std::to_string(receivedBytes) +
           " of " + std::to_string(announcedBytes) + " bytes, before the whole file had come";
}

}  // namespace mira
