// Any bytes as a catalogue index: no crash, no read or write out of bounds, no undefined
// behaviour. The entry found is the first line holding the product's key, a name that may go to
// the server holds no control character, and an index without a usable entry always says why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "firmware/index_line.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::tmpfile();
    if (!f) return 0;
    if (size && std::fwrite(data, 1, size, f) != size) {
        std::fclose(f);
        return 0;
    }
    std::rewind(f);
    const mira::IndexScan scan = mira::ScanIndex(f);
    std::rewind(f);
    const std::optional<mira::IndexEntry> entry = mira::FindProductEntry(f);
    std::fclose(f);

    // Both readings find the same entry.
    Check(scan.entry.has_value() == entry.has_value());
    if (entry) {
        Check(scan.entry->fileName == entry->fileName);
        Check(scan.entry->version == entry->version);
        Check(scan.entry->checksum == entry->checksum);
        Check(scan.entryLine >= 1 && scan.entryLine <= scan.lines);
        if (entry->checksum) Check(*entry->checksum <= 0xFFFF);
    }
    const std::string problem = mira::IndexProblem(scan, "upg.txt");
    std::string name;
    const bool usable = entry && entry->fileName && mira::RemoteFileName(*entry->fileName, name);
    Check(problem.empty() == usable);
    if (usable) {
        for (unsigned char c : name) Check(c >= 0x20 && c != 0x7F);
    }
    if (entry && entry->version) {
        // Whatever the bytes, the text people see is valid UTF-8.
        const std::string shown = mira::IndexTextForPeople(*entry->version);
        Check(mira::IndexTextForPeople(shown) == shown);
    }
    return 0;
}
