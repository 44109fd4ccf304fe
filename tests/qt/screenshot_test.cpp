// What a person sees: pixels the closed strip and the open calendar must have on the Qt backend,
// and the surface's own drawing at a dense screen's device pixel ratio.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QStaticText>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "control/design.hpp"
#include "control/layout.hpp"
#include "support.hpp"
#include "velmonth/display_list.hpp"

namespace velmonth::qt::testing {
namespace {

const QRgb kBlackPixel = qRgb(0, 0, 0);
const QRgb kWhitePixel = qRgb(255, 255, 255);

QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

QRgb button_face() {
    return QApplication::palette().color(QPalette::Active, QPalette::Button).rgb();
}

// The black pixels inside a rectangle of the picture, as rows of 'X' and '.', trimmed to their
// bounding box.
std::vector<std::string> black_shape(const QImage& image, QRect area) {
    int left = area.right(), right = area.left(), top = area.bottom(), bottom = area.top();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pixel(image, x, y) == kBlackPixel) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    std::vector<std::string> rows;
    for (int y = top; y <= bottom; ++y) {
        std::string row;
        for (int x = left; x <= right; ++x) row += pixel(image, x, y) == kBlackPixel ? 'X' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> picture_rows(ChildId id, int skip_top_rows = 0) {
    const Picture& p = *child_design(id).picture;
    std::vector<std::string> rows;
    for (int y = skip_top_rows; y < p.height; ++y) rows.emplace_back(p.rows[y]);
    return rows;
}

QRect pixels_of(const QtForm& form, ChildId id) {
    return form.child_rect(id);
}

TEST(QtScreenshot, TheClosedStripIsWhiteBorderedWithTheDropArrow) {
    QtControl c;
    const QImage shot = c.form->grab();
    ASSERT_EQ(shot.size(), QSize(105, 19));

    // White under the fields, left of the month where nothing else lies.
    EXPECT_EQ(pixel(shot, 20, 9), kWhitePixel);
    // The sunken edge is darker than the white inside it.
    EXPECT_LT(qGray(pixel(shot, 0, 9)), 255);
    EXPECT_LT(qGray(pixel(shot, 50, 0)), 255);
    // The month, the "/" and the year leave dark glyph pixels in their places.
    auto has_ink = [&](ChildId id) {
        const QRect r = pixels_of(*c.form, id);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(pixel(shot, x, y)) < 100) return true;
        return false;
    };
    EXPECT_TRUE(has_ink(ChildId::txtDate2));
    EXPECT_TRUE(has_ink(ChildId::lblSlash2));
    EXPECT_TRUE(has_ink(ChildId::txtDate3));
    // The drop arrow: the picture's black triangle, drawn from its own pixel data.
    EXPECT_EQ(black_shape(shot, pixels_of(*c.form, ChildId::cmdOpen)),
              picture_rows(ChildId::cmdOpen, 2));
}

TEST(QtScreenshot, DisabledTheArrowGreysAndTheStripStaysWhite) {
    QtControl c;
    c.connection->set("enabled", {host::HostValue::Kind::Boolean, 0, False});
    const QImage shot = c.form->grab();
    EXPECT_TRUE(black_shape(shot, pixels_of(*c.form, ChildId::cmdOpen)).empty());
    const QRect month = pixels_of(*c.form, ChildId::txtDate2);
    EXPECT_EQ(pixel(shot, month.left(), month.top()), kWhitePixel);
    EXPECT_EQ(pixel(shot, month.right(), month.bottom()), kWhitePixel);
}

// Labels and buttons keep their pictures between paints; each change of what they show must
// still reach the screen, and going back must look exactly as before.
TEST(QtScreenshot, KeptPicturesOfTheChildrenFollowTheirState) {
    QtControl c;
    const QRect open = pixels_of(*c.form, ChildId::cmdOpen);
    const QImage before = c.form->grab();
    c.connection->set("enabled", {host::HostValue::Kind::Boolean, 0, False});
    const QImage disabled = c.form->grab();
    EXPECT_NE(disabled.copy(open), before.copy(open));
    c.connection->set("enabled", {host::HostValue::Kind::Boolean, 0, True});
    EXPECT_EQ(c.form->grab(), before);

    // Held down by the mouse, the button is drawn pressed; let go outside, it is raised again.
    QWidget* window = c.form->widget();
    QTest::mousePress(window, Qt::LeftButton, {}, open.center());
    EXPECT_NE(c.form->grab().copy(open), before.copy(open));
    QTest::mouseMove(window, QPoint(2, 2));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(c.form->grab().copy(open), before.copy(open));
}

// The kept pictures are shared by every control of the process, but a control drawn in another
// style must not show another style's pictures.
TEST(QtScreenshot, KeptPicturesAreNotSharedAcrossStyles) {
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    if (!windows) GTEST_SKIP() << "no Windows style in this Qt";
    QtControl fusion_like;
    const QRect open = pixels_of(*fusion_like.form, ChildId::cmdOpen);
    const QImage first = fusion_like.form->grab().copy(open);
    QtControl other;
    other.form->widget()->setStyle(windows.get());
    const QImage second = other.form->grab().copy(open);
    EXPECT_NE(first, second);
    other.form->widget()->setStyle(nullptr);  // the style goes before the widget does not
}

TEST(QtScreenshot, TheOpenCalendarHasItsBandsGridBorderAndShadow) {
    // February 2009 starts on a Sunday: its first grid row is empty.
    QtControl c;
    c.connection->set("Value", {host::HostValue::Kind::Date, 39845, 0});  // 2009-02-01
    c.connection->call("DropDown");
    const QImage shot = c.form->grab();
    ASSERT_EQ(shot.size(), QSize(167, 167));  // 2500 twips at 15 twips a pixel

    // Border (0, 285)-(2470, 2470): pixels 0 and 165, rows 19 and 165.
    for (int i = 19; i <= 165; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixel(shot, 0, i), kBlackPixel);
        EXPECT_EQ(pixel(shot, 165, i), kBlackPixel);
        EXPECT_EQ(pixel(shot, i - 19, 19), kBlackPixel);
        EXPECT_EQ(pixel(shot, i, 165), kBlackPixel);
        // The shadow, 15 twips further out: column and row 166.
        EXPECT_EQ(pixel(shot, 166, i + 1), kBlackPixel);
        EXPECT_EQ(pixel(shot, i + 1, 166), kBlackPixel);
    }
    // The lines under the header (800) and over the today band (2240).
    for (int x = 0; x <= 166; ++x) {
        EXPECT_EQ(pixel(shot, x, 53), kBlackPixel) << x;
        EXPECT_EQ(pixel(shot, x, 149), kBlackPixel) << x;
    }
    // The empty first week row is white from border to border.
    for (int y = 54; y < 69; ++y)
        for (int x = 1; x < 165; ++x) ASSERT_EQ(pixel(shot, x, y), kWhitePixel) << x << "," << y;
    // The header band and the today band show the button face where no text lies.
    EXPECT_EQ(pixel(shot, 1, 20), button_face());
    EXPECT_EQ(pixel(shot, 80, 20), button_face());
    EXPECT_EQ(pixel(shot, 1, 152), button_face());
    // The title and today's line are printed in the bands.
    auto dark_pixels = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += qGray(pixel(shot, x, y)) < 100;
        return n;
    };
    EXPECT_GT(dark_pixels(QRect(40, 23, 87, 14)), 40);    // "February 2009"
    EXPECT_GT(dark_pixels(QRect(20, 150, 127, 14)), 40);  // "12 December 2026"
    EXPECT_GT(dark_pixels(QRect(1, 70, 164, 14)), 20);    // the week of the 1st
    // The navigation buttons show their arrows.
    for (ChildId id : {ChildId::cmdLeftMonth, ChildId::cmdRightMonth, ChildId::cmdLeftYear,
                       ChildId::cmdRightYear}) {
        SCOPED_TRACE(std::string(child_design(id).name));
        EXPECT_EQ(black_shape(shot, pixels_of(*c.form, id)), picture_rows(id));
    }
    // The closed strip stays at the top with its drop arrow.
    EXPECT_EQ(pixel(shot, 20, 9), kWhitePixel);
    EXPECT_EQ(black_shape(shot, pixels_of(*c.form, ChildId::cmdOpen)),
              picture_rows(ChildId::cmdOpen, 2));
}

// The pixels that lie wholly inside a box of twips, at one pixel a pixel: the lines drawn along
// the box's edges stay outside.
QRect pixels_within(QRectF twips) {
    const auto first = [](double t) { return static_cast<int>(std::ceil(t / 15)); };
    const auto past = [](double t) { return static_cast<int>(std::floor(t / 15)); };
    return QRect(QPoint(first(twips.left()), first(twips.top())),
                 QPoint(past(twips.right()) - 1, past(twips.bottom()) - 1));
}

// The box around the dark pixels inside `area`: text's ink, which no fill of the calendar is.
QRect ink_box(const QImage& image, QRect area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(pixel(image, x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
}

// The centre of a box of pixels, or of a box of twips, in pixels.
QPointF centre_of(QRect pixels) {
    return QPointF(pixels.left() + pixels.width() / 2.0, pixels.top() + pixels.height() / 2.0);
}
QPointF centre_of(QRectF twips) {
    return twips.center() / 15;
}

// December 2026 opened on the 17th: a first row that starts on the Tuesday, a fifth that ends on
// the Thursday and an empty sixth. The selected day's disc is drawn in the surface's fill colour,
// white on the white grid as designed; a yellow one shows where it lies.
const QRgb kDiscPixel = qRgb(255, 255, 0);

const QImage& open_december(QtControl& c) {
    c.form->surface().setFillColor(0x0000FFFF);
    c.connection->set("Value", {host::HostValue::Kind::Date, 46373, 0});  // 2026-12-17
    c.connection->call("DropDown");
    return c.form->qt_surface().image();  // what the control drew, without its children
}

// Each text of the open calendar is ink centred on its own place: the title and today's line on
// the calendar's bands, each weekday name and day number in its column and cell; a cell without
// a day is blank. The centres agree within 2 pixels: a text is centred by its width in whole
// pixels and starts on a whole pixel (half a pixel each way), and its ink is not its box: the
// glyphs' side bearings, and the ink runs from the letters' top to the baseline, not over the
// font's whole line (up to a pixel more each way). A text in the next cell is 23 pixels away.
TEST(QtScreenshot, EachTextOfTheOpenCalendarIsInkCentredOnItsPlace) {
    using namespace layout;
    QtControl c;
    const QImage& picture = open_december(c);
    ASSERT_EQ(picture.size(), QSize(167, 167));
    const DayGrid grid = c.view().state.daygrid;

    struct Place {
        std::string what;
        QRectF twips;
        bool text;
    };
    // The bands within the border lines, as far in from the left as from the right: centred on
    // the calendar, as their texts are.
    const Twips left_in = kOpenSize - kBorderRight, header_top = 300;
    std::vector<Place> places{
        {"the title", QRectF(QPointF(left_in, header_top), QPointF(kBorderRight, kWeekdayTop)),
         true},
        {"today's line", QRectF(QPointF(left_in, kTodayTop), QPointF(kBorderRight, kBorderRight)),
         true}};
    for (int col = 0; col < 7; ++col) {
        const Twips left = kGridLeft + kCellWidth * static_cast<Twips>(col);
        places.push_back({"weekday " + std::to_string(col + 1),
                          QRectF(left, kWeekdayTop, kCellWidth, kGridTop - kWeekdayTop), true});
        for (int row = 0; row < 6; ++row) {
            const int day = grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            places.push_back({"row " + std::to_string(row + 1) + ", day " + std::to_string(day),
                              QRectF(left, kGridTop + kCellHeight * static_cast<Twips>(row),
                                     kCellWidth, kCellHeight),
                              day > 0});
        }
    }
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const QRect ink = ink_box(picture, pixels_within(place.twips));
        if (!place.text) {
            EXPECT_TRUE(ink.isEmpty()) << "ink at " << ink.x() << "," << ink.y();
            continue;
        }
        ASSERT_FALSE(ink.isEmpty());
        const QPointF off = centre_of(ink) - centre_of(place.twips);
        EXPECT_LE(std::abs(off.x()), 2.0);
        EXPECT_LE(std::abs(off.y()), 2.0);
    }
}

// The disc lies on the selected day's cell, centred on it, its radius's size.
TEST(QtScreenshot, TheSelectedDaysDiscIsOnItsCell) {
    using namespace layout;
    QtControl c;
    const QImage& picture = open_december(c);
    QRect disc;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (pixel(picture, x, y) == kDiscPixel) disc |= QRect(x, y, 1, 1);
    ASSERT_FALSE(disc.isEmpty());
    const ControlState state = c.view().state;
    QRectF cell;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 7; ++col)
            if (state.daygrid[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] ==
                state.curday)
                cell = QRectF(kGridLeft + kCellWidth * static_cast<Twips>(col),
                              kGridTop + kCellHeight * static_cast<Twips>(row), kCellWidth,
                              kCellHeight);
    ASSERT_FALSE(cell.isEmpty());
    const QPointF off = centre_of(disc) - centre_of(cell);
    EXPECT_LE(std::abs(off.x()), 1.0);
    EXPECT_LE(std::abs(off.y()), 1.0);
    // Smoothing takes up to a pixel off each side of its colour.
    const double diameter = 2 * kDiscRadius / 15;
    EXPECT_NEAR(disc.width(), diameter, 2);
    EXPECT_NEAR(disc.height(), diameter, 2);
}

TEST(QtScreenshot, WhatWasPaintedStaysUntilTheControlPaintsAgain) {
    QtControl c;
    c.connection->call("DropDown");
    const QImage first = c.form->grab();
    // Hiding and showing the window again repaints it from the kept picture.
    c.form->widget()->show();
    c.form->widget()->hide();
    EXPECT_EQ(c.form->grab(), first);
    // Closing and opening again paints it anew, the same. Closed, nothing drawn is left in
    // sight: the picture lets go of its pixels until the calendar is painted again.
    EXPECT_TRUE(c.form->qt_surface().holds_pixels());
    c.connection->call("CloseUp");
    EXPECT_EQ(c.form->grab().size(), QSize(105, 19));
    EXPECT_FALSE(c.form->qt_surface().holds_pixels());
    c.connection->call("DropDown");
    EXPECT_EQ(c.form->grab(), first);
}

TEST(QtSurfaceDrawing, LinesKeepTheirWidthOnADenseScreen) {
    struct Row {
        const char* name;
        qreal ratio;
        int size;  // device pixels of a 2500-twips side
        int line;  // device pixels of a line's width
    };
    const Row rows[] = {{"96 dots per inch", 1, 167, 1}, {"twice as dense", 2, 334, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QtSurface surface(control_font(), QApplication::palette());
        surface.resize(2500, 2500, row.ratio);
        ASSERT_EQ(surface.image().size(), QSize(row.size, row.size));
        surface.Line(0, 0, 2500, 2500, kWhite, BoxStyle::Filled);
        surface.Line(0, 300, 2500, 300, kBlack, BoxStyle::Outline);  // a horizontal line
        const QImage& image = surface.image();
        const int y0 = static_cast<int>(std::lround(300 * row.ratio / 15));
        for (int dy = -1; dy <= row.line; ++dy) {
            const bool black = dy >= 0 && dy < row.line;
            EXPECT_EQ(pixel(image, 10, y0 + dy), black ? kBlackPixel : kWhitePixel) << dy;
        }
    }
}

// A circle's picture is kept and copied; what lands on the surface must be what drawing it in
// place gives, wherever it falls within a pixel and on a dense screen too.
TEST(QtSurfaceDrawing, KeptCirclesLookAsCirclesDrawnInPlace) {
    const Colour red = 0x0000FF, blue = 0xFF0000;
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        QtSurface surface(control_font(), QApplication::palette());
        surface.resize(2500, 2500, ratio);
        surface.Line(0, 0, 2500, 2500, kWhite, BoxStyle::Filled);
        QImage expected(surface.image().size(), QImage::Format_RGB32);
        expected.setDevicePixelRatio(ratio);
        expected.fill(Qt::white);
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 0, 0), 1.0));
        // The same disc at several places (kept after the first), filled or not.
        const struct {
            Twips x, y;
            int fill_style;
        } circles[] = {
            {200, 920, 0}, {550, 920, 0}, {905, 1163, 0}, {200, 1400, 1}, {1255, 2000, 0}};
        for (const auto& c : circles) {
            surface.setFillStyle(c.fill_style);
            surface.setFillColor(blue);
            surface.Circle(c.x, c.y, 120, red);
            p.setBrush(c.fill_style == 0 ? QBrush(QColor(0, 0, 255)) : QBrush(Qt::NoBrush));
            p.drawEllipse(QPointF(c.x / 15.0, c.y / 15.0), 8.0, 8.0);
        }
        p.end();
        const QImage& got = surface.image();
        int worst = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 2) << "at a device pixel ratio of " << ratio;
    }
}

// A text that lands again on one flat colour is copied from a kept picture; where it lands on
// more than one colour it is drawn. Either way the pixels must be those of the text drawn in
// place: on white (drawn, then copied), on grey (a picture of its own), across the edge of the
// grey band, over a line, in bold, and cut off by the picture's edge.
TEST(QtSurfaceDrawing, KeptTextsLookAsTextsDrawnInPlace) {
    const Colour grey = 0xC0C0C0;
    const struct {
        Twips x, y;
        bool bold;
        const char* text;
    } texts[] = {{150, 300, false, "27"},  {900, 300, false, "27"},  {150, 1500, false, "27"},
                 {900, 1500, false, "27"}, {150, 1140, false, "27"}, {1500, 700, false, "27"},
                 {150, 300, true, "27"},   {150, 1900, true, "27"},  {2380, 300, false, "27"},
                 {600, -60, false, "27"},  {300, 600, false, "Wed"}, {300, 1600, false, "Wed"}};
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(::testing::Message() << "at a device pixel ratio of " << ratio);
        const QPalette palette = QApplication::palette();
        QtSurface surface(control_font(), palette);
        surface.resize(2500, 2500, ratio);
        QImage expected(surface.image().size(), QImage::Format_RGB32);
        expected.setDevicePixelRatio(ratio);
        // The grey band from 1200 twips down, and a line across the white at 800.
        surface.Line(0, 0, 2500, 2500, kWhite, BoxStyle::Filled);
        surface.Line(0, 1200, 2500, 2500, grey, BoxStyle::Filled);
        surface.Line(0, 800, 2500, 800, kBlack, BoxStyle::Outline);
        expected.fill(Qt::white);
        const int band = static_cast<int>(std::lround(1200 * ratio / 15));
        const int line = static_cast<int>(std::lround(800 * ratio / 15));
        const int width = static_cast<int>(std::max(1.0, std::round(ratio)));
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (y >= band)
                    expected.setPixel(x, y, qRgb(0xC0, 0xC0, 0xC0));
                else if (y >= line && y < line + width)
                    expected.setPixel(x, y, kBlackPixel);
        ASSERT_EQ(surface.image(), expected) << "the backgrounds differ before any text";

        QPainter p(&expected);
        p.setPen(to_qcolor(kButtonText, palette));
        for (const auto& t : texts) {
            surface.setFontBold(t.bold);
            surface.setCurrentX(t.x);
            surface.setCurrentY(t.y);
            surface.Print(t.text);
            QFont font = control_font();
            font.setBold(t.bold);
            p.setFont(font);
            QStaticText glyphs(QString::fromLatin1(t.text));
            glyphs.setTextFormat(Qt::PlainText);
            glyphs.prepare(QTransform(), font);
            const auto device = [&](Twips v) { return std::lround(v * ratio / 15); };
            p.drawStaticText(QPointF(static_cast<double>(std::max(-2L, device(t.x))) / ratio,
                                     static_cast<double>(std::max(-2L, device(t.y))) / ratio),
                             glyphs);
        }
        p.end();
        const QImage& got = surface.image();
        ASSERT_EQ(got.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (got.pixel(x, y) != expected.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

// A form that lists what is drawn keeps every operation as data on its way to the Qt surface,
// which measures with the real font; a form that lives on screen keeps none.
TEST(QtSurfaceDrawing, MeasuresWithTheRealFontAndRecordsEveryOperation) {
    QtForm form(DateFacility("C"), Recording::On);
    auto* recording = dynamic_cast<RecordingSurface*>(&form.surface());
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(&recording->inner(), &form.qt_surface());
    Surface& surface = *recording;
    form.qt_surface().resize(2500, 2500, 1);
    const Twips narrow = surface.TextWidth("1");
    const Twips wide = surface.TextWidth("WWW");
    EXPECT_GT(narrow, 0);
    EXPECT_GT(wide, 2 * narrow);
    EXPECT_EQ(std::fmod(wide, 15.0f), 0) << "whole pixels, as a screen measures them";
    surface.setFontBold(true);
    EXPECT_GE(surface.TextWidth("WWW"), wide);
    EXPECT_GT(surface.TextHeight("1"), 0);

    surface.setCurrentX(100);
    surface.setCurrentY(200);
    surface.Print("Mon");
    surface.Circle(300, 400, 120, kWhite);
    const auto ops = recording->take_ops();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].kind, DrawOp::Kind::Print);
    EXPECT_EQ(ops[0].text, "Mon");
    EXPECT_TRUE(ops[0].bold);
    EXPECT_EQ(format_op(ops[1]), "circle 300 400 120 0x00FFFFFF 1 0x00FFFFFF");
    EXPECT_TRUE(recording->take_ops().empty());

    QtForm on_screen{DateFacility("C")};
    EXPECT_EQ(&on_screen.surface(), &on_screen.qt_surface());
}

TEST(QtSurfaceDrawing, HostileCoordinatesDrawNothingAndNeverCrash) {
    QtForm form(DateFacility("C"), Recording::On);
    QtSurface& picture = form.qt_surface();
    Surface& surface = form.surface();  // recording each call, then drawing it on `picture`
    picture.resize(1e9, -5, 1);         // a size is clamped, never allocated whole
    EXPECT_LE(picture.image().width(), kMaxPixels);
    picture.resize(2500, 2500, 1);
    const QImage before = picture.image();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    surface.Line(nan, 0, 100, 100, kBlack, BoxStyle::Filled);
    surface.Line(0, -inf, 100, inf, kBlack, BoxStyle::Outline);
    surface.Circle(nan, 10, 10, kBlack);
    surface.setCurrentX(nan);
    surface.Print("x");
    EXPECT_EQ(picture.image(), before);
    surface.Line(-1e30f, -1e30f, 1e30f, 1e30f, kBlack, BoxStyle::Filled);  // clamped to the picture
    EXPECT_EQ(pixel(picture.image(), 100, 100), kBlackPixel);
    EXPECT_EQ(take_op_lines(surface).size(), 5u);
}

TEST(QtView, ChildrenStandAtTheirDesignPlacesInPixels) {
    QtControl c;
    for (const ChildDesign& d : design_table()) {
        SCOPED_TRACE(std::string(d.name));
        ASSERT_NE(c.form->child(d.id), nullptr);
        const Widget& model = *c.form->child(d.id);
        const QRect expected(
            static_cast<int>(model.Left() / 15), static_cast<int>(model.Top() / 15),
            static_cast<int>(model.Width() / 15), static_cast<int>(model.Height() / 15));
        EXPECT_EQ(c.form->child_rect(d.id), expected);
        // A field is painted by the control's window until it takes the focus; then a real
        // text field stands in its place.
        if (d.kind == WidgetKind::TextField) {
            EXPECT_EQ(c.form->line_edit(d.id), nullptr);
            if (!d.visible) continue;
            c.form->focus(d.id);
            QLineEdit* edit = c.form->line_edit(d.id);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->geometry(), expected);
            EXPECT_FALSE(edit->isHidden());
        }
    }
}

// A field painted by the window looks exactly as its own editor does, whatever it shows: its
// text, the cursor's place, disabled, in an active or an inactive window; a field with a
// selection gets its editor.
TEST(QtView, APaintedFieldLooksExactlyAsItsEditor) {
    QWidget host;
    QLineEdit hosts_field(&host);  // has the focus, so that the controls' fields stay painted
    QtControl painted, edited;
    painted.form->widget()->setParent(&host);
    edited.form->widget()->setParent(&host);
    painted.form->widget()->move(0, 30);
    edited.form->widget()->move(0, 60);
    hosts_field.setFocus();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    for (ChildId id : {ChildId::txtDate2, ChildId::txtDate3}) edited.form->focus(id);
    edited.form->leave();
    ASSERT_NE(edited.form->line_edit(ChildId::txtDate2), nullptr);
    ASSERT_NE(edited.form->line_edit(ChildId::txtDate3), nullptr);

    struct Row {
        const char* name;
        const char* month;
        int sel_start, sel_length;
        bool enabled;
        bool active;
    };
    const Row rows[] = {
        {"as shown first", "12", 0, 0, true, true},
        {"the cursor after the text", "1", 1, 0, true, true},
        {"empty", "", 0, 0, true, true},
        {"disabled", "07", 0, 0, false, true},
        {"in an inactive window", "12", 2, 0, true, false},
        {"all selected", "12", 0, 2, true, false},  // the last rows: the field keeps its editor
        {"part selected", "12", 1, 1, true, false},
    };
    std::unique_ptr<QWidget> other;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.active && !other) {
            other = std::make_unique<QWidget>();
            other->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
        }
        for (QtControl* c : {&painted, &edited}) {
            auto& month = static_cast<TextField&>(*c->form->child(ChildId::txtDate2));
            month.setText(row.month);
            month.setSelStart(row.sel_start);
            month.setSelLength(row.sel_length);
            for (ChildId id : {ChildId::txtDate2, ChildId::txtDate3})
                c->form->child(id)->setEnabled(row.enabled);
        }
        // A selection is shown by an editor of the field's own (whose look then depends on
        // whether it ever had the focus, as any line edit's does).
        EXPECT_EQ(painted.form->line_edit(ChildId::txtDate2) != nullptr, row.sel_length > 0);
        if (row.sel_length == 0) {
            EXPECT_EQ(painted.form->grab(), edited.form->grab());
        }
    }
    painted.form->widget()->setParent(nullptr);
    edited.form->widget()->setParent(nullptr);
}

TEST(QtView, ResizeReentersAndTheWindowFollows) {
    QtControl c;
    c.form->resize(3000, 500);  // the control pulls its height back to the strip's
    EXPECT_EQ(c.form->Height(), 285);
    EXPECT_EQ(c.form->widget()->size(), QSize(200, 19));
    EXPECT_EQ(c.form->child_rect(ChildId::cmdOpen).x(), (3000 - 225 - 30) / 15);
    EXPECT_EQ(c.form->child_rect(ChildId::lblBorder).width(), 200);
    // The strip is drawn to its new width: white, with the sunken edge along its top.
    const QImage shot = c.form->grab();
    EXPECT_EQ(pixel(shot, 150, 9), kWhitePixel);
    EXPECT_LT(qGray(pixel(shot, 150, 0)), 255);
}

}  // namespace
}  // namespace velmonth::qt::testing
