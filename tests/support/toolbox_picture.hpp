// The toolbox image as it must look, written out here apart from the product's own table so that
// a changed pixel there fails the tests that compare with it: 16 x 15 pixels, one letter each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmonth::testing {

// clang-format off
inline constexpr std::array<std::string_view, 15> kToolboxPicture = {
    "gggggggggggkkkgg",
    "gggggggggggkmrgg",
    "ggbbbbbbbbkykkgg",
    "ggbbbbbbbbkydkgg",
    "ggdggggggkygkggg",
    "ggdwwwkwwkydkggg",
    "ggdwdgkwkygkdggg",
    "ggdwggkwkydkkggg",
    "ggdgkkkkkkkgkggg",
    "ggdwwwkwkkkgkggg",
    "ggdwdgkwkgkgkggg",
    "ggdwggkwggkgkggg",
    "ggdgkkkkkkkgkggg",
    "ggdgggggggggkggg",
    "ggdkkkkkkkkkkggg",
};
// clang-format on

struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// The colour each letter stands for.
constexpr std::optional<Rgb> toolbox_colour(char letter) {
    switch (letter) {
        case 'g':
            return Rgb{192, 192, 192};  // light grey
        case 'k':
            return Rgb{0, 0, 0};  // black
        case 'd':
            return Rgb{128, 128, 128};  // dark grey
        case 'w':
            return Rgb{255, 255, 255};  // white
        case 'b':
            return Rgb{0, 0, 255};  // blue
        case 'y':
            return Rgb{255, 255, 0};  // yellow
        case 'r':
            return Rgb{255, 0, 0};  // red
        case 'm':
            return Rgb{128, 0, 0};  // maroon
        default:
            return std::nullopt;
    }
}

}  // namespace velmonth::testing
