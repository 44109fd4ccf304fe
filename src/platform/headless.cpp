// The recording surface: every drawing operation kept as data, text measured by a fixed metric.
#include "velmonth/headless.hpp"

#include <charconv>
#include <cstdio>

namespace velmonth {

std::string format_twips(Twips v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

std::string colour_text(Colour c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(c));
    return buf;
}

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string format_op(const DrawOp& op) {
    std::string s;
    auto num = [&s](Twips v) {
        s += ' ';
        s += format_twips(v);
    };
    switch (op.kind) {
        case DrawOp::Kind::Fill:
        case DrawOp::Kind::Box:
            s = op.kind == DrawOp::Kind::Fill ? "fill" : "box";
            num(op.a), num(op.b), num(op.c), num(op.d);
            s += ' ' + colour_text(op.colour);
            break;
        case DrawOp::Kind::Circle:
            s = "circle";
            num(op.a), num(op.b), num(op.c);
            s += ' ' + colour_text(op.colour) + ' ' + std::to_string(op.fill_style) + ' ' +
                 colour_text(op.fill_colour);
            break;
        case DrawOp::Kind::Print:
            s = "print";
            num(op.a), num(op.b);
            s += op.bold ? " 1 \"" : " 0 \"";
            s += op.text;
            s += '"';
            num(op.c), num(op.d);
            break;
    }
    return s;
}

DrawOp DrawOp::box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) {
    DrawOp op;
    op.kind = style == BoxStyle::Filled ? Kind::Fill : Kind::Box;
    op.a = x1, op.b = y1, op.c = x2, op.d = y2;
    op.colour = colour;
    return op;
}

DrawOp DrawOp::circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                      Colour fill_colour) {
    DrawOp op;
    op.kind = Kind::Circle;
    op.a = x, op.b = y, op.c = radius;
    op.colour = colour;
    op.fill_style = fill_style;
    op.fill_colour = fill_colour;
    return op;
}

DrawOp DrawOp::print(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                     Twips height) {
    DrawOp op;
    op.kind = Kind::Print;
    op.a = x, op.b = y, op.c = width, op.d = height;
    op.bold = bold;
    op.text.assign(text);
    return op;
}

void RecordingSurface::draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour,
                                BoxStyle style) {
    ops_.push_back(DrawOp::box(x1, y1, x2, y2, colour, style));
}

void RecordingSurface::draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                                   Colour fill_colour) {
    ops_.push_back(DrawOp::circle(x, y, radius, colour, fill_style, fill_colour));
}

void RecordingSurface::draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                                 Twips height) {
    ops_.push_back(DrawOp::print(x, y, bold, text, width, height));
}

Twips RecordingSurface::measure_width(std::string_view text, bool bold) {
    return static_cast<Twips>(code_points(text)) * (bold ? kBoldCharWidth : kCharWidth);
}

Twips RecordingSurface::measure_height(std::string_view, bool) {
    return kLineHeight;
}

std::unique_ptr<Form> make_headless_form(DateFacility dates) {
    return std::make_unique<Form>(std::make_unique<RecordingSurface>(), std::move(dates));
}

}  // namespace velmonth
