#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "firmware/signature.h"

namespace mira {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// The P-256 public key in pem, or null.
Key ReadKey(const std::string& pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return nullptr;
    char group[64] = "";
    size_t length = 0;
    if (!EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) ||
        std::strcmp(group, "prime256v1") != 0)
        return nullptr;
    return key;
}

}  // namespace

std::string KeyFingerprint(const std::string& pem) {
    const Key key = ReadKey(pem);
    if (!key) return {};
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed =
        EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    if (!hashed) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

bool VerifySignature(std::string_view data, std::string_view signature, const std::string& pem,
                     std::string& why) {
    const Key key = ReadKey(pem);
    if (!key) {
        why = "the key is no P-256 public key";
        return false;
    }
    // A malformed signature is told from a wrong one: the log says which.
    const unsigned char* der = reinterpret_cast<const unsigned char*>(signature.data());
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size()));
    const bool whole = parsed && der == reinterpret_cast<const unsigned char*>(signature.data()) +
                                            signature.size();
    ECDSA_SIG_free(parsed);
    if (!whole) {
        why = "the signature is malformed (no DER ECDSA signature)";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        why = "the system's cryptography could not start a check";
        return false;
    }
    const int result = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
        reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (result == 1) return true;
    why = "the signature does not match";
    return false;
}

}  // namespace mira
