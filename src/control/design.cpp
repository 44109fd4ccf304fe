// The design of the control: children, places, settings, button pictures and toolbox image.
#include "control/design.hpp"

namespace velmonth {
namespace {

// Each picture is a list of equal-length strings, one string per pixel row and one character per
// pixel; the Picture entries below must give the same width and height as these rows.
constexpr const char* kOpenRows[] = {".......", ".......", "XXXXXXX",
                                     ".XXXXX.", "..XXX..", "...X..."};
constexpr const char* kLeftMonthRows[] = {"..X", ".XX", "XXX", ".XX", "..X"};
constexpr const char* kRightMonthRows[] = {"X..", "XX.", "XXX", "XX.", "X.."};
constexpr const char* kLeftYearRows[] = {"..X...X", ".XX..XX", "XXX.XXX", ".XX..XX", "..X...X"};
constexpr const char* kRightYearRows[] = {"X...X..", "XX..XX.", "XXX.XXX", "XX..XX.", "X...X.."};

// Width comes first, then height: {7, 6} matches kOpenRows, which has six rows of seven
// characters, and {3, 5} matches the three-character, five-row month pictures.
constexpr Picture kOpenPicture{7, 6, kOpenRows};
constexpr Picture kLeftMonthPicture{3, 5, kLeftMonthRows};
constexpr Picture kRightMonthPicture{3, 5, kRightMonthRows};
constexpr Picture kLeftYearPicture{7, 5, kLeftYearRows};
constexpr Picture kRightYearPicture{7, 5, kRightYearRows};

// Entries must stay in ChildId order, because child_design reads this array at the id's numeric
// value and a press searches children in this order. The tab index column sets the focus order
// among the children.
constexpr std::array<ChildDesign, kChildCount> kDesign{{
    // id, name, kind, index, left, top, width, height, text, max length, visible, border,
    // back colour, tab index, picture
    {ChildId::txtDate1, "txtDate(1)", WidgetKind::TextField, 1, 120, 45, 195, 195, "01", 2, false,
     false, kWindowBackground, 7, nullptr},
    {ChildId::txtDate2, "txtDate(2)", WidgetKind::TextField, 2, 480, 45, 195, 195, "01", 2, true,
     false, kWindowBackground, 0, nullptr},
    {ChildId::txtDate3, "txtDate(3)", WidgetKind::TextField, 3, 840, 45, 375, 195, "2000", 4, true,
     false, kWindowBackground, 6, nullptr},
    {ChildId::cmdOpen, "cmdOpen", WidgetKind::Button, 0, 1320, 30, 225, 225, "", 0, true, false,
     kButtonFace, 5, &kOpenPicture},
    {ChildId::cmdLeftMonth, "cmdLeftMonth", WidgetKind::Button, 0, 255, 360, 225, 195, "", 0, true,
     false, kButtonFace, 4, &kLeftMonthPicture},
    {ChildId::cmdRightMonth, "cmdRightMonth", WidgetKind::Button, 0, 2010, 360, 225, 195, "", 0,
     true, false, kButtonFace, 3, &kRightMonthPicture},
    {ChildId::cmdLeftYear, "cmdLeftYear", WidgetKind::Button, 0, 45, 360, 225, 195, "", 0, true,
     false, kButtonFace, 2, &kLeftYearPicture},
    {ChildId::cmdRightYear, "cmdRightYear", WidgetKind::Button, 0, 2235, 360, 225, 195, "", 0, true,
     false, kButtonFace, 1, &kRightYearPicture},
    {ChildId::lblSlash1, "lblSlash1", WidgetKind::Label, 0, 360, 45, 135, 195, "/", 0, false, false,
     kWhite, 9, nullptr},
    {ChildId::lblSlash2, "lblSlash2", WidgetKind::Label, 0, 720, 45, 135, 195, "/", 0, true, false,
     kWhite, 8, nullptr},
    {ChildId::lblBorder, "lblBorder", WidgetKind::Label, 0, 0, 0, 1575, 285, "", 0, true, true,
     kWhite, 10, nullptr},
}};

// The image has fifteen strings of sixteen letters each, matching kToolboxHeight and
// kToolboxWidth. Every letter used here needs an entry in kToolboxPalette.
constexpr const char* kToolboxRows[kToolboxHeight] = {
    "gggggggggggkkkgg", "gggggggggggkmrgg", "ggbbbbbbbbkykkgg", "ggbbbbbbbbkydkgg",
    "ggdggggggkygkggg", "ggdwwwkwwkydkggg", "ggdwdgkwkygkdggg", "ggdwggkwkydkkggg",
    "ggdgkkkkkkkgkggg", "ggdwwwkwkkkgkggg", "ggdwdgkwkgkgkggg", "ggdwggkwggkgkggg",
    "ggdgkkkkkkkgkggg", "ggdgggggggggkggg", "ggdkkkkkkkkkkggg",
};

// Each entry maps a letter used in kToolboxRows to its red, green and blue components, each in the
// range 0..255.
constexpr PaletteEntry kToolboxPalette[] = {
    {'g', 192, 192, 192}, {'k', 0, 0, 0},     {'d', 128, 128, 128}, {'w', 255, 255, 255},
    {'b', 0, 0, 255},     {'y', 255, 255, 0}, {'r', 255, 0, 0},     {'m', 128, 0, 0},
};

}  // namespace

// The fixed-extent span only converts from kDesign while the array holds exactly kChildCount
// entries.
std::span<const ChildDesign, kChildCount> design_table() noexcept {
    return kDesign;
}

// There is no range check, so `id` must be a real ChildId below kChildCount. Any other value reads
// past the end of kDesign.
const ChildDesign& child_design(ChildId id) noexcept {
    return kDesign[static_cast<int>(id)];
}

// The fixed extent ties the returned rows to kToolboxHeight.
std::span<const char* const, kToolboxHeight> toolbox_rows() noexcept {
    return kToolboxRows;
}

// The span has no fixed extent, so callers take the palette's length from the span itself.
std::span<const PaletteEntry> toolbox_palette() noexcept {
    return kToolboxPalette;
}

}  // namespace velmonth
