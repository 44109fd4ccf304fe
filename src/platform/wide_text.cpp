// The one conversion between UTF-8 and UTF-16 that the Windows parts share.
#include "platform/wide_text.hpp"

#include <windows.h>

#include <climits>

namespace velmonth {

std::optional<std::wstring> utf16_from_utf8(std::string_view utf8) {
    // Empty input returns an empty text directly, since the conversion call reports zero length as
    // a failure. Lengths above INT_MAX are refused because the call takes an int.
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(utf8.size());
    // The first call, with no buffer, returns the size needed and the second fills it.
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail, which gives nullopt. The length is explicit,
    // so no terminating null is written into out.
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, out.data(), size) !=
        size)
        return std::nullopt;
    return out;
}

std::optional<std::string> utf8_from_utf16(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    if (utf16.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(utf16.size());
    // Works like the call above in reverse. WC_ERR_INVALID_CHARS makes unpaired surrogates fail,
    // and CP_UTF8 requires the two trailing default-character arguments to be null.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), length,
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), length, out.data(), size,
                            nullptr, nullptr) != size)
        return std::nullopt;
    return out;
}

}  // namespace velmonth
