// The window's persistent 640x480 canvas, drawn with QPainter.
#pragma once

#include <QIcon>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include "base/platform.h"

namespace mira {

class QtCanvas : public Canvas {
  public:
    explicit QtCanvas(QWidget* target);

    void DrawPictureFile(const std::string& path, int x, int y, int w, int h) override;
    void DrawResourcePicture(int id, int x, int y, int w, int h) override;
    void RestoreDamage(int id) override;
    void DrawText(const std::string& utf8, float x, float y, Rgb colour, float pointSize) override;
    void DrawIconCentred() override;
    void FillRect(int x, int y, int w, int h, Rgb colour) override;

    // A picture path that names nothing in the working folder is looked for in folder too.
    void SetPictureFolder(const std::string& folder) { pictureFolder_ = folder; }

    const QImage& image() const { return image_; }
    // Where the window system asked for a repaint; RestoreDamage fills it and clears it.
    void AddDamage(const QRegion& r) { damage_ += r; }

    // A picture built into the program (":/res/<id>.png"); null when there is none.
    static QImage ResourcePicture(int id);
    // The application icon (resource 128) in every size built in.
    static QIcon AppIcon();

  private:
    void Changed();
    QWidget* target_;
    QImage image_;
    QRegion damage_;
    std::string pictureFolder_;
};

}  // namespace mira
