// The window's persistent 640x480 canvas on Windows: a GDI+ bitmap that the page renderer draws
// on and the window copies to the screen on WM_PAINT. The page is laid out in 640x480 units;
// on a screen of more than 96 dots per inch the bitmap has as many more pixels, and pictures
// and text are drawn at that scale (smoothly, not enlarged afterwards).
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <map>
#include <memory>

#include "base/platform.h"

namespace mira {

class GdiplusCanvas : public Canvas {
  public:
    // target: the window invalidated when the canvas changes (none: nothing to tell).
    GdiplusCanvas(HINSTANCE instance, HWND target);
    ~GdiplusCanvas() override;

    void DrawPictureFile(const std::string& path, int x, int y, int w, int h) override;
    void DrawResourcePicture(int id, int x, int y, int w, int h) override;
    void RestoreDamage(int id) override;
    void DrawText(const std::string& utf8, float x, float y, Rgb colour, float pointSize) override;
    void DrawIconCentred() override;
    void FillRect(int x, int y, int w, int h, Rgb colour) override;

    void SetTarget(HWND target) { target_ = target; }
    // A picture path that names nothing in the working folder is looked for in folder too.
    void SetPictureFolder(const std::string& folder) { pictureFolder_ = folder; }
    // Where the window system asked for a repaint; RestoreDamage fills it and clears it.
    void AddDamage(const RECT& r);
    // Copies the canvas onto a window's device context (the part in clip, in its pixels).
    void CopyTo(HDC dc, const RECT& clip);
    // Pixels per page unit (the window's dots per inch / 96): a new, black bitmap of that size,
    // for the page to be painted again.
    void SetScale(float scale);
    float scale() const { return scale_; }
    Gdiplus::Bitmap& bitmap() { return *bitmap_; }

    // A bitmap resource built into the program (162, 165), its alpha kept; null when absent.
    Gdiplus::Bitmap* ResourcePicture(int id);
    // "Arial" when the system has it, else the first sans-serif family it has.
    static const Gdiplus::FontFamily& PageFontFamily();

  private:
    void Changed();
    // A Graphics on the bitmap that takes page units.
    std::unique_ptr<Gdiplus::Graphics> PageGraphics();

    HINSTANCE instance_;
    HWND target_;
    std::unique_ptr<Gdiplus::Bitmap> bitmap_;
    std::map<int, std::unique_ptr<Gdiplus::Bitmap>> pictures_;
    Gdiplus::Region damage_;
    bool damaged_ = false;
    std::string pictureFolder_;
    float scale_ = 1.0f;
};

// Starts GDI+ for the life of the object (before any canvas, ended after the last).
class GdiplusSession {
  public:
    GdiplusSession();
    ~GdiplusSession();
    bool ok() const { return ok_; }

  private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};

}  // namespace mira
