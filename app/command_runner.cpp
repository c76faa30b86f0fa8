#include "app/command_runner.h"

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/program_start.h"
#include "app/progress_printer.h"
#include "base/console_window.h"
#include "base/context.h"
#include "base/file_open.h"
#include "base/platform.h"
#include "base/shown_text.h"
#include "base/terminal.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "updater/engineering_commands.h"
#include "updater/udev_rule.h"
#include "updater/welcome_source.h"
#include "updater/wizard.h"
#include "usb/open_device.h"

namespace mira {

namespace {

// Sorts the notices of one command: errors, and the notices that make it a failure, go to err;
// its results go to out. Every error fails the command except the catalogue's own box (no owner),
// which fails only a command that needs the firmware; a warning fails a command that talks to the
// device (its device is absent, or it stopped), not one whose whole answer it is (the driver
// commands).
class CommandWindow : public ConsoleWindow {
  public:
    CommandWindow(const std::string& programPath, std::FILE* out, std::FILE* err,
                  bool needsFirmware, bool warningsFail)
        : ConsoleWindow(programPath, err),
          out_(out),
          err_(err),
          needsFirmware_(needsFirmware),
          warningsFail_(warningsFail) {}
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override {
        bool fails = false;
        if (icon == NoticeIcon::Error) fails = owned || needsFirmware_;
        // A malformed settings line is ignored: the run goes on as if it were not there.
        if (icon == NoticeIcon::Warning) fails = warningsFail_ && title != kSettingsNoticeTitle;
        if (fails) ++failures;
        if (icon == NoticeIcon::Error) ++errors;
        if (printer) printer->EndBarLine();  // a notice never runs on after the bar
        std::FILE* to = fails || icon == NoticeIcon::Error ? err_ : out_;
        PrintNotice(to, title, text);
        // The plain cause and the next step, in a terminal's words.
        // The plain cause and the next step, in a terminal's words; said once, however many
        // boxes follow from the same trouble.
        if (fails && icon == NoticeIcon::Error && run)
            if (const std::string advice = run->AdviceUnderNotice(true);
                !advice.empty() && advice != lastAdvice_) {
                std::fprintf(to, "  %s\n", advice.c_str());
                lastAdvice_ = advice;
            }
        return 1;
    }
    int failures = 0;
    int errors = 0;  // error boxes printed
    ProgressPrinter* printer = nullptr;
    const Wizard* run = nullptr;  // the run whose failure the advice speaks of

  private:
    std::FILE* out_;
    std::FILE* err_;
    std::string lastAdvice_;
    bool needsFirmware_;
    bool warningsFail_;
};

// The command's pump: its window's.
class WindowPump : public MessagePump {
  public:
    explicit WindowPump(WindowPlatform& window) : window_(window) {}
    void PumpMessages() override { window_.PumpMessages(); }

  private:
    WindowPlatform& window_;
};

// Whether an adapter is on the bus, in its loader or its application; the search is not traced.
bool AdapterPresent(Context& ctx) {
    Context quiet = ctx;
    quiet.traceFinds = false;
    return OpenDeviceUsb(quiet, VIDPID_LDROM.vid, VIDPID_LDROM.pid) ||
           OpenDeviceUsb(quiet, VIDPID_MIRA.vid, VIDPID_MIRA.pid);
}

// What a command's run left to say, gathered before its log closes.
struct CommandOutcome {
    bool failed = false;
    bool firmwareMissing = false;
    bool adapterThere = true;
    std::vector<std::string> warnings;  // what the welcome page would say
    std::optional<DeniedNode> deniedNode;
    RunResult result;
    bool errorPrinted = false;  // an error box was printed
    WrittenImage image;         // what was written, or was to be: the closing line's
    bool upToDate = false;      // update-all: the adapter already runs the catalogue's version
    bool logged = false;
};

// The node of the adapter (its loader first) this user may not open, when a search met one.
std::optional<DeniedNode> DeniedAdapterNode(const Context& ctx) {
    const DeniedNode* denied = ctx.search.DeniedNodeFor(VIDPID_LDROM);
    if (!denied) denied = ctx.search.DeniedNodeFor(VIDPID_MIRA);
    return denied ? std::optional<DeniedNode>(*denied) : std::nullopt;
}

// The window's start-up, then the command as its button does, then the window's end; what the
// closing lines need is taken before the log closes.
CommandOutcome RunOnAdapter(Wizard& run, const EngineeringCommand& command, const std::string& name,
                            const CommandWindow& window) {
    Context& ctx = run.context();
    const bool needsFirmware = name == "update-all";
    CommandOutcome o;
    // The start-up's fetch and the update's are one run: a failed index is not asked twice.
    run.catalogue.SetNoRetryAfterFailure(true);
    run.OnInitDialog();
    run.FetchForWelcome();
    // As START: an update begins only with the firmware in hand, and an adapter running its
    // application goes into its loader first.
    // An older catalogue version is refused here, before the adapter is touched, unless
    // --allow-older says otherwise.
    o.firmwareMissing = needsFirmware && (!run.FirmwareToWrite() || !run.OlderVersionAllowed());
    o.adapterThere = !needsFirmware || AdapterPresent(ctx);
    // Which firmware to trust is unknown: no command touches the adapter.
    const bool refused = !run.catalogue.Refusal().empty();
    run.ShowResult({});  // the result is this command's
    // An adapter that already runs the catalogue's version is left as it is (--reinstall writes
    // it again): it is not taken into its loader, and no firmware is sent.
    o.upToDate = needsFirmware && !refused && !o.firmwareMissing && !run.reinstall &&
                 run.AdapterAlreadyUpToDate();
    if (o.upToDate)
        ctx.trace.Log((" update-all: the adapter already runs " + run.view.adapterReport +
                       ", the catalogue's version: not written\n")
                          .c_str());
    else if (!refused && !o.firmwareMissing &&
             (name != "update-all" || run.TakeAdapterIntoLoader().Done()))
        run.RunEngineeringCommand(command);
    o.result = run.Result();
    o.errorPrinted = window.errors > 0;
    o.warnings = run.WelcomeWarnings();
    o.deniedNode = DeniedAdapterNode(ctx);
    // What was written, or was to be: before the log closes.
    o.image = o.result.image;
    if (o.image.kind == WrittenKind::Nothing)
        o.image = run.ImageToWrite(needsFirmware ? kFwSourceFile : kFwSourceRc);
    o.logged = ctx.trace.IsOpen();
    // The update commands succeed once they wrote their image.
    const bool writes = name == "update-all" || name == "update-a" || name == "update-b";
    const bool wrote = o.result.Done() && o.result.image.kind != WrittenKind::Nothing;
    o.failed = window.failures > 0 || o.firmwareMissing || refused ||
               (!o.result.Done() && !o.upToDate) || (writes && !wrote && !o.upToDate) ||
               o.deniedNode;
    run.TraceRunEnd("--command " + name +
                    (o.failed     ? " failed"
                     : o.upToDate ? " done: already up to date"
                                  : " done"));
    run.ExitCleanup();
    return o;
}

// Why a command failed, after its notices: what the welcome page would say, a missing adapter,
// a node this user may not open.
void PrintFailureReasons(std::FILE* err, const std::string& program, const std::string& programPath,
                         const CommandOutcome& o) {
    // What the welcome page would say, unless an error box has said it already.
    if (!o.errorPrinted)
        for (const std::string& w : o.warnings)
            std::fprintf(err, "%s: %s\n", program.c_str(), ShowControls(w).c_str());
    if (!o.adapterThere && !o.firmwareMissing && !o.deniedNode)
        std::fprintf(err,
                     "%s: no adapter was found: plug the adapter in while holding its button, "
                     "then run the command again\n",
                     program.c_str());
    if (!o.deniedNode) return;
#ifdef _WIN32
    // The welcome sentence above already says what to do; the node is for the log reader.
    (void)programPath;
    std::fprintf(err, "%s: %s is held by another program\n", program.c_str(),
                 o.deniedNode->path.c_str());
#else
    std::fprintf(err, "%s: %s: %s; install the rule as root (after su - or sudo -i) with:\n  %s\n",
                 program.c_str(), o.deniedNode->path.c_str(), std::strerror(o.deniedNode->error),
                 UdevRuleCommand(programPath).c_str());
#endif
}

// "NAME: done" or "NAME: failed", then where the log is; only a file that exists is named: a
// support person will look for it.
void PrintCommandEnd(std::FILE* out, const std::string& name, bool failed, const TraceLogger& trace,
                     bool logged) {
    std::error_code ec;
    const auto log = std::filesystem::absolute("log.htm", ec);
    std::fprintf(out, "%s: %s\n", name.c_str(), failed ? "failed" : "done");
    if (logged && trace.WriteError() != 0)
        std::fprintf(out, "Log: incomplete (%s: a write failed: %s)\n", Utf8FromPath(log).c_str(),
                     std::strerror(trace.WriteError()));
    else if (logged)
        std::fprintf(out, "Log: %s\n", Utf8FromPath(log).c_str());
    else if (!trace.LeftAlone().empty() && trace.LeftAlone()[0] == "log.htm")
        std::fprintf(out, "Log: none (%s is not this updater's)\n", Utf8FromPath(log).c_str());
    else
        std::fprintf(out, "Log: none (%s could not be created)\n", Utf8FromPath(log).c_str());
}

}  // namespace

void ListCommands(std::FILE* out) {
    for (const EngineeringCommand& c : EngineeringCommands())
        std::fprintf(out, "  %-17s %s\n", c.name, c.description);
}

int RunCommand(const std::string& name, const std::string& programPath, const RunSource& source,
               Context& ctx, FtpClientFactory* ftp, std::FILE* out, std::FILE* err) {
    if (name == "list") {
        ListCommands(out);
        return kCommandSucceeded;
    }
    const std::string program = Utf8FromPath(PathFromUtf8(programPath).filename());
    const EngineeringCommand* command = FindEngineeringCommand(name.c_str());
    if (!command) {
        std::fprintf(err, "%s: unknown command: %s (--command list lists them)\n", program.c_str(),
                     name.c_str());
        return kCommandUnknown;
    }

    CommandWindow window(programPath, out, err, name == "update-all", command->exclusive);
    // The command's run shares the program's clock, bus, log, progress and search; its notices
    // and its pump are the command window's.
    WindowPump pump(window);
    NoticeSink notices(ctx.trace, &window);
    Context commandCtx{ctx.clock, pump, ctx.hid, ctx.search, ctx.trace, notices, ctx.progress};
    Wizard run(commandCtx, window, ftp);
    source.ApplyTo(run);
    window.run = &run;
    ProgressPrinter printer(err, IsTerminal(err), source.clockSpeed > 1);
    window.printer = &printer;
    ctx.progress.AddListener([&printer, &ctx] { printer.OnChange(ctx.progress.Current()); });
    const uint64_t startMs = ctx.clock.NowMs();
    const CommandOutcome o = RunOnAdapter(run, *command, name, window);
    if (o.failed) PrintFailureReasons(err, program, programPath, o);
    // The mode the identification found: the window keeps it to itself.
    if (name == "ask-mode" && !o.failed)
        std::fprintf(out, "%s\n",
                     run.sessions.modes.loaderFound
                         ? "Mode: the chip loader (0416:a316)"
                         : "Mode: the MIRA adapter's application (2f7b:0ef1)");
    if (o.upToDate)
        std::fprintf(out,
                     "The adapter already runs %s, the catalogue's version: it is up to date, "
                     "nothing was written (--reinstall writes it again)\n",
                     ShowControls(run.view.adapterReport, false).c_str());
    else if (name == "update-all" || name == "update-a")
        printer.Finish(o.image.kind == WrittenKind::BuiltInImage ? "built-in image" : o.image.name,
                       o.image.sum, !o.failed, ctx.clock.NowMs() - startMs);
    ctx.progress.Reset();  // the printer goes with this frame
    PrintCommandEnd(out, name, o.failed, ctx.trace, o.logged);
    return o.failed ? kCommandFailed : kCommandSucceeded;
}

}  // namespace mira
