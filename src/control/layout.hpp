// Where things are on the open control, in twips: the open size, the calendar's bands and grid,
// and the drop button's margin.
#pragma once

#include "velmonth/platform.hpp"

namespace velmonth::layout {

// The open control is a square of this side; the calendar fills it.
inline constexpr Twips kOpenSize = 2500;
// Between the drop button and the control's right edge.
inline constexpr Twips kOpenButtonMargin = 30;

inline constexpr Twips kGridLeft = 25;
inline constexpr Twips kGridTop = 800;
inline constexpr Twips kCellWidth = 350;
inline constexpr Twips kCellHeight = 240;
inline constexpr Twips kTodayTop = 2240;
inline constexpr Twips kBorderRight = 2470;
inline constexpr Twips kShadow = 2485;
inline constexpr Twips kTitleTop = 350;
inline constexpr Twips kWeekdayTop = 600;
inline constexpr Twips kDiscRadius = 120;

// The centre of grid column c and row r (from 1): where the selected day's disc sits, and where
// a click surely picks that cell.
constexpr Twips cell_centre_x(int column) {
    return kGridLeft + kCellWidth * static_cast<Twips>(column - 1) + kCellWidth / 2;
}
constexpr Twips cell_centre_y(int row) {
    return kGridTop + kCellHeight * static_cast<Twips>(row - 1) + kCellHeight / 2;
}
// Any point of the today band picks today; this one is its middle.
inline constexpr Twips kTodayCentreX = kOpenSize / 2;
inline constexpr Twips kTodayCentreY = kTodayTop + kCellHeight / 2;

}  // namespace velmonth::layout
