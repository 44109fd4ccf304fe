// The Qt surface's drawing: each text measured and laid out once per font (a calendar's few dozen
// texts repeat from month to month), and the picture's pixels made only where something is drawn.
#include "qt/qt_surface.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QStaticText>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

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

int side_pixels(double twips) {
    return std::clamp(to_pixels(twips), 0, kMaxPixels);
}

QString to_qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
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

QPalette control_palette() {
    struct Light {
        QPalette palette;
        Light() {
            const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
            const QPalette standard = fusion ? fusion->standardPalette() : QPalette(Qt::lightGray);
            // Every colour set, so that none is taken from a parent widget's palette.
            for (int group = 0; group < QPalette::NColorGroups; ++group)
                for (int role = 0; role < QPalette::NColorRoles; ++role) {
                    const auto g = static_cast<QPalette::ColorGroup>(group);
                    const auto r = static_cast<QPalette::ColorRole>(role);
                    palette.setBrush(g, r, standard.brush(g, r));
                }
        }
    };
    return per_application<Light>().palette;
}

QFont control_font() {
    // One font for every control while the application's font stays: a copy shares it, where a
    // font made for each control would hold its own.
    struct Made {
        QFont application;
        QFont condensed;
    };
    auto& made = per_application<std::optional<Made>>();
    const QFont application = QApplication::font();
    if (!made || made->application != application) {
        QFont condensed = application;
        condensed.setStretch(QFont::Condensed);
        made = Made{application, std::move(condensed)};
    }
    return made->condensed;
}

// --- Texts laid out once per font ------------------------------------------------------------

// The texts one font has measured and drawn: their widths in whole pixels, as a screen measures
// them, their glyphs, laid out at the first drawing, and their kept pictures. Shared by every
// surface with that font.
class TextCache {
  public:
    explicit TextCache(const QFont& font) : font_(font) {}

    // Where a text's ink can fall, for one pen and density: a box of device pixels from the
    // text's top-left corner. `usable` is false when the ink was not found to lie within bounds
    // (a face with far-reaching glyphs), and such a text is always drawn.
    struct Ink {
        QRgb pen = 0;
        qreal ratio = 1;
        QRect box;
        bool usable = false;
    };
    // The text drawn over one flat colour: the pixels of its ink box.
    struct Picture {
        QRgb pen = 0;
        QRgb background = 0;
        qreal ratio = 1;
        QImage pixels;  // RGB32, of the ink box's size
    };
    struct Text {
        int width = 0;
        QStaticText glyphs;
        bool laid_out = false;
        std::vector<Ink> inks;
        std::deque<Picture> pictures;
    };

    const QFont& font() const { return font_; }
    // Asked for at the first text: a surface that draws no bold text never loads the bold face.
    int height() {
        if (height_ < 0) height_ = QFontMetrics(font_).height();
        return height_;
    }

    Text& find(std::string_view utf8) {
        key_.assign(utf8);
        auto it = texts_.find(key_);
        if (it != texts_.end()) return it->second;
        // Titles follow the shown year, so the set is open: keep it to a bounded size.
        if (texts_.size() >= kMaxTexts) texts_.clear();
        Text text;
        text.width = QFontMetrics(font_).horizontalAdvance(to_qstring(utf8));
        return texts_.emplace(key_, std::move(text)).first->second;
    }

    const QStaticText& glyphs(Text& text, std::string_view utf8) {
        if (!text.laid_out) {
            text.glyphs = QStaticText(to_qstring(utf8));
            text.glyphs.setTextFormat(Qt::PlainText);
            text.glyphs.setPerformanceHint(QStaticText::AggressiveCaching);
            text.glyphs.prepare(QTransform(), font_);
            text.laid_out = true;
        }
        return text.glyphs;
    }

    // The text drawn as a painter on the picture draws it: same font, pen and density, its
    // corner on a whole device pixel, so that its glyphs fall on the same pixels.
    void draw(QImage& image, QPoint device_corner, Text& text, std::string_view utf8, QRgb pen) {
        QPainter p(&image);
        p.setFont(font_);
        p.setPen(QColor::fromRgba(pen));
        const qreal ratio = image.devicePixelRatio();
        p.drawStaticText(QPointF(device_corner.x() / ratio, device_corner.y() / ratio),
                         glyphs(text, utf8));
    }

    // Found once for each pen and density, by drawing the text on a transparent picture with
    // room to spare on every side and taking the box of what it covered.
    const Ink& ink(Text& text, std::string_view utf8, QRgb pen, qreal ratio) {
        for (const Ink& i : text.inks)
            if (i.pen == pen && i.ratio == ratio) return i;
        Ink made;
        made.pen = pen;
        made.ratio = ratio;
        const int room = static_cast<int>(std::ceil(height() * ratio)) + 2;
        QImage probe(static_cast<int>(std::ceil(text.width * ratio)) + 2 * room,
                     static_cast<int>(std::ceil(height() * ratio)) + 2 * room,
                     QImage::Format_ARGB32_Premultiplied);
        if (!probe.isNull()) {
            probe.setDevicePixelRatio(ratio);
            probe.fill(Qt::transparent);
            draw(probe, QPoint(room, room), text, utf8, pen);
            QRect covered;
            for (int y = 0; y < probe.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
                for (int x = 0; x < probe.width(); ++x)
                    if (qAlpha(row[x]) != 0) covered |= QRect(x, y, 1, 1);
            }
            // Ink on the edge may have been cut off; a pixel more on each side takes in any
            // smoothing too faint to show on the probe.
            made.usable = covered.isEmpty() || (covered.left() > 0 && covered.top() > 0 &&
                                                covered.right() < probe.width() - 1 &&
                                                covered.bottom() < probe.height() - 1);
            if (!covered.isEmpty())
                made.box = covered.adjusted(-1, -1, 1, 1).translated(-room, -room);
        }
        text.inks.push_back(made);
        return text.inks.back();
    }

    const QImage& picture(Text& text, std::string_view utf8, const Ink& ink, QRgb background) {
        for (const Picture& p : text.pictures)
            if (p.pen == ink.pen && p.ratio == ink.ratio && p.background == background)
                return p.pixels;
        QImage pixels(ink.box.size(), QImage::Format_RGB32);
        if (!pixels.isNull()) {
            pixels.setDevicePixelRatio(ink.ratio);
            pixels.fill(background);
            draw(pixels, -ink.box.topLeft(), text, utf8, ink.pen);
        }
        if (text.pictures.size() >= kMaxPicturesPerText) text.pictures.pop_front();
        text.pictures.push_back({ink.pen, background, ink.ratio, std::move(pixels)});
        return text.pictures.back().pixels;
    }

    // One cache per font for the life of the application object.
    static std::shared_ptr<TextCache> for_font(const QFont& font) {
        std::shared_ptr<TextCache>& cache = per_application<Registry>()[font.key()];
        if (!cache) cache = std::make_shared<TextCache>(font);
        return cache;
    }

    // The cache of this font in bold, found once: each surface has both, and holds no font of
    // its own for either.
    std::shared_ptr<TextCache> bold() {
        if (auto known = bold_.lock()) return known;
        QFont bold = font_;
        bold.setBold(true);
        auto made = for_font(bold);
        bold_ = made;  // weak: a bold font's bold is itself
        return made;
    }

  private:
    static constexpr std::size_t kMaxTexts = 512;
    static constexpr std::size_t kMaxPicturesPerText = 3;
    using Registry = QHash<QString, std::shared_ptr<TextCache>>;

    QFont font_;
    std::weak_ptr<TextCache> bold_;
    int height_ = -1;
    std::unordered_map<std::string, Text> texts_;
    std::string key_;
};

namespace {

// Whether the picture's pixels may be written directly while its painter is active: opaque
// pixels held by the picture alone, which the painter writes straight into as well.
bool writable_in_place(const QImage& image) {
    return image.format() == QImage::Format_RGB32 && image.isDetached();
}

// Blending glyphs is most of what drawing a calendar costs, and its texts land again and again
// on the same flat colour (a day's number on its white cell). Where everything the text's ink
// can touch is one colour, the text's kept picture over that colour is copied instead: the very
// pixels that drawing it would give. Returns false, having changed nothing, where it is not.
bool copy_text_picture(QImage& image, TextCache& cache, TextCache::Text& text,
                       std::string_view utf8, QPoint corner, QRgb pen, qreal ratio) {
    const TextCache::Ink& ink = cache.ink(text, utf8, pen, ratio);
    if (!ink.usable) return false;
    const QRect box = ink.box.translated(corner);
    const QRect target = box & image.rect();
    if (target.isEmpty()) return true;  // no ink, or none of it on the picture
    // The painter draws straight into these pixels, so they are written in place; a picture
    // shared with someone else is left to the painter.
    if (!writable_in_place(image)) return false;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto row = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * stride); };
    const QRgb background = row(target.top())[target.left()];
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const QRgb* pixel = row(y);
        for (int x = target.left(); x <= target.right(); ++x)
            if (pixel[x] != background) return false;
    }
    const QImage& picture = cache.picture(text, utf8, ink, background);
    if (picture.size() != box.size()) return false;
    const int from_x = target.left() - box.left();
    const auto bytes = static_cast<std::size_t>(target.width()) * sizeof(QRgb);
    for (int y = target.top(); y <= target.bottom(); ++y)
        std::memcpy(row(y) + target.left(),
                    reinterpret_cast<const QRgb*>(picture.constScanLine(y - box.top())) + from_x,
                    bytes);
    return true;
}

}  // namespace

// --- The surface -----------------------------------------------------------------------------

QtSurface::QtSurface(QFont font, QPalette palette)
    : font_(std::move(font)),
      palette_(std::move(palette)),
      background_(to_qcolor(kButtonFace, palette_)),
      text_pen_(to_qcolor(kButtonText, palette_).rgba()),
      texts_(TextCache::for_font(font_)),
      bold_texts_(texts_->bold()) {}

QtSurface::~QtSurface() {
    finish_painting();
}

void QtSurface::resize(double width_twips, double height_twips, qreal device_pixel_ratio) {
    const qreal ratio = device_pixel_ratio > 0 ? device_pixel_ratio : 1;
    const int w = side_pixels(width_twips);
    const int h = side_pixels(height_twips);
    const QSize device_size(static_cast<int>(std::ceil(w * ratio)),
                            static_cast<int>(std::ceil(h * ratio)));
    if (device_size == size_ && ratio == ratio_) return;

    finish_painting();
    if (!image_.isNull()) {
        const QRect kept = drawn_ & QRect(QPoint(0, 0), device_size);
        if (ratio == ratio_ && kept.isEmpty()) {
            // Nothing drawn lies in what stays: the picture is all background again (a control
            // closing its calendar), and costs nothing until it is drawn on.
            image_ = QImage();
            drawn_ = QRect();
        } else {
            QImage next = blank_picture(device_size, ratio);
            if (!next.isNull()) {
                QPainter p(&next);
                p.drawImage(QPointF(0, 0), image_);
            }
            image_ = std::move(next);
            drawn_ = ratio == ratio_ ? kept : image_.rect();
        }
    }
    size_ = device_size;
    ratio_ = ratio;
    if (changed_) changed_();
}

QImage QtSurface::blank_picture(QSize device_size, qreal ratio) const {
    QImage picture(device_size, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    if (!picture.isNull()) picture.fill(background_);
    return picture;
}

void QtSurface::materialize() {
    if (!image_.isNull() || size_.isEmpty()) return;
    image_ = blank_picture(size_, ratio_);
    drawn_ = QRect();
}

const QImage& QtSurface::image() {
    finish_painting();
    materialize();
    return image_;
}

void QtSurface::paint(QPainter& p, const QRect& area) {
    finish_painting();
    dirty_ = false;
    const QRectF picture(0, 0, size_.width() / ratio_, size_.height() / ratio_);
    if (image_.isNull() || !picture.contains(QRectF(area))) p.fillRect(area, background_);
    if (!image_.isNull()) p.drawImage(QPointF(0, 0), image_);
}

QPainter& QtSurface::painter() {
    if (!painter_) painter_.emplace();
    if (!painter_->isActive()) {
        materialize();
        painter_->begin(&image_);
        painter_bold_ = -1;
    }
    return *painter_;
}

void QtSurface::finish_painting() {
    if (painter_ && painter_->isActive()) painter_->end();
}

void QtSurface::drew(const QRect& device_area) {
    drawn_ |= device_area & image_.rect();
    if (!dirty_) {
        dirty_ = true;
        if (changed_) changed_();
    }
}

int QtSurface::device(double twips) const {
    const double v = twips * ratio_ / kTwipsPerPixel;
    const double limit = std::max(size_.width(), size_.height()) + 2.0;
    return static_cast<int>(std::lround(std::clamp(v, -2.0, limit)));
}

void QtSurface::draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) {
    if (size_.isEmpty() || !all_finite({x1, y1, x2, y2})) return;

    // Both corners and the edge are painted; a line is one pixel wide (more on a dense screen,
    // so that it keeps its width to the eye).
    const int lw = std::max(1, static_cast<int>(std::lround(ratio_)));
    const int left = std::min(device(x1), device(x2));
    const int right = std::max(device(x1), device(x2)) + lw;
    const int top = std::min(device(y1), device(y2));
    const int bottom = std::max(device(y1), device(y2)) + lw;
    const QColor c = to_qcolor(colour, palette_);
    QPainter& p = painter();
    // At one pixel a pixel, an opaque whole-pixel rectangle is the painter's plain solid fill;
    // a line or a small box is written here, without the painter's set-up for each of them.
    const bool in_place = ratio_ == 1 && c.alpha() == 255 && writable_in_place(image_);
    auto fill = [&](int l, int t, int r, int b) {
        if (in_place && (r - l) * (b - t) <= kMaxInPlaceFill)
            fill_in_place(QRect(l, t, r - l, b - t), c.rgb());
        else if (ratio_ == 1)
            p.fillRect(QRect(l, t, r - l, b - t), c);
        else
            p.fillRect(QRectF(l / ratio_, t / ratio_, (r - l) / ratio_, (b - t) / ratio_), c);
    };
    if (style == BoxStyle::Filled) {
        fill(left, top, right, bottom);
    } else {
        fill(left, top, right, top + lw);
        fill(left, bottom - lw, right, bottom);
        fill(left, top, left + lw, bottom);
        fill(right - lw, top, right, bottom);
    }
    drew(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void QtSurface::fill_in_place(const QRect& device_area, QRgb colour) {
    const QRect r = device_area & image_.rect();
    if (r.isEmpty()) return;
    uchar* const bits = image_.bits();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(bits + y * image_.bytesPerLine()) + r.left(), r.width(),
                    colour);
}

void QtSurface::draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                            Colour fill_colour) {
    if (size_.isEmpty() || !all_finite({x, y, radius})) return;
    const double limit = 4.0 * kMaxPixels;
    const double cx = std::clamp(x / kTwipsPerPixel, -limit, limit);
    const double cy = std::clamp(y / kTwipsPerPixel, -limit, limit);
    const double r = std::clamp(std::abs(radius) / kTwipsPerPixel, 0.0, limit);

    // The pen's width and the smoothing reach a pixel beyond the radius.
    const double reach = (r + 2) * ratio_;
    const QRect area =
        QRectF(cx * ratio_ - reach, cy * ratio_ - reach, 2 * reach, 2 * reach).toAlignedRect();
    const QColor pen = to_qcolor(colour, palette_);
    const std::optional<QColor> brush =
        fill_style == 0 ? std::optional(to_qcolor(fill_colour, palette_)) : std::nullopt;
    QPainter& p = painter();
    if (area.width() > kMaxKeptDisc || area.height() > kMaxKeptDisc) {
        paint_circle(p, QPointF(cx, cy), r, pen, brush);
    } else {
        // A smoothed circle is costly to rasterise, and the calendar paints the same disc at the
        // same few places again and again: its picture is kept. Moved by whole device pixels a
        // circle rasterises alike, so the picture is made for where it falls within a pixel.
        const Disc disc{.x = cx * ratio_ - area.left(),
                        .y = cy * ratio_ - area.top(),
                        .r = r,
                        .ratio = ratio_,
                        .size = area.size(),
                        .pen = pen.rgba(),
                        .brush = brush ? brush->rgba() : 0u,
                        .filled = brush.has_value()};
        const QImage& picture = disc_picture(disc, pen, brush);
        p.drawImage(QPointF(area.left() / ratio_, area.top() / ratio_), picture);
    }
    drew(area);
}

void QtSurface::paint_circle(QPainter& p, QPointF centre, double radius, const QColor& pen,
                             const std::optional<QColor>& brush) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pen, 1.0));
    if (brush)
        p.setBrush(*brush);
    else
        p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

const QImage& QtSurface::disc_picture(const Disc& disc, const QColor& pen,
                                      const std::optional<QColor>& brush) {
    // Shared by every surface of the process: the calendars of a form all paint the same discs.
    auto& discs = per_application<KeptImages<Disc, kMaxKeptDiscs>>();
    if (const QImage* kept = discs.find(disc)) return *kept;
    QImage picture(disc.size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter ip(&picture);
        // The same geometry as on the picture it goes onto, less whole device pixels.
        ip.translate(disc.x - disc.r * disc.ratio, disc.y - disc.r * disc.ratio);
        ip.scale(disc.ratio, disc.ratio);
        paint_circle(ip, QPointF(disc.r, disc.r), disc.r, pen, brush);
    }
    picture.setDevicePixelRatio(disc.ratio);
    return discs.keep(disc, std::move(picture));
}

void QtSurface::draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips, Twips) {
    if (size_.isEmpty() || !all_finite({x, y})) return;

    // The top-left corner of the text at (x, y), snapped to a device pixel so that glyphs stay
    // sharp.
    TextCache& cache = texts(bold);
    TextCache::Text& laid_out = cache.find(text);
    const int left = device(x);
    const int top = device(y);
    QPainter& p = painter();
    if (!copy_text_picture(image_, cache, laid_out, text, QPoint(left, top), text_pen_, ratio_)) {
        if (painter_bold_ != static_cast<int>(bold)) {
            p.setFont(cache.font());
            p.setPen(QColor::fromRgba(text_pen_));
            painter_bold_ = bold;
        }
        p.drawStaticText(QPointF(left / ratio_, top / ratio_), cache.glyphs(laid_out, text));
    }
    // Glyphs may reach a little outside the text's box (overhangs, accents).
    const int margin = static_cast<int>(std::ceil(2 * ratio_));
    drew(QRect(left - margin, top - margin,
               static_cast<int>(std::ceil(laid_out.width * ratio_)) + 2 * margin,
               static_cast<int>(std::ceil(cache.height() * ratio_)) + 2 * margin));
}

Twips QtSurface::measure_width(std::string_view text, bool bold) {
    return static_cast<Twips>(texts(bold).find(text).width * kTwipsPerPixel);
}

Twips QtSurface::measure_height(std::string_view, bool bold) {
    return static_cast<Twips>(texts(bold).height() * kTwipsPerPixel);
}

}  // namespace velmonth::qt
