// libcrypto is loaded when the maker's tool first signs, as the updater loads it to check.
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>

#include "app/maker_signing.h"
#include "firmware/signature.h"

namespace mira {
namespace {

#define MIRA_SIGN_TEXT(x) #x
#define MIRA_SIGN_SONAME(version) "libcrypto.so." MIRA_SIGN_TEXT(version)

struct SignCrypto {
#define MIRA_SIGN_FUNCTIONS(F) \
    F(BIO_ctrl)                \
    F(BIO_free)                \
    F(BIO_new)                 \
    F(BIO_new_mem_buf)         \
    F(BIO_s_mem)               \
    F(EVP_DigestSign)          \
    F(EVP_DigestSignInit)      \
    F(EVP_MD_CTX_free)         \
    F(EVP_MD_CTX_new)          \
    F(EVP_PKEY_free)           \
    F(EVP_PKEY_get_base_id)    \
    F(EVP_PKEY_get_group_name) \
    F(EVP_sha256)              \
    F(PEM_read_bio_PrivateKey) \
    F(PEM_write_bio_PUBKEY)
#define MIRA_SIGN_POINTER(name) decltype(&::name) name = nullptr;
    MIRA_SIGN_FUNCTIONS(MIRA_SIGN_POINTER)
};

constexpr const char* kSignLibrary = MIRA_SIGN_SONAME(OPENSSL_SHLIB_VERSION);

const SignCrypto* LoadedSignCrypto() {
    static const SignCrypto* loaded = []() -> const SignCrypto* {
        void* library = dlopen(kSignLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static SignCrypto c;
        bool whole = true;
#define MIRA_SIGN_LOAD(name)                                            \
    c.name = reinterpret_cast<decltype(c.name)>(dlsym(library, #name)); \
    whole = whole && c.name != nullptr;
        MIRA_SIGN_FUNCTIONS(MIRA_SIGN_LOAD)
        return whole ? &c : nullptr;
    }();
    return loaded;
}

using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;
using Bio = std::unique_ptr<BIO, int (*)(BIO*)>;

// The P-256 private key in pem, or null.
Key ReadPrivate(const SignCrypto& c, const std::string& pem) {
    Bio bio(c.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), c.BIO_free);
    Key none(nullptr, c.EVP_PKEY_free);
    if (!bio) return none;
    Key key(c.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), c.EVP_PKEY_free);
    if (!key || c.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return none;
    char group[64] = "";
    size_t length = 0;
    if (!c.EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) ||
        std::strcmp(group, "prime256v1") != 0)
        return none;
    return key;
}

}  // namespace

bool ReadSigningKey(const std::string& pem, SigningKey& key, std::string& why) {
    const SignCrypto* c = LoadedSignCrypto();
    if (!c) {
        why = std::string("the system's cryptography (") + kSignLibrary + ") cannot be loaded";
        return false;
    }
    const Key k = ReadPrivate(*c, pem);
    if (!k) {
        why =
            "no P-256 private key (make one with: openssl ecparam -genkey -name prime256v1 "
            "-noout -out maker-key.pem)";
        return false;
    }
    Bio out(c->BIO_new(c->BIO_s_mem()), c->BIO_free);
    char* data = nullptr;
    if (!out || !c->PEM_write_bio_PUBKEY(out.get(), k.get())) {
        why = "its public key cannot be written";
        return false;
    }
    const long length = c->BIO_ctrl(out.get(), BIO_CTRL_INFO, 0, &data);
    key.publicPem.assign(data, length > 0 ? static_cast<size_t>(length) : 0);
    key.fingerprint = KeyFingerprint(key.publicPem);
    key.privatePem = pem;
    if (key.fingerprint.empty()) {
        why = "its public key cannot be read back";
        return false;
    }
    return true;
}

bool SignData(std::string_view data, const SigningKey& key, std::string& signature,
              std::string& why) {
    const SignCrypto* c = LoadedSignCrypto();
    const Key k = c ? ReadPrivate(*c, key.privatePem) : Key(nullptr, nullptr);
    if (!k) {
        why = "the key cannot be used";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(c->EVP_MD_CTX_new(), c->EVP_MD_CTX_free);
    size_t length = 0;
    if (!ctx || c->EVP_DigestSignInit(ctx.get(), nullptr, c->EVP_sha256(), nullptr, k.get()) != 1 ||
        c->EVP_DigestSign(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        why = "the system's cryptography could not start a signature";
        return false;
    }
    signature.resize(length);
    if (c->EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        why = "the system's cryptography could not sign";
        return false;
    }
    signature.resize(length);
    // The signature is checked as the updater will check it before anything is published.
    if (!VerifySignature(data, signature, key.publicPem, why)) return false;
    return true;
}

}  // namespace mira
