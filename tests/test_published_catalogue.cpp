// A catalogue made as a maker makes it: --publish with keys the openssl command line made, then
// what the owners' updaters do with it. Each case changes it as a server, a mirror or a thief
// might, and the updater must refuse before the first packet; --check-catalogue must say the
// same before any owner sees it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/maker.h"
#include "firmware/catalogue_statement.h"
#include "tests/signed_catalogue_fixture.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDay = 86400;

class PublishedCatalogueTest : public SignedCatalogueTest {
  public:
    void SetUp() override {
        SignedCatalogueTest::SetUp();
        fs::remove_all(catalogue);  // the demo's copy: this catalogue is published afresh
        source = workDir / "release";
        fs::create_directories(source);
        fs::copy_file(kDemoFirmware, source / "mira_v231.hex");
    }
    // --publish of the demo firmware as version, signed with key name ("": unsigned), issued at
    // issued (seconds since 1970); its status, with what it said in said.
    int Publish(const char* version, const char* key, std::int64_t issued,
                std::function<void(PublishOptions&)> more = {}) {
        PublishOptions o;
        o.hexFile = (source / "mira_v231.hex").string();
        o.catalogue = catalogue.string();
        o.version = version;
        if (*key) o.signKey = (kSigning / (std::string("key-") + key + ".pem")).string();
        if (more) more(o);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = RunPublish(o, ftp, out, err, [issued] { return issued; });
        said = Drain(out) + Drain(err);
        return status;
    }
    // --check-catalogue of the catalogue with the public keys named.
    int Check(std::vector<const char*> keys) {
        CheckOptions o;
        o.source = catalogue.string();
        for (const char* k : keys)
            o.keys.push_back((kSigning / (std::string("key-") + k + ".pub.pem")).string());
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = RunCheckCatalogue(o, ftp, out, err);
        said = Drain(out) + Drain(err);
        return status;
    }
    // The file signed again by the openssl command line, as the maker's signing would.
    void SignWithOpenssl(const fs::path& file, const char* key) {
        const std::string command = std::string(MIRA_OPENSSL) + " dgst -sha256 -sign " +
                                    (kSigning / (std::string("key-") + key + ".pem")).string() +
                                    " -out " + file.string() + ".sig " + file.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void Trust(std::vector<const char*> names) {
        std::vector<TrustedKey> keys;
        for (const char* k : names) keys.push_back(Key(k));
        wizard.catalogue.SetTrustedKeys(keys);
    }

    fs::path Old() const { return workDir / "old"; }
    fs::path source;
    std::string said;
};

TEST_F(PublishedCatalogueTest, TheUpdaterWritesOnlyWhatTheStatementVouchesFor) {
    const std::int64_t now = WallClockNow();
    struct Case {
        const char* name;
        // Publishes (and changes) the catalogue; may run updates of its own first.
        std::function<void(PublishedCatalogueTest&)> make;
        int checkStatus;      // --check-catalogue with key a
        bool written;         // the update-all that follows
        const char* refusal;  // a part of what the update says (none when written)
    };
    const Case cases[] = {
        {"published and signed",
         [now](PublishedCatalogueTest& t) { ASSERT_EQ(t.Publish("v2.31", "a", now), 0) << t.said; },
         0, true, ""},
        {"firmware changed after publishing, its sum and signature still good",
         [now](PublishedCatalogueTest& t) {
             ASSERT_EQ(t.Publish("v2.31", "a", now), 0) << t.said;
             // Two data bytes of one record swapped: the 16-bit sum holds, and the file is
             // signed again: only its SHA-256 in the statement tells.
             const fs::path hex = t.catalogue / "mira_v231.hex";
             std::string text = ReadFile(hex);
             const size_t data = text.find('\n') + 1 + 9;
             ASSERT_NE(text.substr(data, 2), text.substr(data + 2, 2));
             std::swap_ranges(text.begin() + data, text.begin() + data + 2,
                              text.begin() + data + 2);
             WriteFile(hex, text);
             t.SignWithOpenssl(hex, "a");
         },
         1, false, "mira_v231.hex: its size or SHA-256 is not the one the statement gives"},
        {"expired statement",
         [now](PublishedCatalogueTest& t) {
             ASSERT_EQ(t.Publish("v2.31", "a", now - 10 * kDay,
                                 [](PublishOptions& o) { o.validDays = 3; }),
                       0)
                 << t.said;
         },
         1, false, "upg.txt.meta: the statement has expired"},
        {"older statement replayed after a newer was taken",
         [now](PublishedCatalogueTest& t) {
             ASSERT_EQ(t.Publish("v2.31", "a", now - 2 * kDay), 0) << t.said;
             fs::copy(t.catalogue, t.Old(), fs::copy_options::recursive);
             ASSERT_EQ(t.Publish("v2.31", "a", now - kDay), 0) << t.said;
             std::string err;
             ASSERT_EQ(t.UpdateAll(err), 0) << err;  // takes the newer statement
             fs::remove_all(t.catalogue);
             fs::rename(t.Old(), t.catalogue);
         },
         0, false, "upg.txt.meta: the catalogue is older than one already seen"},
        {"version below the lowest",
         [now](PublishedCatalogueTest& t) {
             ASSERT_EQ(t.Publish("v2.31", "a", now), 0) << t.said;
             // The statement says lowest v2.40 and is signed again; the index still says v2.31.
             const fs::path meta = t.catalogue / "quarnhex/upg.txt.meta";
             std::string text = ReadFile(meta);
             text.insert(text.find("firmware "), "lowest v2.40\n");
             WriteFile(meta, text);
             t.SignWithOpenssl(meta, "a");
         },
         1, false, "upg.txt: version v2.31 is below the lowest version v2.40"},
        {"key revoked by a statement taken before",
         [now](PublishedCatalogueTest& t) {
             t.Trust({"a", "b"});
             ASSERT_EQ(t.Publish("v2.31", "b", now - 2 * kDay), 0) << t.said;
             fs::copy(t.catalogue, t.Old(), fs::copy_options::recursive);
             ASSERT_EQ(t.Publish("v2.31", "a", now - kDay,
                                 [](PublishOptions& o) {
                                     o.revoke = {(kSigning / "key-b.pub.pem").string()};
                                 }),
                       0)
                 << t.said;
             std::string err;
             ASSERT_EQ(t.UpdateAll(err), 0) << err;  // takes the statement that revokes b
             fs::remove_all(t.catalogue);
             fs::rename(t.Old(), t.catalogue);
             // Signed by b, which the statement before never mentioned.
             const std::string fp = Fingerprint("b");
             EXPECT_EQ(ReadFile(t.catalogue / "quarnhex/upg.txt.meta").find(fp), std::string::npos);
         },
         0, false, "upg.txt.meta.sig: signed by the key "},
        {"statement missing",
         [now](PublishedCatalogueTest& t) {
             ASSERT_EQ(t.Publish("v2.31", "a", now), 0) << t.said;
             fs::remove(t.catalogue / "quarnhex/upg.txt.meta");
         },
         1, false, "upg.txt.meta: there is no signed statement beside the index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        NewRun(false);
        SetUp();
        Trust({"a"});
        c.make(*this);
        if (HasFatalFailure()) return;
        const bool revokedCase = std::string(c.name).rfind("key revoked", 0) == 0;
        // The check reads as a fresh PC does: a replay and a key revoked by a statement taken
        // before are its blind spots, which the working folder's record covers.
        EXPECT_EQ(
            Check(revokedCase ? std::vector<const char*>{"a", "b"} : std::vector<const char*>{"a"}),
            c.checkStatus)
            << said;
        if (c.checkStatus != 0) EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
        std::string err;
        EXPECT_EQ(UpdateAll(err), c.written ? 0 : 1) << err;
        if (c.written) {
            EXPECT_GT(Packets(), 0);
            EXPECT_TRUE(fs::exists(kTakenStatementsFile));
            continue;
        }
        EXPECT_EQ(Packets(), 0);
        EXPECT_NE(err.find(std::string("is refused (") + c.refusal), std::string::npos) << err;
        const std::string log = LogText();
        EXPECT_NE(log.find(" refused by the catalogue statement ("), std::string::npos) << log;
        // The log names the key the refused file was signed with, whenever one was.
        if (std::string(c.name) != "statement missing")
            EXPECT_NE(log.find("; key " + Fingerprint(revokedCase ? "b" : "a")), std::string::npos)
                << log;
    }
}

TEST_F(PublishedCatalogueTest, AKeyOnceRevokedStaysRefusedWhenALaterStatementOmitsIt) {
    Trust({"a", "b"});
    const std::int64_t now = WallClockNow();
    ASSERT_EQ(
        Publish("v2.31", "a", now - 2 * kDay,
                [](PublishOptions& o) { o.revoke = {(kSigning / "key-b.pub.pem").string()}; }),
        0)
        << said;
    std::string err;
    ASSERT_EQ(UpdateAll(err), 0) << err;
    // A newer catalogue signed by b, whose statement revokes nothing.
    fs::remove_all(catalogue);
    ASSERT_EQ(Publish("v2.31", "b", now - kDay), 0) << said;
    EXPECT_EQ(UpdateAll(err), 1);
    EXPECT_EQ(Packets(), 0);
    EXPECT_NE(err.find("upg.txt.meta.sig: signed by the key " + Fingerprint("b").substr(0, 16)),
              std::string::npos)
        << err;
    EXPECT_NE(LogText().find("; key " + Fingerprint("b") + " (test key b)"), std::string::npos);
}

TEST_F(PublishedCatalogueTest, WithoutATrustedKeyNothingChanges) {
    ASSERT_EQ(Publish("v2.31", "a", WallClockNow()), 0) << said;
    fs::remove(catalogue / "quarnhex/upg.txt.meta");  // not even asked for
    std::string err;
    EXPECT_EQ(UpdateAll(err), 0) << err;
    EXPECT_NE(LogText().find(", catalogue: unsigned, "), std::string::npos);
    EXPECT_FALSE(fs::exists(kTakenStatementsFile));
}

TEST_F(PublishedCatalogueTest, TheCheckNamesAnIndexLineTheUpdaterCannotRead) {
    struct Case {
        const char* line;  // the product's line, changed after publishing
        const char* says;
    };
    const Case cases[] = {
        {"KV_MIRAOEM,v2.31,0x0749\r\n", "names no .hex file"},
        {"KV_MIRAOEM,v2.31.100-rc1,0x0749,mira_v231.hex\r\n",
         "the version v2.31.100-rc1 is longer than 11 characters"},
        {"KV_MIRAOEM,v2.31,0x0748,mira_v231.hex\r\n",
         "the index's checksum is not the firmware's sum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(catalogue);
        ASSERT_EQ(Publish("v2.31", "", WallClockNow()), 0) << said;
        WriteFile(catalogue / "quarnhex/upg.txt", c.line);
        EXPECT_EQ(Check({}), 1);
        EXPECT_NE(said.find("upg.txt    v2."), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

TEST_F(PublishedCatalogueTest, EachEditionsIndexIsPublishedAndChecked) {
    // Another adapter family's line stays as it was, byte for byte.
    fs::create_directories(catalogue / "quarnhex");
    WriteFile(catalogue / "quarnhex/bad.txt", "KV_TARN0X,v1.07,0x1c2d,tarn_v107.hex\r\n");
    const std::int64_t now = WallClockNow();
    // bad.txt first: until it holds this product's line, the check after each publish fails.
    for (const char* index : {"bad.txt", "upg.txt", "bad2.txt", "newid.txt"})
        ASSERT_EQ(Publish("v2.31", "a", now, [index](PublishOptions& o) { o.index = index; }), 0)
            << said;
    EXPECT_EQ(ReadFile(catalogue / "quarnhex/bad.txt"),
              "KV_TARN0X,v1.07,0x1c2d,tarn_v107.hex\r\nKV_MIRAOEM,v2.31,0x0749,mira_v231.hex\r\n");
    EXPECT_EQ(Check({"a"}), 0) << said;
    for (const char* index : {"upg.txt", "bad.txt", "bad2.txt", "newid.txt"})
        EXPECT_NE(said.find(std::string(index) + std::string(11 - std::strlen(index), ' ') +
                            "v2.31        mira_v231.hex           69510 0x0749 0x0749  signed"),
                  std::string::npos)
            << index << said;
    // A beta edition's updater reads its own index.
    Trust({"a"});
    wizard.editions.editionBeta2 = 1;
    std::string err;
    EXPECT_EQ(UpdateAll(err), 0) << err;
    EXPECT_GT(Packets(), 0);
}

TEST_F(PublishedCatalogueTest, PublishRefusesWhatTheUpdaterWouldRefuse) {
    struct Case {
        const char* name;
        std::function<void(PublishOptions&)> change;
        const char* says;
    };
    const Case cases[] = {
        {"version too long", [](PublishOptions& o) { o.version = "v2.31.1-beta"; },
         "is longer than 11 characters"},
        {"version with a comma", [](PublishOptions& o) { o.version = "v2,31"; }, "holds a comma"},
        {"version with a capital V", [](PublishOptions& o) { o.version = "V2.31"; },
         "does not begin with a lower-case v"},
        {"lowest above the version", [](PublishOptions& o) { o.lowest = "v3"; },
         "is below the lowest version v3"},
        {"statement options without a key",
         [](PublishOptions& o) {
             o.signKey.clear();
             o.validDays = 5;
         },
         "give --sign KEY.pem too"},
        {"damaged firmware",
         [](PublishOptions& o) {
             std::string text = ReadFile(o.hexFile);
             text[text.find('\n') + 12] ^= 1;  // a data digit: the record's checksum fails
             WriteFile(o.hexFile, text);
         },
         "the updater would refuse mira_v231.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(catalogue);
        fs::copy_file(kDemoFirmware, source / "mira_v231.hex",
                      fs::copy_options::overwrite_existing);
        EXPECT_NE(Publish("v2.31", "a", WallClockNow(), c.change), 0);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // Nothing half-written: no index, no firmware, no temporary.
        EXPECT_FALSE(fs::exists(catalogue / "quarnhex/upg.txt"));
        EXPECT_FALSE(fs::exists(catalogue / "mira_v231.hex"));
    }
}

}  // namespace
}  // namespace mira::test
