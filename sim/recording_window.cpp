/*
 * Each canvas call becomes one entry appended to ops, in call order, so a test can compare the
 * drawing as plain data. The window part keeps the timer and the posted callbacks moving: nothing
 * runs until PumpMessages is called, which empties the posted queue first and then considers a
 * tick.
 */
#include "sim/recording_window.h"

namespace mira {

void RecordingCanvas::DrawPictureFile(const std::string& path, int x, int y, int w, int h) {
    ops.push_back({DrawOp::PictureFile, path, 0, float(x), float(y), w, h});
}

void RecordingCanvas::DrawResourcePicture(int id, int x, int y, int w, int h) {
    ops.push_back({DrawOp::ResourcePicture, "", id, float(x), float(y), w, h});
}

void RecordingCanvas::RestoreDamage(int id) {
    ops.push_back({DrawOp::RestoreDamage, "", id, 0, 0, 0, 0});
}

void RecordingCanvas::DrawText(const std::string& utf8, float x, float y, Rgb colour,
                               float pointSize) {
    DrawOp op{DrawOp::Text, utf8, 0, x, y};
    op.colour = colour;
    op.pointSize = pointSize;
    ops.push_back(op);
}

void RecordingCanvas::DrawIconCentred() {
    ops.push_back({DrawOp::IconCentred, ""});
}

void RecordingCanvas::FillRect(int x, int y, int w, int h, Rgb colour) {
    DrawOp op{DrawOp::Rect, "", 0, float(x), float(y), w, h};
    op.colour = colour;
    ops.push_back(op);
}

void RecordingWindow::StartTimer(int periodMs) {
    timerRunning = true;
    timerPeriod = periodMs;
    nextTickMs = clock_.NowMs() + static_cast<uint64_t>(periodMs);
}

void RecordingWindow::PumpMessages() {
    ++pumpCount;
    // Each callback leaves the queue before it runs, so a nested pump does not run it again. One
    // that it posts itself still runs in this pump.
    while (!posted.empty()) {
        auto fn = std::move(posted.front());
        posted.pop_front();
        fn();
    }
    // Like a real timer: at most one tick per pump however late it is, and never nested in itself.
    if (timerRunning && !inTick_ && clock_.NowMs() >= nextTickMs) {
        // Counted from now, not from the missed due time: with a period of 100, a tick due at 100
        // but pumped at 350 sets the next to 450.
        nextTickMs = clock_.NowMs() + static_cast<uint64_t>(timerPeriod);
        ++timerTicks;
        if (onTimer) {
            inTick_ = true;
            onTimer();
            inTick_ = false;
        }
    }
}

int RecordingWindow::MessageBox(const std::string& t, const std::string& text, NoticeIcon icon,
                                bool owned) {
    // Recorded before onNotice runs, so the handler already finds this notice in the list.
    notices.push_back({t, text, icon, owned});
    if (onNotice) onNotice();
    return 1;
}

}  // namespace mira
