#include "firmware/signature_der.h"

namespace mira {
namespace {

// One DER INTEGER at der[at]: its value, without the sign byte, into out (32 bytes, right
// aligned); at moves past it. False when it is not a minimal positive integer that fits.
bool ReadInteger(std::string_view der, size_t& at, unsigned char* out) {
    if (at + 2 > der.size() || der[at] != 0x02) return false;
    const size_t length = static_cast<unsigned char>(der[at + 1]);
    at += 2;
    if (length == 0 || length > 33 || at + length > der.size()) return false;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(der[at + i]); };
    if (byte(0) & 0x80) return false;                                   // negative
    if (length > 1 && byte(0) == 0 && !(byte(1) & 0x80)) return false;  // not minimal
    size_t skip = byte(0) == 0 ? 1 : 0;
    if (length - skip > 32) return false;
    if (length - skip == 0) return false;  // zero
    for (size_t i = 0; i < 32; ++i) out[i] = 0;
    for (size_t i = skip; i < length; ++i) out[32 - (length - i)] = byte(i);
    at += length;
    return true;
}

}  // namespace

std::optional<RawP256Signature> ReadDerSignature(std::string_view der) {
    // The largest signature is 2 + 2 * (2 + 33) = 72 bytes: its length always fits one byte.
    if (der.size() < 2 || der[0] != 0x30) return std::nullopt;
    const size_t length = static_cast<unsigned char>(der[1]);
    if (length & 0x80 || length + 2 != der.size()) return std::nullopt;
    RawP256Signature raw{};
    size_t at = 2;
    if (!ReadInteger(der, at, raw.data()) || !ReadInteger(der, at, raw.data() + 32))
        return std::nullopt;
    if (at != der.size()) return std::nullopt;
    return raw;
}

std::vector<std::string> PemPublicKeyBlocks(const std::string& text) {
    static const std::string kBegin = "-----BEGIN PUBLIC KEY-----";
    static const std::string kEnd = "-----END PUBLIC KEY-----";
    std::vector<std::string> blocks;
    for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        const size_t end = text.find(kEnd, at + kBegin.size());
        const size_t next = text.find(kBegin, at + kBegin.size());
        if (end == std::string::npos || (next != std::string::npos && next < end)) {
            const size_t stop = next == std::string::npos ? text.size() : next;
            blocks.push_back(text.substr(at, stop - at));
            at = stop;
            continue;
        }
        blocks.push_back(text.substr(at, end + kEnd.size() - at) + "\n");
        at = end + kEnd.size();
    }
    return blocks;
}

}  // namespace mira
