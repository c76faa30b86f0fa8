// The system-independent part of reading the maker's keys and signatures, so that both systems'
// cryptography is handed exactly the same accepted inputs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mira {

// r and s of an ECDSA P-256 signature, each 32 bytes big-endian.
using RawP256Signature = std::array<unsigned char, 64>;

// The DER signature SEQUENCE { INTEGER r, INTEGER s } read strictly: definite minimal lengths,
// minimal positive integers of at most 32 bytes' value, neither zero, and no byte after the
// sequence. Nothing otherwise.
std::optional<RawP256Signature> ReadDerSignature(std::string_view der);

// Each "-----BEGIN PUBLIC KEY-----" ... "-----END PUBLIC KEY-----" block of a PEM text, in order,
// with its two lines. A block that begins and never ends is returned as it stands, so that its
// key is refused rather than left unread.
std::vector<std::string> PemPublicKeyBlocks(const std::string& text);

}  // namespace mira
