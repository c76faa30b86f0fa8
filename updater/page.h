// The wizard's page: which one is shown and, while the adapter is written, the step of the run.
#pragma once

#include <cstdint>

namespace mira {

enum class PageKind : int8_t { Welcome, Failed, Updating, Complete };

struct Page {
    PageKind kind = PageKind::Welcome;
    int32_t step = 0;  // 0 to 19 while Updating, 0 on the other pages

    static constexpr Page Welcome() { return {PageKind::Welcome, 0}; }
    static constexpr Page Failed() { return {PageKind::Failed, 0}; }
    static constexpr Page Updating(int32_t step = 0) { return {PageKind::Updating, step}; }
    static constexpr Page Complete() { return {PageKind::Complete, 0}; }

    friend constexpr bool operator==(const Page&, const Page&) = default;
};

// The update page proper: a step outside 0 to 19 is drawn as no page at all.
constexpr bool IsUpdatePage(Page page) {
    return page.kind == PageKind::Updating && page.step >= 0 && page.step <= 19;
}

// The number the trace log and the support people know the page by (STATUS_OF_PNG): -2 welcome,
// -1 failed, the step while updating, 20 complete.
constexpr int32_t StatusOfPng(Page page) {
    switch (page.kind) {
        case PageKind::Welcome:
            return -2;
        case PageKind::Failed:
            return -1;
        case PageKind::Updating:
            return page.step;
        case PageKind::Complete:
            return 20;
    }
    return -2;
}

}  // namespace mira
