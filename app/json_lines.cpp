/*
 * Builds JSON text by hand, one flat object per line. Keys and string values pass through
 * JsonString, which lets only well-formed UTF-8 through, and each Add appends a member to text
 * that stays open, since Text() puts the closing brace on a copy. PrintTo writes the finished
 * line, and PrintJsonFailure chains these calls to report a failed run.
 */
#include "app/json_lines.h"

namespace mira {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (no overlong form, no surrogate,
// nothing past U+10FFFF); 0 when there is none.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char b = byte(0);
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b < 0x80) return 1;
    // C0 and C1 could begin only overlong forms and 80 to BF only continue a sequence, so all of
    // these fall through to 0. ED 20 fails on its second byte, as does the surrogate ED A0 80,
    // because high is 9F there.
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b == 0xE0)
        n = 3, low = 0xA0;
    else if (b == 0xED)
        n = 3, high = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF)
        n = 3;
    else if (b == 0xF0)
        n = 4, low = 0x90;
    else if (b >= 0xF1 && b <= 0xF3)
        n = 4;
    else if (b == 0xF4)
        n = 4, high = 0x8F;
    else
        return 0;
    // The length is tested first, so a sequence cut off by the end of text is refused before its
    // missing bytes are read.
    if (at + n > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < n; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return n;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // A strict reader takes UTF-8 only: a byte that begins no character (a Latin-1
            // name, a cut sequence) becomes U+FFFD.
            const size_t n = Utf8SequenceAt(text, at);
            if (n == 0) {
                out += "\\ufffd";
            } else {
                out.append(text, at, n);
                // The loop's own ++at steps over the last byte: for C3 A9, n is 2 and at moves by
                // 1 here.
                at += n - 1;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value) {
    // A size of 1 is the opening brace alone, so the first member gets no comma before it.
    if (text_.size() > 1) text_ += ',';
    text_ += JsonString(key) + ':' + JsonString(value);
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, int64_t value) {
    if (text_.size() > 1) text_ += ',';
    text_ += JsonString(key) + ':' + std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, bool value) {
    if (text_.size() > 1) text_ += ',';
    text_ += JsonString(key) + ':' + (value ? "true" : "false");
    return *this;
}

void JsonObject::PrintTo(std::FILE* out) const {
    const std::string line = Text() + '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

void PrintJsonFailure(std::FILE* json, const std::string& text, const char* code, int status) {
    JsonObject("error").Add("text", text).PrintTo(json);
    // The cast picks the int64_t overload; a plain int would convert equally well to bool, and the
    // call would be ambiguous.
    JsonObject("outcome")
        .Add("outcome", "failed")
        .Add("cause", text)
        .Add("cause_code", code)
        .Add("exit_code", static_cast<int64_t>(status))
        .PrintTo(json);
}

}  // namespace mira
