#include "app/inspect.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/json_lines.h"
#include "base/console_window.h"
#include "base/file_open.h"
#include "base/fresh_file.h"
#include "base/notice.h"
#include "base/platform.h"
#include "base/regular_file.h"
#include "firmware/hex_image.h"
#include "firmware/hex_strict.h"
#include "firmware/local_firmware.h"
#include "loader/loader_packets.h"
#include "sim/own_context.h"

namespace mira {

namespace {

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
    if (ok) std::filesystem::rename(PathFromUtf8(part), PathFromUtf8(path), ec);
    if (ok && ec) {
        ok = false;
        why = ec.message();
    }
    if (!ok) std::filesystem::remove(PathFromUtf8(part), ec);
    return ok;
}

// What the updater would do with an image both readings agree on, when it would not simply
// write it; empty when it would.
std::string UpdaterRefusal(const HexImage& image) {
    if (image.dataTotalLen == 0)
        return "holds no data for the loader: the updater refuses it, downloaded or given with "
               "--firmware; fix the file";
    if (ImageSum16(image) == 0)
        return "its 16-bit sum is 0x0000, which a catalogue line cannot carry (0x0000 there "
               "means no checksum): the updater refuses it as a download, and writes it only "
               "with --firmware";
    return {};
}

// The strict reading's notes, and one for a strict image that differs from the loader path's.
std::vector<HexNote> ReadingDifferences(const StrictHex& strict, const HexImage& image) {
    std::vector<HexNote> notes = strict.notes;
    if (notes.empty() && strict.bytes != image.bytes) {
        size_t at = 0;
        while (at < image.bytes.size() && at < strict.bytes.size() &&
               image.bytes[at] == strict.bytes[at])
            ++at;
        notes.push_back({HexNote::Difference, 0,
                         "the two readings differ from byte " + std::to_string(at) + " on"});
    }
    return notes;
}

// The notices of --inspect on err, and with --json each as an object too; the first error's text
// is kept for the outcome.
class InspectConsole : public ConsoleWindow {
  public:
    InspectConsole(std::FILE* err, std::FILE* json) : ConsoleWindow({}, err), json_(json) {}
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override {
        ConsoleWindow::MessageBox(title, text, icon, owned);
        if (icon == NoticeIcon::Error && firstError.empty()) firstError = text;
        if (json_)
            JsonObject("notice")
                .Add("severity", icon == NoticeIcon::Error     ? "error"
                                 : icon == NoticeIcon::Warning ? "warning"
                                                               : "information")
                .Add("title", title)
                .Add("text", text)
                .PrintTo(json_);
        return 1;
    }
    std::string firstError;

  private:
    std::FILE* json_;
};

const char* NoteKindName(HexNote::Kind kind) {
    switch (kind) {
        case HexNote::Checksum:
            return "checksum";
        case HexNote::NoEnd:
            return "no_end";
        case HexNote::Malformed:
            return "malformed";
        case HexNote::Difference:
            return "difference";
        case HexNote::Layout:
            return "layout";
    }
    return "difference";
}

// What failed an inspection: a name to match on and the words ("" when a notice said them).
struct InspectFailure {
    const char* code = "";
    std::string text;
};

std::string Hex16(uint32_t sum) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(sum & 0xFFFF));
    return text;
}

// Prints the image's length and sum, checks it as the updater would, and writes it to output
// (when given) only when both readings agree and the updater would take it. Returns the status;
// failed: what failed it. json: where the objects of the readings go as well (null: none).
int InspectText(Context& ctx, const std::string& file, const std::string& text,
                const std::string& output, std::FILE* out, std::FILE* err, std::FILE* json,
                InspectFailure& failed) {
    HexImage image;
    BuildHexImage(ctx, text, kFwSourceFile, image);
    std::fprintf(out, "%s: %d bytes, 16-bit sum 0x%04x\n", file.c_str(), image.dataTotalLen,
                 ImageSum16(image));
    if (json)
        JsonObject("image")
            .Add("file", file)
            .Add("reading", "loader")
            .Add("length", static_cast<int64_t>(image.dataTotalLen))
            .Add("sum", Hex16(ImageSum16(image)))
            .PrintTo(json);
    // The checksum above vouches for the loader path's reading only: a file that means
    // something else by its addresses, or is damaged, must not be published with it.
    const StrictHex strict = ReadHexStrict(text);
    const std::vector<HexNote> notes = ReadingDifferences(strict, image);
    const char* noImage = output.empty() ? "" : " (no image written)";
    if (!notes.empty()) {
        uint32_t sum = 0;
        for (uint8_t b : strict.bytes) sum += b;
        std::fprintf(out, "%s: read by address: %zu bytes from 0x%x, 16-bit sum 0x%04x\n",
                     file.c_str(), strict.bytes.size(), strict.lowestAddress, sum & 0xFFFF);
        if (json) {
            char from[16];
            std::snprintf(from, sizeof from, "0x%x", strict.lowestAddress);
            JsonObject("image")
                .Add("file", file)
                .Add("reading", "address")
                .Add("length", static_cast<int64_t>(strict.bytes.size()))
                .Add("from", from)
                .Add("sum", Hex16(sum))
                .PrintTo(json);
        }
        for (const HexNote& n : notes) {
            std::fprintf(err, "%s: %s\n", file.c_str(), DescribeNote(n).c_str());
            if (json)
                JsonObject("difference")
                    .Add("file", file)
                    .Add("line", static_cast<int64_t>(n.line))
                    .Add("kind", NoteKindName(n.kind))
                    .Add("text", DescribeNote(n))
                    .PrintTo(json);
        }
        failed = {"readings_differ",
                  "the loader path reads this file otherwise than its addresses and records say: "
                  "publish no checksum for it; fix the file"};
        std::fprintf(err, "%s: %s%s\n", file.c_str(), failed.text.c_str(), noImage);
        return 1;
    }
    if (const std::string refusal = UpdaterRefusal(image); !refusal.empty()) {
        std::fprintf(err, "%s: %s%s\n", file.c_str(), refusal.c_str(), noImage);
        failed = {image.dataTotalLen == 0 ? "no_data" : "zero_sum", refusal};
        return 1;
    }
    if (output.empty()) return 0;
    std::string unwritten;
    if (!WriteImage(output, image, unwritten)) {
        const std::string notice = "cannot write \"" + output + "\": " + unwritten;
        ctx.notices.Show("ERROR (INSPECT)", notice.c_str());
        failed.code = "output_unwritable";
        return 1;
    }
    std::fprintf(out, "image written to %s\n", output.c_str());
    if (json) JsonObject("written").Add("file", output).PrintTo(json);
    return 0;
}

}  // namespace

std::vector<std::string> FirmwareTextProblems(Context& ctx, const std::string& text,
                                              HexImage& image) {
    BuildHexImage(ctx, text, kFwSourceFile, image);
    std::vector<std::string> problems;
    for (const HexNote& n : ReadingDifferences(ReadHexStrict(text), image))
        problems.push_back(DescribeNote(n));
    if (!problems.empty()) {
        problems.push_back(
            "the loader path reads this file otherwise than its addresses and records say");
        return problems;
    }
    if (const std::string refusal = UpdaterRefusal(image); !refusal.empty())
        problems.push_back(refusal);
    else if (image.dataTotalLen < static_cast<int32_t>(kFirstPacketData) ||
             image.dataTotalLen > static_cast<int32_t>(kLargestLoaderImage))
        problems.push_back("the image holds " + std::to_string(image.dataTotalLen) +
                           " bytes; the loader takes 48 to 131071");
    return problems;
}

namespace {

int InspectFile(const std::string& file, const std::string& output, std::FILE* out, std::FILE* err,
                DebugOutput debugOutput, std::FILE* json, InspectConsole& console,
                InspectFailure& failed) {
    if (!debugOutput) debugOutput = [err](const char* text) { std::fputs(text, err); };
    OwnContext own({nullptr, nullptr, &console, std::move(debugOutput)});
    Context& ctx = own;

    std::string text;
    const std::string unread = ReadFirmwareFileText(file, text);
    if (!output.empty() && SameFile(file, output)) {
        // The rename would put the image in place of the text it was read from.
        const std::string notice = "\"" + output +
                                   "\" is the file being inspected: give --output " +
                                   "another name (nothing was written)";
        ctx.notices.Show("ERROR (INSPECT)", notice.c_str());
        failed.code = "output_refused";
        return 1;
    }
    // Only a regular file is replaced: a pipe, a device or a link there is someone's, and stays.
    std::error_code ec;
    const auto kind = std::filesystem::symlink_status(PathFromUtf8(output), ec).type();
    if (!output.empty() && kind != std::filesystem::file_type::not_found &&
        kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::none) {
        const std::string notice = "\"" + output +
                                   "\" exists and is not a regular file (a link, a pipe, a "
                                   "device or a folder): give --output another name (nothing was "
                                   "written)";
        ctx.notices.Show("ERROR (INSPECT)", notice.c_str());
        failed.code = "output_refused";
        return 1;
    }
    if (!unread.empty()) {
        const std::string notice = "Fail to load \"" + file + "\": " + unread;
        ctx.notices.Show("ERROR (INSPECT)", notice.c_str());
        failed.code = "unreadable";
        return 1;
    }
    return InspectText(ctx, file, text, output, out, err, json, failed);
}

}  // namespace

int RunInspect(const std::string& file, const std::string& output, std::FILE* out, std::FILE* err,
               DebugOutput debugOutput, std::FILE* json) {
    // No window: notices are printed on err. The reader's own trace lines (a line too short for
    // its byte count) belong on the terminal unless a debugger output takes them.
    InspectConsole console(err, json);
    InspectFailure failed;
    const int status =
        InspectFile(file, output, out, err, std::move(debugOutput), json, console, failed);
    if (json) {
        if (status != 0 && failed.text.empty()) failed.text = console.firstError;
        JsonObject("outcome")
            .Add("file", file)
            .Add("outcome", status == 0 ? "done" : "failed")
            .Add("cause", failed.text)
            .Add("cause_code", failed.code)
            .Add("exit_code", static_cast<int64_t>(status))
            .PrintTo(json);
    }
    return status;
}

int RunInspect(const std::string& file, const std::string& output, bool json,
               const DebugOutput& debugOutput) {
    // With --json the objects have standard output to themselves.
    return RunInspect(file, output, json ? stderr : stdout, stderr, debugOutput,
                      json ? stdout : nullptr);
}

}  // namespace mira
