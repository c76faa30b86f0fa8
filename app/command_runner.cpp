#include "app/command_runner.h"

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/json_lines.h"
#include "app/program_start.h"
#include "app/progress_printer.h"
#include "base/console_window.h"
#include "base/context.h"
#include "base/file_open.h"
#include "base/platform.h"
#include "base/shown_text.h"
#include "base/stop_request.h"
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
    CommandWindow(const std::string& programPath, std::FILE* out, std::FILE* err, std::FILE* json,
                  bool needsFirmware, bool warningsFail)
        : ConsoleWindow(programPath, err),
          out_(out),
          err_(err),
          json_(json),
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
        JsonObject notice("notice");
        notice.Add("severity", icon == NoticeIcon::Error     ? "error"
                               : icon == NoticeIcon::Warning ? "warning"
                                                             : "information");
        notice.Add("title", title).Add("text", text).Add("fails", fails);
        // The plain cause and the next step, in a terminal's words; said once, however many
        // boxes follow from the same trouble.
        if (fails && icon == NoticeIcon::Error && run)
            if (const std::string advice = run->AdviceUnderNotice(true);
                !advice.empty() && advice != lastAdvice_) {
                std::fprintf(to, "  %s\n", advice.c_str());
                lastAdvice_ = advice;
                notice.Add("advice", advice);
            }
        if (json_) notice.PrintTo(json_);
        if (fails && firstFailure.empty()) firstFailure = text;
        return 1;
    }
    bool AskYesNo(const std::string& title, const std::string& question) override {
        const bool answer = ConsoleWindow::AskYesNo(title, question);
        if (json_)
            JsonObject("question")
                .Add("title", title)
                .Add("text", question)
                .Add("answer", answer)
                .PrintTo(json_);
        return answer;
    }
    int failures = 0;
    int errors = 0;  // error boxes printed
    ProgressPrinter* printer = nullptr;
    const Wizard* run = nullptr;  // the run whose failure the advice speaks of
    std::string firstFailure;     // the text of the first box that failed the command

  private:
    std::FILE* out_;
    std::FILE* err_;
    std::FILE* json_;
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
    if (o.result.end == RunEnd::Stopped)
        run.TraceRunEnd("stopped by a stop request (exit code " + std::to_string(kStoppedExitCode) +
                        ")");
    else
        run.TraceRunEnd("--command " + name +
                        (o.failed     ? " failed"
                         : o.upToDate ? " done: already up to date"
                                      : " done"));
    run.ExitCleanup();
    return o;
}

// Why a command failed, after its notices: what the welcome page would say, a missing adapter,
// a node this user may not open. Each reason is printed on err after the program's name, and
// returned.
std::vector<std::string> PrintFailureReasons(std::FILE* err, const std::string& program,
                                             const std::string& programPath,
                                             const CommandOutcome& o) {
    std::vector<std::string> reasons;
    // What the welcome page would say, unless an error box has said it already.
    if (!o.errorPrinted)
        for (const std::string& w : o.warnings) reasons.push_back(w);
    if (!o.adapterThere && !o.firmwareMissing && !o.deniedNode)
        reasons.push_back(
            "no adapter was found: plug the adapter in while holding its button, then run the "
            "command again");
    if (o.deniedNode) {
#ifdef _WIN32
        // The welcome sentence above already says what to do; the node is for the log reader.
        (void)programPath;
        reasons.push_back(o.deniedNode->path + " is held by another program");
#else
        reasons.push_back(o.deniedNode->path + ": " + std::strerror(o.deniedNode->error) +
                          "; install the rule as root (after su - or sudo -i) with:\n  " +
                          UdevRuleCommand(programPath));
#endif
    }
    for (const std::string& r : reasons)
        std::fprintf(err, "%s: %s\n", program.c_str(), ShowControls(r).c_str());
    return reasons;
}

// "NAME: done", "NAME: failed" or "NAME: stopped", then where the log is; only a file that exists
// is named: a support person will look for it.
void PrintCommandEnd(std::FILE* out, const std::string& name, const char* word,
                     const TraceLogger& trace, bool logged, JsonObject& outcome) {
    std::error_code ec;
    const auto log = std::filesystem::absolute("log.htm", ec);
    std::fprintf(out, "%s: %s\n", name.c_str(), word);
    outcome.Add("log", logged ? Utf8FromPath(log) : "");
    outcome.Add("log_complete", logged && trace.WriteError() == 0);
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

// The objects of a command's progress: each stage once, and the write every 10 %.
class JsonProgress {
  public:
    explicit JsonProgress(std::FILE* json) : json_(json) {}
    void OnChange(const UpdateProgress& p) {
        if (p.stage == UpdateStage::Idle) {
            last_ = p.stage;
            return;
        }
        const bool writing = p.stage == UpdateStage::Writing;
        const int tenth = writing ? p.percent / 10 : -1;
        if (p.stage == last_ && tenth == lastTenth_) return;
        const bool newStage = p.stage != last_;
        last_ = p.stage;
        lastTenth_ = tenth;
        const std::string stage = writing ? "Writing firmware" : StageText(p);
        if (newStage) JsonObject("stage").Add("stage", stage).PrintTo(json_);
        if (writing)
            JsonObject("progress")
                .Add("stage", stage)
                .Add("percent", static_cast<int64_t>(tenth * 10))
                .PrintTo(json_);
    }

  private:
    std::FILE* json_;
    UpdateStage last_ = UpdateStage::Idle;
    int lastTenth_ = -1;
};

const char* WrittenKindName(WrittenKind kind) {
    switch (kind) {
        case WrittenKind::CatalogueImage:
            return "catalogue";
        case WrittenKind::FirmwareFile:
            return "file";
        case WrittenKind::BuiltInImage:
            return "built-in";
        case WrittenKind::Nothing:
            break;
    }
    return "none";
}

// The cause of a failed command, as its name and its text: the run's own, else what failed it
// before the run began (no firmware, no adapter, no access), else the first box that failed it.
std::pair<FailureCause, std::string> CauseOf(const CommandOutcome& o,
                                             const std::vector<std::string>& reasons,
                                             const std::string& firstFailure) {
    FailureCause cause = o.result.Done() ? FailureCause::None : o.result.cause;
    if (o.deniedNode)
        cause = FailureCause::NoAccess;
    else if (!o.adapterThere && !o.firmwareMissing)
        cause = FailureCause::NoAdapter;
    else if (o.firmwareMissing && cause == FailureCause::None)
        cause = FailureCause::FirmwareMissing;
    std::string text = o.result.Done() ? "" : o.result.causeText;
    if (cause == FailureCause::NoAccess || cause == FailureCause::NoAdapter || text.empty())
        text = !reasons.empty() ? reasons.back() : firstFailure;
    if (text.empty()) text = "the command did not finish (see log.htm)";
    if (cause == FailureCause::None) cause = FailureCause::Unknown;
    return {cause, text};
}

}  // namespace

void ListCommandsJson(std::FILE* json) {
    for (const EngineeringCommand& c : EngineeringCommands())
        JsonObject("command").Add("name", c.name).Add("description", c.description).PrintTo(json);
}

void ListCommands(std::FILE* out) {
    for (const EngineeringCommand& c : EngineeringCommands())
        std::fprintf(out, "  %-17s %s\n", c.name, c.description);
}

int RunCommand(const std::string& name, const std::string& programPath, const RunSource& source,
               Context& ctx, FtpClientFactory* ftp, std::FILE* out, std::FILE* err,
               std::FILE* json) {
    if (name == "list") {
        json ? ListCommandsJson(json) : ListCommands(out);
        return kCommandSucceeded;
    }
    const std::string program = Utf8FromPath(PathFromUtf8(programPath).filename());
    const EngineeringCommand* command = FindEngineeringCommand(name.c_str());
    if (!command) {
        const std::string error = "unknown command: " + name + " (--command list lists them)";
        std::fprintf(err, "%s: %s\n", program.c_str(), error.c_str());
        if (json) {
            JsonObject("error").Add("text", error).PrintTo(json);
            JsonObject("outcome")
                .Add("command", name)
                .Add("outcome", "failed")
                .Add("cause", error)
                .Add("cause_code", "unknown_command")
                .Add("exit_code", static_cast<int64_t>(kCommandUnknown))
                .PrintTo(json);
        }
        return kCommandUnknown;
    }

    CommandWindow window(programPath, out, err, json, name == "update-all", command->exclusive);
    // The command's run shares the program's clock, bus, log, progress and search; its notices
    // and its pump are the command window's.
    WindowPump pump(window);
    NoticeSink notices(ctx.trace, &window);
    Context commandCtx{ctx.clock, pump, ctx.hid, ctx.search, ctx.trace, notices, ctx.progress};
    commandCtx.stop = ctx.stop;
    Wizard run(commandCtx, window, ftp);
    source.ApplyTo(run);
    window.run = &run;
    ProgressPrinter printer(err, IsTerminal(err), source.clockSpeed > 1);
    window.printer = &printer;
    JsonProgress jsonProgress(json);
    ctx.progress.AddListener([&printer, &jsonProgress, &ctx, json] {
        printer.OnChange(ctx.progress.Current());
        if (json) jsonProgress.OnChange(ctx.progress.Current());
    });
    const uint64_t startMs = ctx.clock.NowMs();
    const CommandOutcome o = RunOnAdapter(run, *command, name, window);
    const uint64_t elapsedMs = ctx.clock.NowMs() - startMs;
    std::vector<std::string> reasons;
    if (o.failed) reasons = PrintFailureReasons(err, program, programPath, o);
    if (json)
        for (const std::string& r : reasons) JsonObject("error").Add("text", r).PrintTo(json);
    // The mode the identification found: the window keeps it to itself.
    if (name == "ask-mode" && !o.failed) {
        const bool loader = run.sessions.modes.loaderFound;
        std::fprintf(out, "%s\n",
                     loader ? "Mode: the chip loader (0416:a316)"
                            : "Mode: the MIRA adapter's application (2f7b:0ef1)");
        if (json)
            JsonObject("mode")
                .Add("mode", loader ? "loader" : "application")
                .Add("usb_id", loader ? "0416:a316" : "2f7b:0ef1")
                .PrintTo(json);
    }
    if (o.upToDate)
        std::fprintf(out,
                     "The adapter already runs %s, the catalogue's version: it is up to date, "
                     "nothing was written (--reinstall writes it again)\n",
                     ShowControls(run.view.adapterReport, false).c_str());
    else if (name == "update-all" || name == "update-a")
        printer.Finish(o.image.kind == WrittenKind::BuiltInImage ? "built-in image" : o.image.name,
                       o.image.sum, !o.failed, elapsedMs);
    ctx.progress.Reset();  // the printers go with this frame
    const bool stopped = o.result.end == RunEnd::Stopped;
    const int status = stopped ? kStoppedExitCode : o.failed ? kCommandFailed : kCommandSucceeded;
    JsonObject outcome("outcome");
    outcome.Add("command", name);
    outcome.Add("outcome", !o.failed ? "done" : stopped ? "stopped" : "failed");
    const auto [cause, causeText] = CauseOf(o, reasons, window.firstFailure);
    outcome.Add("cause", o.failed ? causeText : "");
    outcome.Add("cause_code", o.failed ? FailureCauseName(cause) : "");
    // What was written, or was to be: only the update commands write.
    const bool writes = name == "update-all" || name == "update-a" || name == "update-b";
    const WrittenImage image = writes ? o.image : WrittenImage{};
    outcome.Add("firmware", WrittenName(image));
    outcome.Add("firmware_kind", WrittenKindName(image.kind));
    char sum[8] = "";
    if (image.sum) std::snprintf(sum, sizeof sum, "0x%04x", static_cast<unsigned>(image.sum));
    outcome.Add("firmware_sum", sum);
    outcome.Add("wrote_something", o.result.wroteSomething);
    outcome.Add("up_to_date", o.upToDate);
    outcome.Add("duration_ms", static_cast<int64_t>(elapsedMs));
    outcome.Add("simulated_time", source.clockSpeed > 1);
    PrintCommandEnd(out, name,
                    stopped    ? "stopped"
                    : o.failed ? "failed"
                               : "done",
                    ctx.trace, o.logged, outcome);
    outcome.Add("exit_code", static_cast<int64_t>(status));
    if (json) outcome.PrintTo(json);
    return status;
}

}  // namespace mira
