// The Qt drawing surface: the control's picture kept on a QImage, drawn in twips with QPainter
// and measured with the control's real font. Every operation is also kept as data, as on the
// recording surface, so that a host can list what was drawn.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <functional>
#include <vector>

#include "velmonth/headless.hpp"
#include "velmonth/platform.hpp"

namespace velmonth::qt {

// 15 twips to a pixel at 96 dots per inch.
inline constexpr double kTwipsPerPixel = 15;

// No side of the picture or of the control's window grows past this many pixels: a control made
// huge by a script still costs a bounded amount of memory.
inline constexpr int kMaxPixels = 2048;

// Twips to whole pixels (rounded to the nearest), clamped to a range every widget accepts; a
// value that is not a number is 0.
int to_pixels(double twips);

// A fixed colour 0x00BBGGRR, or a system colour (top bit set) looked up in the palette.
QColor to_qcolor(Colour colour, const QPalette& palette);

// The font of the control and of its children: the application's default font in its condensed
// width, so that the design's narrow fields hold their digits.
QFont control_font();

class QtSurface final : public Surface {
  public:
    QtSurface(QFont font, QPalette palette);

    // Follows the control's size. What was drawn stays where it was; new area shows the
    // surface's background colour (button face).
    void resize(double width_twips, double height_twips, qreal device_pixel_ratio);
    const QImage& image() const { return image_; }
    const QFont& font() const { return font_; }

    std::vector<DrawOp> take_ops();
    // Told after the picture changed, so that a window showing it repaints.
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
    const QFont& font_for(bool bold) const { return bold ? bold_font_ : font_; }
    // A twips coordinate as a device pixel of the picture, clamped just outside its edges.
    int device(double twips) const;

    QFont font_;
    QFont bold_font_;
    QPalette palette_;
    QImage image_;
    qreal ratio_ = 1;
    std::vector<DrawOp> ops_;
    std::function<void()> changed_;
};

}  // namespace velmonth::qt
