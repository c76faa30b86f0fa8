#include "app/command_runner.h"

#include <unistd.h>
#include <cstring>
#include <filesystem>

#include "app/progress_printer.h"
#include "base/base_state.h"
#include "base/console_window.h"
#include "base/platform.h"
#include "firmware/catalogue.h"
#include "updater/engineering_panel.h"
#include "updater/startup.h"
#include "updater/updater_state.h"

namespace mira {

namespace {

// Counts the error notices it prints: any of them makes the command a failure.
class CommandWindow : public ConsoleWindow {
  public:
    using ConsoleWindow::ConsoleWindow;
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override {
        if (icon == NoticeIcon::Error) ++errors;
        return ConsoleWindow::MessageBox(title, text, icon, owned);
    }
    int errors = 0;
};

}  // namespace

void ListCommands(std::FILE* out) {
    for (const EngineeringCommand& c : EngineeringCommands())
        std::fprintf(out, "  %-17s %s\n", c.name, c.description);
}

int RunCommand(const std::string& name, const std::string& programPath, std::FILE* out,
               std::FILE* err) {
    if (name == "list") {
        ListCommands(out);
        return kCommandSucceeded;
    }
    const EngineeringCommand* command = FindEngineeringCommand(name.c_str());
    if (!command) {
        std::fprintf(err, "unknown command: %s (--command list lists them)\n", name.c_str());
        return kCommandUnknown;
    }

    CommandWindow window(programPath, err);
    WindowPlatform* previous = platform().window;
    platform().window = &window;
    ProgressPrinter printer(err, isatty(fileno(err)) == 1);
    AddProgressListener([&printer] { printer.OnChange(CurrentProgress()); });
    const uint64_t startMs = NowMs();
    OnInitDialog();
    const int32_t before = state.STATUS_OF_PNG;
    RunEngineeringCommand(*command);
    const int32_t after = state.STATUS_OF_PNG;
    // The version, before the log closes; the checksum is the one the final check compared.
    std::string version(catalogueState.latestVersion,
                        strnlen(catalogueState.latestVersion, sizeof catalogueState.latestVersion));
    while (!version.empty() && static_cast<unsigned char>(version.back()) <= ' ')
        version.pop_back();  // the last field of an index line keeps its line end
    const bool logged = baseState.traceFile != nullptr;
    ExitCleanup();
    platform().window = previous;

    // The update commands end on the Complete page when they succeed.
    const bool wantsComplete = name == "update-all" || name == "update-a" || name == "update-b";
    const bool failed = window.errors > 0 || (after == Failed && before != Failed) ||
                        (wantsComplete && after != Complete);
    if (name == "update-all" || name == "update-a")
        printer.Finish(version, catalogueState.expectedChecksum, !failed, NowMs() - startMs);
    ResetProgress();  // the printer goes with this frame
    std::error_code ec;
    const auto log = std::filesystem::absolute("log.htm", ec);
    std::fprintf(out, "%s: %s\n", name.c_str(), failed ? "failed" : "done");
    // Only a file that exists is named: a support person will look for it.
    if (logged)
        std::fprintf(out, "Log: %s\n", log.string().c_str());
    else
        std::fprintf(out, "Log: none (%s could not be created)\n", log.string().c_str());
    return failed ? kCommandFailed : kCommandSucceeded;
}

}  // namespace mira
