// The headless backend: a drawing surface that records every operation, measured by a fixed
// metric, so that tests and scripted runs see exactly what the control drew.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velmonth/form.hpp"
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

// Text metric: 90 twips a character (105 in bold), 195 high; a character is a UTF-8 code point.
class RecordingSurface final : public Surface {
  public:
    static constexpr Twips kCharWidth = 90;
    static constexpr Twips kBoldCharWidth = 105;
    static constexpr Twips kLineHeight = 195;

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
    std::vector<DrawOp> ops_;
};

// A form on the recording surface.
std::unique_ptr<Form> make_headless_form(DateFacility dates);

}  // namespace velmonth
