/*
 * Publishes one firmware file into a catalogue folder: its entry in an index is replaced or added
 * and, with a key, a statement and signatures are written beside it. RunPublish reads the key,
 * Publish checks the options and the firmware and works out the new texts, and Staged writes each
 * one under a temporary name before renaming them in the order they were added. A refusal before
 * the renames leaves the published files as they were. Once they are in place, RunPublish has
 * RunCheckCatalogue read the catalogue back, and that status becomes its own.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/inspect.h"
#include "app/maker.h"
#include "app/maker_signing.h"
#include "base/console_window.h"
#include "base/fresh_file.h"
#include "firmware/build_config.h"
#include "firmware/catalogue_statement.h"
#include "firmware/hex_image.h"
#include "firmware/index_line.h"
#include "firmware/local_firmware.h"
#include "firmware/signature.h"
#include "firmware/version_numbers.h"
#include "sim/own_context.h"

namespace mira {
namespace {

namespace fs = std::filesystem;

// Why text cannot stand in an index field of the given role; empty when it can. The updater
// splits at commas, takes a field beginning v or V as the version, one holding 0x as the sum and
// one holding .hex as the file name: a field must play its own role only.
std::string FieldProblem(const std::string& text, bool isVersion) {
    // Compared as unsigned, so bytes of a UTF-8 name above 0x7f do not turn negative and count as
    // control characters.
    for (unsigned char c : text)
        if (c < ' ' || c == 0x7f) return "holds a control character";
    if (text.find(',') != std::string::npos) return "holds a comma, which splits the index line";
    if (text.find("0x") != std::string::npos || text.find("0X") != std::string::npos)
        return "holds 0x, which the updater reads as the checksum";
    const bool hex = text.find(".hex") != std::string::npos ||
                     text.find(".HEX") != std::string::npos ||
                     text.find(".Hex") != std::string::npos;
    if (isVersion) {
        if (text.empty() || text[0] != 'v')
            return "does not begin with a lower-case v (v2.32), so the updater finds no line";
        if (text.size() > 11) return "is longer than 11 characters, which the welcome page cuts";
        if (hex) return "holds .hex, which the updater reads as the file name";
        return {};
    }
    // An empty name stops at this test, so text[0] below has a character to read.
    if (!hex) return "does not end in .hex, .HEX or .Hex, so the updater finds no file name";
    if (text[0] == 'v' || text[0] == 'V')
        return "begins with v, which the updater reads as the version: rename the file";
    return {};
}

// The index with line in place of this product's entry (the first line holding the key, as the
// updater reads it); every other line kept byte for byte; appended when there is none.
std::string IndexWithLine(const std::string& old, const std::string& line) {
    // With lines A, K1, B, K2 in old, where both K lines hold the key, the result is A, line, B,
    // K2: placed lets only the first match be replaced.
    std::string out;
    bool placed = false;
    for (size_t at = 0; at < old.size();) {
        // end lies one past the newline, so each piece carries its own line ending, whether CRLF
        // or LF. A last line without one runs to the end of old.
        size_t end = old.find('\n', at);
        end = end == std::string::npos ? old.size() : end + 1;
        const std::string piece = old.substr(at, end - at);
        if (!placed && piece.find(kProductKey) != std::string::npos) {
            out += line;
            placed = true;
        } else {
            out += piece;
        }
        at = end;
    }
    if (!placed) {
        // An old index without a final newline would otherwise run its last line and the new entry
        // together.
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        out += line;
    }
    return out;
}

// The size is tested before anything is read, so a file over limit is never pulled into memory;
// one of exactly limit bytes passes. A missing file fails here through ec.
bool ReadWhole(const fs::path& path, std::uintmax_t limit, std::string& text) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > limit) return false;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return static_cast<bool>(in) || text.size() == size;
}

// Files written aside first, then all renamed into place; whatever is not renamed is removed.
class Staged {
  public:
    // Only entries that Commit has not renamed are still in files_, so after a full commit nothing
    // is removed. Errors go to ec and are dropped, as a destructor must not throw.
    ~Staged() {
        std::error_code ec;
        for (const auto& [temp, path] : files_) fs::remove(temp, ec);
    }
    bool Add(const fs::path& path, const std::string& bytes, std::string& why) {
        static std::mt19937_64 random{std::random_device{}()};
        // Only a name that is already taken leads to another try; other errors end the loop at
        // once. After sixteen taken names errno still says EEXIST, and that is the reason
        // reported.
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".part%08llx",
                          static_cast<unsigned long long>(random() & 0xffffffffu));
            // The aside file sits in the target's own folder, which keeps the later rename within
            // one directory. For fw.hex it is named like .fw.hex.part0000002a.
            const fs::path temp = path.parent_path() / ("." + path.filename().string() + suffix);
            std::FILE* f = CreateExclusiveFile(temp.string());
            if (!f && errno == EEXIST) continue;
            if (!f) break;
            // Recorded before the write, so that a file left half written by a full disk is
            // removed by the destructor too.
            files_.push_back({temp, path});
            const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            // fclose may change errno, so the reason of a failed write is kept first. The close is
            // checked as well, because buffered bytes may reach the disk only then.
            const int saved = errno;
            if (std::fclose(f) != 0 || !ok) {
                why = path.string() + ": " + std::strerror(ok ? errno : saved);
                return false;
            }
            return true;
        }
        why = path.string() + ": " + std::strerror(errno);
        return false;
    }
    bool Commit(std::string& why) {
        // An entry leaves files_ as soon as its rename succeeds. If the third of five fails, the
        // first two stay in place, and the destructor removes the other three temporary files.
        for (auto it = files_.begin(); it != files_.end(); it = files_.erase(it)) {
            std::error_code ec;
            fs::rename(it->first, it->second, ec);
            if (ec) {
                why = it->second.string() + ": " + ec.message();
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<std::pair<fs::path, fs::path>> files_;
};

struct Published {
    std::string index, line, statement;
    std::vector<std::string> revoked;
};

// Everything before a file is written; false after saying on err why.
int Publish(const PublishOptions& o, std::int64_t now, SigningKey* key, std::FILE* out,
            std::FILE* err) {
    // The option checks at the top pass 2; the refusals after them keep the default of 1.
    auto refuse = [err](const std::string& text, int status = 1) {
        std::fprintf(err, "--publish: %s\n", text.c_str());
        return status;
    };
    if (o.index != "upg.txt" && o.index != "bad.txt" && o.index != "bad2.txt" &&
        o.index != "newid.txt")
        return refuse("--index takes upg.txt, bad.txt, bad2.txt or newid.txt, not " + o.index, 2);
    if (const std::string p = FieldProblem(o.version, true); !p.empty())
        return refuse("the version " + o.version + " " + p, 2);
    // Without a key no statement is written, so these options would have no effect; they are
    // refused rather than ignored.
    if (!key && (o.validDays || o.lowest || !o.revoke.empty()))
        return refuse(
            "--valid-days, --lowest and --revoke go into the signed statement: give "
            "--sign KEY.pem too",
            2);
    if (o.validDays && (*o.validDays < 1 || *o.validDays > 3650))
        return refuse("--valid-days takes 1 to 3650 days", 2);
    // The lowest version is compared further down by dereferencing its parsed numbers, so one
    // given here has to parse.
    if (o.lowest && !VersionNumbers(*o.lowest))
        return refuse("--lowest " + *o.lowest + " is no version of the form v2.31", 2);

    // The firmware as a download is read: strictly, then as the loader path does.
    const fs::path hexPath(o.hexFile);
    // This bare name is used three times: as the index field, as the file's name in the catalogue
    // and, with .sig added, as the name of its signature.
    const std::string name = hexPath.filename().string();
    if (const std::string p = FieldProblem(name, false); !p.empty())
        return refuse("the file name " + name + " " + p);
    std::string hex;
    if (const std::string unread = ReadFirmwareFileText(o.hexFile, hex); !unread.empty())
        return refuse("Fail to load \"" + o.hexFile + "\": " + unread);
    ConsoleWindow console({}, err);
    OwnContext own({nullptr, nullptr, &console, [err](const char* t) { std::fputs(t, err); }});
    HexImage image;
    const std::vector<std::string> problems = FirmwareTextProblems(own, hex, image);
    for (const std::string& p : problems)
        std::fprintf(err, "%s: %s\n", o.hexFile.c_str(), p.c_str());
    // Each problem has been printed by now, so one run shows the maker all that
    // FirmwareTextProblems found.
    if (!problems.empty()) return refuse("the updater would refuse " + name + ": fix the file");

    const fs::path dir(o.catalogue);
    // Leading slashes are dropped because joining dir with an absolute path would discard dir:
    // /a/b has to become a/b below the catalogue.
    std::string folder = BuiltFtpFolder();
    while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
    const fs::path indexDir = dir / folder;
    const fs::path indexPath = indexDir / o.index;
    std::error_code ec;
    fs::create_directories(indexDir, ec);
    if (ec) return refuse(indexDir.string() + ": " + ec.message());
    std::string oldIndex;
    // A missing index is no error: oldIndex stays empty and the new entry becomes its first line.
    // One that exists but cannot be read is refused, since going on would lose the other products'
    // lines.
    if (fs::exists(indexPath, ec) && !ReadWhole(indexPath, 64u << 10, oldIndex))
        return refuse(indexPath.string() + " cannot be read (or is over 64 KiB)");
    char sum[8];
    // A 16-bit sum takes six characters and the terminator, seven of the eight bytes; 0x2a is
    // written as 0x002a.
    std::snprintf(sum, sizeof sum, "0x%04x", ImageSum16(image));
    // After the start of the key come the version, the sum and the name, as in
    // v2.32,0x1a2b,fw.hex, closed by CRLF.
    const std::string line =
        std::string(kProductKey).substr(0, 11) + o.version + "," + sum + "," + name + "\r\n";
    const std::string index = IndexWithLine(oldIndex, line);

    const fs::path metaPath = indexDir / (o.index + ".meta");
    // An old signature covers the old index's bytes and would not match the new ones, so a signed
    // index is not replaced without a key.
    if (!key && (fs::exists(indexDir / (o.index + ".sig"), ec) || fs::exists(metaPath, ec)))
        return refuse(o.index + " is signed in " + indexDir.string() +
                      ": give --sign KEY.pem, or remove its .sig and .meta files to publish it "
                      "unsigned");

    Staged staged;
    std::string why;
    // The firmware lies in the catalogue's root, not in the index folder. When the file given
    // already is that very file, it is not staged, as it is in place.
    const fs::path target = dir / name;
    // The firmware goes first and the index last: an owner who reads the new index finds the
    // file it names.
    if (!(fs::exists(target, ec) && fs::equivalent(target, hexPath, ec)) &&
        !staged.Add(target, hex, why))
        return refuse(why);
    // The firmware may already be staged here; a refusal from now on leaves its temporary copy to
    // the destructor of staged.
    if (key) {
        CatalogueStatement before;
        std::string old;
        if (fs::exists(metaPath, ec)) {
            // Going on without the old statement would silently drop its revoked keys and lowest
            // version, so an unreadable one stops the run. With no .meta file at all, before keeps
            // its defaults.
            const auto parsed =
                ReadWhole(metaPath, kStatementLimit, old) ? ParseStatement(old, why) : std::nullopt;
            if (!parsed)
                return refuse(metaPath.string() + " cannot be read (" + why +
                              "): the lowest version and the revoked keys are carried from it; "
                              "mend or remove it");
            before = *parsed;
        }
        CatalogueStatement s;
        // Size and hash are taken from the new index in memory, the same bytes that are signed and
        // staged below.
        s.index = {o.index, index.size(), Sha256Hex(index)};
        // Each statement is issued after the one it replaces, even within one second.
        s.issued = before.issued >= now ? before.issued + 1 : now;
        // Without --valid-days this is 90 days, 90 * 86400 = 7776000 seconds after the issue time.
        s.validUntil = s.issued + std::int64_t{o.validDays.value_or(90)} * 86400;
        s.lowest = o.lowest.value_or(before.lowest);
        s.firmware = {{name, hex.size(), Sha256Hex(hex)}};
        // Revoked keys are carried over and only added to here; a fingerprint already listed is
        // not entered twice.
        s.revoked = before.revoked;
        std::vector<std::string> pems;
        if (!ReadPublicKeys(o.revoke, pems, err)) return 2;
        for (const std::string& pem : pems) {
            const std::string fp = KeyFingerprint(pem);
            if (std::find(s.revoked.begin(), s.revoked.end(), fp) == s.revoked.end())
                s.revoked.push_back(fp);
        }
        // Tested after the --revoke keys are merged, so revoking the very key that signs is caught
        // as well.
        if (std::find(s.revoked.begin(), s.revoked.end(), key->fingerprint) != s.revoked.end())
            return refuse("the key of --sign (" + key->fingerprint +
                          ") is one the statement no longer trusts: sign with another");
        // The version has only been checked as an index field, so it may have no numbers; it is
        // then compared as an empty list. Equal versions pass: with a lowest of v2.31, v2.31 is
        // accepted and v2.30 refused.
        if (!s.lowest.empty() &&
            CompareVersions(VersionNumbers(o.version).value_or(std::vector<unsigned long>{}),
                            *VersionNumbers(s.lowest)) < 0)
            return refuse("the version " + o.version + " is below the lowest version " + s.lowest +
                          " (or not of the form v2.31); give --lowest to lower it");
        const std::string meta = FormatStatement(s);
        std::string hexSig, metaSig, indexSig;
        // All three signatures are made before the signed files are staged, so a failing key
        // changes nothing in the catalogue.
        if (!SignData(hex, *key, hexSig, why) || !SignData(meta, *key, metaSig, why) ||
            !SignData(index, *key, indexSig, why))
            return refuse("cannot sign: " + why);
        // The order of these calls is the order of the renames: the firmware's signature, the
        // statement and its signature, then the index and its signature.
        if (!staged.Add(dir / (name + ".sig"), hexSig, why) || !staged.Add(metaPath, meta, why) ||
            !staged.Add(indexDir / (o.index + ".meta.sig"), metaSig, why) ||
            !staged.Add(indexPath, index, why) ||
            !staged.Add(indexDir / (o.index + ".sig"), indexSig, why))
            return refuse(why);
        if (!staged.Commit(why)) return refuse(why);
        // The string built for the lowest version is a temporary that lives until this whole call
        // ends, so its c_str() holds while printing.
        std::fprintf(out, "%s: issued %s, valid until %s%s, %zu revoked key(s), %zu bytes\n",
                     metaPath.string().c_str(), UtcText(s.issued).c_str(),
                     UtcText(s.validUntil).c_str(),
                     s.lowest.empty() ? "" : (", lowest " + s.lowest).c_str(), s.revoked.size(),
                     meta.size());
    } else {
        if (!staged.Add(indexPath, index, why) || !staged.Commit(why)) return refuse(why);
    }
    // The entry is printed without its closing CRLF, hence the two characters less.
    std::fprintf(out, "%s: %s", indexPath.string().c_str(),
                 line.substr(0, line.size() - 2).c_str());
    std::fprintf(out, "\n%s: %d bytes, 16-bit sum %s\n", target.string().c_str(),
                 image.dataTotalLen, sum);
    return 0;
}

}  // namespace

int RunPublish(const PublishOptions& o, FtpClientFactory& ftp, std::FILE* out, std::FILE* err,
               std::function<std::int64_t()> now) {
    std::optional<SigningKey> key;
    if (!o.signKey.empty()) {
        std::string pem, why;
        key.emplace();
        // why stays empty when the file itself could not be read, and the message then says so.
        if (!ReadWhole(o.signKey, 64u << 10, pem) || !ReadSigningKey(pem, *key, why)) {
            std::fprintf(err, "--publish: --sign %s: %s\n", o.signKey.c_str(),
                         why.empty() ? "cannot be read" : why.c_str());
            return 2;
        }
    }
    const int status = Publish(o, now ? now() : WallClockNow(), key ? &*key : nullptr, out, err);
    if (status != 0) return status;
    // Then the catalogue as the owners' updaters will read it, with the signing key's public half.
    CheckOptions check;
    // The files are already in place here, so a failing check gives a non-zero status without
    // undoing the publication.
    check.source = o.catalogue;
    if (key) check.keyPems = {key->publicPem};
    return RunCheckCatalogue(check, ftp, out, err, now);
}

}  // namespace mira
