// The key-down codes of typed characters.
#include "velmonth/keys.hpp"

namespace velmonth {

// Digits and upper-case letters are their own codes, and lower case maps to upper ('q' gives 81,
// as 'Q'). A few punctuation marks have fixed codes, and any other character gives 0.
std::int16_t keycode_for_char(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c;
    if (c >= 'a' && c <= 'z') return static_cast<std::int16_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
    switch (c) {
        case ' ':
            return keys::Space;
        case '/':
            return 191;
        case '\\':
            return 220;
        case '-':
            return 189;
        case '.':
            return 190;
        default:
            return 0;
    }
}

}  // namespace velmonth
