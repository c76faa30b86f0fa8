// The protocol steps as the wizard and the engineering panel run them: the run's steps
// (update_run.cpp) with this wizard's bar and guard, and the one place their result becomes a
// page. The protocols know nothing of pages: their progress reports here and moves the bar only;
// the update page's step is read from the run (page()).
#include <algorithm>
#include <cstring>

#include "base/stop_request.h"
#include "base/update_progress.h"
#include "firmware/hex_image.h"
#include "updater/version_guard.h"
#include "updater/wizard.h"

namespace mira {

void Wizard::SetBar(uint32_t position) {
    // The bar's range is 0 to 100; it stays full once the count passes its end.
    window_.SetProgressPosition(static_cast<int>(std::min<uint32_t>(position, 100)));
}

void Wizard::OnLoaderShare(uint32_t offset, uint32_t length) {
    if (ctx_.notices.uiActive) {
        // The share written, so the bar moves through the whole image.
        SetBar(static_cast<uint32_t>(uint64_t{offset} * 100 / length));
        ctx_.pump.PumpMessages();
    } else {
        window_.ShowProgressBar(true);
        SetBar(offset / 450);
    }
}

void Wizard::OnAdapterPackage(uint32_t packageCounter) {
    if (ctx_.notices.uiActive) return;  // the update page's step follows the count (page())
    window_.ShowProgressBar(true);
    SetBar(packageCounter / 5);
}

TransferProgress Wizard::LoaderProgress() {
    return {[this] { SetBar(0); },
            [this](uint32_t offset, uint32_t length) { OnLoaderShare(offset, length); },
            [this] {
                if (ctx_.notices.uiActive) SetBar(100);  // the last packet completes the bar
            }};
}

TransferProgress Wizard::AdapterProgress() {
    return {nullptr,
            [this](uint32_t packageCounter, uint32_t) { OnAdapterPackage(packageCounter); },
            nullptr};
}

Page Wizard::page() const {
    if (page_.kind != PageKind::Updating) return page_;
    // The restart's wait is the last step; the adapter's own transfer moves one step each 25
    // packages.
    if (ctx_.progress.Current().stage == UpdateStage::Restarting) return Page::Updating(19);
    if (stepFollowsPackages_)
        return Page::Updating(
            static_cast<int32_t>(std::min<uint32_t>(sessions.adapter.packagesWritten / 25, 19)));
    return page_;
}

UpdateRun Wizard::Steps() {
    UpdateRunHooks hooks;
    hooks.olderVersionAllowed = [this] { return OlderVersionAllowed(); };
    hooks.loaderProgress = LoaderProgress();
    hooks.adapterProgress = AdapterProgress();
    hooks.written = [this](const WrittenImage& image) {
        if (image.kind == WrittenKind::CatalogueImage &&
            !catalogue.Found().catalogueVersion.empty())
            RecordWrittenVersion(ctx_.trace, editions, catalogue.Found().catalogueVersion);
    };
    hooks.unreadable = [this](FwSource source) {
        // The next update run asks the server again instead of reusing what failed here.
        if (source && std::strcmp(source, kFwSourceFile) == 0) catalogue.RefetchNextRun();
    };
    return UpdateRun(ctx_, sessions, std::move(hooks));
}

WrittenImage Wizard::ImageToWrite(FwSource source) const {
    WrittenImage image;
    image.sum = catalogue.Found().expectedSum;
    if (!source || std::strcmp(source, kFwSourceFile) != 0) {
        image.kind = WrittenKind::BuiltInImage;
        return image;
    }
    image.kind =
        catalogue.LocalFirmware().empty() ? WrittenKind::CatalogueImage : WrittenKind::FirmwareFile;
    image.name = FirmwareName();
    return image;
}

void Wizard::ShowResult(const RunResult& result, bool paintLater) {
    result_ = result;
    ++resultsShown_;
    resultSituation_ = result.Done() ? AdviceSituation{} : SituationNow(result.cause);
    if (result.Done()) {
        if (result.image.kind == WrittenKind::Nothing) return;
        SetPage(Page::Complete());
        if (!paintLater) OnPaint();
        return;
    }
    if (result.pageStays) return;
    SetPage(Page::Failed());
    OnPaint();
    if (result.end != RunEnd::Stopped) return;
    // Asked twice to stop, the program ends once the write has stopped: the log's last line says
    // why, and the window closes.
    TraceRunEnd("stopped by a stop request (exit code " + std::to_string(kStoppedExitCode) + ")");
    window_.EndDialog();
}

int Wizard::UpdateA(FwSource source, const CatalogueResult& firmware) {
    const RunResult r = Steps().WriteA(ImageToWrite(source), source, firmware);
    if (!r.Done()) ShowResult(r);
    return r.Done() ? 1 : 0;
}

int Wizard::TransferImageA(const HexImage& image, uint32_t expectedSum) {
    WrittenImage what = ImageToWrite(kFwSourceFile);
    what.sum = expectedSum;
    const RunResult r = Steps().TransferA(what, image);
    if (!r.Done()) ShowResult(r);
    return r.Done() ? 1 : 0;
}

int Wizard::UpdateB() {
    WrittenImage what = ImageToWrite(kFwSourceRc);
    what.sum = 0;  // the adapter's own transfer has no final sum
    FollowAdapterPackages();
    const RunResult r = Steps().WriteB(what, sessions.updateBHexId);
    if (!r.Done()) ShowResult(r);
    return r.Done() ? 1 : 0;
}

int Wizard::SendHexTextB(std::string_view text) {
    WrittenImage what = ImageToWrite(kFwSourceRc);
    what.sum = 0;
    FollowAdapterPackages();
    const RunResult r = Steps().SendHexB(what, text);
    if (!r.Done()) ShowResult(r);
    return r.Done() ? 1 : 0;
}

}  // namespace mira
