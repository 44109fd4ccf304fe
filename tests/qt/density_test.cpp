// The control's picture follows its window to a screen of another density, and its buttons'
// pictures stay sharp at every density. A program of its own: the offscreen platform is given a
// plain screen and screens of device pixel ratios 1.25 to 3, which the other Qt tests must not
// see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QWindow>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "control/design.hpp"
#include "support.hpp"

namespace velmonth::qt::testing {
namespace {

QScreen* screen_named(const char* name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == QLatin1String(name)) return s;
    return nullptr;
}

bool is_black(const QImage& image, int x, int y) {
    return (image.pixel(x, y) | 0xFF000000u) == qRgb(0, 0, 0);
}

TEST(QtDensity, ThePictureIsMadeAgainAtTheNewScreensDensity) {
    QScreen* plain = screen_named("plain");
    QScreen* dense = screen_named("dense");
    ASSERT_TRUE(plain && dense);
    ShownControl shown;
    ASSERT_TRUE(shown.activated);
    QWindow* window = shown.window.windowHandle();
    QtSurface& surface = shown.form->qt_surface();
    window->setScreen(plain);
    ASSERT_EQ(shown.form->widget()->devicePixelRatioF(), 1.0);

    // Closed, the picture is all background and stays without pixels of its own.
    window->setScreen(dense);
    ASSERT_EQ(shown.form->widget()->devicePixelRatioF(), 2.0);
    EXPECT_FALSE(surface.holds_pixels());
    window->setScreen(plain);

    shown.connection->call("DropDown");
    const QImage before = surface.image().copy();
    ASSERT_EQ(before.size(), QSize(167, 167));

    // What was drawn stays, each pixel now two by two device pixels, until the control draws
    // again.
    window->setScreen(dense);
    const QImage kept = surface.image().copy();
    EXPECT_EQ(kept.devicePixelRatio(), 2.0);
    ASSERT_EQ(kept.size(), QSize(334, 334));
    int differing = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            for (const QPoint d : {QPoint(0, 0), QPoint(1, 1)})
                if (kept.pixel(2 * x + d.x(), 2 * y + d.y()) != before.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(shown.form->grab().size(), QSize(334, 334));

    // Drawn again at the new density, the calendar's left edge is a line two device pixels wide.
    QTest::mouseClick(shown.form->widget(), Qt::LeftButton, {},
                      shown.form->child_rect(ChildId::cmdRightMonth).center());
    ASSERT_EQ(shown.view().state.curmonth, 1);
    const QImage redrawn = surface.image();
    EXPECT_EQ(redrawn.devicePixelRatio(), 2.0);
    EXPECT_TRUE(is_black(redrawn, 0, 200) && is_black(redrawn, 1, 200));
    EXPECT_FALSE(is_black(redrawn, 2, 200));

    // And back.
    window->setScreen(plain);
    EXPECT_EQ(surface.image().devicePixelRatio(), 1.0);
    EXPECT_EQ(surface.image().size(), QSize(167, 167));
}

// The black pixels inside a box of device pixels, as rows of 'X' and '.', trimmed to their
// bounding box, which is returned too.
std::vector<std::string> black_shape(const QImage& image, QRect area, QRect* box) {
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (is_black(image, x, y)) found |= QRect(x, y, 1, 1);
    std::vector<std::string> rows;
    for (int y = found.top(); y <= found.bottom() && !found.isEmpty(); ++y) {
        std::string row;
        for (int x = found.left(); x <= found.right(); ++x)
            row += is_black(image, x, y) ? 'X' : '.';
        rows.push_back(row);
    }
    *box = found;
    return rows;
}

// A button's picture with each pixel grown to `scale` by `scale` (the drop arrow's two empty top
// rows left out, as no ink shows them).
std::vector<std::string> scaled_picture(ChildId id, int scale) {
    const Picture& p = *child_design(id).picture;
    std::vector<std::string> rows;
    for (int y = id == ChildId::cmdOpen ? 2 : 0; y < p.height; ++y) {
        std::string row;
        for (const char c : std::string_view(p.rows[y])) row.append(scale, c);
        for (int i = 0; i < scale; ++i) rows.push_back(row);
    }
    return rows;
}

// At any density the arrows keep their shape, every pixel whole and black, grown by the whole
// factor nearest the density and centred on their buttons.
TEST(QtDensity, ButtonPicturesGrowWithTheDensity) {
    ShownControl shown;
    ASSERT_TRUE(shown.activated);
    QWindow* window = shown.window.windowHandle();
    shown.connection->call("DropDown");
    const struct {
        const char* screen;
        double ratio;
        int scale;
    } rows[] = {{"plain", 1, 1},    {"r1.25", 1.25, 1}, {"r1.5", 1.5, 2},
                {"r1.75", 1.75, 2}, {"dense", 2, 2},    {"r3", 3, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.screen);
        QScreen* screen = screen_named(row.screen);
        ASSERT_TRUE(screen);
        window->setScreen(screen);
        ASSERT_EQ(shown.form->widget()->devicePixelRatioF(), row.ratio);
        const QImage shot = shown.form->grab();
        for (const ChildId id : {ChildId::cmdOpen, ChildId::cmdLeftMonth, ChildId::cmdRightMonth,
                                 ChildId::cmdLeftYear, ChildId::cmdRightYear}) {
            SCOPED_TRACE(std::string(child_design(id).name));
            const QRectF logical = shown.form->child_rect(id);
            const QRect device = QRectF(logical.topLeft() * row.ratio, logical.size() * row.ratio)
                                     .toAlignedRect()
                                     .intersected(shot.rect());
            QRect ink;
            EXPECT_EQ(black_shape(shot, device, &ink), scaled_picture(id, row.scale));
            // Centred, give or take the rounding of whole pixels.
            EXPECT_LE(std::abs((ink.left() - device.left()) - (device.right() - ink.right())), 2);
        }
    }
    window->setScreen(screen_named("plain"));
}

}  // namespace
}  // namespace velmonth::qt::testing

// Screens side by side, the plain one the primary (Qt makes the last one listed primary).
int main(int argc, char** argv) {
    QTemporaryFile screens;
    if (!screens.open()) return 2;
    screens.write(R"({"screens": [
        {"name": "dense", "x": 800, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 2},
        {"name": "r1.25", "x": 1600, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 1.25},
        {"name": "r1.5", "x": 2400, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 1.5},
        {"name": "r1.75", "x": 3200, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 1.75},
        {"name": "r3", "x": 4000, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 3},
        {"name": "plain", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.flush();
    const std::string platform = "offscreen:configfile=" + screens.fileName().toStdString();
    std::vector<char*> args(argv, argv + argc);
    char platform_flag[] = "-platform";
    args.push_back(platform_flag);
    args.push_back(const_cast<char*>(platform.c_str()));
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    QApplication app(count, args.data());
    ::testing::InitGoogleTest(&count, args.data());
    return RUN_ALL_TESTS();
}
