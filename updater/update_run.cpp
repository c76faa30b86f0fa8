/*
 * Runs the protocol steps that write an adapter and turns how each one ended into a RunResult. A
 * step takes a StepErrors first, calls a session, then returns either a done result or FailedStep,
 * which reads the cause from the errors shown. Update strings the loader path together: the guard,
 * the write, then Restart, each entered only if the one before it passed. The handles and mode
 * flags live in the shared sessions, so IntoLoader has to leave the loader open before a loader
 * write.
 */
#include "updater/update_run.h"

#include "base/deadline.h"
#include "base/update_progress.h"
#include "firmware/catalogue.h"
#include "firmware/hex_image.h"
#include "usb/device_ids.h"
#include "usb/open_device.h"

namespace mira {

namespace {

// The progress with begin (or step) also noting that something reached the adapter.
TransferProgress NotingWrites(TransferProgress progress, bool& wrote) {
    // The init capture copies the old callback before the assignment replaces it, so the new one
    // calls the old one and not itself. The old one may be empty, hence the test.
    progress.begin = [&wrote, begin = progress.begin] {
        wrote = true;
        if (begin) begin();
    };
    progress.step = [&wrote, step = progress.step](uint32_t done, uint32_t total) {
        wrote = true;
        if (step) step(done, total);
    };
    return progress;
}

// The progress's stage ends when the run does, however it ends.
struct StageEnds {
    ProgressSink& progress;
    ~StageEnds() { progress.Report(UpdateStage::Idle); }
};

}  // namespace

// An image of kind Nothing gives its name, which is empty by default.
std::string WrittenName(const WrittenImage& image) {
    if (image.kind == WrittenKind::BuiltInImage) return "the built-in image";
    return image.name;
}

UpdateRun::UpdateRun(Context& ctx, UpdaterSessions& sessions, UpdateRunHooks hooks)
    : ctx_(ctx), sessions_(sessions), hooks_(std::move(hooks)) {}

// Turns the last error shown into a failed result. Its text is preferred and its title is the
// fallback.
RunResult StepFailure(const StepErrors& errors, bool pageStays) {
    RunResult r;
    r.end = RunEnd::Failed;
    r.pageStays = pageStays;
    // The failing step recorded its cause with the error it showed; a step that stopped without
    // a word (an earlier notice said enough) leaves None.
    if (!errors.Any()) return r;
    const ErrorNoticeRecord& error = errors.Last();
    r.cause = error.cause;
    r.causeText = error.text.empty() ? error.title : error.text;
    // The cause must fit one line of a record. Each break becomes one space, so "a\r\nb" keeps its
    // length and has two spaces.
    for (char& c : r.causeText)
        if (c == '\n' || c == '\r') c = ' ';
    return r;
}

// A stop is reported with fixed words, whatever errors were shown. Of the other outcomes, Failed
// leaves the page as it was, while Abandoned lets the failure page appear.
RunResult UpdateRun::FailedStep(Outcome outcome, const StepErrors& errors, const WrittenImage& what,
                                bool wrote) const {
    if (outcome == Outcome::Stopped) {
        RunResult r;
        r.end = RunEnd::Stopped;
        r.cause = FailureCause::Stopped;
        r.causeText = "stopped by a stop request: the adapter stays in its loader";
        r.image = what;
        r.wroteSomething = wrote;
        return r;
    }
    RunResult r = StepFailure(errors, outcome == Outcome::Failed);
    r.image = what;
    r.wroteSomething = wrote;
    return r;
}

RunResult UpdateRun::Done(const WrittenImage& what, bool wrote) {
    RunResult r;
    r.image = what;
    r.wroteSomething = wrote;
    return r;
}

RunResult UpdateRun::Identify() {
    // Built before the step runs, so that the errors it reports are this step's and not those of
    // an earlier one.
    const StepErrors errors(ctx_.notices);
    if (sessions_.modes.findUsbProduct()) return {};
    return FailedStep(Outcome::Abandoned, errors, {}, false);
}

// Tries the cheapest way first: a handle already open, then a loader on the bus, and only then an
// adapter running its application, which has to be switched.
RunResult UpdateRun::IntoLoader() {
    const StepErrors errors(ctx_.notices);
    LoaderSession& loader = sessions_.loader;
    // The loader found by the identification, or plugged in now.
    if (loader.aCodeDevice || SearchInto(ctx_, loader.aCodeDevice, VIDPID_LDROM)) return {};
    if (!OpenDeviceUsb(ctx_, VIDPID_MIRA.vid, VIDPID_MIRA.pid)) {
        RunResult r;
        r.end = RunEnd::Failed;
        // A node this user may not open is not "no adapter".
        const bool denied =
            ctx_.search.DeniedNodeFor(VIDPID_LDROM) || ctx_.search.DeniedNodeFor(VIDPID_MIRA);
        r.cause = denied ? FailureCause::NoAccess : FailureCause::NoAdapter;
        r.causeText = denied ? "the adapter cannot be opened by this user" : "no adapter was found";
        return r;
    }
    sessions_.modes.loaderFound = 0;  // it is not there: StartA must be sent
    ctx_.progress.Report(UpdateStage::EnteringLoader);
    const Outcome o = sessions_.modes.SwitchToLoader();
    ctx_.progress.Report(UpdateStage::Idle);
    // A switch that reports Done without an open handle still fails here, since the writes that
    // follow need the handle.
    if (o != Outcome::Done || !loader.aCodeDevice)
        return FailedStep(Outcome::Abandoned, errors, {}, false);
    return {};
}

// Uses what.sum as given for the final check, so the caller must have set it. The wrote flag
// matters only on failure: it tells an adapter left untouched from one partly written.
RunResult UpdateRun::TransferA(const WrittenImage& what, const HexImage& image) {
    const StepErrors errors(ctx_.notices);
    bool wrote = false;
    const Outcome o = sessions_.loader.TransferImageA(image, what.sum,
                                                      NotingWrites(hooks_.loaderProgress, wrote));
    return o == Outcome::Done ? Done(what, true) : FailedStep(o, errors, what, wrote);
}

// Reads the image before any transfer. An unreadable one therefore ends with wroteSomething false,
// and the unreadable hook hears which source failed.
RunResult UpdateRun::WriteA(const WrittenImage& what, FwSource source,
                            const CatalogueResult& firmware) {
    const StepErrors errors(ctx_.notices);
    WrittenImage checked = what;
    checked.sum = firmware.expectedSum;  // what the final check compares
    HexImage image;
    // The outcome Failed sets pageStays, which suits a single engineering step; within a whole run
    // Update clears it again.
    if (!sessions_.loader.ReadImageA(source, firmware, image)) {
        if (hooks_.unreadable) hooks_.unreadable(source);
        return FailedStep(Outcome::Failed, errors, checked, false);
    }
    return TransferA(checked, image);
}

// The adapter's own transfer reports through adapterProgress, not loaderProgress, and no restart
// follows it here.
RunResult UpdateRun::WriteB(const WrittenImage& what, int hexId) {
    const StepErrors errors(ctx_.notices);
    bool wrote = false;
    const Outcome o = sessions_.adapter.UpdateB(hexId, NotingWrites(hooks_.adapterProgress, wrote));
    return o == Outcome::Done ? Done(what, true) : FailedStep(o, errors, what, wrote);
}

RunResult UpdateRun::SendHexB(const WrittenImage& what, std::string_view text) {
    const StepErrors errors(ctx_.notices);
    bool wrote = false;
    const Outcome o =
        sessions_.adapter.SendHexTextB(text, NotingWrites(hooks_.adapterProgress, wrote));
    return o == Outcome::Done ? Done(what, true) : FailedStep(o, errors, what, wrote);
}

// Success returns an empty result whose image kind is Nothing, which the wizard takes as no reason
// to show its Complete page.
RunResult UpdateRun::SwitchToLoader() {
    const StepErrors errors(ctx_.notices);
    const Outcome o = sessions_.modes.SwitchToLoader();
    return o == Outcome::Done ? RunResult{} : FailedStep(o, errors, {}, false);
}

RunResult UpdateRun::SwitchToApplication() {
    const StepErrors errors(ctx_.notices);
    const Outcome o = sessions_.modes.SwitchToApplication();
    return o == Outcome::Done ? RunResult{} : FailedStep(o, errors, {}, false);
}

// Takes the finished write's result and hands it back unchanged once the adapter has left its
// loader. If the switch fails, that failure is returned instead.
RunResult UpdateRun::Restart(RunResult written) {
    ctx_.progress.Report(UpdateStage::Restarting);
    // The loader is given its pause; the window keeps answering (the stage is painted).
    PumpFor(ctx_, 5000);
    sessions_.modes.quitAdapterToo = 0;
    RunResult back = SwitchToApplication();
    // Waited out on failure as well as on success, before the result is looked at.
    ctx_.clock.SleepMs(1000);
    if (!back.Done()) {
        // The switch knows nothing of the image, so its failure is given the image here. The write
        // itself was complete, hence wroteSomething is true.
        back.image = written.image;
        back.wroteSomething = true;
        back.pageStays = false;
        return back;
    }
    // Called only after the switch came out Done, so a version is not recorded for an adapter that
    // did not come back.
    if (hooks_.written) hooks_.written(written.image);
    return written;
}

// The sum in what is used as it stands, unlike ReadWriteAndRestart, where WriteA takes it from the
// catalogue result.
RunResult UpdateRun::WriteAndRestart(const WrittenImage& what, const HexImage& image) {
    return Update(what, [&] { return TransferA(what, image); });
}

RunResult UpdateRun::ReadWriteAndRestart(const WrittenImage& what, FwSource source,
                                         const CatalogueResult& firmware) {
    return Update(what, [&] { return WriteA(what, source, firmware); });
}

// Runs write at most once and before returning, so the callers' lambdas may capture their
// arguments by reference.
RunResult UpdateRun::Update(const WrittenImage& what, const std::function<RunResult()>& write) {
    // Declared first so that its destructor covers each return below, including the one after
    // Restart has set the Restarting stage.
    StageEnds stageEnds{ctx_.progress};
    // Other ways in (the engineering panel) meet the same guard; a yes given at START stands.
    if (hooks_.olderVersionAllowed && !hooks_.olderVersionAllowed()) {
        const StepErrors none(ctx_.notices);  // the guard's refusal is no notice of a step
        RunResult r = FailedStep(Outcome::Abandoned, none, what, false);
        r.cause = FailureCause::OlderRefused;
        r.causeText = "an older firmware was not written";
        return r;
    }
    RunResult r = write();
    if (!r.Done()) {
        r.pageStays = false;  // the wizard's run is over: its failure page follows
        return r;
    }
    return Restart(std::move(r));
}

}  // namespace mira
