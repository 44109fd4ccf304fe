// The headless backend: a surface that draws nothing and measures text by a fixed metric, under
// a recording layer, so that tests and scripted runs see exactly what the control drew.
#pragma once

#include <memory>

#include "velmonth/display_list.hpp"
#include "velmonth/form.hpp"
#include "velmonth/platform.hpp"

namespace velmonth {

// Text metric: 90 twips a character (105 in bold), 195 high; a character is a UTF-8 code point.
class FixedMetricSurface final : public Surface {
  public:
    static constexpr Twips kCharWidth = 90;
    static constexpr Twips kBoldCharWidth = 105;
    static constexpr Twips kLineHeight = 195;

  protected:
    void draw_box(Twips, Twips, Twips, Twips, Colour, BoxStyle) override {}
    void draw_circle(Twips, Twips, Twips, Colour, int, Colour) override {}
    void draw_text(Twips, Twips, bool, std::string_view, Twips, Twips) override {}
    Twips measure_width(std::string_view text, bool bold) override;
    Twips measure_height(std::string_view text, bool bold) override;
};

// A form whose surface records every operation over the fixed metric.
std::unique_ptr<Form> make_headless_form(DateFacility dates);

}  // namespace velmonth
