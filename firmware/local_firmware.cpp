#include "firmware/local_firmware.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/fresh_file.h"
#include "base/notice.h"
#include "base/regular_file.h"
#include "base/trace_log.h"
#include "firmware/hex_image.h"

namespace mira {
namespace {

int RefuseFile(const std::string& path, const std::string& why) {
    std::remove("tmp.hex");
    const std::string text = "The firmware file " + path + " " + why +
                             ". Nothing was written to the adapter: start the updater with "
                             "another --firmware FILE.";
    TraceOutside(" " + text + "\n");
    ShowNotice("ERROR (firmware)", text.c_str());
    return 0;
}

}  // namespace

std::string ReadFirmwareFileText(const std::string& path, std::string& text) {
    std::string why;
    switch (ReadRegularFile(path, kFirmwareTextLimit, text, why)) {
        case RegularFileRead::Done:
            return {};
        case RegularFileRead::NotRegular:
            return "it is no regular file (a device, a pipe or a socket): name a HEX file";
        case RegularFileRead::TooLarge:
            return "it is larger than 4 MiB, more than any firmware text: name a HEX file";
        case RegularFileRead::CannotOpen:
        case RegularFileRead::ReadError:
            break;
    }
    return why;
}

std::string LocalFirmwareLabel(const std::string& path) {
    return "Firmware file\n" + std::filesystem::path(path).filename().string();
}

int UseLocalFirmware(const std::string& path, uint32_t& expectedSum) {
    auto Refuse = [&path](const std::string& why) { return RefuseFile(path, why); };
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return Refuse("cannot be read (" + ec.message() + ")");
    if (size > kFirmwareTextLimit) return Refuse("is larger than 4 MiB");
    std::ifstream in(path, std::ios::binary);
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
    expectedSum = ImageSum16(image);
    // The user's file name is outside text; the bold figures are the updater's own.
    TraceOutside(" --firmware " + path);
    TraceFormat(": <b>%ld bytes, 16-bit sum 0x%04x</b>\n", static_cast<long>(image.dataTotalLen),
                static_cast<unsigned>(expectedSum));
    return 1;
}

}  // namespace mira
