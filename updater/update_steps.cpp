// The protocol steps as the wizard and the engineering panel run them: what the catalogue found
// (the firmware text and its checksum) goes to the loader, progress goes to the bar or the page,
// an abandoned step shows the failure page. The protocols themselves know nothing of pages: their
// progress callbacks report here, and the wizard maps the report to its bar and page.
#include <algorithm>
#include <cstring>

#include "firmware/hex_image.h"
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
        if (page_ == Page::Complete()) SetPage(Page::Updating(19));
        ctx_.pump.PumpMessages();
    } else {
        window_.ShowProgressBar(true);
        SetBar(offset / 450);
    }
}

void Wizard::OnAdapterPackage(uint32_t packageCounter) {
    if (ctx_.notices.uiActive) {
        SetPage(Page::Updating(static_cast<int32_t>(std::min<uint32_t>(packageCounter / 25, 19))));
        return;
    }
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

int Wizard::PageOf(Outcome outcome) {
    if (outcome == Outcome::Abandoned) SetPage(Page::Failed());
    return outcome == Outcome::Done ? 1 : 0;
}

int Wizard::UpdateA(FwSource source, const CatalogueResult& firmware) {
    HexImage image;
    if (!sessions.loader.ReadImageA(source, firmware, image)) {
        // The next update run asks the server again instead of reusing what failed here.
        if (source && std::strcmp(source, kFwSourceFile) == 0) catalogue.RefetchNextRun();
        return 0;
    }
    return PageOf(sessions.loader.TransferImageA(image, firmware.expectedSum, LoaderProgress()));
}

int Wizard::TransferImageA(const HexImage& image, uint32_t expectedSum) {
    return PageOf(sessions.loader.TransferImageA(image, expectedSum, LoaderProgress()));
}

int Wizard::UpdateB() {
    return PageOf(sessions.adapter.UpdateB(sessions.updateBHexId, AdapterProgress()));
}

int Wizard::SendHexTextB(std::string_view text) {
    return PageOf(sessions.adapter.SendHexTextB(text, AdapterProgress()));
}

}  // namespace mira
