/*
 * Draws a page laid out in 640x480 units onto a persistent bitmap that may hold more pixels. Most
 * drawing goes through PageGraphics, whose transform turns page units into bitmap pixels, and ends
 * in Changed, which invalidates the window; CopyTo later moves the pixels to the screen one for
 * one. Exposed areas gather in damage_ until RestoreDamage repaints them from a built-in picture.
 * GDI+ must be running before a canvas is built and until it is destroyed, which is what
 * GdiplusSession holds open.
 */
#include "backends/win/gdiplus_canvas.h"

#include <cstring>
#include <filesystem>

#include "backends/win/win_text.h"

namespace mira {

using namespace Gdiplus;

GdiplusSession::GdiplusSession() {
    GdiplusStartupInput input;
    ok_ = GdiplusStartup(&token_, &input, nullptr) == Ok;
}

GdiplusSession::~GdiplusSession() {
    // Only a successful startup yields a token that may be shut down.
    if (ok_) GdiplusShutdown(token_);
}

GdiplusCanvas::GdiplusCanvas(HINSTANCE instance, HWND target)
    : instance_(instance), target_(target), bitmap_(new Bitmap(640, 480, PixelFormat32bppRGB)) {
    // 96 dots per inch, so a size in points gives the same pixels on every screen.
    bitmap_->SetResolution(96, 96);
    Graphics g(bitmap_.get());
    g.Clear(Color(255, 0, 0, 0));
    // A new GDI+ Region is infinite, not empty: without this, any later Union would still cover
    // the whole plane.
    damage_.MakeEmpty();
}

GdiplusCanvas::~GdiplusCanvas() = default;

void GdiplusCanvas::Changed() {
    // InvalidateRect with a null window would invalidate every window on the desktop, hence the
    // test. FALSE skips erasing the background.
    if (target_) InvalidateRect(target_, nullptr, FALSE);
}

void GdiplusCanvas::SetScale(float scale) {
    // An unchanged scale keeps the bitmap and what is drawn on it; any other value starts again
    // from black, and the page must be painted anew.
    if (scale == scale_) return;
    scale_ = scale;
    // Rounded to the nearest pixel: a scale of 1.25 gives 800x600.
    bitmap_ = std::make_unique<Bitmap>(static_cast<INT>(640 * scale + 0.5f),
                                       static_cast<INT>(480 * scale + 0.5f), PixelFormat32bppRGB);
    bitmap_->SetResolution(96, 96);  // the scale is the transform's, never the text's twice
    Graphics g(bitmap_.get());
    g.Clear(Color(255, 0, 0, 0));
    damage_.MakeEmpty();
    damaged_ = false;
}

std::unique_ptr<Graphics> GdiplusCanvas::PageGraphics() {
    auto g = std::make_unique<Graphics>(bitmap_.get());
    g->ScaleTransform(scale_, scale_);
    return g;
}

void GdiplusCanvas::AddDamage(const RECT& r) {
    damage_.Union(Rect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    damaged_ = true;
}

void GdiplusCanvas::CopyTo(HDC dc, const RECT& clip) {
    Graphics g(dc);
    g.SetInterpolationMode(InterpolationModeNearestNeighbor);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    const int w = clip.right - clip.left, h = clip.bottom - clip.top;
    // Source and destination are the same rectangle in pixels, so nothing is stretched and the
    // bitmap's scale plays no part here.
    g.DrawImage(bitmap_.get(), Rect(clip.left, clip.top, w, h), clip.left, clip.top, w, h,
                UnitPixel);
}

// Decodes a resource on first use and keeps it in pictures_, which owns it; callers must not
// delete the pointer.
Bitmap* GdiplusCanvas::ResourcePicture(int id) {
    auto it = pictures_.find(id);
    if (it != pictures_.end()) return it->second.get();
    std::unique_ptr<Bitmap> picture;
    // The 32-bit bitmaps of the resources carry alpha in their fourth byte, which LoadBitmap
    // and Bitmap::FromResource would drop: their pixels are read here.
    HRSRC found = FindResourceW(instance_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2));
    HGLOBAL loaded = found ? LoadResource(instance_, found) : nullptr;
    const auto* info =
        loaded ? static_cast<const BITMAPINFOHEADER*>(LockResource(loaded)) : nullptr;
    const DWORD size = found ? SizeofResource(instance_, found) : 0;
    if (info && size >= sizeof *info && info->biBitCount == 32 && info->biCompression == BI_RGB) {
        const int w = info->biWidth, h = info->biHeight < 0 ? -info->biHeight : info->biHeight;
        // A bitmap resource has no file header: it starts at the info header, and the pixels are
        // taken to follow its biSize bytes.
        const auto* pixels = reinterpret_cast<const uint8_t*>(info) + info->biSize;
        // The size check keeps the row copies inside the resource; size_t{4} comes first so the
        // product is not computed in int.
        if (w > 0 && h > 0 && info->biSize + size_t{4} * w * h <= size) {
            picture = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
            BitmapData data;
            Rect all(0, 0, w, h);
            if (picture->LockBits(&all, ImageLockModeWrite, PixelFormat32bppARGB, &data) == Ok) {
                for (int y = 0; y < h; ++y) {
                    // For a positive height the last row is stored first: with h = 480, row 0 of
                    // the picture is read from stored row 479.
                    const int from = info->biHeight < 0 ? y : h - 1 - y;  // bottom-up rows
                    std::memcpy(static_cast<uint8_t*>(data.Scan0) + y * data.Stride,
                                pixels + size_t{4} * w * from, size_t{4} * w);
                }
                picture->UnlockBits(&data);
                picture->SetResolution(96, 96);
            } else {
                picture.reset();
            }
        }
    }
    // A null result is stored too, so an absent or unsupported resource is looked up only once.
    return (pictures_[id] = std::move(picture)).get();
}

void GdiplusCanvas::DrawPictureFile(const std::string& path, int x, int y, int w, int h) {
    // Read at every paint: artists edit meta/. The working folder's copy wins over the program's.
    auto picture = std::make_unique<Bitmap>(Widen(path).c_str());
    if (picture->GetLastStatus() != Ok && !pictureFolder_.empty() && !path.empty() &&
        !std::filesystem::path(Widen(path)).is_absolute())
        picture = std::make_unique<Bitmap>(Widen(pictureFolder_ + "\\" + path).c_str());
    // When neither place yields a picture, the canvas keeps what it showed.
    if (picture->GetLastStatus() != Ok || picture->GetWidth() == 0) return;
    const auto g = PageGraphics();
    g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    g->SetPixelOffsetMode(PixelOffsetModeHalf);
    g->DrawImage(picture.get(), x, y, w, h);
    Changed();
}

void GdiplusCanvas::DrawResourcePicture(int id, int x, int y, int w, int h) {
    Bitmap* picture = ResourcePicture(id);
    if (!picture) return;
    const auto g = PageGraphics();
    g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    g->SetPixelOffsetMode(PixelOffsetModeHalf);
    g->DrawImage(picture, x, y, w, h);
    Changed();
}

void GdiplusCanvas::RestoreDamage(int id) {
    if (!damaged_) return;
    const auto g = PageGraphics();
    g->SetClip(&damage_);  // in page units, as the transform takes them
    g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    g->SetPixelOffsetMode(PixelOffsetModeHalf);
    Bitmap* picture = ResourcePicture(id);
    if (picture)
        g->DrawImage(picture, Rect(0, 0, 640, 480), 0, 0, 640, 480, UnitPixel);
    else
        g->Clear(Color(255, 0, 0, 0));
    damage_.MakeEmpty();
    damaged_ = false;
    Changed();
}

const FontFamily& GdiplusCanvas::PageFontFamily() {
    // The search runs once, at the first call; the family chosen is shared by all later calls and
    // so is not deleted.
    static const FontFamily* family = [] {
        // A fresh system may lack "Arial" (Wine's own fonts do): the page text then falls back
        // to a sans-serif family that exists rather than drawing nothing.
        for (const wchar_t* name :
             {L"Arial", L"Liberation Sans", L"Arimo", L"Segoe UI", L"Tahoma", L"DejaVu Sans"}) {
            auto* f = new FontFamily(name);
            if (f->IsAvailable()) return static_cast<const FontFamily*>(f);
            delete f;
        }
        return FontFamily::GenericSansSerif();
    }();
    return *family;
}

void GdiplusCanvas::DrawText(const std::string& utf8, float x, float y, Rgb colour,
                             float pointSize) {
    // Points become pixels through the bitmap's 96 dots per inch, then the transform: 12 points
    // are 16 page units, or 24 pixels at a scale of 1.5.
    Font font(&PageFontFamily(), pointSize, FontStyleRegular, UnitPoint);
    if (font.GetLastStatus() != Ok) return;
    const auto g = PageGraphics();
    g->SetTextRenderingHint(TextRenderingHintAntiAlias);
    SolidBrush brush(Color(255, colour.r, colour.g, colour.b));
    // No padding and no wrapping: the layout corner is where the text starts, "\n" a new line.
    StringFormat format(StringFormat::GenericTypographic());
    // The format is a copy of the shared typographic one, so these flags affect this call alone.
    format.SetFormatFlags(format.GetFormatFlags() | StringFormatFlagsNoWrap |
                          StringFormatFlagsMeasureTrailingSpaces);
    const std::wstring text = Widen(utf8);
    g->DrawString(text.c_str(), static_cast<INT>(text.size()), &font, PointF(x, y), &format,
                  &brush);
    Changed();
}

void GdiplusCanvas::FillRect(int x, int y, int w, int h, Rgb colour) {
    const auto g = PageGraphics();
    SolidBrush brush(Color(255, colour.r, colour.g, colour.b));
    g->FillRectangle(&brush, x, y, w, h);
    Changed();
}

void GdiplusCanvas::DrawIconCentred() {
    // A device context takes pixels: the icon's size and place are scaled here.
    const int size = static_cast<int>(32 * scale_ + 0.5f);
    const int w = static_cast<int>(bitmap_->GetWidth()), h = static_cast<int>(bitmap_->GetHeight());
    Graphics g(bitmap_.get());
    g.Clear(Color(255, 0, 0, 0));
    HICON icon = static_cast<HICON>(
        LoadImageW(instance_, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (icon) {
        HDC dc = g.GetHDC();
        // Adding 1 before halving rounds an odd margin up. At a scale of 1.5 the icon is 48 pixels
        // on a 960-pixel width, so its left edge is at 456.
        DrawIconEx(dc, (w - size + 1) / 2, (h - size + 1) / 2, icon, size, size, 0, nullptr,
                   DI_NORMAL);
        // The Graphics can't be used while its device context is out, so it is released before g
        // goes away.
        g.ReleaseHDC(dc);
        DestroyIcon(icon);
    }
    Changed();
}

}  // namespace mira
