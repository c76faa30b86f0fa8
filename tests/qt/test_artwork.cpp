// The pictures the build renders: each at the size its page draws it, opaque where a later paint
// must hide an earlier one, and the button's two looks blending into the bar they sit on.
#include <gtest/gtest.h>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "backends/qt_canvas.h"

namespace {

QImage Meta(const char* name) {
    return QImage(QStringLiteral(MIRA_BINARY_DIR "/meta/") + QString::fromLatin1(name));
}

bool Opaque(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) != 255) return false;
    return true;
}

int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

TEST(Artwork, EveryPictureHasItsSizeAndIsOpaqueWhereItIsDrawnOverItself) {
    using mira::QtCanvas;
    struct Case {
        const char* name;
        QImage image;
        int width, height;
        bool opaque;
    };
    const Case cases[] = {
        {"background 162", QtCanvas::ResourcePicture(162), 640, 480, true},
        {"button 165", QtCanvas::ResourcePicture(165), 119, 53, true},
        {"pressed button 166", QtCanvas::ResourcePicture(166), 119, 53, true},
        {"icon 128", QImage(":/res/128.png"), 256, 256, false},
        {"icon 16", QImage(":/res/128-16.png"), 16, 16, false},
        {"icon 32", QImage(":/res/128-32.png"), 32, 32, false},
        {"welcome", Meta("lumoxane_TP1_AddStep01.png"), 642, 483, false},
        // The update page draws the bar again on every paint, and each tick box hides the other.
        {"bar", Meta("bar.png"), 642, 83, true},
        {"sel0", Meta("sel0.png"), 25, 19, true},
        {"sel2", Meta("sel2.png"), 25, 19, true},
        {"fail", Meta("fail.png"), 264, 242, false},
        {"ok", Meta("ok.png"), 264, 242, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.isNull());
        EXPECT_EQ(c.image.width(), c.width);
        EXPECT_EQ(c.image.height(), c.height);
        if (c.opaque) {
            EXPECT_TRUE(Opaque(c.image));
        }
    }
}

TEST(Artwork, ButtonAndTickBoxBlendIntoTheBar) {
    const QImage bar = Meta("bar.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(bar.isNull());
    struct Case {
        const char* name;
        QImage image;
        int x, y;  // where the picture's top-left corner lands on the bar
    };
    const Case cases[] = {
        {"button", mira::QtCanvas::ResourcePicture(165), 511, 415 - 401},
        {"pressed button", mira::QtCanvas::ResourcePicture(166), 511, 14},
        {"sel0", Meta("sel0.png"), 15, 445 - 401},
        {"sel2", Meta("sel2.png"), 15, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = c.image.convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        const int right = image.width() - 1, bottom = image.height() - 1;
        for (auto [x, y] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}})
            EXPECT_LE(Distance(image.pixel(x, y), bar.pixel(c.x + x, c.y + y)), 10)
                << "corner " << x << "," << y;
    }
}

// The success and failure pages draw the whole background: its top-left corner must hold nothing
// that reads as a box over the page's texts.
TEST(Artwork, TheBackgroundsCornerIsPlainBackground) {
    const QImage bg = mira::QtCanvas::ResourcePicture(162).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(bg.isNull());
    // The mean of an 11x11 area (the grain varies single pixels), against the area mirrored about
    // the glow's centre (x 330), where nothing but the background was ever drawn.
    auto mean = [&](int cx, int cy) {
        int r = 0, g = 0, b = 0;
        for (int y = cy - 5; y <= cy + 5; ++y)
            for (int x = cx - 5; x <= cx + 5; ++x) {
                r += qRed(bg.pixel(x, y));
                g += qGreen(bg.pixel(x, y));
                b += qBlue(bg.pixel(x, y));
            }
        return qRgb(r / 121, g / 121, b / 121);
    };
    for (auto [x, y] : {std::pair{30, 10}, {60, 26}, {100, 45}})
        EXPECT_LE(Distance(mean(x, y), mean(660 - x, y)), 2) << x << "," << y;
}

}  // namespace

namespace {

// The pages name their pictures relative to the working folder; the program's own copies stand
// in when that folder has none, and a copy in the working folder wins.
TEST(Artwork, PicturesComeFromTheWorkingFolderElseFromBesideTheProgram) {
    const std::filesystem::path old = std::filesystem::current_path();
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "mira-art-work";
    std::filesystem::create_directories(work / "meta");
    std::filesystem::current_path(work);
    mira::QtCanvas canvas(nullptr);
    const QRgb black = canvas.image().pixel(10, 450);
    canvas.DrawPictureFile("meta/bar.png", 0, 401, 642, 83);
    EXPECT_EQ(canvas.image().pixel(10, 450), black);  // no folder to fall back on: nothing drawn
    canvas.SetPictureFolder(MIRA_BINARY_DIR);
    canvas.DrawPictureFile("meta/bar.png", 0, 401, 642, 83);
    const QRgb installed = canvas.image().pixel(10, 450);
    EXPECT_NE(installed, black);
    QImage own(642, 83, QImage::Format_RGB32);
    own.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(own.save("meta/bar.png"));
    canvas.DrawPictureFile("meta/bar.png", 0, 401, 642, 83);
    EXPECT_EQ(canvas.image().pixel(10, 450), qRgb(1, 2, 3));
    std::filesystem::current_path(old);
    std::filesystem::remove_all(work);
}

}  // namespace
