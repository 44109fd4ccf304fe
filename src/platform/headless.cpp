// The headless backend: the fixed text metric and a form that records what is drawn on it.
#include "velmonth/headless.hpp"

namespace velmonth {

namespace {

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

Twips FixedMetricSurface::measure_width(std::string_view text, bool bold) {
    return static_cast<Twips>(code_points(text)) * (bold ? kBoldCharWidth : kCharWidth);
}

Twips FixedMetricSurface::measure_height(std::string_view, bool) {
    return kLineHeight;
}

std::unique_ptr<Form> make_headless_form(DateFacility dates) {
    return std::make_unique<Form>(
        std::make_unique<RecordingSurface>(std::make_unique<FixedMetricSurface>()),
        std::move(dates));
}

}  // namespace velmonth
