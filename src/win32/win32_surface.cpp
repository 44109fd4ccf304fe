// The Win32 drawing surface: GDI on a kept bitmap, twips at the screen's real density.
#include "win32/win32_surface.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/wide_text.hpp"

namespace velmonth::win32 {

namespace {

// GDI coordinates stay well inside 16 bits on every version; a drawing call far outside the
// picture is clamped just past its edge, where it draws nothing visible.
constexpr int kCoordinateLimit = 16384;

// A GDI object made for one drawing call and deleted after it.
class ScopedObject {
  public:
    ScopedObject(HDC dc, HGDIOBJ object) : dc_(dc), object_(object) {
        old_ = object_ ? SelectObject(dc_, object_) : nullptr;
    }
    ~ScopedObject() {
        if (!object_) return;
        SelectObject(dc_, old_);
        DeleteObject(object_);
    }
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;

  private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ old_;
};

// Makes a 32-bit top-down DIB section; a zero or negative side is raised to 1, so the call always
// gets a real size even while the control is 0×0.
HBITMAP make_bitmap(HDC dc, SIZE size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = std::max<LONG>(size.cx, 1);
    // A negative height makes row 0 the top row, so bitmap rows run the same way as GDI's y
    // coordinates.
    info.bmiHeader.biHeight = -std::max<LONG>(size.cy, 1);  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // A failed bitmap is thrown as bad_alloc, so the constructor and resize need no null check of
    // their own.
    if (!bitmap) throw std::bad_alloc();
    return bitmap;
}

// The stock DC_BRUSH takes its colour from SetDCBrushColor, so a fill creates and deletes no brush
// object.
void fill(HDC dc, const RECT& r, COLORREF colour) {
    SetDCBrushColor(dc, colour);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

}  // namespace

// Falls back to 96 both when no screen DC can be had and when the reported value is not positive.
int screen_dpi() noexcept {
    HDC screen = GetDC(nullptr);
    if (!screen) return 96;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The top bit marks a system colour whose index is the low byte, so 0x8000000F asks GetSysColor
// for index 0x0F; a fixed colour only loses its top byte.
COLORREF to_colorref(Colour colour) noexcept {
    if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFF));
    return colour & 0x00FFFFFFu;
}

// Input is cut to its first 1 << 20 bytes (1048576) to bound the conversion; valid UTF-8 goes
// through utf16_from_utf8 and anything else through the ANSI code page.
std::wstring to_wide_text(std::string_view utf8) {
    if (utf8.empty()) return {};
    utf8 = utf8.substr(0, 1 << 20);
    if (std::optional<std::wstring> wide = utf16_from_utf8(utf8)) return std::move(*wide);
    // Not UTF-8: shown as the system's code page has it, rather than not at all.
    const int size = static_cast<int>(utf8.size());
    // The first call only counts the wide characters; the string is then sized to that count and
    // filled by the second call, and a count of 0 or less yields empty text.
    const int n = MultiByteToWideChar(CP_ACP, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

// Infinities go to the matching limit and NaN to 0, since NaN is neither above nor below 0; at 96
// dpi (15 twips per pixel) 1575 twips give 105 pixels.
int Density::pixels(double twips) const noexcept {
    if (!std::isfinite(twips))
        return twips > 0 ? kCoordinateLimit : (twips < 0 ? -kCoordinateLimit : 0);
    // Clamping the double before the cast keeps the conversion to int in range for any finite
    // twips value, however large.
    const double p = std::nearbyint(twips / twips_per_pixel());
    return static_cast<int>(std::clamp(p, double{-kCoordinateLimit}, double{kCoordinateLimit}));
}

// A side is never negative and never past kMaxPixels: at 96 dpi, 40000 twips would be 2667 pixels
// and become 2048.
int Density::side(double twips) const noexcept {
    return std::clamp(pixels(twips), 0, kMaxPixels);
}

// Order matters: the memory DC first, then the stock font and a bold copy of its LOGFONT, then a
// 1×1 bitmap, whose and whose font's previous selections are kept for the destructor to put back.
GdiSurface::GdiSurface(Density density) : density_(density) {
    dc_ = CreateCompatibleDC(nullptr);
    if (!dc_) throw std::bad_alloc();
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW bold{};
    GetObjectW(font_, sizeof(bold), &bold);
    bold.lfWeight = FW_BOLD;
    bold_font_ = CreateFontIndirectW(&bold);
    bitmap_ = make_bitmap(dc_, {1, 1});
    old_bitmap_ = SelectObject(dc_, bitmap_);
    old_font_ = SelectObject(dc_, font_);
    // Transparent background mode lets text drawn later lie over the picture without filling a box
    // behind it.
    SetBkMode(dc_, TRANSPARENT);
    // size_ starts at 0×0 and a bitmap exists, so this call returns at once and the 1×1 bitmap
    // stays until a real size arrives.
    resize(0, 0);
}

// The original bitmap and font are selected back before deletion, since GDI must not delete an
// object still selected into a DC; the stock font is never deleted.
GdiSurface::~GdiSurface() {
    SelectObject(dc_, old_font_);
    SelectObject(dc_, old_bitmap_);
    DeleteObject(bitmap_);
    if (bold_font_) DeleteObject(bold_font_);
    DeleteDC(dc_);
}

// Growing from 105×19 to 167×167 pixels keeps the old 105×19 block at the top left and fills the
// rest with button face; an unchanged size returns before any GDI call.
void GdiSurface::resize(double width_twips, double height_twips) {
    const SIZE now{density_.side(width_twips), density_.side(height_twips)};
    if (now.cx == size_.cx && now.cy == size_.cy && bitmap_) return;
    HBITMAP bitmap = make_bitmap(dc_, now);
    // A second DC is needed because dc_ still holds the old bitmap, which is the copy source.
    HDC scratch = CreateCompatibleDC(dc_);
    if (!scratch) {
        DeleteObject(bitmap);
        throw std::bad_alloc();
    }
    HGDIOBJ old = SelectObject(scratch, bitmap);
    // At least one pixel is filled each way, matching the minimum size make_bitmap gives the
    // bitmap.
    fill(scratch, RECT{0, 0, std::max<LONG>(now.cx, 1), std::max<LONG>(now.cy, 1)},
         to_colorref(kButtonFace));
    // Only the overlap of the old and new sizes is copied, so shrinking drops the right and bottom
    // parts.
    BitBlt(scratch, 0, 0, std::min(now.cx, size_.cx), std::min(now.cy, size_.cy), dc_, 0, 0,
           SRCCOPY);
    SelectObject(scratch, old);
    DeleteDC(scratch);
    // Selecting the new bitmap releases the old one from dc_, which makes deleting it on the next
    // line allowed.
    SelectObject(dc_, bitmap);
    DeleteObject(bitmap_);
    bitmap_ = bitmap;
    size_ = now;
}

void GdiSurface::drew(RECT area) {
    if (changed_) changed_(area);
}

// The corners may come in either order; each coordinate is converted on its own and the rectangle
// is built from the smaller and larger ends.
void GdiSurface::draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) {
    const int a = density_.pixels(x1), b = density_.pixels(x2);
    const int c = density_.pixels(y1), d = density_.pixels(y2);
    // Both corners belong to the box, as a pen one pixel wide draws them.
    const RECT r{std::min(a, b), std::min(c, d), std::max(a, b) + 1, std::max(c, d) + 1};
    const COLORREF rgb = to_colorref(colour);
    if (style == BoxStyle::Filled) {
        fill(dc_, r, rgb);
    } else {
        SetDCBrushColor(dc_, rgb);
        FrameRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
    drew(r);
}

void GdiSurface::draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                             Colour fill_colour) {
    const int cx = density_.pixels(x), cy = density_.pixels(y);
    // A negative radius draws as its absolute value.
    const int r = std::clamp(density_.pixels(std::fabs(radius)), 0, kCoordinateLimit);
    ScopedObject pen(dc_, CreatePen(PS_SOLID, 1, to_colorref(colour)));
    // FillStyle 0 is solid in FillColor; any other style leaves the inside as it was.
    ScopedObject brush(dc_, fill_style == 0 ? CreateSolidBrush(to_colorref(fill_colour)) : nullptr);
    HGDIOBJ old_brush = nullptr;
    // The stock NULL_BRUSH is selected and put back by hand rather than through ScopedObject,
    // because a stock object must not be deleted.
    if (fill_style != 0) old_brush = SelectObject(dc_, GetStockObject(NULL_BRUSH));
    // The + 1 on the far sides gives a diameter of 2r + 1 pixels centred on cx, cy.
    Ellipse(dc_, cx - r, cy - r, cx + r + 1, cy + r + 1);
    if (old_brush) SelectObject(dc_, old_brush);
    // The changed area is one pixel wider on each side than the ellipse, so the pen's edge is
    // always inside what gets repainted.
    drew(RECT{cx - r - 1, cy - r - 1, cx + r + 2, cy + r + 2});
}

void GdiSurface::draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                           Twips height) {
    const std::wstring wide = to_wide_text(text);
    const int px = density_.pixels(x), py = density_.pixels(y);
    // The regular font is selected back after drawing, so dc_ always holds font_ between calls.
    SelectObject(dc_, font(bold));
    SetTextColor(dc_, to_colorref(kButtonText));
    TextOutW(dc_, px, py, wide.c_str(), static_cast<int>(wide.size()));
    SelectObject(dc_, font_);
    // The changed area comes from the caller's width and height, not from the measured text.
    drew(RECT{px, py, px + density_.pixels(width) + 1, py + density_.pixels(height) + 1});
}

// The extent is measured in pixels with the chosen font and turned back into twips: 30 pixels at
// 96 dpi are 450 twips.
Twips GdiSurface::measure_width(std::string_view text, bool bold) {
    const std::wstring wide = to_wide_text(text);
    SelectObject(dc_, font(bold));
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &extent);
    SelectObject(dc_, font_);
    return static_cast<Twips>(density_.twips(extent.cx));
}

// The text itself is ignored; the height is the font's tmHeight, the same for any string.
Twips GdiSurface::measure_height(std::string_view, bool bold) {
    SelectObject(dc_, font(bold));
    TEXTMETRICW metric{};
    GetTextMetricsW(dc_, &metric);
    SelectObject(dc_, font_);
    return static_cast<Twips>(density_.twips(metric.tmHeight));
}

}  // namespace velmonth::win32
