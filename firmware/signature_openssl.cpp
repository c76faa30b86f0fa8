// The catalogue's signatures and digests with the system's libcrypto (firmware/libcrypto.h).
#include <string>

#include "firmware/libcrypto.h"
#include "firmware/signature.h"
#include "firmware/signature_der.h"

namespace mira {

// The digest is taken over the key re-encoded as DER, not over the PEM text, so two texts that
// differ in line breaks alone give the same fingerprint. An empty string stands for every failure,
// from a library that cannot be loaded to a failed hash.
std::string KeyFingerprint(const std::string& pem) {
    const Libcrypto* c = LoadedLibcrypto();
    if (!c) return {};
    const EvpKey key = ReadP256Key(*c, pem, PemKey::Public);
    if (!key) return {};
    // A null pointer makes i2d_PUBKEY allocate the buffer itself, which this function then has to
    // free.
    unsigned char* der = nullptr;
    const int length = c->i2d_PUBKEY(key.get(), &der);
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed = c->EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength,
                                      c->EVP_sha256(), nullptr);
    // Released before the hash result is looked at, so both outcomes free it.
    c->CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);
    if (!hashed) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// The checks run from library to key to signature form to the match itself, and each failing one
// puts its own reason in why; on success why keeps what it held.
bool VerifySignature(std::string_view data, std::string_view signature, const std::string& pem,
                     std::string& why) {
    const Libcrypto* c = LoadedLibcrypto();
    if (!c) {
        why = std::string("the system's cryptography (") + kLibcryptoName + ") cannot be loaded";
        return false;
    }
    const EvpKey key = ReadP256Key(*c, pem, PemKey::Public);
    if (!key) {
        why = "the key is no P-256 public key";
        return false;
    }
    // A malformed signature is told from a wrong one: the log says which. The same strict
    // reading on every system: libcrypto alone would take forms CNG's decoder takes differently.
    if (!ReadDerSignature(signature)) {
        why = "the signature is malformed (no DER ECDSA signature)";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(c->EVP_MD_CTX_new(), c->EVP_MD_CTX_free);
    if (!ctx ||
        c->EVP_DigestVerifyInit(ctx.get(), nullptr, c->EVP_sha256(), nullptr, key.get()) != 1) {
        why = "the system's cryptography could not start a check";
        return false;
    }
    // This call takes the DER signature and hashes data itself, so the r and s read above serve
    // only as a gate. Only 1 is a match; 0 and negative errors get the same answer.
    const int result = c->EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
        reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (result == 1) return true;
    why = "the signature does not match";
    return false;
}

// An empty result means failure, as a digest gives 64 digits even for empty data.
std::string Sha256Hex(std::string_view data) {
    const Libcrypto* c = LoadedLibcrypto();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!c || !c->EVP_Digest(data.data(), data.size(), digest, &length, c->EVP_sha256(), nullptr))
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

}  // namespace mira
