#include "firmware/local_firmware.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/file_open.h"
#include "base/fresh_file.h"
#include "base/notice.h"
#include "base/trace_log.h"
#include "firmware/hex_image.h"

namespace mira {
namespace {

// The same bound as a downloaded firmware text.
constexpr std::uintmax_t kLocalFirmwareLimit = 4u << 20;

int RefuseFile(const std::string& path, const std::string& why) {
    RemoveFile("tmp.hex");
    const std::string text = "The firmware file " + path + " " + why +
                             ". Nothing was written to the adapter: start the updater with "
                             "another --firmware FILE.";
    TraceFormat(" %s\n", text.c_str());
    ShowNotice("ERROR (firmware)", text.c_str());
    return 0;
}

}  // namespace

std::string LocalFirmwareLabel(const std::string& path) {
    return "Firmware file\n" + Utf8FromPath(PathFromUtf8(path).filename());
}

int UseLocalFirmware(const std::string& path, uint32_t& expectedSum, std::string& why) {
    auto Refuse = [&path, &why](const std::string& what) {
        why = what;
        return RefuseFile(path, what);
    };
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(path), ec);
    if (ec) return Refuse("cannot be read (" + ec.message() + ")");
    if (size > kLocalFirmwareLimit) return Refuse("is larger than 4 MiB");
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return Refuse("cannot be read");

    // tmp.hex is ours: a copy from an earlier start of the run goes first.
    RemoveFile("tmp.hex");
    std::FILE* out = CreateExclusiveFile("tmp.hex");
    if (!out) return Refuse("cannot be copied into the working folder");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written)
        return Refuse("cannot be copied into the working folder");

    HexImage image;
    if (!ReadHexFile("tmp.hex", image) || image.dataTotalLen == 0)
        return Refuse("holds no firmware the adapter's loader can take");
    expectedSum = ImageSum16(image);
    TraceFormat(" --firmware %s: <b>%ld bytes, 16-bit sum 0x%04x</b>\n", path.c_str(),
                static_cast<long>(image.dataTotalLen), static_cast<unsigned>(expectedSum));
    return 1;
}

}  // namespace mira
