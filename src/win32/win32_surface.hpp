// The Win32 drawing surface: the control's picture kept in a device-independent bitmap, drawn
// with GDI in twips converted by the screen's real density and measured with the default GUI
// font.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "velmonth/platform.hpp"

namespace velmonth::win32 {

// No side of the picture or of the control's window grows past this many pixels: a control made
// huge by a script still costs a bounded amount of memory.
inline constexpr int kMaxPixels = 2048;

// The screen's dots per inch, as GDI reports them (96 when there is no screen to ask).
int screen_dpi() noexcept;

// A fixed colour 0x00BBGGRR as GDI takes it, or a system colour (top bit set) from GetSysColor.
COLORREF to_colorref(Colour colour) noexcept;

// UTF-8 of the design or of a drawing call as GDI takes it; bytes that are no UTF-8 come out as
// they would from the ANSI code page.
std::wstring to_wide_text(std::string_view utf8);

// Twips and pixels at one density.
class Density {
  public:
    explicit Density(int dpi) noexcept : dpi_(dpi > 0 ? dpi : 96) {}
    int dpi() const noexcept { return dpi_; }
    double twips_per_pixel() const noexcept { return 1440.0 / dpi_; }
    // To whole pixels, rounded to the nearest and clamped to what GDI takes; not a number is 0.
    int pixels(double twips) const noexcept;
    // A side of the picture or of a window: 0 to kMaxPixels.
    int side(double twips) const noexcept;
    double twips(int pixels) const noexcept { return pixels * twips_per_pixel(); }

  private:
    int dpi_;
};

class GdiSurface final : public Surface {
  public:
    explicit GdiSurface(Density density);
    ~GdiSurface() override;
    GdiSurface(const GdiSurface&) = delete;
    GdiSurface& operator=(const GdiSurface&) = delete;

    // Follows the control's size. What was drawn stays where it was; new area shows the
    // surface's background colour (button face).
    void resize(double width_twips, double height_twips);
    const Density& density() const { return density_; }
    SIZE size() const { return size_; }
    // The memory DC that holds the picture (its font is the default GUI font).
    HDC dc() const { return dc_; }
    HFONT font(bool bold) const { return bold ? bold_font_ : font_; }

    // Told which pixels changed, so that a window showing the picture repaints them.
    void set_changed_callback(std::function<void(const RECT&)> changed) {
        changed_ = std::move(changed);
    }

  protected:
    void draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) override;
    void draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                     Colour fill_colour) override;
    void draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                   Twips height) override;
    Twips measure_width(std::string_view text, bool bold) override;
    Twips measure_height(std::string_view text, bool bold) override;

  private:
    void drew(RECT area);

    Density density_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    HGDIOBJ old_font_ = nullptr;
    HFONT font_ = nullptr;       // the stock default GUI font: not ours to delete
    HFONT bold_font_ = nullptr;  // ours
    SIZE size_{0, 0};
    std::function<void(const RECT&)> changed_;
};

}  // namespace velmonth::win32
