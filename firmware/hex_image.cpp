#include "firmware/hex_image.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/context.h"
#include "base/file_closer.h"
#include "base/file_open.h"
#include "base/hex_digit.h"
#include "base/own_files.h"
#include "firmware/builtin_hex.h"
#include "firmware/hex_lines.h"

namespace mira {

namespace {

// 16 MiB is far beyond any firmware the updater writes; reserving more up front would let a huge
// file take memory before a single line of it has proved to be firmware.
constexpr uint32_t kUpfrontReserveLimit = 16u << 20;

// The value of each character as a hexadecimal digit, -1 for any other character.
constexpr std::array<int8_t, 256> kHexDigit = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<int8_t>(HexDigit(static_cast<char>(c)));
    return t;
}();

// The two-character field at pos; characters past the end of the line end the field.
unsigned HexField(std::string_view line, size_t pos) {
    unsigned v = 0;
    for (size_t i = pos; i < pos + 2 && i < line.size(); ++i) {
        const int d = kHexDigit[static_cast<unsigned char>(line[i])];
        if (d < 0) break;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

// Half the text's length; dataTotalLen is signed 32-bit, so no image may hold more than that.
uint32_t CapacityFor(uint64_t textLength) {
    return static_cast<uint32_t>(std::min<uint64_t>(textLength / 2, INT32_MAX));
}

}  // namespace

void BuildHexImage(Context& ctx, HexLines& lines, uint32_t capacity, HexImage& image) {
    image.bytes.clear();
    image.bytes.reserve(std::min(capacity, kUpfrontReserveLimit));
    image.capacity = capacity;
    image.dataTotalLen = 0;
    std::string_view line;
    for (size_t n = 0; lines.Next(line); ++n) {
        // Keeps the window painting while a long text is read.
        ctx.pump.PumpMessages();
        if (n == 0) continue;
        const unsigned count = HexField(line, 1);
        const unsigned type = HexField(line, 7);
        if (count != 16 && type != 0) break;
        // The trace counts lines from 1, as people do: the skipped first line is line 1. The line
        // end is no digit: counted as one, a line a digit short would end in a half byte.
        size_t chars = line.size();
        while (chars > 0 && (line[chars - 1] == '\n' || line[chars - 1] == '\r')) --chars;
        if (count > 0 && chars < 9 + 2 * size_t{count}) {
            ctx.trace.Trace(
                " ReadHexImage: line %zu holds %zu characters, too few for its %u data "
                "bytes; reading stops there\n",
                n + 1, chars, count);
            break;
        }
        const uint32_t taken = static_cast<uint32_t>(image.dataTotalLen);
        if (count > capacity - taken) {
            ctx.trace.Trace(
                " ReadHexImage: line %zu would take the image past its %u bytes; reading "
                "stops there\n",
                n + 1, capacity);
            break;
        }
        image.bytes.resize(taken + count);
        uint8_t* out = image.bytes.data() + taken;
        for (unsigned i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(HexField(line, 9 + 2 * size_t{i}));
        image.dataTotalLen = static_cast<int32_t>(taken + count);
        if (count < 16) break;
    }
}

bool BuildHexImage(Context& ctx, std::string_view text, FwSource source, HexImage& image) {
    image = HexImage{};
    if (source && std::strcmp(source, kFwSourceRc) == 0) {
        ResourceLines lines(text);
        BuildHexImage(ctx, lines, CapacityFor(text.size()), image);
        return true;
    }
    if (source && std::strcmp(source, kFwSourceFile) == 0) {
        TextModeLines lines(ReadFromMemory(text), std::clamp<size_t>(text.size(), 1, 64 * 1024));
        BuildHexImage(ctx, lines, CapacityFor(text.size()), image);
        return true;
    }
    return false;
}

bool ReadHexFile(Context& ctx, const char* path, HexImage& image) {
    image = HexImage{};
    // Some C libraries open a folder for reading as if it were an empty file; it is no firmware.
    std::error_code ec;
    if (std::filesystem::is_directory(PathFromUtf8(path), ec)) {
        errno = EISDIR;
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(OpenFile(path, "rb"));
    if (!file) return false;
    std::FILE* f = file.get();
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    TextModeLines lines([f](char* buffer, size_t max) { return std::fread(buffer, 1, max, f); });
    BuildHexImage(ctx, lines, CapacityFor(static_cast<uint64_t>(length)), image);
    return true;
}

bool ReadHexImage(Context& ctx, FwSource source, int resourceId, HexImage& image) {
    image = HexImage{};
    if (source && std::strcmp(source, kFwSourceRc) == 0) {
        const char* text = nullptr;
        size_t length = 0;
        if (!LoadBuiltInHex(ctx, resourceId, text, length)) return false;
        ResourceLines lines(std::string_view(text, length));
        BuildHexImage(ctx, lines, CapacityFor(length), image);
        return true;
    }
    if (source && std::strcmp(source, kFwSourceFile) == 0)
        return ReadFirmwareText(ctx, "tmp.hex", {}, image);
    ctx.notices.Show("ERROR (UPDATEA)", "UNKNOW FW SOURCE-TYPE");
    return false;
}

bool ReadFirmwareText(Context& ctx, const std::string& path, const std::string& downloadError,
                      HexImage& image) {
    // A file of that name that this updater did not make is the user's, never the firmware.
    if (IsOwnFile(path) && ReadHexFile(ctx, path.c_str(), image)) return true;
    image = HexImage{};
    // The download's own failure says why there is no file.
    std::string text = "Fail to load \".\\" + path + "\"";
    if (!downloadError.empty()) text += "\n" + downloadError;
    ctx.notices.Show("ERROR", text.c_str(), FailureCause::FirmwareMissing);
    return false;
}

uint16_t ImageSum16(const HexImage& image) {
    uint32_t sum = 0;
    for (uint8_t b : image.bytes) sum += b;
    return static_cast<uint16_t>(sum);
}

}  // namespace mira
