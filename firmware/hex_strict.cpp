#include "firmware/hex_strict.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace mira {

namespace {

// Beyond this span of addresses the text is no firmware for this device; nothing is flattened.
constexpr uint64_t kSpanLimit = 64u << 20;

// The value of each character as a hexadecimal digit, -1 for any other character.
constexpr std::array<int8_t, 256> kDigit = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
               : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
               : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                      : int8_t{-1};
    }
    return t;
}();

// The most bytes a record holds: count, address (2), type, 255 data bytes, checksum.
constexpr size_t kRecordMax = 5 + 255;

// A record's bytes as decoded from its line. size counts every pair of digits on the line; only
// the first kRecordMax are kept, which is all a record whose size matches its count needs.
struct RecordBytes {
    std::array<uint8_t, kRecordMax> b;
    size_t size = 0;
};

// One data record as read: where it goes, and its data as the digits on its line.
struct DataRecord {
    uint32_t address;
    uint32_t count;
    const char* digits;
};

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

// One reading of a text, line by line: the records by address and what was noticed on the way.
// The data records are kept as places in the lines, which must outlive Finish.
class StrictReader {
  public:
    // Reads line n; false when the rest of the text is not to be read.
    bool ReadLine(std::string_view line, size_t n);
    // The notes on the text as a whole, the flat image, the notes in line order.
    StrictHex Finish(size_t lines);

  private:
    void Note(HexNote::Kind kind, size_t line, std::string text) {
        hex_.notes.push_back({kind, line, std::move(text)});
    }
    void LoaderStops(size_t line, std::string why) {
        if (stop_.line == 0) stop_ = {line, std::move(why), false};
    }
    // The record's bytes (count, address, type, data, checksum), or false after its note.
    bool Decode(std::string_view line, size_t n, RecordBytes& r);
    // b: the record's bytes; digits: its data on the line.
    void TakeRecord(const uint8_t* b, const char* digits, size_t n);
    void TakeData(uint32_t address, const char* digits, unsigned count, size_t n);
    // The records by address, one per address (a later record at the same address wins).
    void SortRecords();

    StrictHex hex_;
    std::vector<DataRecord> records_;  // in line order, until SortRecords
    bool ascending_ = true;  // each record starts above the one before: line order is address order
    uint32_t base_ = 0;
    bool haveNext_ = false, afterEnd_ = false, anyRecord_ = false;
    uint32_t next_ = 0;
    LoaderStop stop_;
};

bool StrictReader::ReadLine(std::string_view line, size_t n) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A binary file would give a note per line: a screenful is enough to tell.
    if (hex_.notes.size() >= 20) {
        Note(HexNote::Malformed, n, "more problems; the rest of the text is not read");
        return false;
    }
    if (afterEnd_) {
        if (line.empty()) return true;
        Note(HexNote::Difference, n, "text after the end-of-file record");
        return false;
    }
    if (line.empty()) {
        // An empty line reads as a byte count of 0 on the loader path.
        LoaderStops(n, "a blank line, where the loader path stops reading");
        return true;
    }
    RecordBytes r;
    if (Decode(line, n, r)) TakeRecord(r.b.data(), line.data() + 9, n);
    return true;
}

bool StrictReader::Decode(std::string_view line, size_t n, RecordBytes& r) {
    // Start code, then pairs of hexadecimal digits: count, address (2), type, data, checksum.
    bool digits = line[0] == ':' && line.size() % 2 == 1;
    if (digits) {
        const unsigned char* c = reinterpret_cast<const unsigned char*>(line.data());
        const size_t pairs = (line.size() - 1) / 2;
        const size_t kept = std::min(pairs, kRecordMax);
        int bad = 0;
        for (size_t i = 0; i < kept; ++i) {
            const int hi = kDigit[c[1 + 2 * i]], lo = kDigit[c[2 + 2 * i]];
            bad |= hi | lo;
            r.b[i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        for (size_t i = 1 + 2 * kept; i < line.size(); ++i) bad |= kDigit[c[i]];
        digits = bad >= 0;
        r.size = pairs;
    }
    const uint8_t* b = r.b.data();
    if (!digits || r.size < 5) {
        Note(HexNote::Malformed, n,
             line[0] != ':' ? "no record: the line does not start with ':'"
                            : "no record: the line is not an even run of hexadecimal digits");
        LoaderStops(n, "a line that is no record");
        return false;
    }
    const unsigned count = b[0];
    if (r.size != count + 5u) {
        Note(HexNote::Malformed, n,
             Format("a short or long record: its byte count is %lu, the line holds %lu data bytes",
                    count, r.size - 5));
        LoaderStops(n, "a record whose length does not match its byte count");
        return false;
    }
    anyRecord_ = true;
    unsigned sum = 0;
    for (size_t i = 0; i < r.size; ++i) sum += b[i];
    const uint8_t last = b[r.size - 1];
    if ((sum & 0xFF) != 0) {
        Note(HexNote::Checksum, n,
             Format("record checksum 0x%02lX is wrong (the record's bytes want 0x%02lX)", last,
                    (last - sum) & 0xFF));
    }
    return true;
}

void StrictReader::TakeRecord(const uint8_t* b, const char* digits, size_t n) {
    const unsigned count = b[0];
    const unsigned type = b[3];
    const uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
    const uint8_t* data = b + 4;
    if (type == 0) {
        if (offset + count > 0x10000)
            Note(HexNote::Layout, n,
                 Format("the data break: the record at offset 0x%lX runs past 0xFFFF, where its "
                        "addresses wrap to 0",
                        offset));
        TakeData(base_ + offset, digits, count, n);
    } else if (type == 1) {
        hex_.endRecord = true;
        afterEnd_ = true;
    } else if ((type == 2 || type == 4) && count == 2) {
        const uint32_t value = static_cast<uint32_t>(data[0] << 8 | data[1]);
        base_ = type == 2 ? value << 4 : value << 16;
        if (n > 1 && base_ != 0 && haveNext_)
            Note(HexNote::Layout, n,
                 Format("the data break: an extended address 0x%lX after the data up to 0x%lX",
                        base_, next_));
        if (n > 1) LoaderStops(n, "an address record, where the loader path stops reading");
    } else if ((type == 3 || type == 5) && count == 4) {
        if (n > 1) LoaderStops(n, "a start address record, where the loader path stops");
    } else if (type >= 2 && type <= 5) {
        Note(HexNote::Malformed, n,
             Format("a record of type %02lX holds %lu bytes; it needs %lu", type, count,
                    type == 2 || type == 4 ? 2 : 4));
        LoaderStops(n, "a record the loader path stops at");
    } else {
        Note(HexNote::Malformed, n, Format("a record of unknown type %02lX", type));
        LoaderStops(n, "a record the loader path stops at");
    }
    if (count == 16 && type != 0 && n > 1) {
        Note(HexNote::Difference, n,
             Format("a record of type %02lX with 16 bytes: the loader path takes them as data",
                    type));
    }
}

void StrictReader::TakeData(uint32_t address, const char* digits, unsigned count, size_t n) {
    if (n == 1) {
        Note(HexNote::Difference, n,
             "a data record where the address record belongs: the loader path skips it");
    } else if (stop_.line != 0 && !stop_.reported) {
        stop_.reported = true;
        Note(HexNote::Difference, stop_.line,
             stop_.why + "; the data from line " + std::to_string(n) + " on is lost to it");
    } else if (!haveNext_ && address != 0) {
        Note(HexNote::Layout, n, Format("the data start at 0x%lX, not at 0", address));
    } else if (haveNext_ && address != next_ && stop_.line == 0) {
        Note(HexNote::Layout, n,
             address > next_
                 ? Format("a gap: the record starts at 0x%lX, the one before ended at 0x%lX",
                          address, next_)
                 : Format("out of order: the record starts at 0x%lX, before the end 0x%lX "
                          "of the one before",
                          address, next_));
    }
    if (!records_.empty() && address <= records_.back().address) ascending_ = false;
    records_.push_back({address, count, digits});
    haveNext_ = true;
    next_ = address + count;
    if (n > 1 && count < 16)
        LoaderStops(n, Format("a record of %lu bytes, after which the loader path stops", count));
}

void StrictReader::SortRecords() {
    if (ascending_) return;
    // Stable: of the records at one address, the last read is the last of its run.
    std::stable_sort(
        records_.begin(), records_.end(),
        [](const DataRecord& a, const DataRecord& b) { return a.address < b.address; });
    size_t kept = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
        if (i + 1 < records_.size() && records_[i + 1].address == records_[i].address) continue;
        records_[kept++] = records_[i];
    }
    records_.resize(kept);
}

StrictHex StrictReader::Finish(size_t lines) {
    if (!anyRecord_) {
        Note(HexNote::Malformed, 0, "no Intel HEX record in the text");
    } else if (!hex_.endRecord) {
        Note(HexNote::NoEnd, 0,
             "no end-of-file record after line " + std::to_string(lines) +
                 ": the text may be cut short");
    }
    if (!records_.empty()) {
        SortRecords();
        const uint32_t low = records_.front().address;
        uint64_t high = 0;
        for (const DataRecord& r : records_)
            high = std::max<uint64_t>(high, uint64_t{r.address} + r.count);
        hex_.lowestAddress = low;
        if (high - low > kSpanLimit) {
            Note(HexNote::Malformed, 0, "the addresses span more than 64 MiB");
        } else {
            hex_.bytes.assign(static_cast<size_t>(high - low), 0);
            // In address order: where records overlap, the one at the higher address wins.
            for (const DataRecord& r : records_) {
                const unsigned char* d = reinterpret_cast<const unsigned char*>(r.digits);
                uint8_t* out = hex_.bytes.data() + (r.address - low);
                for (uint32_t i = 0; i < r.count; ++i)
                    out[i] = static_cast<uint8_t>(kDigit[d[2 * i]] * 16 + kDigit[d[2 * i + 1]]);
            }
        }
    }
    std::stable_sort(hex_.notes.begin(), hex_.notes.end(), [](const HexNote& a, const HexNote& b) {
        return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
    });
    return std::move(hex_);
}

}  // namespace

std::string DescribeNote(const HexNote& note) {
    if (note.line == 0) return note.text;
    return "line " + std::to_string(note.line) + ": " + note.text;
}

StrictHex ReadHexStrict(std::string_view text) {
    StrictReader reader;
    size_t n = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!reader.ReadLine(line, ++n)) break;
    }
    return reader.Finish(n);
}

}  // namespace mira
