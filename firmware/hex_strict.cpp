#include "firmware/hex_strict.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace mira {

namespace {

// Beyond this span of addresses the text is no firmware for this device; nothing is flattened.
constexpr uint64_t kSpanLimit = 64u << 20;

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Format(const char* format, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// Where the loader path stops reading, and why; data after it is lost to that reading.
struct LoaderStop {
    size_t line = 0;
    std::string why;
    bool reported = false;
};

}  // namespace

std::string DescribeNote(const HexNote& note) {
    if (note.line == 0) return note.text;
    return "line " + std::to_string(note.line) + ": " + note.text;
}

StrictHex ReadHexStrict(std::string_view text) {
    StrictHex hex;
    std::map<uint32_t, std::vector<uint8_t>> records;  // by address; a later record wins
    uint32_t base = 0;
    bool haveNext = false, afterEnd = false, anyRecord = false;
    uint32_t next = 0;
    LoaderStop stop;
    size_t n = 0;
    auto note = [&](HexNote::Kind kind, size_t line, std::string t) {
        hex.notes.push_back({kind, line, std::move(t)});
    };
    auto loaderStops = [&](size_t line, std::string why) {
        if (stop.line == 0) stop = {line, std::move(why), false};
    };

    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++n;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A binary file would give a note per line: a screenful is enough to tell.
        if (hex.notes.size() >= 20) {
            note(HexNote::Malformed, n, "more problems; the rest of the text is not read");
            break;
        }
        if (afterEnd) {
            if (!line.empty()) {
                note(HexNote::Difference, n, "text after the end-of-file record");
                break;
            }
            continue;
        }
        if (line.empty()) {
            // An empty line reads as a byte count of 0 on the loader path.
            loaderStops(n, "a blank line, where the loader path stops reading");
            continue;
        }
        // Start code, then pairs of hexadecimal digits: count, address (2), type, data, checksum.
        std::vector<uint8_t> b;
        bool digits = line[0] == ':' && line.size() % 2 == 1;
        for (size_t i = 1; digits && i + 1 < line.size(); i += 2) {
            const int hi = Digit(line[i]), lo = Digit(line[i + 1]);
            if (hi < 0 || lo < 0) digits = false;
            b.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        if (!digits || b.size() < 5) {
            note(HexNote::Malformed, n,
                 line[0] != ':' ? "no record: the line does not start with ':'"
                                : "no record: the line is not an even run of hexadecimal digits");
            loaderStops(n, "a line that is no record");
            continue;
        }
        const unsigned count = b[0];
        if (b.size() != count + 5u) {
            note(HexNote::Malformed, n,
                 Format(
                     "a short or long record: its byte count is %lu, the line holds %lu data bytes",
                     count, b.size() - 5));
            loaderStops(n, "a record whose length does not match its byte count");
            continue;
        }
        anyRecord = true;
        unsigned sum = 0;
        for (uint8_t v : b) sum += v;
        if ((sum & 0xFF) != 0) {
            note(HexNote::Checksum, n,
                 Format("record checksum 0x%02lX is wrong (the record's bytes want 0x%02lX)",
                        b.back(), (b.back() - sum) & 0xFF));
        }
        const unsigned type = b[3];
        const uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
        const uint8_t* data = b.data() + 4;
        if (type == 0) {
            const uint32_t address = base + offset;
            if (n == 1) {
                note(HexNote::Difference, n,
                     "a data record where the address record belongs: the loader path skips it");
            } else if (stop.line != 0 && !stop.reported) {
                stop.reported = true;
                note(HexNote::Difference, stop.line,
                     stop.why + "; the data from line " + std::to_string(n) + " on is lost to it");
            } else if (haveNext && address != next && stop.line == 0) {
                note(
                    HexNote::Difference, n,
                    address > next
                        ? Format("a gap: the record starts at 0x%lX, the one before ended at 0x%lX",
                                 address, next)
                        : Format("out of order: the record starts at 0x%lX, before the end 0x%lX "
                                 "of the one before",
                                 address, next));
            }
            records[address] = std::vector<uint8_t>(data, data + count);
            haveNext = true;
            next = address + count;
            if (n > 1 && count < 16)
                loaderStops(
                    n, Format("a record of %lu bytes, after which the loader path stops", count));
        } else if (type == 1) {
            hex.endRecord = true;
            afterEnd = true;
        } else if ((type == 2 || type == 4) && count == 2) {
            const uint32_t value = static_cast<uint32_t>(data[0] << 8 | data[1]);
            base = type == 2 ? value << 4 : value << 16;
            if (n > 1) loaderStops(n, "an address record, where the loader path stops reading");
        } else if ((type == 3 || type == 5) && count == 4) {
            if (n > 1) loaderStops(n, "a start address record, where the loader path stops");
        } else if (type >= 2 && type <= 5) {
            note(HexNote::Malformed, n,
                 Format("a record of type %02lX holds %lu bytes; it needs %lu", type, count,
                        type == 2 || type == 4 ? 2 : 4));
            loaderStops(n, "a record the loader path stops at");
        } else {
            note(HexNote::Malformed, n, Format("a record of unknown type %02lX", type));
            loaderStops(n, "a record the loader path stops at");
        }
        if (count == 16 && type != 0 && n > 1) {
            note(HexNote::Difference, n,
                 Format("a record of type %02lX with 16 bytes: the loader path takes them as data",
                        type));
        }
    }
    if (!anyRecord) {
        note(HexNote::Malformed, 0, "no Intel HEX record in the text");
    } else if (!hex.endRecord) {
        note(HexNote::NoEnd, 0,
             "no end-of-file record after line " + std::to_string(n) +
                 ": the text may be cut short");
    }

    if (!records.empty()) {
        const uint32_t low = records.begin()->first;
        uint64_t high = 0;
        for (const auto& [address, bytes] : records)
            high = std::max<uint64_t>(high, uint64_t{address} + bytes.size());
        hex.lowestAddress = low;
        if (high - low > kSpanLimit) {
            note(HexNote::Malformed, 0, "the addresses span more than 64 MiB");
        } else {
            hex.bytes.assign(static_cast<size_t>(high - low), 0);
            for (const auto& [address, bytes] : records)
                std::copy(bytes.begin(), bytes.end(), hex.bytes.begin() + (address - low));
        }
    }
    std::stable_sort(hex.notes.begin(), hex.notes.end(), [](const HexNote& a, const HexNote& b) {
        return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
    });
    return hex;
}

}  // namespace mira
