// How the two firmware sources cut their text into lines.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace mira {

// A run of lines. A line stays valid until the next call of Next.
class HexLines {
  public:
    virtual ~HexLines() = default;
    // The next line, or false when there is none.
    virtual bool Next(std::string_view& line) = 0;
};

// A built-in text: the pieces between line feeds; empty pieces are no lines. A carriage return
// stays at the end of its line.
class ResourceLines final : public HexLines {
  public:
    explicit ResourceLines(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line) override;

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// A file read as text through a line buffer of 1024 bytes: a carriage return followed by a line
// feed reads as one line feed (a lone carriage return stays as it is); a line holds at most 1023
// characters, its line feed included, and the rest of a longer line comes as the next line; an
// empty line ("\n") is a line. The same on every system, whatever its C library does in text mode.
class TextModeLines final : public HexLines {
  public:
    static constexpr size_t kLineBuffer = 1024;
    // Reads up to max bytes into buffer; returns how many, 0 at the end (or on an error).
    using ReadFn = std::function<size_t(char* buffer, size_t max)>;

    explicit TextModeLines(ReadFn read, size_t chunkSize = 64 * 1024);
    bool Next(std::string_view& line) override;

  private:
    bool Fill();

    ReadFn read_;
    std::vector<char> chunk_;
    size_t pos_ = 0, end_ = 0;
    bool atEnd_ = false;
    std::array<char, kLineBuffer> line_{};
};

// Reads text from memory, at most chunkSize bytes per call: the file rules applied to a text
// in memory, with chunk boundaries anywhere.
TextModeLines::ReadFn ReadFromMemory(std::string_view text);

}  // namespace mira
