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

}  // namespace velmonth::layout
