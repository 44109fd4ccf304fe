// Keys as a keyboard sends them: the key-down codes the control and its host agree on, the
// modifier bits of a key notification, and which keys never type a character.
#pragma once

#include <cstdint>

namespace velmonth {

// Modifier bits as a key notification carries them.
inline constexpr std::int16_t kShiftMask = 1;
inline constexpr std::int16_t kCtrlMask = 2;
inline constexpr std::int16_t kAltMask = 4;

// Key codes a keyboard sends on key-down.
namespace keys {
inline constexpr std::int16_t Backspace = 8, Tab = 9, Enter = 13, Escape = 27, Space = 32, End = 35,
                              Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Delete = 46,
                              F2 = 113;
}

// The key-down code a real keyboard sends for a typed character (0 when none is known).
std::int16_t keycode_for_char(unsigned char c) noexcept;

// True for the keys that move the caret, edit, or call a function (Page Up … Down, Insert,
// Delete, F1 … F24) and so never type a character; modifiers and lock keys are not among them.
constexpr bool types_nothing(std::int16_t keycode) noexcept {
    return (keycode >= 33 && keycode <= 40) || keycode == 45 || keycode == keys::Delete ||
           (keycode >= 112 && keycode <= 135);
}

}  // namespace velmonth
