// The --json objects' strings: what a strict reader takes, whatever text the run met.
#include <gtest/gtest.h>

#include "app/json_lines.h"

namespace mira::test {
namespace {

// Invalid input gives one U+FFFD per byte, not one per broken sequence: the two bytes of the cut
// E2 82 become two, the surrogate's three become three. DEL is escaped as well, though JSON itself
// would let it stand.
TEST(JsonString, EscapesControlsAndReplacesWhatIsNoUtf8) {
    const struct {
        const char* what;
        // Built from a plain literal, so a case's text ends at its first zero byte.
        std::string text;
        std::string json;
    } cases[] = {
        {"quotes and backslashes", "a \"b\" \\c", R"("a \"b\" \\c")"},
        {"controls", "l1\nl2\r\t\x01\x7f", R"("l1\nl2\r\t\u0001\u007f")"},
        {"UTF-8 as it is", "Jos\xC3\xA9 \xE5\xBC\xA0 \xF0\x9F\x98\x80",
         "\"Jos\xC3\xA9 \xE5\xBC\xA0 \xF0\x9F\x98\x80\""},
        {"a Latin-1 byte", "v2.7-\xFC", R"("v2.7-\ufffd")"},
        {"a cut sequence", "v\xE2\x82", R"("v\ufffd\ufffd")"},
        {"an overlong form", "\xC0\xAF", R"("\ufffd\ufffd")"},
        {"a surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

}  // namespace
}  // namespace mira::test
