// Words from outside (a server's reply, the index, a settings line, a file name) reach a
// terminal, a record or a log shown, never obeyed: their control characters are written out.
#include <filesystem>
#include <string>

#include "base/file_open.h"
#include "base/shown_text.h"
#include "base/trace_log.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

TEST(OutsideText, ControlCharactersAndStrayBytesAreShownEscaped) {
    struct Case {
        const char* name;
        std::string text, lines, field;  // as it came; shown in a log's lines; in one field
    } cases[] = {
        {"plain, a backslash kept", "v2.31 \\ ok", "v2.31 \\ ok", "v2.31 \\ ok"},
        {"a clear-screen and a title", "v2.31\x1b[2J\x1b]0;owned\x07",
         "v2.31\\x1b[2J\\x1b]0;owned\\x07", "v2.31\\x1b[2J\\x1b]0;owned\\x07"},
        {"line ends and tabs", "a\tb\r\nc", "a\tb\\x0d\nc", "a\\x09b\\x0d\\x0ac"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f"},
        {"C1 as UTF-8 and as a raw byte",
         "\xc2\x9b"
         "2J\x9b"
         "2J",
         "\\xc2\\x9b2J\\x9b2J", "\\xc2\\x9b2J\\x9b2J"},
        {"letters of other scripts kept", "Jos\xc3\xa9 \xe5\xbc\xa0\xe4\xbc\x9f \xf0\x9f\x98\x80",
         "Jos\xc3\xa9 \xe5\xbc\xa0\xe4\xbc\x9f \xf0\x9f\x98\x80",
         "Jos\xc3\xa9 \xe5\xbc\xa0\xe4\xbc\x9f \xf0\x9f\x98\x80"},
        {"ANSI, an overlong form, a surrogate, a cut sequence",
         "Jos\xe9 \xc0\xaf \xed\xa0\x80 \xe5\xbc", "Jos\\xe9 \\xc0\\xaf \\xed\\xa0\\x80 \\xe5\\xbc",
         "Jos\\xe9 \\xc0\\xaf \\xed\\xa0\\x80 \\xe5\\xbc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowControls(c.text), c.lines) << c.name;
        EXPECT_EQ(ShowControls(c.text, false), c.field) << c.name;
    }
}

TEST(OutsideText, ALogGetsNoControlCharacterAndOutsideWordsHtmlEscaped) {
    const fs::path dir = MakeTempFolder("mira-outside-");
    ASSERT_FALSE(dir.empty());
    std::string debug;
    TraceLogger trace([&debug](const char* text) { debug += text; });
    // A station's unit log is made the same way as log.htm and writes through the same lines.
    ASSERT_TRUE(trace.OpenAt(Utf8FromPath(dir / "unit.htm")));
    trace.Log(" 227 Entering passive mode\x1b[2J\x1b]0;owned\x07\n");
    trace.LogOutside(" settings line: <script>alert(1)</script>\x9b\n");
    trace.Close();
    const std::string log = ReadFile(dir / "unit.htm");
    EXPECT_NE(log.find(" 227 Entering passive mode\\x1b[2J\\x1b]0;owned\\x07\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" settings line: &lt;script&gt;alert(1)&lt;/script&gt;\\x9b\r\n"),
              std::string::npos)
        << log;
    for (const std::string& raw :
         {std::string("\x1b"), std::string("\x07"), std::string("<script>")})
        EXPECT_EQ(log.find(raw), std::string::npos) << "raw in the log: " << ShowControls(raw);
    // The debugger output (standard error with --verbose) is shown the same characters.
    EXPECT_EQ(debug.find('\x1b'), std::string::npos);
    EXPECT_NE(debug.find("passive mode\\x1b[2J"), std::string::npos) << debug;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace mira::test
