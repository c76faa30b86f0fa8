/*
 * Holds the table that defines the command line: for each option its name, whether it takes a
 * value, the runs that take it, the function that stores it and its help row. The parser walks the
 * table through CommandLineOptions() and calls an entry's apply with the value it found; the help
 * text is laid out from the same entries by OptionHelpRow. An apply function checks just its own
 * value and reports a bad one by setting cl.error, which stops the parser. Rules between options
 * are not checked here, because the others may not have been read yet.
 */
#include "app/command_line_options.h"

#include <array>

#include "app/command_line.h"

namespace mira {

namespace {

// --simulate-speed's bound: a sleep lasts at least a real millisecond, so that the protocol's
// shortest waits (1 and 5 ms) would hurry no more beyond it.
constexpr size_t kMaxSimulateSpeed = 100;

// A whole number of things from 1 (at most 9 digits); 0 when text is none.
size_t WholeCount(const std::string& text) {
    // Nine digits give at most 999,999,999, so n cannot overflow and the result also fits a
    // uint32_t or an int. A tenth digit is refused even when it is a leading zero.
    if (text.empty() || text.size() > 9) return 0;
    size_t n = 0;
    for (char c : text) {
        // A sign, a space or a decimal point ends it here, so "-1", " 5" and "2.5" all give 0. The
        // plain range test also holds for negative char values, which the standard isdigit must
        // not be given.
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    // "0" gives 0 just as a bad text does. A caller that accepts zero must therefore look at the
    // text itself, as --keep-unit-logs does.
    return n;
}

#ifdef _WIN32
// A macro and not a constant, because the text has to join the string literal before it in
// --work-dir's help, which works for literals alone.
#define MIRA_WORK_DIR_DEFAULT                               \
    "%MIRA_WORK_DIR%, else %LOCALAPPDATA%\\mira-updater;\n" \
    "--work-dir . for the current folder"
#else
// The line breaks belong to the help text. OptionHelpRow indents what follows each of them, so
// these pieces carry no leading spaces of their own.
#define MIRA_WORK_DIR_DEFAULT                               \
    "$MIRA_WORK_DIR, else $XDG_DATA_HOME/mira-updater\n"    \
    "(~/.local/share/mira-updater); --work-dir . for the\n" \
    "current folder"
#endif

// The runs that start the updater proper: they read the firmware source and the working folder.
constexpr RunModes kUpdaterRuns = kWindowRun | kCommandRun | kStationRun;
// The station's options also shape the window's station page.
constexpr RunModes kStationRuns = kStationRun | kWindowRun;

using V = OptionValue;

// to_array counts the entries, so adding one needs no number changed. The order matters: help rows
// appear in it, and of two equally fitting entries with one name the parser takes the first. An
// entry with refusedElsewhere set to false is still applied in a run outside its modes, without an
// error. An entry with help must also have usage, since OptionHelpRow reads both; one without help
// is left out of the help text. The functions capture nothing and work only on the CommandLine
// they are given.
const std::array kOptions =
    std::to_array<CommandLineOption>(
        {
            {.name = "--help",
             .value = V::None,
             .modes = kEveryRun,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.help = true; },
             .usage = "--help",
             .help = "print this text and exit"},
            {.name = "-h",
             .value = V::None,
             .modes = kEveryRun,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.help = true; },
             .usage = nullptr,
             .help = nullptr},  // --help's short form
            {.name = "--version",
             .value = V::None,
             .modes = kEveryRun & ~kPublishRun,  // with --publish it names the version published
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.version = true; },
             .usage = "--version",
             .help = "print the version and exit"},
            {.name = "--verbose",
             .value = V::None,
             .modes = kEveryRun,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.verbose = true; },
             .usage = "--verbose",
             .help = "copy the trace (log.htm) to standard error"},
            {.name = "--server",
             .value = V::Required,
             .modes = kUpdaterRuns,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string& v) { cl.server = v; },
             .usage = "--server ADDRESS",
             .help = "firmware server: host, host:port, [IPv6]:port,\n"
                     "ftp://host[:port][/folder] or file:///folder"},
            {.name = "--firmware",
             .value = V::Required,
             .modes = kUpdaterRuns,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string& v) { cl.firmware = v; },
             .usage = "--firmware FILE.hex",
             .help = "write this Intel HEX file instead of the server's firmware\n"
                     "(offline; its own 16-bit sum is the expected checksum)"},
            {.name = "--allow-older",
             .value = V::None,
             .modes = kUpdaterRuns,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.allowOlder = true; },
             .usage = "--allow-older",
             .help = "write the server's firmware even when its version is older\n"
                     "than the last one this updater wrote (the window asks)"},
            {.name = "--reinstall",
             .value = V::None,
             .modes = kCommandRun,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.reinstall = true; },
             .usage = "--reinstall",
             .help = "with --command update-all: write the firmware even when\n"
                     "the adapter already runs that version (an older one\n"
                     "still needs --allow-older)"},
            {.name = "--work-dir",
             .value = V::Required,
             .modes = kUpdaterRuns,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     cl.workDir = v;
                     // An empty value comes from "--work-dir=" or from an empty argument. It has
                     // to be refused, because an empty workDir is also what the field holds when
                     // the option was not given, and the mistake would go unnoticed.
                     if (v.empty()) cl.error = "--work-dir needs a folder";
                 },
             .usage = "--work-dir DIR",
             .help = "the working folder (log.htm, downloads); else\n" MIRA_WORK_DIR_DEFAULT},
            {.name = "--restarted",
             .value = V::None,
             .modes = kWindowRun,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.restarted = true; },
             .usage = "--restarted",
             .help = "wait up to 10 s for the instance that started this one to\n"
                     "leave the working folder (the ZERivo restart passes it)"},
            {.name = "--simulate",
             .value = V::Optional,
             .modes = kUpdaterRuns,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     cl.simulate = v;
                     // The two words must be tested before the number, since SimulatedAdapterCount
                     // gives 0 for them as well. "1" to "64" pass; "0", "65" and the empty value
                     // of "--simulate=" are refused. A bare --simulate arrives here as "loader"
                     // and passes.
                     if (v != "loader" && v != "app" && SimulatedAdapterCount(v) == 0)
                         cl.error =
                             "--simulate takes loader, app or a number of adapters from 1 to " +
                             std::to_string(kMaxSimulatedAdapters) + ", not " + v;
                 },
             .usage = "--simulate[=loader|app]",
             .help = "use the built-in simulated adapter (in its loader, or\n"
                     "running its application)",
             .bareValue = "loader"},
            {.name = "--simulate",
             .value = V::Optional,
             .modes = kStationRuns,
             .refusedElsewhere = false,
             .apply = nullptr,
             .usage = "--simulate=N",
             .help = "N simulated adapters (1 to 64) in their loaders, each on\n"
                     "a port of its own (sim-1 ... sim-N)"},
            {.name = "--simulate-fault",
             .value = V::Required,
             .modes = kUpdaterRuns,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string& v) { cl.faults.push_back(v); },
             .usage = "--simulate-fault NAME",
             .help = "inject a fault into the simulated adapters\n"
                     "(--simulate-fault help lists them); NAME@K: into the\n"
                     "K-th of --simulate=N only"},
            {.name = "--simulate-speed",
             .value = V::Required,
             .modes = kCommandRun | kStationRun,
             .refusedElsewhere = false,  // refused below with its reason, and only when it hurries
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     const size_t speed = WholeCount(v);
                     // The cast loses nothing, as WholeCount stays below 1,000,000,000. The field
                     // is set before the range is checked, so it may hold a bad speed, but only
                     // together with an error.
                     cl.simulateSpeed = static_cast<uint32_t>(speed);
                     // Zero stands for "0" and for text that is no number, so one test refuses
                     // both: "100" passes, while "101", "0" and "fast" do not. Whether a speed
                     // makes sense for the run is left to LineError, which lets 1 through
                     // everywhere because it changes nothing.
                     if (speed == 0 || speed > kMaxSimulateSpeed)
                         cl.error = "--simulate-speed takes a whole number from 1 to " +
                                    std::to_string(kMaxSimulateSpeed) + ", not " + v;
                 },
             .usage = "--simulate-speed N",
             .help = "with --simulate and --command or --station: the\n"
                     "simulated run's time goes N times as fast (1 to 100);\n"
                     "every wait and every duration reported is of that time"},
            {.name = "--station",
             .value = V::None,
             .modes = kStationRun,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.station = true; },
             .usage = "--station",
             .help = "update every adapter plugged in, several at once, with\n"
                     "nobody clicking; a line per unit in station.csv, each\n"
                     "unit's log in station/; Ctrl+C starts no new unit and\n"
                     "lets the ones in flight finish"},
            {.name = "--count",
             .value = V::Required,
             .modes = kStationRun,
             .refusedElsewhere = true,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     // Zero in this field means that the station does not stop by count, which is
                     // the default. It can be had only by leaving the option out.
                     cl.count = WholeCount(v);
                     // This refuses "--count 0" along with "abc" and ten-digit numbers, all of
                     // which WholeCount turns into 0. Letting them through would make a mistyped
                     // limit into no limit at all.
                     if (cl.count == 0)
                         cl.error = "--count takes a number of units from 1 up, not " + v;
                 },
             .usage = "--count N",
             .help = "with --station: stop after N units (exit 0 when all\n"
                     "passed, 1 otherwise)"},
            {.name = "--station-name",
             .value = V::Required,
             .modes = kStationRuns,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     cl.stationName = v;
                     // An empty stationName means that the host's name is used, so
                     // "--station-name=" would otherwise fall back to it without a word.
                     if (v.empty())
                         cl.error = "--station-name needs a name (the record's station column)";
                 },
             .usage = "--station-name NAME",
             .help = "the station column of station.csv, for --station and\n"
                     "the window's station page (default: this computer's name)"},
            {.name = "--scan",
             .value = V::None,
             .modes = kStationRuns,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string&) { cl.scan = true; },
             .usage = "--scan",
             .help = "with --station: each line on standard input (a barcode\n"
                     "scanner's) is the ID of the next unit that appears;\n"
                     "PORT=ID binds an ID to the next unit on PORT"},
            {.name = "--hold-after",
             .value = V::Required,
             .modes = kStationRuns,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     // This replaces the default of 3 even when the text is bad; the error set
                     // below then keeps the 0 from being used.
                     cl.holdAfter = WholeCount(v);
                     // The smallest value is 1, which holds a port after a single failure. "0" is
                     // refused like any text that is no number, so it cannot be used to switch the
                     // holding off.
                     if (cl.holdAfter == 0)
                         cl.error =
                             "--hold-after takes a number of failed units from 1 up, not " + v;
                 },
             .usage = "--hold-after K",
             .help = "hold a port whose last K units failed (default 3): no\n"
                     "unit starts on it until it is released"},
            {.name = "--release",
             .value = V::Required,
             .modes = kStationRuns,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     // Each --release adds a port, so the option can be repeated and the order
                     // given is kept.
                     cl.released.push_back(v);
                     // Only an empty name can be recognised as wrong here. Whether the port exists
                     // or is held is not checked while parsing.
                     if (v.empty()) cl.error = "--release needs a port (as station.csv names it)";
                 },
             .usage = "--release PORT",
             .help = "release a held port as the station starts (a line\n"
                     "\"release PORT\" on standard input releases one later)"},
            {.name = "--json",
             .value = V::None,
             .modes = kStationRun | kCommandRun | kInspectRun | kCheckRun,
             .refusedElsewhere = true,
             .apply =
                 [](CommandLine& cl, const std::string&) {
                     // Both flags are set whichever run is asked for, since --json may come before
                     // the option that chooses it. The catalogue check has its own flag in
                     // CheckOptions.
                     cl.json = true;  // the run's objects, or the catalogue check's
                     cl.checking.json = true;
                 },
             .usage = "--json",
             .help = "with --station, --command or --inspect: one JSON object\n"
                     "per line on standard output (each has \"event\"), the\n"
                     "human text on standard error"},
            {.name = "--keep-unit-logs",
             .value = V::Required,
             .modes = kStationRuns,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     // Unlike the other counts, zero is a valid answer here: it means that no
                     // passed unit's log is kept.
                     cl.keepUnitLogs = WholeCount(v);
                     // WholeCount gives 0 for "0" and for bad text alike, so the text decides: "0"
                     // passes, "ten" is refused. "00" is refused too, although its value is zero,
                     // because only the exact text "0" is let through.
                     if (cl.keepUnitLogs == 0 && v != "0")
                         cl.error =
                             "--keep-unit-logs takes a number of passed units' logs from 0 up, "
                             "not " +
                             v;
                 },
             .usage = "--keep-unit-logs N",
             .help = "keep the logs (station/) of the last N passed units\n"
                     "(default 1000); every failed unit's log stays"},
            {.name = "--record",
             .value = V::Required,
             .modes = kStationRuns,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     cl.record = v;
                     // rfind with position 0 can match only at the start, so this is a prefix
                     // test: an address with the scheme further in gives npos and is refused. Both
                     // spellings of the scheme are accepted, in lower case only. The rest of the
                     // address is not examined here, so a wrong host or database name does not
                     // show up during parsing.
                     if (v.rfind("postgresql://", 0) != 0 && v.rfind("postgres://", 0) != 0)
                         cl.error =
                             "--record takes a PostgreSQL address: "
                             "postgresql://USER@HOST:PORT/DATABASE (the password in ~/.pgpass)";
                 },
             .usage = "--record ADDRESS",
             .help = "also write each line of the record into the table\n"
                     "station_record of a PostgreSQL database\n"
                     "(postgresql://USER@HOST:PORT/DATABASE); a line waits\n"
                     "in the journal while the database does not answer"},
            {.name = "--command",
             .value = V::Required,
             .modes = kCommandRun,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string& v) { cl.command = v; },
             .usage = "--command NAME",
             .help = "run one engineering command without a window\n"
                     "(--command list lists them)"},
            {.name = "--inspect",
             .value = V::Required,
             .modes = kInspectRun,
             .refusedElsewhere = false,
             .apply = [](CommandLine& cl, const std::string& v) { cl.inspectFile = v; },
             .usage = "--inspect FILE",
             .help = "read an Intel HEX file as the loader path does; print the\n"
                     "image length and its 16-bit sum (--output IMAGE.bin: also\n"
                     "write the flat image); exits 1, listing each difference,\n"
                     "when a strict reading by address differs or the file is\n"
                     "damaged"},
            {.name = "--output",
             .value = V::Required,
             .modes = kInspectRun,
             .refusedElsewhere = true,
             .apply = [](CommandLine& cl, const std::string& v) { cl.outputFile = v; },
             .usage = nullptr,
             .help = nullptr},  // in --inspect's row
            {.name = "--publish",
             .value = V::Required,
             .modes = kPublishRun,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     // The flag is kept apart from the file name so that "--publish=" still counts
                     // as asking for this run. LineError can then say that the firmware file is
                     // lacking, where an empty hexFile alone would look as if the option had not
                     // been given.
                     cl.publish = true;
                     cl.publishing.hexFile = v;
                 },
             .usage = "--publish FILE.hex --catalogue DIR --version VERSION",
             .help = "copy FILE into the catalogue folder DIR and write this\n"
                     "product's line (with the sum the loader will report) in\n"
                     "DIR/quarnhex/upg.txt (the server's folder); then check\n"
                     "the catalogue",
             .section = HelpSection::MakerTools},
            {.name = "--catalogue",
             .value = V::Required,
             .modes = kPublishRun,
             .refusedElsewhere = true,
             .apply = [](CommandLine& cl, const std::string& v) { cl.publishing.catalogue = v; },
             .usage = nullptr,
             .help = nullptr,  // in --publish's row
             .section = HelpSection::MakerTools},
            {.name = "--version",
             .value = V::Required,
             .modes = kPublishRun,
             .refusedElsewhere = true,
             .apply = [](CommandLine& cl, const std::string& v) { cl.publishing.version = v; },
             .usage = nullptr,
             .help = nullptr,  // in --publish's row
             .section = HelpSection::MakerTools},
            {.name = "--index",
             .value = V::Required,
             .modes = kPublishRun,
             .refusedElsewhere = true,
             .apply = [](CommandLine& cl, const std::string& v) { cl.publishing.index = v; },
             .usage = "--index NAME",
             .help = "upg.txt (default), bad.txt, bad2.txt or newid.txt",
             .section = HelpSection::MakerTools,
             .indent = 4},
            {.name = "--sign",
             .value = V::Required,
             .modes = kPublishRun,
             .refusedElsewhere = true,
             .apply = [](CommandLine& cl, const std::string& v) { cl.publishing.signKey = v; },
             .usage = "--sign KEY.pem",
             .help = "sign the index, the firmware and the statement beside the\n"
                     "index (NAME.meta: issued, valid until, lowest version,\n"
                     "files' SHA-256, revoked keys); each FILE.sig as\n"
                     "openssl dgst -sha256 -sign makes it",
             .section = HelpSection::MakerTools,
             .indent = 4},
            {.name = "--valid-days",
             .value = V::Required,
             .modes = kPublishRun,
             .refusedElsewhere = true,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     const size_t days = WholeCount(v);
                     // A number above the limit becomes 0, so that too large, zero and unreadable
                     // all meet in the one test below: "3650" stays 3650, while "3651", "0" and "a
                     // year" become 0. The cast to int cannot overflow, since nothing above 3650
                     // reaches it.
                     cl.publishing.validDays = static_cast<int>(days <= 3650 ? days : 0);
                     // Reading through * is sound here because the line above has just given
                     // validDays a value. Left unset, it shows that the option was not given.
                     if (*cl.publishing.validDays == 0)
                         cl.error = "--valid-days takes a number of days from 1 to 3650, not " + v;
                 },
             .usage = "--valid-days N",
             .help = "the statement holds N days (default 90)",
             .section = HelpSection::MakerTools,
             .indent = 4},
            {.name = "--lowest",
             .value = V::Required,
             .modes = kPublishRun,
             .refusedElsewhere = true,
             .apply = [](CommandLine& cl, const std::string& v) { cl.publishing.lowest = v; },
             .usage = "--lowest VERSION",
             .help = "no owner's updater writes a version below it (default: the\n"
                     "statement's before)",
             .section = HelpSection::MakerTools,
             .indent = 4},
            {.name = "--revoke",
             .value = V::Required,
             .modes = kPublishRun,
             .refusedElsewhere = true,
             .apply = [](CommandLine& cl,
                         const std::string& v) { cl.publishing.revoke.push_back(v); },
             .usage = "--revoke OLD-PUB.pem",
             .help = "a key no longer trusted (repeatable; kept from before)",
             .section = HelpSection::MakerTools,
             .indent = 4},
            {.name = "--check-catalogue",
             .value = V::Required,
             .modes = kCheckRun,
             .refusedElsewhere = false,
             .apply =
                 [](CommandLine& cl, const std::string& v) {
                     // As with --publish, the flag records the request itself, so an empty SOURCE
                     // is reported by LineError instead of being taken for a line without the
                     // option.
                     cl.checkCatalogue = true;
                     cl.checking.source = v;
                 },
             .usage = "--check-catalogue SOURCE",
             .help = "read every edition's index from SOURCE (a folder,\n"
                     "file:///folder or a server address) as the updater does,\n"
                     "with --key PUB.pem (repeatable) checking signatures and\n"
                     "statements; print a table (--json: JSON); exit 0 only\n"
                     "when every present index gives owners START",
             .section = HelpSection::MakerTools},
            {.name = "--key",
             .value = V::Required,
             .modes = kCheckRun,
             .refusedElsewhere = true,
             .apply = [](CommandLine& cl, const std::string& v) { cl.checking.keys.push_back(v); },
             .usage = nullptr,
             .help = nullptr,  // in --check-catalogue's row
             .section = HelpSection::MakerTools},
        });

}  // namespace

std::span<const CommandLineOption> CommandLineOptions() {
    // The span refers to the table itself, which lives as long as the program. The parser relies
    // on this when it keeps a pointer to the entry it found.
    return kOptions;
}

std::string OptionHelpRow(const CommandLineOption& option) {
    // Entries such as -h and --output have no row because another option's row covers them. The
    // return must come before usage is read, since usage is null in them as well, and adding a
    // null pointer to a string is undefined.
    if (!option.help) return {};
    constexpr size_t kTextColumn = 25;
    // The indent must not be negative: the cast would turn it into a huge length. The maker's
    // sub-options use 4, which sets them under the option they belong to.
    std::string row = std::string(static_cast<size_t>(option.indent), ' ') + option.usage;
    // The usage is padded so that the help starts at column 25. "--index NAME" with its indent of
    // 4 takes 16 characters and gets 9 spaces; "--revoke OLD-PUB.pem" takes 24 and gets just one.
    // At 25 characters there would be no gap left, so a row of 25 to 30 gets two spaces and its
    // first help line starts a little to the right. A longer one, such as --publish with its 52
    // characters, puts the help on a line of its own.
    if (row.size() < kTextColumn)
        row.append(kTextColumn - row.size(), ' ');
    else if (row.size() <= kTextColumn + 5)
        row += "  ";
    else
        row += '\n' + std::string(kTextColumn, ' ');
    for (const char* c = option.help; *c; ++c) {
        row += *c;
        // Each line break inside the help is followed by the same 25 spaces, so the table's texts
        // can be written without regard to the column, and changing kTextColumn moves all their
        // lines together.
        if (*c == '\n') row.append(kTextColumn, ' ');
    }
    // The row ends its own last line. A help text should therefore not end with a line break, or a
    // line of 25 spaces would follow it.
    return row + '\n';
}

}  // namespace mira
