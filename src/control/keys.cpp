// The keys of the date fields: moving between them and clearing them on key-down, and the
// keystroke filter that types digits, honours separators and advances a full field.
#include <string>

#include "control/arithmetic.hpp"
#include "velmonth/keys.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth {

void velmonth::txtDate_KeyDown(std::int16_t index, std::int16_t& keycode, std::int16_t) {
    // A key that types nothing (arrows, Home, End, Delete, F-keys …) comes between the advance
    // and a separator, so that separator is no longer the one the advance stood for. Modifier
    // keys do not count: on many layouts "/" needs Shift.
    if (types_nothing(keycode)) advanced_to_ = 0;
    switch (keycode) {
        case keys::Left:
            movetoprevfield(index);
            break;
        case keys::Right:
            movetonextfield(index);
            break;
        case keys::F2:
            txtDate(1).setText("");
            txtDate(2).setText("");
            txtDate(3).setText("");
            break;
        default:
            break;
    }
}

// What one typed character does in field `index`. "Right after an advance" is the moment from
// a full field passing the focus on by itself until anything else happens in the field it went
// to; `advanced_to_` names that field while the moment lasts.
//
//   character            state                       what happens
//   -------------------  --------------------------  ---------------------------------------------
//   Backspace            any                         left to the field (deletes the selection or
//                                                    the character before the caret); moment ends
//   "/", "\" or "-"      right after an advance      swallowed: the advance already stood for it
//                        into this field             (so "12/9" is December 2009); moment ends
//   "/", "\" or "-"      otherwise                   swallowed; this field is validated and the
//                                                    focus moves to the next (year -> month)
//   a digit              text selected               the text becomes the digit, caret at the end
//   a digit              nothing selected            the digit is appended (a field keeps its
//                                                    first MaxLength characters), caret at the end
//   a digit              the field is now full       as above, then the field is validated, the
//                                                    focus moves on, and the moment begins for
//                                                    the field it went to
//   anything else        any                         swallowed; moment ends
//
// Outside this filter the moment also ends when a key that types nothing goes down (arrows,
// Home, End, Delete, function keys; not Shift), when a field gets the focus (a click into it),
// and when the control rewrites the fields (a day picked, Value written).
void velmonth::txtDate_KeyPress(std::int16_t index, std::int16_t& keyascii) {
    if (keyascii == keys::Backspace) {
        advanced_to_ = 0;
        return;
    }
    const bool after_advance = advanced_to_ == index;
    advanced_to_ = 0;
    if (keyascii == '/' || keyascii == '\\' || keyascii == '-') {
        keyascii = 0;
        if (!after_advance) movetonextfield(index);
        return;
    }
    if (keyascii > '9' || keyascii < '0') {
        keyascii = 0;
        return;
    }
    TextField& field = txtDate(index);
    const char digit = static_cast<char>(keyascii);
    if (field.SelLength() != 0)
        field.setText(std::string(1, digit));
    else
        field.setText(field.Text() + digit);
    field.setSelStart(static_cast<long long>(field.Text().size()));
    keyascii = 0;
    if (static_cast<long long>(field.Text().size()) == field.MaxLength()) {
        movetonextfield(index);
        // Set after the move: the field's GotFocus ends any earlier moment.
        advanced_to_ = index == 3 ? 2 : add16(index, 1);
    }
}

}  // namespace velmonth
