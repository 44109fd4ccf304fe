// Drawing as data: one operation per drawing call of a surface, its one-line text form, and a
// recording layer that any surface can pass its calls through.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmonth/platform.hpp"

namespace velmonth {

struct DrawOp {
    enum class Kind { Fill, Box, Circle, Print };
    Kind kind = Kind::Fill;
    Twips a = 0, b = 0, c = 0, d = 0;  // box: x1 y1 x2 y2; circle: x y r; print: x y width height
    Colour colour = 0;
    int fill_style = 0;  // circle
    Colour fill_colour = 0;
    bool bold = false;  // print
    std::string text;

    // The operation each drawing call of a surface stands for.
    static DrawOp box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style);
    static DrawOp circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                         Colour fill_colour);
    static DrawOp print(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                        Twips height);
};

// One line per operation: "fill X1 Y1 X2 Y2 COLOR", "box ...", "circle X Y R COLOR FILLSTYLE
// FILLCOLOR", "print X Y BOLD "TEXT" W H"; numbers in shortest round-trip form.
std::string format_op(const DrawOp& op);
std::string format_twips(Twips v);

// Whether a form keeps what is drawn on it as data: a host that lists it does, a window that
// repaints for hours must not.
enum class Recording { Off, On };

// Keeps every drawing call as a DrawOp, then hands it to the surface underneath, which draws
// and measures; what was recorded therefore carries that surface's own text widths. Only the last
// `limit` operations since the last take are kept, so that a form drawn on for hours without
// anyone taking its operations stays small; the older ones are counted as dropped.
class RecordingSurface final : public Surface {
  public:
    // Far above what any script draws between two listings (opening the calendar draws about
    // fifty).
    static constexpr std::size_t kDefaultLimit = 100000;

    explicit RecordingSurface(std::unique_ptr<Surface> inner, std::size_t limit = kDefaultLimit);
    ~RecordingSurface() override;

    Surface& inner() { return *inner_; }
    // The kept operations, oldest first.
    const std::vector<DrawOp>& ops() const;
    // How many operations were drawn but not kept since the last take.
    std::size_t dropped() const { return dropped_; }
    // The kept operations, oldest first; forgets them and the count of dropped ones.
    std::vector<DrawOp> take_ops();
    void clear();

  protected:
    void draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) override;
    void draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                     Colour fill_colour) override;
    void draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                   Twips height) override;
    Twips measure_width(std::string_view text, bool bold) override;
    Twips measure_height(std::string_view text, bool bold) override;

  private:
    void record(DrawOp op);

    std::unique_ptr<Surface> inner_;
    std::size_t limit_;
    // Once full, the kept operations are a ring whose oldest is at `oldest_`; reading them puts
    // them back in order.
    mutable std::vector<DrawOp> ops_;
    mutable std::size_t oldest_ = 0;
    std::size_t dropped_ = 0;
};

// Every kept operation since the last call, one formatted line each, after a line "dropped N
// earlier operations" when some were not kept, when `surface` records; an empty list otherwise.
std::vector<std::string> take_op_lines(Surface& surface);

}  // namespace velmonth
