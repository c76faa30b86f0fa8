// The maker's side of the catalogue's signatures (Linux, through the system's libcrypto): a
// signature as "openssl dgst -sha256 -sign KEY.pem -out FILE.sig FILE" makes it.
#pragma once

#include <string>
#include <string_view>

namespace mira {

// The maker's private key, read from its PEM text.
struct SigningKey {
    std::string publicPem;    // its public half, "-----BEGIN PUBLIC KEY-----"
    std::string fingerprint;  // as KeyFingerprint gives it
    std::string privatePem;
};

// Reads a P-256 private key's PEM text (as "openssl ecparam -genkey -name prime256v1 -noout"
// makes it); false with why when it is none.
bool ReadSigningKey(const std::string& pem, SigningKey& key, std::string& why);

// The DER ECDSA signature of SHA-256(data) by key; false with why.
bool SignData(std::string_view data, const SigningKey& key, std::string& signature,
              std::string& why);

}  // namespace mira
