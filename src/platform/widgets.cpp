// The platform models shared by every backend: the surface's text position and pen, the child
// widgets with their editing rules, and the conversion of stored properties.
#include <algorithm>
#include <cmath>

#include "platform/text.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/platform.hpp"

namespace velmonth {

// --- Surface ---------------------------------------------------------------------------------

void Surface::Line(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style) {
    // Draws through draw_box and then moves the pen to the end point, so a following Print starts
    // at x2, y2.
    draw_box(x1, y1, x2, y2, colour, style);
    current_x_ = x2;
    current_y_ = y2;
}

void Surface::Circle(Twips x, Twips y, Twips radius, Colour colour) {
    // Uses the surface's current fill style and fill colour, and leaves the pen at the centre.
    draw_circle(x, y, radius, colour, fill_style_, fill_colour_);
    current_x_ = x;
    current_y_ = y;
}

// Draws at the pen with the current boldness and then advances x by the measured width, with y
// unchanged. For example, the pen at x 100 and a text 240 wide start the next Print at 340.
void Surface::Print(std::string_view text) {
    const Twips width = measure_width(text, font_bold_);
    draw_text(current_x_, current_y_, font_bold_, text, width, measure_height(text, font_bold_));
    current_x_ += width;
}

// --- Widgets ---------------------------------------------------------------------------------

Widget::Widget(const ChildDesign& design)
    : design_(design),
      left_(design.left),
      top_(design.top),
      width_(design.width),
      height_(design.height),
      visible_(design.visible) {}

void Widget::changed() {
    // Every setter stores its value first and then calls this, so an observer always reads the new
    // state.
    if (observer_) observer_->widget_changed(*this);
}

void Widget::setLeft(Twips v) {
    left_ = v;
    changed();
}

void Widget::setWidth(Twips v) {
    // Unlike setLeft, setWidth refuses negative and non-finite values with kInvalidPropertyValue
    // before anything changes.
    if (!std::isfinite(v) || v < 0) throw Error(kInvalidPropertyValue);
    width_ = v;
    changed();
}

void Widget::setEnabled(Boolean v) {
    // Any value other than False enables the widget.
    enabled_ = v != False;
    changed();
}

TextField::TextField(const ChildDesign& design, FocusTarget& focus)
    : Widget(design), focus_(focus), text_(design.text), max_length_(design.max_length) {}

void TextField::setText(std::string_view text) {
    // A MaxLength of 0 means no limit; otherwise the text is cut to MaxLength bytes, so a
    // MaxLength of 10 keeps the first 10 of 12. The selection then collapses to the start.
    if (max_length_ > 0 && text.size() > static_cast<std::size_t>(max_length_))
        text = text.substr(0, max_length_);
    text_.assign(text);
    sel_start_ = 0;
    sel_length_ = 0;
    changed();
}

void TextField::setSelStart(long long start) {
    if (start < 0) throw Error(kInvalidPropertyValue);
    // A start past the end is clamped to the text length: text "12/05" with a start of 9 gives 5.
    sel_start_ = static_cast<int>(std::min<long long>(start, static_cast<long long>(text_.size())));
    sel_length_ = 0;
    changed();
}

void TextField::setSelLength(long long length) {
    if (length < 0) throw Error(kInvalidPropertyValue);
    const long long room = static_cast<long long>(text_.size()) - sel_start_;
    // The length is clamped to what follows the start: a length of 10 in a 5-character text
    // starting at 3 gives 2.
    sel_length_ = static_cast<int>(std::min(length, room));
    changed();
}

void TextField::SetFocus() {
    // Refuses a hidden or disabled field with kInvalidCall. Otherwise the focus target moves the
    // focus, which validates the field that had it.
    if (!Visible() || !Enabled()) throw Error(kInvalidCall);
    focus_.set_focus(*this);
}

void TextField::insert_typed(char c) {
    // The character replaces the selection in a copy first, so a refused key leaves text and caret
    // untouched. For example, "1234" with start 1 and length 2 plus '9' gives "194" with the caret
    // at 2.
    std::string next = text_;
    next.replace(static_cast<std::size_t>(sel_start_), static_cast<std::size_t>(sel_length_), 1, c);
    // A text box refuses a keystroke that would make its text longer than MaxLength.
    if (max_length_ > 0 && next.size() > static_cast<std::size_t>(max_length_)) return;
    text_ = std::move(next);
    ++sel_start_;
    sel_length_ = 0;
    changed();
}

void TextField::backspace() {
    // A selection is deleted with the caret left at its start. Otherwise the character before the
    // caret is deleted. At position 0 with nothing selected, nothing changes and no observer is
    // told.
    if (sel_length_ > 0) {
        text_.erase(static_cast<std::size_t>(sel_start_), static_cast<std::size_t>(sel_length_));
    } else if (sel_start_ > 0) {
        --sel_start_;
        text_.erase(static_cast<std::size_t>(sel_start_), 1);
    } else {
        return;
    }
    sel_length_ = 0;
    changed();
}

void TextField::move_caret(int delta, bool extend) {
    const int size = static_cast<int>(text_.size());
    if (!extend) {
        // Without Shift an arrow collapses a selection to its near end, as text boxes do.
        int caret = sel_start_;
        // With a selection, only the sign of delta counts: Home's large negative delta lands at
        // the start, and End lands at the selection's end.
        if (sel_length_ > 0)
            caret = delta < 0 ? sel_start_ : sel_start_ + sel_length_;
        else
            caret = std::clamp(sel_start_ + delta, 0, size);
        sel_start_ = caret;
        sel_length_ = 0;
    } else {
        // Keep it simple: extending grows or shrinks the selection at its end.
        const int end = std::clamp(sel_start_ + sel_length_ + delta, 0, size);
        if (end >= sel_start_) {
            sel_length_ = end - sel_start_;
        } else {
            sel_length_ = sel_start_ - end;
            sel_start_ = end;
        }
    }
    changed();
}

// --- Stored properties -----------------------------------------------------------------------

Boolean to_boolean(const PropertyValue& value) {
    // A stored VBool is taken as it is. A number is False only at 0. A string must be True or
    // False in any case, and anything else throws kTypeMismatch.
    if (const auto* b = std::get_if<VBool>(&value)) return b->value;
    if (const auto* d = std::get_if<double>(&value)) return *d == 0 ? False : True;
    if (const auto* s = std::get_if<std::string>(&value))
        if (const auto b = boolean_from_name(*s)) return *b;
    throw Error(kTypeMismatch);
}

}  // namespace velmonth
