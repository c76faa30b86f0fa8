// The maker's tools (Linux): --publish puts a firmware file into a catalogue folder, its index
// line, signatures and statement beside it; --check-catalogue reads a catalogue as every edition
// of the updater will, before the owners do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mira {

class FtpClientFactory;

struct CheckOptions {
    std::string source;                // a folder, file:///folder or a server address
    std::vector<std::string> keys;     // public keys' PEM files (--key)
    std::vector<std::string> keyPems;  // and keys given as their PEM text
    bool json = false;
    bool operator==(const CheckOptions&) const = default;
};

// Reads every index of every edition from source as the updater does (in a fresh working folder
// of its own, so nothing this PC has taken counts), downloads what each names, reads it strictly
// and as the loader path does, checks signatures and statement with the keys, and prints a table
// on out (JSON with json). Returns 0 when every present index would give owners START, else 1;
// 2 when the options or keys cannot be used (said on err). now: the time statements are judged
// at (none: the system's).
int RunCheckCatalogue(const CheckOptions& options, FtpClientFactory& ftp, std::FILE* out,
                      std::FILE* err, std::function<std::int64_t()> now = {});

// The public keys' PEM texts of files, in order; false after saying on err which cannot be read.
bool ReadPublicKeys(const std::vector<std::string>& files, std::vector<std::string>& pems,
                    std::FILE* err);

struct PublishOptions {
    std::string hexFile;
    std::string catalogue;              // the folder laid out like the server
    std::string version;                // the index line's version ("v2.32")
    std::string index = "upg.txt";      // which edition's index
    std::string signKey;                // the maker's private key (PEM); empty: unsigned
    std::optional<int> validDays;       // the statement holds this long (default 90)
    std::optional<std::string> lowest;  // the lowest version (default: the statement's before)
    std::vector<std::string> revoke;    // public keys no longer trusted (added to those before)
    bool operator==(const PublishOptions&) const = default;
};

// Publishes the firmware into the catalogue folder, then checks the catalogue (with the signing
// key's public half as the trusted key). now: the statement's issue time (none: the system's).
// Returns the exit status: the check's, or 1 (2 for options) after saying on err what was wrong;
// nothing half-written is left.
int RunPublish(const PublishOptions& options, FtpClientFactory& ftp, std::FILE* out, std::FILE* err,
               std::function<std::int64_t()> now = {});

}  // namespace mira
