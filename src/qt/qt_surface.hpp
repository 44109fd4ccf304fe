// The Qt drawing surface: the control's picture kept on a QImage, drawn in twips with QPainter
// and measured with the control's real font.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "velmonth/platform.hpp"

namespace velmonth::qt {

// One T for the life of the application object: made at first use, and destroyed with the
// fonts, palettes and pictures it holds before the application object takes those down.
template <class T>
T& per_application() {
    static T* object = nullptr;
    if (!object) {
        object = new T;
        qAddPostRoutine([] {
            delete object;
            object = nullptr;
        });
    }
    return *object;
}

// Pictures kept by what they show: a bounded number, the oldest going first. A picture found
// or kept stays valid until the next `keep`.
template <class Key, std::size_t Max>
class KeptImages {
  public:
    const QImage* find(const Key& key) const {
        for (const auto& [k, image] : images_)
            if (k == key) return &image;
        return nullptr;
    }
    const QImage& keep(Key key, QImage image) {
        if (images_.size() >= Max) images_.pop_front();
        images_.emplace_back(std::move(key), std::move(image));
        return images_.back().second;
    }

  private:
    std::deque<std::pair<Key, QImage>> images_;
};

// 15 twips to a pixel at 96 dots per inch.
inline constexpr double kTwipsPerPixel = 15;

// No side of the picture or of the control's window grows past this many pixels: a control made
// huge by a script still costs a bounded amount of memory.
inline constexpr int kMaxPixels = 2048;

// Twips to whole pixels (rounded to the nearest), clamped to a range every widget accepts; a
// value that is not a number is 0.
int to_pixels(double twips);

// A side of the picture or of the control's window: whole pixels from 0 to kMaxPixels.
int side_pixels(double twips);

// UTF-8 text of the design or of a drawing call as Qt holds it.
QString to_qstring(std::string_view utf8);

// A fixed colour 0x00BBGGRR, or a system colour (top bit set) looked up in the palette.
QColor to_qcolor(Colour colour, const QPalette& palette);

// The system colours the control and its children are drawn in: always the light ones of Qt's
// own standard palette, whatever palette the application sets. The control's design puts its
// text on fixed white and light grey; a dark palette's light text would vanish there.
QPalette control_palette();

// The font of the control and of its children: the application's default font in its condensed
// width, so that the design's narrow fields hold their digits.
QFont control_font();

class TextCache;

class QtSurface final : public Surface {
  public:
    QtSurface(QFont font, QPalette palette);
    ~QtSurface() override;
    QtSurface(const QtSurface&) = delete;
    QtSurface& operator=(const QtSurface&) = delete;

    // Follows the control's size. What was drawn stays where it was; new area shows the
    // surface's background colour (button face).
    void resize(double width_twips, double height_twips, qreal device_pixel_ratio);
    // The picture at the surface's size. Pixels are only kept where something was drawn: a
    // picture that is all background (a closed control's) costs no memory until it is asked for
    // here or drawn on.
    const QImage& image();
    // Shows the picture in `area` (logical pixels from the surface's top left) of a window.
    void paint(QPainter& painter, const QRect& area);
    const QFont& font() const { return font_; }
    // True while the picture holds pixels of its own.
    bool holds_pixels() const { return !image_.isNull(); }

    // Told when the picture changes, so that a window showing it repaints (once until that
    // window has painted it).
    void set_changed_callback(std::function<void()> changed) { changed_ = std::move(changed); }

  protected:
    void draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) override;
    void draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                     Colour fill_colour) override;
    void draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                   Twips height) override;
    Twips measure_width(std::string_view text, bool bold) override;
    Twips measure_height(std::string_view text, bool bold) override;

  private:
    TextCache& texts(bool bold) const { return bold ? *bold_texts_ : *texts_; }
    // A twips coordinate as a device pixel of the picture, clamped just outside its edges.
    int device(double twips) const;
    // The painter on the picture, made (with the picture) at the first drawing of a batch and
    // ended whenever someone else needs the picture.
    QPainter& painter();
    void finish_painting();
    void materialize();
    // A picture of `device_size` all in the background colour (null when it cannot be had).
    QImage blank_picture(QSize device_size, qreal ratio) const;
    void drew(const QRect& device_area);
    // Opaque `colour` written straight into the picture's pixels in `device_area`.
    void fill_in_place(const QRect& device_area, QRgb colour);
    static constexpr int kMaxInPlaceFill = 512;  // pixels; larger fills take the painter's

    // A circle as the control asks for it: smoothed, a one-pixel pen, filled when `brush` is set.
    static void paint_circle(QPainter& p, QPointF centre, double radius, const QColor& pen,
                             const std::optional<QColor>& brush);
    // Where a kept circle's centre falls in its picture (device pixels), and what it looks like.
    struct Disc {
        double x = 0, y = 0, r = 0, ratio = 1;
        QSize size;  // of the picture, in device pixels
        QRgb pen = 0, brush = 0;
        bool filled = false;
        bool operator==(const Disc&) const = default;
    };
    static const QImage& disc_picture(const Disc& disc, const QColor& pen,
                                      const std::optional<QColor>& brush);
    static constexpr int kMaxKeptDisc = 64;  // device pixels a side; larger ones are drawn
    static constexpr std::size_t kMaxKeptDiscs = 64;

    QFont font_;
    QPalette palette_;
    QColor background_;
    QRgb text_pen_;
    std::shared_ptr<TextCache> texts_;
    std::shared_ptr<TextCache> bold_texts_;
    QSize size_;  // device pixels
    qreal ratio_ = 1;
    QImage image_;
    QRect drawn_;                      // device pixels: what the picture holds besides background
    std::optional<QPainter> painter_;  // made at the first drawing: a closed control never draws
    int painter_bold_ = -1;            // the painter's font: -1 not set yet, else bold or not
    bool dirty_ = false;               // changed since a window last painted the picture
    std::function<void()> changed_;
};

}  // namespace velmonth::qt
