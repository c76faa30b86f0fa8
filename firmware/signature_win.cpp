// The signature check through CNG: the key's point imported with BCryptImportKeyPair, the DER
// signature read into r and s by the shared strict reader, the SHA-256 hash and
// BCryptVerifySignature.
#include <windows.h>
// windows.h first: the others need its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware/signature.h"
#include "firmware/signature_der.h"

namespace mira {
namespace {

using Bytes = std::vector<unsigned char>;

bool Ok(NTSTATUS status) {
    return status >= 0;
}

// The DER SubjectPublicKeyInfo inside a PEM text; empty when there is none.
Bytes PemToDer(const std::string& pem) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr))
        return {};
    Bytes der(size);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

// The uncompressed P-256 point (0x04, X, Y) of a DER SubjectPublicKeyInfo; empty when the key is
// of another kind or curve.
Bytes P256Point(const Bytes& der) {
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(),
                             static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &info, &size))
        return {};
    Bytes point;
    // The curve parameter is the DER object identifier 1.2.840.10045.3.1.7 (P-256).
    static const unsigned char kP256[] = {0x06, 0x08, 0x2a, 0x86, 0x48,
                                          0xce, 0x3d, 0x03, 0x01, 0x07};
    const CRYPT_OBJID_BLOB& params = info->Algorithm.Parameters;
    const CRYPT_BIT_BLOB& key = info->PublicKey;
    if (info->Algorithm.pszObjId &&
        std::strcmp(info->Algorithm.pszObjId, szOID_ECC_PUBLIC_KEY) == 0 &&
        params.cbData == sizeof kP256 && std::memcmp(params.pbData, kP256, sizeof kP256) == 0 &&
        key.cbData == 65 && key.pbData[0] == 0x04)
        point.assign(key.pbData, key.pbData + key.cbData);
    LocalFree(info);
    return point;
}

// SHA-256 of data with algorithm handle; empty on failure.
Bytes Sha256(const unsigned char* data, size_t length) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!Ok(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
    Bytes digest(32);
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool done = Ok(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    done =
        done && Ok(BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(length), 0));
    done = done && Ok(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    return done ? digest : Bytes{};
}

}  // namespace

std::string KeyFingerprint(const std::string& pem) {
    const Bytes der = PemToDer(pem);
    if (der.empty() || P256Point(der).empty()) return {};
    const Bytes digest = Sha256(der.data(), der.size());
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : digest) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

bool VerifySignature(std::string_view data, std::string_view signature, const std::string& pem,
                     std::string& why) {
    const Bytes point = P256Point(PemToDer(pem));
    if (point.empty()) {
        why = "the key is no P-256 public key";
        return false;
    }
    // Read by the same strict rule as on every system: crypt32's decoder takes a trailing byte.
    const std::optional<RawP256Signature> rs = ReadDerSignature(signature);
    if (!rs) {
        why = "the signature is malformed (no DER ECDSA signature)";
        return false;
    }
    const Bytes raw(rs->begin(), rs->end());
    const Bytes digest = Sha256(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The public key blob: its header, then X and Y.
    Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB));
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    blob.insert(blob.end(), point.begin() + 1, point.end());
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    bool valid = false;
    if (!digest.empty() &&
        Ok(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) &&
        Ok(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(),
                               static_cast<ULONG>(blob.size()), 0))) {
        valid = Ok(BCryptVerifySignature(
            key, nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
            const_cast<PUCHAR>(raw.data()), static_cast<ULONG>(raw.size()), 0));
        why = valid ? "" : "the signature does not match";
    } else {
        why = "the system's cryptography could not take the key";
    }
    if (key) BCryptDestroyKey(key);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    return valid;
}

std::string Sha256Hex(std::string_view data) {
    const Bytes digest = Sha256(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : digest) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

}  // namespace mira
