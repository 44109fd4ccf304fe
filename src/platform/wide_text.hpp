// Text between our UTF-8 and the Windows platform's UTF-16, strictly: a text that is not valid in
// its own encoding gives nothing, never a guess. Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmonth {

std::optional<std::wstring> utf16_from_utf8(std::string_view utf8);
std::optional<std::string> utf8_from_utf16(std::wstring_view utf16);

}  // namespace velmonth
