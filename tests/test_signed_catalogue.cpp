// The catalogue the maker signs: the index's and the firmware's signatures checked against the
// trusted keys before anything is written, and the guard against an older version. The keys and
// signatures are made by the openssl command line at build time (cmake/sign_fixtures.cmake), so
// the same cases run here and in the Windows build under Wine.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_runner.h"
#include "app/program_start.h"
#include "base/shown_text.h"
#include "firmware/catalogue_statement.h"
#include "firmware/local_ftp.h"
#include "firmware/signature.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "tests/fixture.h"
#include "tests/signed_catalogue_fixture.h"
#include "updater/page_renderer.h"
#include "updater/settings_file.h"
#include "updater/version_guard.h"
#include "updater/welcome_source.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

TEST(Signature, TheFingerprintIsTheSha256OfTheKeysDerAsOpensslComputesIt) {
    ASSERT_EQ(Fingerprint("a").size(), 64u);
    EXPECT_EQ(KeyFingerprint(Key("a").pem), Fingerprint("a"));
    EXPECT_EQ(KeyFingerprint(Key("b").pem), Fingerprint("b"));
    // A private key, or no key at all, is not a trusted key.
    EXPECT_EQ(KeyFingerprint(ReadFile(kSigning / "key-a.pem")), "");
    EXPECT_EQ(KeyFingerprint("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), "");
    std::string why;
    EXPECT_FALSE(VerifySignature("x", "y", "not a key", why));
    EXPECT_EQ(why, "the key is no P-256 public key");
}

TEST_F(SignedCatalogueTest, OnlyFilesTheMakerSignedAreWritten) {
    struct Case {
        const char* name;
        std::vector<const char*> keys;  // the trusted keys
        const char* signer;             // the key the files are signed with ("": none)
        std::function<void(const fs::path&)> change;  // what happens on the way, if anything
        bool written;
        const char* logHas;  // a part of log.htm
    };
    const auto none = [](const fs::path&) {};
    const Case cases[] = {
        {"signed and good", {"a"}, "a", none, true, "signed by the maker's key "},
        {"firmware changed after signing",
         {"a"},
         "a",
         [](const fs::path& c) {
             // Two data bytes of one record swapped: the record's and the image's sums hold, so
             // only the signature tells.
             std::string text = ReadFile(c / "mira_v231.hex");
             const size_t data = text.find('\n') + 1 + 9;
             ASSERT_NE(text.substr(data, 2), text.substr(data + 2, 2));
             std::swap_ranges(text.begin() + data, text.begin() + data + 2,
                              text.begin() + data + 2);
             WriteFile(c / "mira_v231.hex", text);
         },
         false,
         "mira_v231.hex.sig: the signature does not match"},
        {"index signature missing",
         {"a"},
         "a",
         [](const fs::path& c) { fs::remove(c / "quarnhex/upg.txt.sig"); },
         false,
         "upg.txt.sig: the server has no file"},
        {"index signature truncated",
         {"a"},
         "a",
         [](const fs::path& c) {
             const std::string sig = ReadFile(c / "quarnhex/upg.txt.sig");
             WriteFile(c / "quarnhex/upg.txt.sig", sig.substr(0, sig.size() / 2));
         },
         false,
         "upg.txt.sig: the signature is malformed"},
        {"index signed by another key",
         {"a"},
         "b",
         none,
         false,
         "upg.txt.sig: the signature does not match"},
        {"index signature of another file",
         {"a"},
         "a",
         [](const fs::path& c) {
             WriteFile(c / "quarnhex/upg.txt.sig", ReadFile(c / "mira_v231.hex.sig"));
         },
         false,
         "upg.txt.sig: the signature does not match"},
        {"firmware signature missing",
         {"a"},
         "a",
         [](const fs::path& c) { fs::remove(c / "mira_v231.hex.sig"); },
         false,
         "mira_v231.hex.sig: the server has no file"},
        {"key rotated: two pinned, signed by the second",
         {"a", "b"},
         "b",
         none,
         true,
         "signed by the maker's key "},
        {"no key pinned", {}, "", none, true, ", catalogue: unsigned, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        NewRun(false);
        SetUp();
        std::vector<TrustedKey> keys;
        for (const char* k : c.keys) keys.push_back(Key(k));
        wizard.catalogue.SetTrustedKeys(keys);
        if (*c.signer) SignWith(c.signer);
        c.change(catalogue);

        std::string err;
        EXPECT_EQ(UpdateAll(err), c.written ? 0 : 1) << err;
        const std::string log = LogText();
        EXPECT_NE(log.find(c.logHas), std::string::npos) << log;
        if (c.written) {
            EXPECT_GT(Packets(), 0);
            EXPECT_EQ(ReadFile("written-upg.txt"), "v2.31\n");
            if (!c.keys.empty()) {
                EXPECT_NE(log.find(", catalogue: signed, keys " + Fingerprint(c.keys[0]) +
                                   (c.keys.size() > 1 ? ", " + Fingerprint(c.keys[1]) : "") +
                                   ", working folder "),
                          std::string::npos)
                    << log;
                EXPECT_NE(log.find("signed by the maker's key " + Fingerprint(c.signer)),
                          std::string::npos);
            }
            continue;
        }
        // Refused before the adapter was touched; the log names the file and the keys.
        EXPECT_EQ(Packets(), 0);
        EXPECT_FALSE(fs::exists("written-upg.txt"));
        EXPECT_NE(err.find("are not signed by the maker"), std::string::npos) << err;
        EXPECT_NE(err.find("Nothing was written to the adapter."), std::string::npos) << err;
        EXPECT_NE(log.find("is not signed by the maker ("), std::string::npos) << log;
        EXPECT_NE(log.find("trusted keys " + Fingerprint("a")), std::string::npos) << log;
    }
}

TEST_F(SignedCatalogueTest, TheStatementBesideTheIndexRefusesWhatItDoesNotVouchFor) {
    // Files of the fixtures (made by the openssl command line at build time) put in place of the
    // catalogue's own, each with key a's signature beside it.
    const auto Place = [this](const std::string& fixture, const std::string& as) {
        WriteFile(catalogue / as, ReadFile(kSigning / fixture));
        WriteFile(catalogue / (as + ".sig"), ReadFile(kSigning / (fixture + ".a.sig")));
    };
    struct Case {
        const char* name;
        const char* takenFirst;  // a statement an update took before ("": none)
        const char* signer;      // the key the catalogue is signed with
        const char* statement;   // the statement offered ("": none)
        const char* firmware;    // a firmware offered in place of the demo's ("": none)
        const char* refusal;     // what the update says ("": it writes)
    };
    const Case cases[] = {
        {"good", "", "a", "upg.txt.meta", "", ""},
        {"firmware changed, its sum and signature good", "", "a", "upg.txt.meta",
         "mira_v231.hex-swapped",
         "mira_v231.hex: its size or SHA-256 is not the one the statement"},
        {"expired", "", "a", "upg.txt.meta-expired", "",
         "upg.txt.meta: the statement has expired (valid until 2025-02-01T00:00:00Z)"},
        {"replay of an older statement", "upg.txt.meta-newer", "a", "upg.txt.meta", "",
         "upg.txt.meta: the catalogue is older than one already seen (issued "
         "2026-01-01T00:00:00Z, one issued 2026-06-01T00:00:00Z was taken here)"},
        {"version below the lowest", "", "a", "upg.txt.meta-lowest", "",
         "upg.txt: version v2.31 is below the lowest version v2.40 its statement allows"},
        {"key revoked by a statement taken before", "upg.txt.meta-newer", "b", "upg.txt.meta", "",
         "upg.txt.meta.sig: signed by the key "},
        {"statement missing", "", "a", "", "",
         "upg.txt.meta: there is no signed statement beside the index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        NewRun(false);
        SetUp();
        wizard.catalogue.SetTrustedKeys({Key("a"), Key("b")});
        wizard.allowOlder = true;  // no refusal here is the older-version guard's to waive
        std::string err;
        if (*c.takenFirst) {
            SignWith("a");
            Place(c.takenFirst, "quarnhex/upg.txt.meta");
            ASSERT_EQ(UpdateAll(err), 0) << err;
            ASSERT_NE(ReadFile(kTakenStatementsFile).find("issued upg.txt 2026-06-01T00:00:00Z"),
                      std::string::npos);
        }
        SignWith(c.signer);
        const std::string signer = std::string(".") + c.signer + ".sig";
        if (*c.firmware) {
            ASSERT_NE(ReadFile(kSigning / c.firmware), ReadFile(kDemoFirmware));
            WriteFile(catalogue / "mira_v231.hex", ReadFile(kSigning / c.firmware));
            WriteFile(catalogue / "mira_v231.hex.sig", ReadFile(kSigning / (c.firmware + signer)));
        }
        if (*c.statement) {
            WriteFile(catalogue / "quarnhex/upg.txt.meta", ReadFile(kSigning / c.statement));
            WriteFile(catalogue / "quarnhex/upg.txt.meta.sig",
                      ReadFile(kSigning / (c.statement + signer)));
        } else {
            fs::remove(catalogue / "quarnhex/upg.txt.meta");
        }
        const bool written = !*c.refusal;
        EXPECT_EQ(UpdateAll(err), written ? 0 : 1) << err;
        if (written) {
            EXPECT_GT(Packets(), 0);
            EXPECT_NE(ReadFile(kTakenStatementsFile).find("issued upg.txt 2026-01-01T00:00:00Z"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(Packets(), 0);  // refused before the first packet
        EXPECT_NE(err.find(std::string("is refused (") + c.refusal), std::string::npos) << err;
        EXPECT_NE(LogText().find(" refused by the catalogue statement ("), std::string::npos);
    }
}

TEST_F(SignedCatalogueTest, AFirmwareFileIsCheckedAgainstTheSignatureBesideIt) {
    const fs::path file = workDir / "chosen.hex";
    fs::copy_file(kDemoFirmware, file);
    wizard.catalogue.SetTrustedKeys({Key("a")});
    wizard.catalogue.SetLocalFirmware(file.string());
    std::string err;
    EXPECT_EQ(UpdateAll(err), 1);
    EXPECT_EQ(Packets(), 0);
    EXPECT_NE(err.find("The firmware file chosen.hex is not signed by the maker (chosen.hex.sig: "
                       "there is no signature file beside it). Give another --firmware FILE."),
              std::string::npos)
        << err;

    fs::copy_file(kSigning / "mira_v231.hex.a.sig", workDir / "chosen.hex.sig");
    EXPECT_EQ(UpdateAll(err), 0) << err;
    EXPECT_GT(Packets(), 0);
    EXPECT_FALSE(fs::exists("written-upg.txt"));  // the user's own file sets no record
}

TEST_F(SignedCatalogueTest, ASettingsFileThatCannotBeReadRefusesEveryFetchAndWrite) {
    const std::string refusal =
        "The settings file /etc/mira-updater.conf cannot be read (Permission denied): fix its "
        "permissions or remove it. It may name the maker's keys, so no firmware is fetched or "
        "written until it can be read.";
    const fs::path file = workDir / "chosen.hex";
    fs::copy_file(MIRA_SOURCE_DIR "/res/demo/mira_v231.hex", file);
    struct Case {
        const char* name;
        std::string server, firmware;
        std::vector<const char*> keys;
    } cases[] = {
        {"the server, no key pinned", FileUrl(catalogue), "", {}},
        {"the server, a key pinned and the files signed by it", FileUrl(catalogue), "", {"a"}},
        {"a firmware file", "", file.string(), {}},
    };
    SignWith("a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wizard.catalogue.SetServer(c.server);
        wizard.catalogue.SetLocalFirmware(c.firmware);
        std::vector<TrustedKey> keys;
        for (const char* k : c.keys) keys.push_back(Key(k));
        wizard.catalogue.SetTrustedKeys(keys);
        wizard.sourceSettings.unreadable = {refusal};
        std::string err;
        EXPECT_EQ(UpdateAll(err), 1);
        EXPECT_EQ(Packets(), 0);
        EXPECT_NE(err.find("ERROR (settings)"), std::string::npos) << err;
        EXPECT_NE(err.find(refusal), std::string::npos) << err;
        const std::string log = LogText();
        EXPECT_NE(log.find(" ERROR (settings): " + refusal), std::string::npos) << log;
        EXPECT_EQ(log.find("catalogue: unsigned"), std::string::npos) << log;
        EXPECT_EQ(log.find("OpenDeviceUsb"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists("written-upg.txt"));
    }
    // The window: the page says why, and START is never offered.
    wizard.catalogue.SetServer(FileUrl(catalogue));
    wizard.catalogue.SetLocalFirmware("");
    wizard.catalogue.RefuseFetches(refusal);
    wizard.sourceSettings.unreadable = {refusal};
    wizard.FetchForWelcome();
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::TrustUnknown);
    EXPECT_FALSE(wizard.FirmwareToWrite());
    EXPECT_NE(wizard.FirmwareNote(false).find(refusal), std::string::npos);
    EXPECT_EQ(wizard.UnsignedCatalogueLine(), "");
    ASSERT_FALSE(window.notices.empty());
    EXPECT_EQ(window.notices.back().title, "ERROR (settings)");
}

TEST_F(SignedCatalogueTest, AnIndexVersionWithControlCharactersIsShownNeverObeyed) {
    const std::string index = ReadFile(catalogue / "quarnhex/upg.txt");
    const size_t at = index.find(",v2.31,");
    ASSERT_NE(at, std::string::npos);
    WriteFile(catalogue / "quarnhex/upg.txt",
              index.substr(0, at) + ",v2.31\x1b[2J," + index.substr(at + 7));
    std::string err;
    EXPECT_EQ(UpdateAll(err), 0) << err;
    EXPECT_EQ(ReadFile("written-upg.txt"), "v2.31\\x1b[2J\n");
    const std::string log = LogText();
    for (const std::string& sink : {err, log}) {
        EXPECT_EQ(sink.find('\x1b'), std::string::npos) << ShowControls(sink);
        EXPECT_NE(sink.find("v2.31\\x1b[2J"), std::string::npos) << sink;
    }
}

TEST_F(SignedCatalogueTest, SettingsNoticesAreHtmlEscapedInTheLog) {
    wizard.sourceSettings.problems =
        ParseSettings("<script>alert(1)</script>\n", "/etc/mira-updater.conf").problems;
    ctx.trace.Open();
    wizard.FetchForWelcome();
    const std::string log = LogText();
    EXPECT_EQ(log.find("<script>"), std::string::npos) << log;
    EXPECT_NE(log.find("NOTICE (settings): /etc/mira-updater.conf line 1: &quot;&lt;script&gt;"),
              std::string::npos)
        << log;
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_NE(window.notices[0].text.find("\"<script>alert(1)</script>\""), std::string::npos);
}

TEST(VersionGuard, VersionsCompareAsDotSeparatedNumbers) {
    const std::vector<const char*> ascending = {"v2.7.1", "v2.31", "v2.31.1", "V10"};
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        const auto a = VersionNumbers(ascending[i]), b = VersionNumbers(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i];
        EXPECT_LT(CompareVersions(*a, *b), 0) << ascending[i];
        EXPECT_GT(CompareVersions(*b, *a), 0) << ascending[i];
    }
    EXPECT_EQ(CompareVersions(*VersionNumbers("v2.31"), *VersionNumbers("v2.31.0")), 0);
    for (const char* odd : {"2.31", "v", "v2..1", "v2.31-beta", "v2.", "vx", "v1234567890"})
        EXPECT_FALSE(VersionNumbers(odd)) << odd;
}

TEST_F(SignedCatalogueTest, AnOlderVersionIsWrittenOnlyWhenAllowed) {
    // Headless: refused without --allow-older, the adapter untouched; written with it.
    WriteFile("written-upg.txt", "v2.40\n");
    std::string err;
    EXPECT_EQ(UpdateAll(err), 1);
    EXPECT_EQ(Packets(), 0);
    EXPECT_NE(err.find("start with --allow-older to say yes"), std::string::npos) << err;
    EXPECT_NE(LogText().find(" version v2.31 is older than v2.40, the last written: not written"),
              std::string::npos);
    wizard.allowOlder = true;
    EXPECT_EQ(UpdateAll(err), 0) << err;
    EXPECT_GT(Packets(), 0);
    EXPECT_EQ(ReadFile("written-upg.txt"), "v2.31\n");
    EXPECT_FALSE(fs::exists("written-upg.txt.new"));
    wizard.allowOlder = false;

    // A record not of the form is not compared, and the log says so.
    WriteFile("written-upg.txt", "release-7\n");
    EXPECT_EQ(UpdateAll(err), 0) << err;
    EXPECT_NE(LogText().find(" version v2.31 not compared with release-7"), std::string::npos);
}

TEST_F(SignedCatalogueTest, TheWindowAsksBeforeAnOlderVersionAndNoIsItsDefault) {
    WriteFile("written-upg.txt", "v2.40\n");
    window.onTimer = [this] { wizard.OnTimer(); };
    wizard.OnInitDialog();
    device = std::make_unique<SimMiraDevice>(*bus, "loader");
    auto runFor = [this](uint64_t ms) {
        for (const uint64_t end = clock.NowMs() + ms; clock.NowMs() < end;) {
            clock.Advance(10);
            window.PumpMessages();
        }
    };
    runFor(1500);
    ASSERT_TRUE(window.mainButtonVisible);
    EXPECT_EQ(wizard.WelcomeNote(), "");
    wizard.OnWizardButton();  // no answer given: the box's default, no
    ASSERT_EQ(window.yesNoQuestions.size(), 1u);
    EXPECT_EQ(window.yesNoQuestions[0].second,
              "The server offers firmware v2.31, older than v2.40, which this updater wrote "
              "last. An old catalogue may have been replayed. Write the older firmware?");
    EXPECT_EQ(wizard.page(), Page::Welcome());
    EXPECT_EQ(Packets(), 0);

    window.yesNoAnswers = {true};
    wizard.OnWizardButton();
    runFor(8000);
    EXPECT_EQ(window.yesNoQuestions.size(), 2u);  // asked once for this START
    EXPECT_GT(Packets(), 0);
    EXPECT_EQ(ReadFile("written-upg.txt"), "v2.31\n");
}

TEST_F(SignedCatalogueTest, TheWelcomePageSaysInOneSoftLineThatTheCatalogueIsUnsigned) {
    wizard.FetchForWelcome();
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
    EXPECT_EQ(wizard.UnsignedCatalogueLine(), "The catalogue is unsigned.");
    SignWith("a");
    wizard.catalogue.Forget(wizard.editions);
    wizard.catalogue.SetTrustedKeys({Key("a")});
    wizard.FetchForWelcome();
    EXPECT_EQ(wizard.firmwareInHand.verdict, FirmwareVerdict::Ready);
    EXPECT_EQ(wizard.UnsignedCatalogueLine(), "");
}

TEST(SettingsFile, CatalogueKeysAreRepeatable) {
    const SettingsFile s =
        ParseSettings("catalogue-key=maker.pem\ncatalogue-key = /etc/keys/next.pem\n", "x.conf");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.catalogueKeys, (std::vector<std::string>{"maker.pem", "/etc/keys/next.pem"}));
}

}  // namespace
}  // namespace mira::test
