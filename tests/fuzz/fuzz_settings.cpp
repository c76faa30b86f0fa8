// Any bytes as a settings file, a signature, a key file and outside text: no crash, no read or
// write out of bounds, no undefined behaviour. A file read whole is saved into keeping every other
// line byte for byte, one that cannot be read is refused and left as it was; a signature taken is
// the one strict DER form of its r and s; shown text holds no control character.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/shown_text.h"
#include "firmware/signature_der.h"
#include "updater/settings_file.h"
#include "updater/settings_text.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The minimal DER INTEGER of a 32-byte big-endian value.
std::string Integer(const unsigned char* v) {
    size_t first = 0;
    while (first < 31 && v[first] == 0) ++first;
    std::string body(reinterpret_cast<const char*>(v + first), 32 - first);
    if (static_cast<unsigned char>(body[0]) & 0x80) body.insert(body.begin(), '\0');
    return std::string("\x02") + static_cast<char>(body.size()) + body;
}

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/mira-fuzz-settings-XXXXXX";
        Check(::mkdtemp(name) != nullptr);
        return std::string(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The settings text and its lines.
    std::string text, why;
    const bool decoded = mira::DecodeSettingsText(bytes, text, why);
    Check(decoded ? text.find('\0') == std::string::npos : !why.empty() && text.empty());
    const mira::SettingsFile parsed = mira::ParseSettings(text, "x.conf");
    for (const std::string& p : parsed.problems) Check(p.rfind("x.conf line ", 0) == 0);
    Check(mira::ValidUtf8(parsed.server) && mira::ValidUtf8(parsed.firmware));

    // The save's round trip.
    const std::string file = Folder() + "/mira-updater.conf";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string saveWhy;
    const bool saved = mira::SaveSetting(file, "server", "b.example", saveWhy);
    Check(saved == (decoded && size <= mira::kSettingsFileLimit));
    if (!saved) {
        Check(Slurp(file) == bytes);
    } else {
        std::string after, afterWhy;
        Check(mira::DecodeSettingsText(Slurp(file), after, afterWhy));
        std::vector<std::string> want;
        for (const std::string& line : mira::SplitLines(text)) {
            const std::string key = mira::SettingKeyOf(line);
            if (key != "server" && key != "firmware") want.push_back(line);
        }
        want.push_back("server=b.example");
        Check(mira::SplitLines(after) == want);
        Check(mira::ReadSettingsFile(file).server == "b.example");
    }
    Check(!std::filesystem::exists(file + ".new"));

    // A signature taken is the strict encoding of its r and s, byte for byte.
    if (const auto raw = mira::ReadDerSignature(bytes)) {
        const std::string body = Integer(raw->data()) + Integer(raw->data() + 32);
        Check(std::string("\x30") + static_cast<char>(body.size()) + body == bytes);
    }
    for (const std::string& block : mira::PemPublicKeyBlocks(bytes))
        Check(block.rfind("-----BEGIN PUBLIC KEY-----", 0) == 0);

    // Shown text: well-formed UTF-8 without a control character but line feeds and tabs.
    const std::string shown = mira::ShowControls(bytes);
    Check(mira::ValidUtf8(shown));
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto c = static_cast<unsigned char>(shown[i]);
        Check(c >= 0x20 || c == '\n' || c == '\t');
        Check(c != 0x7F);
        Check(!(c == 0xC2 && i + 1 < shown.size() &&
                static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(shown[i + 1]) <= 0x9F));
    }
    return 0;
}
