#include "app/inspect.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/console_window.h"
#include "base/fresh_file.h"
#include "base/notice.h"
#include "base/platform.h"
#include "firmware/hex_image.h"

namespace mira {

namespace {

std::FILE* traceOut = nullptr;

void TraceToErr(const char* text) {
    std::fputs(text, traceOut);
}

// Writes the image beside path and renames it into place: path is then complete or untouched.
// The temporary is created exclusively and the rename replaces a link at path without following
// it, so no file a link points to is ever written.
bool WriteImage(const std::string& path, const HexImage& image, std::string& why) {
    std::string part;
    std::FILE* f = nullptr;
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16 && !f; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part%08llx",
                      static_cast<unsigned long long>(random() & 0xffffffffu));
        part = path + suffix;
        f = CreateExclusiveFile(part);
        if (!f && errno != EEXIST) break;
    }
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    const size_t n = image.bytes.size();
    bool ok = (n == 0 || std::fwrite(image.bytes.data(), 1, n, f) == n);
    if (!ok) why = std::strerror(errno);
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(part, path, ec);
    if (ok && ec) {
        ok = false;
        why = ec.message();
    }
    if (!ok) std::filesystem::remove(part, ec);
    return ok;
}

}  // namespace

int RunInspect(const std::string& file, const std::string& output) {
    return RunInspect(file, output, stdout, stderr);
}

int RunInspect(const std::string& file, const std::string& output, std::FILE* out, std::FILE* err) {
    Platform& p = platform();
    const Platform saved = p;
    ConsoleWindow console({}, err);
    if (!p.window) p.window = &console;
    // The reader's own trace lines (a line too short for its byte count) belong on the terminal.
    traceOut = err;
    if (!p.debugOutput) p.debugOutput = TraceToErr;

    int status = 0;
    HexImage image;
    if (!ReadHexFile(file.c_str(), image)) {
        const std::string text = "Fail to load \"" + file + "\": " + std::strerror(errno);
        ShowNotice("ERROR (INSPECT)", text.c_str());
        status = 1;
    } else {
        std::fprintf(out, "%s: %d bytes, 16-bit sum 0x%04x\n", file.c_str(), image.dataTotalLen,
                     ImageSum16(image));
        std::string why;
        if (!output.empty() && !WriteImage(output, image, why)) {
            const std::string text = "cannot write \"" + output + "\": " + why;
            ShowNotice("ERROR (INSPECT)", text.c_str());
            status = 1;
        } else if (!output.empty()) {
            std::fprintf(out, "image written to %s\n", output.c_str());
        }
    }
    p = saved;
    return status;
}

}  // namespace mira
