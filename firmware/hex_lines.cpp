/*
 * Cuts text into lines in two ways behind one Next. ResourceLines hands out views into the
 * caller's text, which must outlive them; TextModeLines copies each line out of a chunk into its
 * own buffer, which the next call overwrites. Fill replaces a chunk only once it is used up, so a
 * line may span several.
 */
#include "firmware/hex_lines.h"

#include <algorithm>
#include <cstring>

namespace mira {

bool ResourceLines::Next(std::string_view& line) {
    while (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    // Stays on the line feed, which the next call skips together with any blank lines: "a\n\nb"
    // gives "a", then "b".
    pos_ = end;
    return true;
}

TextModeLines::TextModeLines(ReadFn read, size_t chunkSize)
    : read_(std::move(read)), chunk_(std::max<size_t>(chunkSize, 1)) {}

bool TextModeLines::Fill() {
    if (atEnd_) return false;
    pos_ = 0;
    end_ = read_(chunk_.data(), chunk_.size());
    if (end_ == 0) atEnd_ = true;
    return end_ > 0;
}

bool TextModeLines::Next(std::string_view& line) {
    size_t n = 0;
    while (n < kLineBuffer - 1) {
        if (pos_ == end_ && !Fill()) break;
        // Copy plain characters up to the next line end or carriage return in one go.
        const size_t want = std::min(end_ - pos_, kLineBuffer - 1 - n);
        const char* from = chunk_.data() + pos_;
        const char* stop = from;
        const char* const limit = from + want;
        while (stop < limit && *stop != '\n' && *stop != '\r') ++stop;
        const size_t plain = static_cast<size_t>(stop - from);
        std::memcpy(line_.data() + n, from, plain);
        n += plain;
        pos_ += plain;
        // Either the chunk is used up or the line is full; the loop's own tests tell which.
        if (stop == limit) continue;
        char c = chunk_[pos_++];
        if (c == '\r') {
            // The pair may straddle two reads; the carriage return is already copied out.
            if ((pos_ < end_ || Fill()) && chunk_[pos_] == '\n') {
                ++pos_;
                c = '\n';
            }
        }
        // Always fits: stopping short of limit leaves n below 1023.
        line_[n++] = c;
        if (c == '\n') break;
    }
    // A blank line has n = 1 for its line feed, so 0 means the text has ended.
    if (n == 0) return false;
    line = std::string_view(line_.data(), n);
    return true;
}

TextModeLines::ReadFn ReadFromMemory(std::string_view text) {
    // The lambda keeps its position between calls but only a view of the text; at the end it
    // returns 0, which Fill takes as the end.
    return [text, pos = size_t{0}](char* buffer, size_t max) mutable {
        const size_t n = std::min(max, text.size() - pos);
        if (n) std::memcpy(buffer, text.data() + pos, n);
        pos += n;
        return n;
    };
}

}  // namespace mira
