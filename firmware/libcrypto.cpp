/*
 * Fills a table of libcrypto function pointers at run time and reads P-256 keys through it. A
 * caller gets the table from LoadedLibcrypto, checks it for null and passes it to ReadP256Key.
 */
#include "firmware/libcrypto.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <cstring>

namespace mira {
namespace {

// The second macro lets OPENSSL_SHLIB_VERSION expand before # quotes it; with one macro the name
// itself would be quoted.
#define MIRA_TEXT(x) #x
#define MIRA_SONAME(version) "libcrypto.so." MIRA_TEXT(version)

}  // namespace

// The soname of the libcrypto the headers are of, so the functions match their declarations.
const char* const kLibcryptoName = MIRA_SONAME(OPENSSL_SHLIB_VERSION);

const Libcrypto* LoadedLibcrypto() {
    // C++ runs this initializer once, even when threads arrive together. The library is not closed
    // after a success, since the table points into it.
    static const Libcrypto* loaded = []() -> const Libcrypto* {
        void* library = dlopen(kLibcryptoName, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Libcrypto c;
        bool whole = true;
#define MIRA_LIBCRYPTO_LOAD(name)                                       \
    c.name = reinterpret_cast<decltype(c.name)>(dlsym(library, #name)); \
    whole = whole && c.name != nullptr;
        MIRA_LIBCRYPTO_FUNCTIONS(MIRA_LIBCRYPTO_LOAD)
#undef MIRA_LIBCRYPTO_LOAD
        return whole ? &c : nullptr;
    }();
    return loaded;
}

EvpKey ReadP256Key(const Libcrypto& c, std::string_view pem, PemKey kind) {
    EvpKey none(nullptr, c.EVP_PKEY_free);
    // The BIO reads pem's memory in place, so pem must stay valid until the key is parsed.
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        c.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), c.BIO_free);
    if (!bio) return none;
    EvpKey key(kind == PemKey::Public
                   ? c.PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                   : c.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
               c.EVP_PKEY_free);
    // The base id is checked first, so only an EC key is asked for its curve.
    if (!key || c.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return none;
    char group[64] = "";
    size_t length = 0;
    if (!c.EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) ||
        std::strcmp(group, "prime256v1") != 0)
        return none;
    return key;
}

}  // namespace mira
