// mira-updater --command NAME: one engineering command without a window.
#pragma once

#include <cstdio>
#include <string>

namespace mira {

struct Context;
struct RunSource;
class FtpClientFactory;

// Exit codes of a command run.
inline constexpr int kCommandSucceeded = 0;
inline constexpr int kCommandFailed = 1;   // an error notice, or the wizard ended on Failed
inline constexpr int kCommandUnknown = 2;  // no such command
// A write a second stop request stopped: kStoppedExitCode (base/stop_request.h).

// Prints the commands with what each does.
void ListCommands(std::FILE* out);
// The same as JSON: {"event":"command","name":"update-all","description":"..."} per command.
void ListCommandsJson(std::FILE* json);

// Runs the command on a run of its own, made on ctx and ftp with source, after the same start-up as
// the window (log.htm, the temporary files, the first welcome paint and its catalogue fetch), and
// ends as the window does (ExitCleanup). The platform's clock, HID bus and FTP client must be
// set; the run's window seam is a console that prints notices to err by the same title rule.
// Prints the outcome and where the log is to out. json: where one JSON object per line goes as
// well (each notice, stage, 10 % of a write, failure reason, and last the outcome); null: none.
int RunCommand(const std::string& name, const std::string& programPath, const RunSource& source,
               Context& ctx, FtpClientFactory* ftp, std::FILE* out, std::FILE* err,
               std::FILE* json = nullptr);

}  // namespace mira
