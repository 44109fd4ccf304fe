// The Qt drawing surface: boxes, circles and text on a kept QImage, at the screen's device pixel
// ratio, with the control's real font.
#include "qt_surface.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace velmonth::qt {

namespace {

struct SystemColour {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The system colours by index, as the palette offers them.
constexpr SystemColour kSystemColours[] = {
    {QPalette::Active, QPalette::Button},           // 0 scroll bars
    {QPalette::Active, QPalette::Window},           // 1 desktop
    {QPalette::Active, QPalette::Highlight},        // 2 active title bar
    {QPalette::Inactive, QPalette::Highlight},      // 3 inactive title bar
    {QPalette::Active, QPalette::Window},           // 4 menu bar
    {QPalette::Active, QPalette::Base},             // 5 window background
    {QPalette::Active, QPalette::WindowText},       // 6 window frame
    {QPalette::Active, QPalette::WindowText},       // 7 menu text
    {QPalette::Active, QPalette::Text},             // 8 window text
    {QPalette::Active, QPalette::HighlightedText},  // 9 active title text
    {QPalette::Active, QPalette::Button},           // 10 active border
    {QPalette::Active, QPalette::Button},           // 11 inactive border
    {QPalette::Active, QPalette::Dark},             // 12 application workspace
    {QPalette::Active, QPalette::Highlight},        // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},  // 14 highlight text
    {QPalette::Active, QPalette::Button},           // 15 button face
    {QPalette::Active, QPalette::Dark},             // 16 button shadow
    {QPalette::Disabled, QPalette::Text},           // 17 grey text
    {QPalette::Active, QPalette::ButtonText},       // 18 button text
    {QPalette::Inactive, QPalette::WindowText},     // 19 inactive title text
    {QPalette::Active, QPalette::Light},            // 20 button highlight
    {QPalette::Active, QPalette::Shadow},           // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},         // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},      // 23 tool tip text
    {QPalette::Active, QPalette::ToolTipBase},      // 24 tool tip background
};

bool all_finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

int to_pixels(double twips) {
    const double px = twips / kTwipsPerPixel;
    if (!std::isfinite(px)) return 0;
    constexpr double kLimit = 1'000'000;
    return static_cast<int>(std::lround(std::clamp(px, -kLimit, kLimit)));
}

QColor to_qcolor(Colour colour, const QPalette& palette) {
    if (colour & 0x80000000u) {
        const std::uint32_t index = colour & 0x00FFFFFFu;
        if (index < std::size(kSystemColours)) {
            const SystemColour& s = kSystemColours[index];
            return palette.color(s.group, s.role);
        }
        return Qt::black;
    }
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QFont control_font() {
    QFont font = QApplication::font();
    font.setStretch(QFont::Condensed);
    return font;
}

QtSurface::QtSurface(QFont font, QPalette palette)
    : font_(std::move(font)), bold_font_(font_), palette_(std::move(palette)) {
    bold_font_.setBold(true);
}

void QtSurface::resize(double width_twips, double height_twips, qreal device_pixel_ratio) {
    const qreal ratio = device_pixel_ratio > 0 ? device_pixel_ratio : 1;
    const int w = std::clamp(to_pixels(width_twips), 0, kMaxPixels);
    const int h = std::clamp(to_pixels(height_twips), 0, kMaxPixels);
    const QSize device_size(static_cast<int>(std::ceil(w * ratio)),
                            static_cast<int>(std::ceil(h * ratio)));
    if (device_size == image_.size() && ratio == ratio_) return;

    QImage next(device_size, QImage::Format_ARGB32_Premultiplied);
    next.setDevicePixelRatio(ratio);
    if (!next.isNull()) {
        next.fill(to_qcolor(kButtonFace, palette_));
        if (!image_.isNull()) {
            QPainter p(&next);
            p.drawImage(QPointF(0, 0), image_);
        }
    }
    image_ = std::move(next);
    ratio_ = ratio;
    if (changed_) changed_();
}

std::vector<DrawOp> QtSurface::take_ops() {
    return std::exchange(ops_, {});
}

int QtSurface::device(double twips) const {
    const double v = twips * ratio_ / kTwipsPerPixel;
    const double limit = std::max(image_.width(), image_.height()) + 2.0;
    return static_cast<int>(std::lround(std::clamp(v, -2.0, limit)));
}

void QtSurface::draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) {
    DrawOp op;
    op.kind = style == BoxStyle::Filled ? DrawOp::Kind::Fill : DrawOp::Kind::Box;
    op.a = x1, op.b = y1, op.c = x2, op.d = y2;
    op.colour = colour;
    ops_.push_back(std::move(op));
    if (image_.isNull() || !all_finite({x1, y1, x2, y2})) return;

    // Both corners and the edge are painted; a line is one pixel wide (more on a dense screen,
    // so that it keeps its width to the eye).
    const int lw = std::max(1, static_cast<int>(std::lround(ratio_)));
    const int left = std::min(device(x1), device(x2));
    const int right = std::max(device(x1), device(x2)) + lw;
    const int top = std::min(device(y1), device(y2));
    const int bottom = std::max(device(y1), device(y2)) + lw;
    const QColor c = to_qcolor(colour, palette_);
    auto fill = [&](QPainter& p, int l, int t, int r, int b) {
        p.fillRect(QRectF(l / ratio_, t / ratio_, (r - l) / ratio_, (b - t) / ratio_), c);
    };
    QPainter p(&image_);
    if (style == BoxStyle::Filled) {
        fill(p, left, top, right, bottom);
    } else {
        fill(p, left, top, right, top + lw);
        fill(p, left, bottom - lw, right, bottom);
        fill(p, left, top, left + lw, bottom);
        fill(p, right - lw, top, right, bottom);
    }
    p.end();
    if (changed_) changed_();
}

void QtSurface::draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                            Colour fill_colour) {
    DrawOp op;
    op.kind = DrawOp::Kind::Circle;
    op.a = x, op.b = y, op.c = radius;
    op.colour = colour;
    op.fill_style = fill_style;
    op.fill_colour = fill_colour;
    ops_.push_back(std::move(op));
    if (image_.isNull() || !all_finite({x, y, radius})) return;
    const double limit = 4.0 * kMaxPixels;
    const double cx = std::clamp(x / kTwipsPerPixel, -limit, limit);
    const double cy = std::clamp(y / kTwipsPerPixel, -limit, limit);
    const double r = std::clamp(std::abs(radius) / kTwipsPerPixel, 0.0, limit);

    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(to_qcolor(colour, palette_), 1.0));
    if (fill_style == 0)
        p.setBrush(to_qcolor(fill_colour, palette_));
    else
        p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.end();
    if (changed_) changed_();
}

void QtSurface::draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                          Twips height) {
    DrawOp op;
    op.kind = DrawOp::Kind::Print;
    op.a = x, op.b = y, op.c = width, op.d = height;
    op.bold = bold;
    op.text.assign(text);
    ops_.push_back(op);
    if (image_.isNull() || !all_finite({x, y})) return;

    // The top-left corner of the text at (x, y), snapped to a device pixel so that glyphs stay
    // sharp; QPainter places text by its baseline.
    const QFont& font = font_for(bold);
    const double left = device(x) / ratio_;
    const double top = device(y) / ratio_;
    QPainter p(&image_);
    p.setFont(font);
    p.setPen(to_qcolor(kButtonText, palette_));
    p.drawText(QPointF(left, top + QFontMetricsF(font).ascent()),
               QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    p.end();
    if (changed_) changed_();
}

Twips QtSurface::measure_width(std::string_view text, bool bold) {
    const QFontMetrics metrics(font_for(bold));
    const int px = metrics.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return static_cast<Twips>(px * kTwipsPerPixel);
}

Twips QtSurface::measure_height(std::string_view, bool bold) {
    return static_cast<Twips>(QFontMetrics(font_for(bold)).height() * kTwipsPerPixel);
}

}  // namespace velmonth::qt
