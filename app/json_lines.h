// --json: one JSON object per line on standard output, for the line's own software.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mira {

// A JSON string literal of text: quotes, backslashes and control characters escaped, and each
// byte that begins no UTF-8 character as U+FFFD.
std::string JsonString(const std::string& text);

// One flat object, its members in the order added: {"event":"outcome","port":"sim-1",...}.
class JsonObject {
  public:
    explicit JsonObject(const std::string& event) { Add("event", event); }
    JsonObject& Add(const std::string& key, const std::string& value);
    JsonObject& Add(const std::string& key, const char* value) {
        return Add(key, std::string(value));
    }
    JsonObject& Add(const std::string& key, int64_t value);
    JsonObject& Add(const std::string& key, bool value);
    std::string Text() const { return text_ + "}"; }
    // The object and a line feed on out, flushed at once: the reader sees each event as it
    // happens.
    void PrintTo(std::FILE* out) const;

  private:
    std::string text_ = "{";
};

// A run that ends before it begins, as JSON: {"event":"error","text":...}, then its outcome
// {"event":"outcome","outcome":"failed","cause":text,"cause_code":code,"exit_code":status}.
void PrintJsonFailure(std::FILE* json, const std::string& text, const char* code, int status);

}  // namespace mira
