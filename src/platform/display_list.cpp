// Drawing operations as data and as text, and the recording layer.
#include "velmonth/display_list.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/text.hpp"

namespace velmonth {

// Writes v with std::to_chars in its default format, which ignores the process locale; the text is
// the characters from the start of the buffer up to r.ptr.
std::string format_twips(Twips v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Builds one line of text for an operation: a keyword, then each coordinate preceded by a space
// through num, then colours as hex32 gives them. For example, a Fill from 0,0 to 100,50 in colour
// 0xFF gives "fill 0 0 100 50 0x000000FF".
std::string format_op(const DrawOp& op) {
    std::string s;
    auto num = [&s](Twips v) {
        s += ' ';
        s += format_twips(v);
    };
    switch (op.kind) {
        case DrawOp::Kind::Fill:
        case DrawOp::Kind::Box:
            // Fill and Box share one layout, so only the keyword tells them apart.
            s = op.kind == DrawOp::Kind::Fill ? "fill" : "box";
            num(op.a), num(op.b), num(op.c), num(op.d);
            s += ' ' + hex32(op.colour);
            break;
        case DrawOp::Kind::Circle:
            s = "circle";
            num(op.a), num(op.b), num(op.c);
            s += ' ' + hex32(op.colour) + ' ' + std::to_string(op.fill_style) + ' ' +
                 hex32(op.fill_colour);
            break;
        case DrawOp::Kind::Print:
            s = "print";
            num(op.a), num(op.b);
            // Bold is written as 1 or 0, and the text is written between double quotes as it
            // stands, followed by the width and height recorded with it.
            s += op.bold ? " 1 \"" : " 0 \"";
            s += op.text;
            s += '"';
            num(op.c), num(op.d);
            break;
    }
    return s;
}

// The style is not stored: Filled becomes a Fill operation and every other style becomes a Box.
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
    // The text is copied into the operation, so the caller's string_view need not outlive it.
    op.text.assign(text);
    return op;
}

RecordingSurface::RecordingSurface(std::unique_ptr<Surface> inner, std::size_t limit)
    : inner_(std::move(inner)), limit_(limit) {}

RecordingSurface::~RecordingSurface() = default;

// Once the record is full, ops_ is used as a ring and oldest_ is the index of its oldest entry.
// Rotating puts it first, so callers always see drawing order. For example, with a limit of 3 and
// A B C recorded, D overwrites index 0, giving D B C with oldest_ 1, and the rotation returns B C
// D.
const std::vector<DrawOp>& RecordingSurface::ops() const {
    if (oldest_ != 0) {
        std::rotate(ops_.begin(), ops_.begin() + static_cast<std::ptrdiff_t>(oldest_), ops_.end());
        oldest_ = 0;
    }
    return ops_;
}

std::vector<DrawOp> RecordingSurface::take_ops() {
    // ops() is called first to put the ring in drawing order and zero oldest_; the exchange then
    // leaves ops_ empty for the next recording.
    ops();
    dropped_ = 0;
    return std::exchange(ops_, {});
}

void RecordingSurface::clear() {
    ops_.clear();
    oldest_ = 0;
    dropped_ = 0;
}

// Below the limit an operation is appended. At the limit it is counted as dropped and overwrites
// the oldest entry. With a limit of 0 nothing is kept, every operation only counts as dropped, and
// the early return avoids the modulo by zero.
void RecordingSurface::record(DrawOp op) {
    if (ops_.size() < limit_) {
        ops_.push_back(std::move(op));
        return;
    }
    ++dropped_;
    if (limit_ == 0) return;
    ops_[oldest_] = std::move(op);
    oldest_ = (oldest_ + 1) % limit_;
}

void RecordingSurface::draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour,
                                BoxStyle style) {
    // The operation is recorded before the inner surface draws it, so it stays in the record even
    // if the inner call throws.
    record(DrawOp::box(x1, y1, x2, y2, colour, style));
    inner_->draw_box(x1, y1, x2, y2, colour, style);
}

void RecordingSurface::draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                                   Colour fill_colour) {
    record(DrawOp::circle(x, y, radius, colour, fill_style, fill_colour));
    inner_->draw_circle(x, y, radius, colour, fill_style, fill_colour);
}

void RecordingSurface::draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                                 Twips height) {
    record(DrawOp::print(x, y, bold, text, width, height));
    inner_->draw_text(x, y, bold, text, width, height);
}

Twips RecordingSurface::measure_width(std::string_view text, bool bold) {
    // Measuring draws nothing, so it is passed through without being recorded.
    return inner_->measure_width(text, bold);
}

Twips RecordingSurface::measure_height(std::string_view text, bool bold) {
    return inner_->measure_height(text, bold);
}

// Only a RecordingSurface gives lines; any other surface gives an empty list. The dropped count is
// read before take_ops resets it, and its line comes first. Every call empties the record.
std::vector<std::string> take_op_lines(Surface& surface) {
    std::vector<std::string> lines;
    auto* recording = dynamic_cast<RecordingSurface*>(&surface);
    if (!recording) return lines;
    if (const std::size_t dropped = recording->dropped())
        lines.push_back("dropped " + std::to_string(dropped) + " earlier operations");
    for (const DrawOp& op : recording->take_ops()) lines.push_back(format_op(op));
    return lines;
}

}  // namespace velmonth
