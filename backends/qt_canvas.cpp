#include "backends/qt_canvas.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPainter>

namespace mira {

QtCanvas::QtCanvas(QWidget* target) : target_(target), image_(640, 480, QImage::Format_RGB32) {
    // 96 dots per inch, so a size in points gives the same pixels as on the Windows pages.
    image_.setDotsPerMeterX(3780);
    image_.setDotsPerMeterY(3780);
    image_.fill(Qt::black);
}

QImage QtCanvas::ResourcePicture(int id) {
    static QHash<int, QImage> cache;
    auto it = cache.find(id);
    if (it == cache.end()) it = cache.insert(id, QImage(QStringLiteral(":/res/%1.png").arg(id)));
    return *it;
}

QIcon QtCanvas::AppIcon() {
    // Small sizes are rendered for their size, not scaled down from the big one.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/res/128-%1.png").arg(size));
    icon.addFile(QStringLiteral(":/res/128.png"));
    return icon;
}

void QtCanvas::Changed() {
    if (target_) target_->update();
}

void QtCanvas::DrawPictureFile(const std::string& path, int x, int y, int w, int h) {
    // Read at every paint: artists edit meta/. The working folder's copy wins over the program's.
    QImage picture(QString::fromStdString(path));
    if (picture.isNull() && !pictureFolder_.empty() && !path.empty() && path[0] != '/')
        picture = QImage(QString::fromStdString(pictureFolder_ + "/" + path));
    if (picture.isNull()) return;
    QPainter p(&image_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(x, y, w, h), picture);
    Changed();
}

void QtCanvas::DrawResourcePicture(int id, int x, int y, int w, int h) {
    QImage picture = ResourcePicture(id);
    if (picture.isNull()) return;
    QPainter p(&image_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(x, y, w, h), picture);
    Changed();
}

void QtCanvas::RestoreDamage(int id) {
    if (damage_.isEmpty()) return;
    QImage picture = ResourcePicture(id);
    QPainter p(&image_);
    p.setClipRegion(damage_);
    if (picture.isNull())
        p.fillRect(image_.rect(), Qt::black);
    else
        p.drawImage(QPoint(0, 0), picture, QRect(0, 0, 640, 480));
    damage_ = QRegion();
    Changed();
}

void QtCanvas::DrawText(const std::string& utf8, float x, float y, Rgb colour, float pointSize) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    QPainter p(&image_);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(QColor(colour.r, colour.g, colour.b));
    // A layout rectangle of no size at (x, y): the text never wraps, "\n" starts a line.
    p.drawText(QRectF(x, y, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(utf8));
    Changed();
}

void QtCanvas::FillRect(int x, int y, int w, int h, Rgb colour) {
    QPainter p(&image_);
    p.fillRect(QRect(x, y, w, h), QColor(colour.r, colour.g, colour.b));
    Changed();
}

void QtCanvas::DrawIconCentred() {
    const QIcon icon = AppIcon();
    const int size = 32;
    QPainter p(&image_);
    p.fillRect(image_.rect(), Qt::black);
    icon.paint(&p, (640 - size + 1) / 2, (480 - size + 1) / 2, size, size);
    Changed();
}

}  // namespace mira
