#include "firmware/local_firmware.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/fresh_file.h"
#include "base/notice.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "firmware/hex_image.h"

namespace mira {
namespace {

// The same bound as a downloaded firmware text.
constexpr std::uintmax_t kLocalFirmwareLimit = 4u << 20;

std::string& LocalPath() {
    static std::string path;
    return path;
}

int Refuse(const std::string& why) {
    std::remove("tmp.hex");
    const std::string text = "The firmware file " + LocalPath() + " " + why +
                             ". Nothing was written to the adapter: start the updater with "
                             "another --firmware FILE.";
    TraceFormat(" %s\n", text.c_str());
    ShowNotice("ERROR (firmware)", text.c_str());
    return 0;
}

}  // namespace

void SetLocalFirmware(const std::string& path) {
    LocalPath() = path;
}

const std::string& LocalFirmware() {
    return LocalPath();
}

std::string LocalFirmwareLabel() {
    return "Firmware file\n" + std::filesystem::path(LocalPath()).filename().string();
}

int UseLocalFirmware() {
    catalogueState.catalogueDone = 1;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(LocalPath(), ec);
    if (ec) return Refuse("cannot be read (" + ec.message() + ")");
    if (size > kLocalFirmwareLimit) return Refuse("is larger than 4 MiB");
    std::ifstream in(LocalPath(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return Refuse("cannot be read");

    // tmp.hex is ours: a copy from an earlier start of the run goes first.
    std::remove("tmp.hex");
    std::FILE* out = CreateExclusiveFile("tmp.hex");
    if (!out) return Refuse("cannot be copied into the working folder");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written)
        return Refuse("cannot be copied into the working folder");

    HexImage image;
    if (!ReadHexFile("tmp.hex", image) || image.dataTotalLen == 0)
        return Refuse("holds no firmware the adapter's loader can take");
    catalogueState.expectedChecksum = ImageSum16(image);
    TraceFormat(" --firmware %s: <b>%ld bytes, 16-bit sum 0x%04x</b>\n", LocalPath().c_str(),
                static_cast<long>(image.dataTotalLen),
                static_cast<unsigned>(catalogueState.expectedChecksum));
    return 1;
}

}  // namespace mira
