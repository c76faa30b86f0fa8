// The maker's signing with the system's libcrypto, loaded as the updater loads it to check
// (firmware/libcrypto.h).
#include <memory>
#include <string>

#include "app/maker_signing.h"
#include "firmware/libcrypto.h"
#include "firmware/signature.h"

namespace mira {

// The public half is derived from the private key by writing it to memory as PEM, then
// fingerprinted. key is filled before the last check, so its contents count only when true is
// returned.
bool ReadSigningKey(const std::string& pem, SigningKey& key, std::string& why) {
    const Libcrypto* c = LoadedLibcrypto();
    if (!c) {
        why = std::string("the system's cryptography (") + kLibcryptoName + ") cannot be loaded";
        return false;
    }
    const EvpKey k = ReadP256Key(*c, pem, PemKey::Private);
    if (!k) {
        why =
            "no P-256 private key (make one with: openssl ecparam -genkey -name prime256v1 "
            "-noout -out maker-key.pem)";
        return false;
    }
    std::unique_ptr<BIO, int (*)(BIO*)> out(c->BIO_new(c->BIO_s_mem()), c->BIO_free);
    char* data = nullptr;
    if (!out || !c->PEM_write_bio_PUBKEY(out.get(), k.get())) {
        why = "its public key cannot be written";
        return false;
    }
    // data points into the memory BIO's own buffer, so the text is copied before out frees it.
    const long length = c->BIO_ctrl(out.get(), BIO_CTRL_INFO, 0, &data);
    key.publicPem.assign(data, length > 0 ? static_cast<size_t>(length) : 0);
    key.fingerprint = KeyFingerprint(key.publicPem);
    // The text is kept, not the parsed key: SignData parses it again at each call.
    key.privatePem = pem;
    if (key.fingerprint.empty()) {
        why = "its public key cannot be read back";
        return false;
    }
    return true;
}

bool SignData(std::string_view data, const SigningKey& key, std::string& signature,
              std::string& why) {
    const Libcrypto* c = LoadedLibcrypto();
    // Without the library an empty key is made, so the one test below covers both failures and c
    // is not used while null.
    const EvpKey k =
        c ? ReadP256Key(*c, key.privatePem, PemKey::Private) : EvpKey(nullptr, nullptr);
    if (!k) {
        why = "the key cannot be used";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(c->EVP_MD_CTX_new(), c->EVP_MD_CTX_free);
    size_t length = 0;
    // With no output buffer EVP_DigestSign only reports the largest size a signature can take,
    // which for P-256 in DER is 72 bytes.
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
    // The DER form varies in length, so the real size may be smaller than the room made: 70 bytes
    // written into 72 would otherwise leave two stray bytes.
    signature.resize(length);
    // The signature is checked as the updater will check it before anything is published.
    if (!VerifySignature(data, signature, key.publicPem, why)) return false;
    return true;
}

}  // namespace mira
