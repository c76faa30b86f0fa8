#include "app/json_lines.h"

namespace mira {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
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
            out += c;  // UTF-8 passes as it is
        }
    }
    return out + '"';
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value) {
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

}  // namespace mira
