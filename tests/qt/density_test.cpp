// The control's picture follows its window to a screen of another density. A program of its own:
// the offscreen platform is given two screens, a plain one and a dense one (device pixel ratio
// 2), which the other Qt tests must not see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QWindow>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace velmonth::qt::testing

// Two screens side by side, the plain one the primary (Qt makes the last one listed primary).
int main(int argc, char** argv) {
    QTemporaryFile screens;
    if (!screens.open()) return 2;
    screens.write(R"({"screens": [
        {"name": "dense", "x": 800, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 2},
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
