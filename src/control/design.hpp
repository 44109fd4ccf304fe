// The control's design: its eleven children with their places and settings, the button
// pictures and the toolbox image.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "velmonth/platform.hpp"

namespace velmonth {

// In design-table order, which is also the order in which a press finds a child.
std::span<const ChildDesign, kChildCount> design_table() noexcept;
const ChildDesign& child_design(ChildId id) noexcept;

// The surface's own design settings.
inline constexpr Twips kDesignWidth = 2490;
inline constexpr Twips kDesignHeight = 795;

// Toolbox image: 16 x 15 pixels, each a letter of `toolbox_palette()`.
inline constexpr int kToolboxWidth = 16;
inline constexpr int kToolboxHeight = 15;
std::span<const char* const, kToolboxHeight> toolbox_rows() noexcept;

struct PaletteEntry {
    char letter;
    std::uint8_t red, green, blue;
};
std::span<const PaletteEntry> toolbox_palette() noexcept;

}  // namespace velmonth
