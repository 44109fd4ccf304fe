// Drawing as data: one operation per drawing call of a surface, its one-line text form, and a
// recording layer that any surface can pass its calls through.
#pragma once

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
// and measures; what was recorded therefore carries that surface's own text widths.
class RecordingSurface final : public Surface {
  public:
    explicit RecordingSurface(std::unique_ptr<Surface> inner);
    ~RecordingSurface() override;

    Surface& inner() { return *inner_; }
    const std::vector<DrawOp>& ops() const { return ops_; }
    std::vector<DrawOp> take_ops() { return std::exchange(ops_, {}); }
    void clear() { ops_.clear(); }

  protected:
    void draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) override;
    void draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                     Colour fill_colour) override;
    void draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                   Twips height) override;
    Twips measure_width(std::string_view text, bool bold) override;
    Twips measure_height(std::string_view text, bool bold) override;

  private:
    std::unique_ptr<Surface> inner_;
    std::vector<DrawOp> ops_;
};

// Every operation since the last call, one formatted line each, when `surface` records; an empty
// list otherwise.
std::vector<std::string> take_op_lines(Surface& surface);

}  // namespace velmonth
