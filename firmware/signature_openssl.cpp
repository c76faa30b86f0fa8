// The system's libcrypto is loaded when a key or a signature is first read, not when the program
// starts: most runs (--inspect, --version, an unsigned catalogue) never need it, and loading it
// costs more than such a run's own work.
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "firmware/signature.h"
#include "firmware/signature_der.h"

namespace mira {
namespace {

#define MIRA_TEXT(x) #x
#define MIRA_SONAME(version) "libcrypto.so." MIRA_TEXT(version)

// The functions used, as the headers declare them.
struct Crypto {
#define MIRA_CRYPTO_FUNCTIONS(F) \
    F(BIO_free)                  \
    F(BIO_new_mem_buf)           \
    F(CRYPTO_free)               \
    F(ECDSA_SIG_free)            \
    F(EVP_Digest)                \
    F(EVP_DigestVerify)          \
    F(EVP_DigestVerifyInit)      \
    F(EVP_MD_CTX_free)           \
    F(EVP_MD_CTX_new)            \
    F(EVP_PKEY_free)             \
    F(EVP_PKEY_get_base_id)      \
    F(EVP_PKEY_get_group_name)   \
    F(EVP_sha256)                \
    F(PEM_read_bio_PUBKEY)       \
    F(d2i_ECDSA_SIG)             \
    F(i2d_PUBKEY)
#define MIRA_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    MIRA_CRYPTO_FUNCTIONS(MIRA_CRYPTO_POINTER)
};

constexpr const char* kCryptoLibrary = MIRA_SONAME(OPENSSL_SHLIB_VERSION);

// libcrypto's functions, loaded once; null when the library or one of them is not there.
const Crypto* LoadedCrypto() {
    static const Crypto* loaded = []() -> const Crypto* {
        void* library = dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Crypto c;
        bool whole = true;
#define MIRA_CRYPTO_LOAD(name)                                          \
    c.name = reinterpret_cast<decltype(c.name)>(dlsym(library, #name)); \
    whole = whole && c.name != nullptr;
        MIRA_CRYPTO_FUNCTIONS(MIRA_CRYPTO_LOAD)
        return whole ? &c : nullptr;
    }();
    return loaded;
}

using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

// The P-256 public key in pem, or null.
Key ReadKey(const Crypto& c, const std::string& pem) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        c.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), c.BIO_free);
    Key none(nullptr, c.EVP_PKEY_free);
    if (!bio) return none;
    Key key(c.PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), c.EVP_PKEY_free);
    if (!key || c.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return none;
    char group[64] = "";
    size_t length = 0;
    if (!c.EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) ||
        std::strcmp(group, "prime256v1") != 0)
        return none;
    return key;
}

}  // namespace

std::string KeyFingerprint(const std::string& pem) {
    const Crypto* c = LoadedCrypto();
    if (!c) return {};
    const Key key = ReadKey(*c, pem);
    if (!key) return {};
    unsigned char* der = nullptr;
    const int length = c->i2d_PUBKEY(key.get(), &der);
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed = c->EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength,
                                      c->EVP_sha256(), nullptr);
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

bool VerifySignature(std::string_view data, std::string_view signature, const std::string& pem,
                     std::string& why) {
    const Crypto* c = LoadedCrypto();
    if (!c) {
        why = std::string("the system's cryptography (") + kCryptoLibrary + ") cannot be loaded";
        return false;
    }
    const Key key = ReadKey(*c, pem);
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
    const int result = c->EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
        reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (result == 1) return true;
    why = "the signature does not match";
    return false;
}

std::string Sha256Hex(std::string_view data) {
    const Crypto* c = LoadedCrypto();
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
