#include "updater/update_steps.h"

#include <algorithm>
#include <cstring>

#include "base/notice.h"
#include "base/platform.h"
#include "firmware/catalogue.h"
#include "firmware/hex_image.h"
#include "updater/process_seams.h"
#include "updater/sessions.h"
#include "updater/updater.h"

namespace mira {
namespace {

void SetBar(uint32_t position) {
    // The bar's range is 0 to 100; it stays full once the count passes its end.
    if (platform().window)
        platform().window->SetProgressPosition(static_cast<int>(std::min<uint32_t>(position, 100)));
}

void ShowBar() {
    if (platform().window) platform().window->ShowProgressBar(true);
}

TransferProgress LoaderProgress() {
    return {[] { SetBar(0); },
            [](uint32_t offset, uint32_t length) {
                if (RunNotices().uiActive) {
                    // The share written, so the bar moves through the whole image.
                    SetBar(static_cast<uint32_t>(uint64_t{offset} * 100 / length));
                    if (updater().page == Page::Complete()) updater().page = Page::Updating(19);
                    PumpMessages();
                } else {
                    ShowBar();
                    SetBar(offset / 450);
                }
            },
            [] {
                if (RunNotices().uiActive) SetBar(100);  // the last packet completes the bar
            }};
}

TransferProgress AdapterProgress() {
    return {nullptr,
            [](uint32_t packageCounter, uint32_t) {
                if (RunNotices().uiActive) {
                    updater().page = Page::Updating(
                        static_cast<int32_t>(std::min<uint32_t>(packageCounter / 25, 19)));
                    return;
                }
                if (!platform().window) return;
                ShowBar();
                SetBar(packageCounter / 5);
            },
            nullptr};
}

}  // namespace

int PageOf(Outcome outcome) {
    if (outcome == Outcome::Abandoned) updater().page = Page::Failed();
    return outcome == Outcome::Done ? 1 : 0;
}

int UpdateA(FwSource source, const CatalogueResult& firmware) {
    LoaderSession& loader = sessions().loader;
    HexImage image;
    if (!loader.ReadImageA(source, firmware, image)) {
        // The next update run asks the server again instead of reusing what failed here.
        if (source && std::strcmp(source, kFwSourceFile) == 0) updater().catalogue.RefetchNextRun();
        return 0;
    }
    return PageOf(loader.TransferImageA(image, firmware.expectedSum, LoaderProgress()));
}

int TransferImageA(const HexImage& image, uint32_t expectedSum) {
    return PageOf(sessions().loader.TransferImageA(image, expectedSum, LoaderProgress()));
}

int UpdateB() {
    UpdaterSessions& s = sessions();
    return PageOf(s.adapter.UpdateB(s.updateBHexId, AdapterProgress()));
}

int SendHexTextB(std::string_view text) {
    return PageOf(sessions().adapter.SendHexTextB(text, AdapterProgress()));
}

}  // namespace mira
