#include "station/station_view.h"

#include <algorithm>

#include "base/shown_text.h"

namespace mira {

namespace {

constexpr int kBarWidth = 20;

// Erases from the cursor to the end of its line, and to the end of the screen.
constexpr char kEraseLine[] = "\033[K";
constexpr char kEraseBelow[] = "\033[J";

}  // namespace

std::string CutToColumns(const std::string& text, int columns) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a UTF-8 sequence starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == columns) return text.substr(0, i);
        ++count;
    }
    return text;
}

void StationView::Update(const std::string& port, const std::string& stage, int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    percent = percent < 0 ? -1 : std::min(percent, 100);
    auto it =
        std::find_if(live_.begin(), live_.end(), [&](const Live& l) { return l.port == port; });
    if (it == live_.end()) it = live_.insert(live_.end(), Live{port, {}, -1});
    const bool newStage = it->stage != stage;
    const int oldTenth = it->percent < 0 ? -1 : it->percent / 10;
    const bool changed = newStage || it->percent != percent;
    it->stage = stage;
    it->percent = percent;
    if (terminal_) {
        if (changed) Redraw();
        return;
    }
    const int tenth = percent < 0 ? -1 : percent / 10;
    if (!newStage && tenth == oldTenth) return;
    std::string line = port + ": " + stage;
    if (tenth >= 0) {
        line += ' ';
        line += std::to_string(tenth * 10);
        line += " %";
    }
    Print(line);
}

void StationView::Finish(const std::string& port, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.erase(
        std::remove_if(live_.begin(), live_.end(), [&](const Live& l) { return l.port == port; }),
        live_.end());
    Print(port + ": " + text);
}

void StationView::Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    Print(text);
}

void StationView::Print(const std::string& raw) {
    // A unit's words may quote a server or the index: shown, never obeyed.
    const std::string line = ShowControls(raw, false);
    if (!terminal_) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
        return;
    }
    // Over the live lines' place; they are drawn again below it.
    if (drawn_ > 0) std::fprintf(out_, "\033[%dA", drawn_);
    std::fprintf(out_, "\r%s%s\n", line.c_str(), kEraseLine);
    drawn_ = 0;
    Redraw();
}

void StationView::Redraw() {
    if (drawn_ > 0) std::fprintf(out_, "\033[%dA", drawn_);
    for (const Live& live : live_)
        std::fprintf(out_, "\r%s%s\n", CutToColumns(LiveText(live), width_ - 1).c_str(),
                     kEraseLine);
    // Lines of adapters that finished since the last drawing.
    std::fputs(kEraseBelow, out_);
    drawn_ = static_cast<int>(live_.size());
    std::fflush(out_);
}

std::string StationView::LiveText(const Live& live) const {
    size_t portWidth = 0;
    for (const Live& l : live_) portWidth = std::max(portWidth, l.port.size());
    std::string text = live.port;
    text.append(portWidth - live.port.size() + 2, ' ');
    text += live.stage;
    if (live.percent >= 0) {
        const int filled = live.percent * kBarWidth / 100;
        text += " [" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] ";
        char number[8];
        std::snprintf(number, sizeof number, "%3d %%", live.percent);
        text += number;
    }
    return text;
}

}  // namespace mira
