// Settings files as people and editors leave them: a file that exists but cannot be read whole
// makes no key count less (the run refuses instead), text in the encodings editors save is read,
// and the maker's keys and signatures are read by one strict rule on every system.
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/file_open.h"
#include "firmware/signature_der.h"
#include "tests/fixture.h"
#include "updater/settings_file.h"
#include "updater/settings_text.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

// The bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

TEST(SettingsFile, AFileThatExistsButCannotBeReadWholeIsRefusedNamingWhyAndWhatToDo) {
    const fs::path dir = MakeTempFolder("mira-unreadable-");
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
        const char* why;  // a part of the refusal; empty: read, server= taken
    } cases[] = {
        {"missing", [](const fs::path&) {}, nullptr},
        {"plain", [](const fs::path& f) { WriteFile(f, "server=a.example\n"); }, ""},
        {"over 64 KiB",
         [](const fs::path& f) { WriteFile(f, "server=a.example\n" + std::string(70000, '#')); },
         "(it is over 64 KiB): shorten it or remove it"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); },
         "(it is not a regular file)"},
        {"a NUL byte", [](const fs::path& f) { WriteFile(f, Bytes("server=a\0b\n")); },
         "(it holds a NUL byte): save it as UTF-8 text or remove it"},
        {"UTF-16 without its mark",
         [](const fs::path& f) { WriteFile(f, Bytes("s\0e\0r\0v\0e\0r\0=\0a\0\n\0")); },
         "(it is UTF-16 text without a byte-order mark)"},
        {"UTF-16 cut in half a character",
         [](const fs::path& f) { WriteFile(f, Bytes("\xFF\xFEs\0e")); },
         "(it is UTF-16 text that ends in the middle of a character)"},
#ifndef _WIN32
        {"a link to nothing", [](const fs::path& f) { fs::create_symlink("nowhere.conf", f); },
         "(it is a link to nothing): remove the link or give it its file"},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "(it is not a regular file)"},
        {"a device", [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
         "(it is not a regular file)"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".conf");
        c.make(file);
        const SettingsFile s = ReadSettingsFile(Utf8FromPath(file));
        if (!c.why) {
            EXPECT_FALSE(s.found);
            EXPECT_EQ(s.unreadable, "");
            continue;
        }
        if (!*c.why) {
            EXPECT_EQ(s.unreadable, "");
            EXPECT_EQ(s.server, "a.example");
            continue;
        }
        EXPECT_FALSE(s.found);
        EXPECT_EQ(s.server, "");
        EXPECT_EQ(
            s.unreadable.rfind("The settings file " + Utf8FromPath(file) + " cannot be read ", 0),
            0u)
            << s.unreadable;
        EXPECT_NE(s.unreadable.find(c.why), std::string::npos) << s.unreadable;
        EXPECT_NE(s.unreadable.find("no firmware is fetched or written"), std::string::npos);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(SettingsFile, TextIsReadAsEditorsSaveItAndALineThatIsNotUtf8IsNamedAndIgnored) {
    const std::string utf16le = Bytes(
        "\xFF\xFE"
        "f\0i\0r\0m\0w\0a\0r\0e\0=\0\xE0\x5F.\0h\0e\0x\0\r\0\n\0");
    const std::string utf16be = Bytes("\xFE\xFF\0s\0e\0r\0v\0e\0r\0=\0x\0\r\0#\xD8\x3D\xDE\x00");
    struct Case {
        const char* name;
        std::string bytes;
        std::string value;                  // the server or the firmware file read
        std::vector<std::string> problems;  // each a part of one problem, in order
    } cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBFserver=a.example\n", "a.example", {}},
        {"UTF-16 little-endian with its mark (a Chinese file name)",
         utf16le,
         "\xE5\xBF\xA0.hex",
         {}},
        {"UTF-16 big-endian with its mark and a character beyond the plane", utf16be, "x", {}},
        {"CR-only line ends",
         "# note\rserver=a.example\rcolour=blue\r",
         "a.example",
         {"line 3: unknown setting \"colour\""}},
        {"an ANSI line among good ones",
         "# Se\xF1or's server\nserver=a.example\nfirmware=Jos\xE9.hex\n",
         "a.example",
         {"line 3: is not UTF-8 text"}},  // a comment is not read
        {"an overlong form and a surrogate",
         "server=\xC0\xAE\nserver=\xED\xA0\x80\n",
         "",
         {"line 1: is not UTF-8 text", "line 2: is not UTF-8 text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text, why;
        ASSERT_TRUE(DecodeSettingsText(c.bytes, text, why)) << why;
        const SettingsFile s = ParseSettings(text, "x.conf");
        EXPECT_EQ(s.server + s.firmware, c.value);
        ASSERT_EQ(s.problems.size(), c.problems.size());
        for (size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_NE(s.problems[i].find("x.conf " + c.problems[i]), std::string::npos)
                << s.problems[i];
    }
}

// A DER signature from its two integers' bytes as written (sign byte included).
std::string Der(const std::string& r, const std::string& s) {
    std::string body = "\x02" + std::string(1, static_cast<char>(r.size())) + r + "\x02" +
                       std::string(1, static_cast<char>(s.size())) + s;
    return "\x30" + std::string(1, static_cast<char>(body.size())) + body;
}

TEST(Signature, ADerSignatureIsReadByOneStrictRule) {
    const std::string r32(32, '\x11'), high = Bytes("\x00\x80") + std::string(31, '\x22');
    struct Case {
        const char* name;
        std::string der;
        bool taken;
    } cases[] = {
        {"short integers", Der("\x01", "\x7f"), true},
        {"full integers, one with its sign byte", Der(r32, high), true},
        {"a trailing byte", Der(r32, high) + Bytes("\x00"), false},
        {"cut short", Der(r32, high).substr(0, 40), false},
        {"the sequence's length in the long form", "\x30\x81\x06\x02\x01\x01\x02\x01\x01", false},
        {"a length that says more than there is", "\x30\x07\x02\x01\x01\x02\x01\x01", false},
        {"a negative integer", Der("\x80", "\x01"), false},
        {"a needless leading zero", Der(std::string("\x00\x01", 2), "\x01"), false},
        {"a zero", Der(std::string("\x00", 1), "\x01"), false},
        {"an integer of 33 bytes' value", Der("\x01" + r32, "\x01"), false},
        {"an empty integer", Der("", "\x01"), false},
        {"a third integer", "\x30\x09\x02\x01\x01\x02\x01\x01\x02\x01\x01", false},
        {"no sequence", std::string("\x31\x06\x02\x01\x01\x02\x01\x01"), false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        const auto raw = ReadDerSignature(c.der);
        EXPECT_EQ(raw.has_value(), c.taken) << c.name;
        if (!raw) continue;
        // r and s, right-aligned in 32 bytes each, without the sign byte.
        EXPECT_EQ(raw->at(31), static_cast<unsigned char>(c.der[4 + c.der[3] - 1])) << c.name;
        EXPECT_EQ(raw->at(63), static_cast<unsigned char>(c.der.back())) << c.name;
    }
    const auto full = ReadDerSignature(Der(r32, high));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->at(0), 0x11);
    EXPECT_EQ(full->at(32), 0x80);
}

TEST(Signature, EveryPublicKeyOfAPemFileIsTaken) {
    const std::string a = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----";
    const std::string b = "-----BEGIN PUBLIC KEY-----\nBBBB\n-----END PUBLIC KEY-----";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> blocks;
    } cases[] = {
        {"one", "# maker\n" + a + "\n", {a + "\n"}},
        {"two", a + "\n\n" + b + "\n", {a + "\n", b + "\n"}},
        {"none", "-----BEGIN PRIVATE KEY-----\nCCCC\n-----END PRIVATE KEY-----\n", {}},
        // An unended block is kept as it is, so its key is refused rather than skipped.
        {"the first unended",
         "-----BEGIN PUBLIC KEY-----\nAA\n" + b,
         {"-----BEGIN PUBLIC KEY-----\nAA\n", b + "\n"}},
    };
    for (const Case& c : cases) EXPECT_EQ(PemPublicKeyBlocks(c.text), c.blocks) << c.name;
}

TEST(SettingsFile, ASaveNeverDestroysTheFileItSavesInto) {
    const fs::path dir = MakeTempFolder("mira-save-");
    ASSERT_FALSE(dir.empty());
    const std::string keys = "catalogue-key=maker.pem\n";
    struct Case {
        const char* name;
        std::string before;                  // the file's bytes; "": none
        void (*make)(const fs::path& file);  // a file of another kind in its place, if any
        const char* after;                   // the bytes after; nullptr: refused and left as it was
        const char* why;                     // a part of the refusal
    } cases[] = {
        {"missing", "", nullptr, "server=b.example\n", ""},
        {"lines, comments and keys kept, the firmware file replaced",
         "# mine\nfirmware=/x/old.hex\n" + keys + "; note\nserver=a.example\n", nullptr,
         "# mine\ncatalogue-key=maker.pem\n; note\nserver=b.example\n", ""},
        {"CR-only line ends stay", "# mine\rcatalogue-key=maker.pem\rserver=a.example\r", nullptr,
         "# mine\rcatalogue-key=maker.pem\rserver=b.example\r", ""},
        {"CR LF line ends stay", "# mine\r\nserver=a.example\r\n", nullptr,
         "# mine\r\nserver=b.example\r\n", ""},
        {"an ANSI line kept byte for byte", "# Se\xF1or\nfirmware=Jos\xE9.hex\n", nullptr,
         "# Se\xF1or\nserver=b.example\n", ""},
        {"over 64 KiB", keys + std::string(70000, '#'), nullptr, nullptr, "is over 64 KiB"},
        {"a NUL byte", keys + std::string(1, '\0'), nullptr, nullptr, "holds a NUL byte"},
        {"a folder", "", [](const fs::path& f) { fs::create_directories(f); }, nullptr,
         "cannot be read"},
#ifndef _WIN32
        {"a FIFO", "", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, nullptr,
         "is not a regular file"},
        {"a link to a device", "", [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
         nullptr, "is not a regular file"},
        {"a link to nothing", "", [](const fs::path& f) { fs::create_symlink("gone.conf", f); },
         nullptr, "is a link to nothing"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name / "mira-updater.conf";
        fs::create_directories(file.parent_path());
        if (!c.before.empty()) WriteFile(file, c.before);
        if (c.make) c.make(file);
        std::string why;
        const bool saved = SaveSetting(Utf8FromPath(file), "server", "b.example", why);
        EXPECT_EQ(saved, c.after != nullptr) << why;
        EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".new")));
        if (c.after) {
            EXPECT_EQ(ReadFile(file), c.after);
            continue;
        }
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        if (!c.before.empty()) {
            EXPECT_EQ(ReadFile(file), c.before);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

#ifndef _WIN32
TEST(SettingsFile, ASaveKeepsALinkItsModeAndNeverWritesThroughALinkBesideIt) {
    const fs::path dir = MakeTempFolder("mira-save-link-");
    ASSERT_FALSE(dir.empty());
    const fs::path real = dir / "shared" / "real.conf", file = dir / "mira-updater.conf";
    fs::create_directories(real.parent_path());
    WriteFile(real, "catalogue-key=maker.pem\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("shared/real.conf", file);
    // Someone's link where the file is written aside: it goes, its target stays untouched.
    WriteFile(dir / "victim", "precious\n");
    fs::create_symlink(dir / "victim", dir / "shared" / "real.conf.new");
    std::string why;
    ASSERT_TRUE(SaveSetting(file.string(), "server", "b.example", why)) << why;
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(ReadFile(real), "catalogue-key=maker.pem\nserver=b.example\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(ReadFile(dir / "victim"), "precious\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "shared" / "real.conf.new")));
    std::error_code ec;
    fs::remove_all(dir, ec);
}
#endif

}  // namespace
}  // namespace mira::test
