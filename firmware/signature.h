// The maker's signatures beside the catalogue's files: ECDSA P-256 over SHA-256, DER-encoded, as
// "openssl dgst -sha256 -sign KEY -out FILE.sig FILE" makes them. Checked with the system's own
// cryptography (libcrypto on Linux, CNG on Windows).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mira {

// A trusted public key: its PEM text ("-----BEGIN PUBLIC KEY-----") and where it came from.
struct TrustedKey {
    std::string pem;
    std::string origin;  // "the build" or the settings file's key path
};

// The key's fingerprint: SHA-256 of its DER SubjectPublicKeyInfo, 64 lower-case hex digits.
// Empty when pem holds no P-256 public key.
std::string KeyFingerprint(const std::string& pem);

// True when signature (DER) is a valid signature of data by the P-256 key in pem. Otherwise false
// with why: the key is unusable, the signature is malformed, or it does not match.
bool VerifySignature(std::string_view data, std::string_view signature, const std::string& pem,
                     std::string& why);

// SHA-256 of data, 64 lower-case hex digits; empty when the system's cryptography cannot
// compute it.
std::string Sha256Hex(std::string_view data);

// The keys pinned when the program was built (-DMIRA_CATALOGUE_KEYS=a.pem;b.pem); none when the
// build named none.
std::vector<TrustedKey> PinnedCatalogueKeys();

}  // namespace mira
