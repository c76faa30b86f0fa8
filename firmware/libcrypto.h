// The system's libcrypto (Linux), loaded when a key or a signature is first needed, not when the
// program starts: most runs (--inspect, --version, an unsigned catalogue) never need it, and
// loading it costs more than such a run's own work. The updater's checks and the maker's
// signing tool share this one table. Safe to call from several threads.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

namespace mira {

// The functions used, as the headers declare them.
struct Libcrypto {
#define MIRA_LIBCRYPTO_FUNCTIONS(F) \
    F(BIO_ctrl)                     \
    F(BIO_free)                     \
    F(BIO_new)                      \
    F(BIO_new_mem_buf)              \
    F(BIO_s_mem)                    \
    F(CRYPTO_free)                  \
    F(EVP_Digest)                   \
    F(EVP_DigestSign)               \
    F(EVP_DigestSignInit)           \
    F(EVP_DigestVerify)             \
    F(EVP_DigestVerifyInit)         \
    F(EVP_MD_CTX_free)              \
    F(EVP_MD_CTX_new)               \
    F(EVP_PKEY_free)                \
    F(EVP_PKEY_get_base_id)         \
    F(EVP_PKEY_get_group_name)      \
    F(EVP_sha256)                   \
    F(PEM_read_bio_PUBKEY)          \
    F(PEM_read_bio_PrivateKey)      \
    F(PEM_write_bio_PUBKEY)         \
    F(i2d_PUBKEY)
#define MIRA_LIBCRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    MIRA_LIBCRYPTO_FUNCTIONS(MIRA_LIBCRYPTO_POINTER)
#undef MIRA_LIBCRYPTO_POINTER
};

// The library's file name, for what a refusal says: "libcrypto.so.3".
extern const char* const kLibcryptoName;

// libcrypto's functions, loaded at the first call; null when the library or one of the
// functions is not there (then every later call says so too).
const Libcrypto* LoadedLibcrypto();

using EvpKey = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

enum class PemKey { Public, Private };

// The P-256 (prime256v1) EC key in pem, public or private; null for anything else (another
// curve, another kind of key, no PEM).
EvpKey ReadP256Key(const Libcrypto& c, std::string_view pem, PemKey kind);

}  // namespace mira
