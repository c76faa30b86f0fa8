// The update run: the steps that write an adapter (identification, the switch into the loader,
// the transfer, the final check, the restart) and the one result they come to. It knows no page:
// the wizard maps the result to one, a terminal prints it, a station records it. A run object
// belongs to one thread, as its context and sessions do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/failure_cause.h"
#include "base/progress.h"
#include "firmware/fw_source.h"
#include "updater/sessions.h"

namespace mira {

struct CatalogueResult;
struct HexImage;

enum class RunEnd : uint8_t {
    Done,
    Failed,
    Stopped,  // a stop request ended it between two steps or two packets
};

// What a run wrote, or set out to write when it failed.
enum class WrittenKind : uint8_t {
    Nothing,         // no image was chosen: the run did not come to a transfer
    CatalogueImage,  // the catalogue's firmware; name is its version
    FirmwareFile,    // a --firmware file; name is the file's name
    BuiltInImage,    // the image built into the program (UPDATE A, UPDATE B)
};

struct WrittenImage {
    WrittenKind kind = WrittenKind::Nothing;
    std::string name;  // the version or the file's name; empty for a built-in image
    uint32_t sum = 0;  // the 16-bit sum the loader's final check compares (0: none)
};

// One run's outcome: every screen, line and record reads it.
struct RunResult {
    RunEnd end = RunEnd::Done;
    FailureCause cause = FailureCause::None;  // None when done
    std::string causeText;                    // the failing step's own words, one line
    WrittenImage image;                       // what it wrote or set out to write
    // The transfer began: something reached the adapter (all of it when end is Done).
    bool wroteSomething = false;
    // An engineering command's failure that leaves the wizard's page as it was (the wizard's
    // own run always ends on a result page).
    bool pageStays = false;

    bool Done() const { return end == RunEnd::Done; }
};

// A step's failure: Failed, with the cause and the words of the last error the step showed
// (recorded with its notice where the fault was found), None when it showed none.
RunResult StepFailure(const StepErrors& errors, bool pageStays);

// "the built-in image", the version or the file's name: what a person is told was written.
std::string WrittenName(const WrittenImage& image);

// What the run asks of whoever runs it; any may be empty.
struct UpdateRunHooks {
    // The older-version guard before anything is written (empty: always allowed).
    std::function<bool()> olderVersionAllowed;
    TransferProgress loaderProgress;   // the loader's transfer
    TransferProgress adapterProgress;  // the adapter's own transfer (UPDATE B)
    // Once the adapter runs the image written (the catalogue's version is recorded there).
    std::function<void(const WrittenImage&)> written;
    // The image of source could not be read or was refused before anything was sent.
    std::function<void(FwSource source)> unreadable;
};

class UpdateRun {
  public:
    UpdateRun(Context& ctx, UpdaterSessions& sessions, UpdateRunHooks hooks = {});

    // START's identification of the adapter (findUsbProduct); begins the run's account of
    // errors.
    RunResult Identify();
    // An adapter running its application (and no loader present) is taken into its loader: Done
    // with the loader's handle open; Failed with the cause NoAdapter when neither is on the bus,
    // else with the cause the failing switch gave.
    RunResult IntoLoader();
    // The loader path's write of image (its sum expectedSum), then the loader's pause, the
    // restart into the application and its wait. Done once the adapter runs it again.
    RunResult WriteAndRestart(const WrittenImage& what, const HexImage& image);
    // As WriteAndRestart, with the firmware the catalogue made ready (source "file") or the
    // built-in image (source "rc") read first; a text that cannot be read is refused with the
    // reader's notice before anything is sent.
    RunResult ReadWriteAndRestart(const WrittenImage& what, FwSource source,
                                  const CatalogueResult& firmware);

    // The single steps the engineering panel offers. pageStays is set when the step's failure
    // leaves the page as it was.
    RunResult WriteA(const WrittenImage& what, FwSource source, const CatalogueResult& firmware);
    RunResult TransferA(const WrittenImage& what, const HexImage& image);
    RunResult WriteB(const WrittenImage& what, int hexId);
    RunResult SendHexB(const WrittenImage& what, std::string_view text);
    RunResult SwitchToLoader();
    RunResult SwitchToApplication();

  private:
    // The result of a step that did not come out Done: the cause and the words of the error the
    // step showed (recorded with its notice where it was found).
    RunResult FailedStep(Outcome outcome, const StepErrors& errors, const WrittenImage& what,
                         bool wrote) const;
    static RunResult Done(const WrittenImage& what, bool wrote);
    // The guard, write, then the restart when write came out Done.
    RunResult Update(const WrittenImage& what, const std::function<RunResult()>& write);
    RunResult Restart(RunResult written);

    Context& ctx_;
    UpdaterSessions& sessions_;
    UpdateRunHooks hooks_;
};

}  // namespace mira
