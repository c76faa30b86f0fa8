/*
 * Loads the whole file into memory, lets ReadHexStrict judge it, and turns the notes into one of
 * three outcomes: silence, a trace line alone, or a refusal that is both traced and shown. The
 * first note that is not a Difference decides, however many Differences stand before it.
 */
#include "firmware/downloaded_hex.h"

#include <cstdio>
#include <string>

#include "base/context.h"
#include "base/file_open.h"
#include "firmware/hex_strict.h"

namespace mira {

bool RefuseDamagedHex(Context& ctx, const char* path) {
    std::FILE* f = OpenFile(path, "rb");
    if (!f) return false;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);

    const StrictHex hex = ReadHexStrict(text);
    if (hex.notes.empty()) return false;
    const HexNote* damage = nullptr;
    for (const HexNote& note : hex.notes) {
        if (note.kind != HexNote::Difference) {
            damage = &note;
            break;
        }
    }
    if (!damage) {
        const std::string warning =
            " ReadHexImage: warning: " + std::string(path) +
            " read by address differs from the loader path's reading (" +
            DescribeNote(hex.notes.front()) +
            "); the catalogue's checksum is for the loader path's reading\n";
        ctx.trace.LogOutside(warning.c_str());
        return false;
    }
    // Data the loader would write elsewhere than the file says: no download mends that.
    const bool layout = damage->kind == HexNote::Layout;
    const std::string text2 =
        "The downloaded firmware " + std::string(path) +
        (layout ? " does not hold its data one after another from address 0: " : " is damaged: ") +
        DescribeNote(*damage) +
        (layout ? ". Nothing was written to the adapter: the maker must fix the server's file."
                : ". Nothing was written to the adapter. Press BACK, then START to download it "
                  "again.");
    ctx.trace.LogOutside((" " + text2 + "\n").c_str());
    ctx.notices.Show("ERROR (UPDATEA)", text2.c_str(),
                     layout ? FailureCause::ImageUnfit : FailureCause::DownloadDamaged);
    return true;
}

}  // namespace mira
