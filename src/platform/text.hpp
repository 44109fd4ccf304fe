// Small text helpers every layer shares: names compared as late binding compares them, status
// codes and colours in hex, and the two Boolean words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmonth/platform.hpp"

namespace velmonth {

// ASCII letters compared without regard to case, whatever the process locale says.
constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// "0x" and eight upper-case hex digits.
inline std::string hex32(std::uint32_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int i = 7; i >= 0; --i) s += kDigits[(v >> (4 * i)) & 0xF];
    return s;
}

// "True" or "False", in any case; nothing for any other text.
constexpr std::optional<Boolean> boolean_from_name(std::string_view text) noexcept {
    if (iequals(text, "True")) return True;
    if (iequals(text, "False")) return False;
    return std::nullopt;
}

}  // namespace velmonth
