// The update page's progress bar on Windows, painted as the page draws it: a rounded green fill on
// a dark track.
#include "backends/win/win_window.h"  // windows.h before commctrl.h

#include <commctrl.h>

#include <algorithm>

namespace mira {

using namespace Gdiplus;

// Subclass procedure of the progress control; self is the WinWindow that draws it. The control
// keeps its range and position, and only erasing and painting are replaced.
LRESULT CALLBACK WinWindow::ProgressProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp, UINT_PTR,
                                         DWORD_PTR self) {
    switch (message) {
        case WM_ERASEBKGND:
            // Claims the erase as done: DrawProgressBar covers the whole client area, and erasing
            // first would flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            reinterpret_cast<WinWindow*>(self)->DrawProgressBar(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_NCDESTROY:
            // The subclass is identified by procedure and ID together; the message still goes on
            // to the default handling.
            RemoveWindowSubclass(hwnd, &WinWindow::ProgressProc, 1);
            break;
    }
    return DefSubclassProc(hwnd, message, wp, lp);
}

void WinWindow::DrawProgressBar(HDC dc) {
    RECT r;
    GetClientRect(progress_, &r);
    POINT origin{0, 0};
    // The bar's corner in the main window's client coordinates, used to find the matching piece of
    // the canvas.
    MapWindowPoints(progress_, hwnd_, &origin, 1);
    const int w = r.right, h = r.bottom;
    if (w <= 0 || h <= 0) return;
    PBRANGE range{};
    SendMessageW(progress_, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    const int position = static_cast<int>(SendMessageW(progress_, PBM_GETPOS, 0, 0));
    // An empty range counts as 1, which keeps the division below from dividing by zero.
    const int span = range.iHigh > range.iLow ? range.iHigh - range.iLow : 1;
    const int done = std::clamp(position - range.iLow, 0, span);

    Bitmap surface(w, h, PixelFormat32bppRGB);
    Graphics g(&surface);
    // The page under the bar shows around its rounded ends.
    g.DrawImage(&canvas_.bitmap(), Rect(0, 0, w, h), origin.x, origin.y, w, h, UnitPixel);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    // The cap width shrinks with a narrow fill: at width 5 and height 12 both arcs share one 5 by
    // 12 ellipse instead of overlapping.
    const auto pill = [&](int width, const Color& colour) {
        const REAL d = static_cast<REAL>(std::min(h, width));
        GraphicsPath path;
        path.AddArc(0.0f, 0.0f, d, static_cast<REAL>(h), 90.0f, 180.0f);
        path.AddArc(static_cast<REAL>(width) - d, 0.0f, d, static_cast<REAL>(h), 270.0f, 180.0f);
        path.CloseFigure();
        SolidBrush brush(colour);
        g.FillPath(&brush, &path);
    };
    pill(w, Color(255, 0x1f, 0x32, 0x52));
    // At 37 of 100 on a bar 400 pixels wide the fill is 148 pixels.
    if (done > 0)
        pill(static_cast<int>(static_cast<long long>(w) * done / span), Color(255, 0, 220, 0));
    Graphics screen(dc);
    // One copy of the finished surface, so no half-drawn state reaches the screen.
    screen.DrawImage(&surface, 0, 0, w, h);
}

}  // namespace mira
