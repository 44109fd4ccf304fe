// Conversions between the platform's VARIANT, BSTR and EXCEPINFO and the shared terms.
#include "win/variants.hpp"

#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/wide_text.hpp"

namespace velmonth::win {

// Throws std::runtime_error when the text is not valid UTF-8; make_bstr catches it to stay
// noexcept.
std::wstring to_wide(std::string_view text) {
    std::optional<std::wstring> out = utf16_from_utf8(text);
    if (!out) throw std::runtime_error("not UTF-8");
    return std::move(*out);
}

std::string to_utf8(const wchar_t* text, std::size_t length) {
    // An empty span returns before any view is built, so a null pointer with length 0 is accepted.
    if (length == 0) return {};
    std::optional<std::string> out = utf8_from_utf16(std::wstring_view(text, length));
    if (!out) throw std::runtime_error("not UTF-16");
    return std::move(*out);
}

// Both failures end as a null BSTR: invalid UTF-8 thrown by to_wide, or SysAllocStringLen running
// short of memory.
BSTR make_bstr(std::string_view text) noexcept {
    try {
        const std::wstring wide = to_wide(text);
        return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    } catch (...) {
        return nullptr;
    }
}

PortableParams::PortableParams(const DISPPARAMS& params) {
    args_.reserve(params.cArgs);
    // A null rgvarg converts nothing even when cArgs is nonzero, yet the count below is still
    // copied as sent, so the shared invocation sees the caller's count with a null array.
    for (UINT i = 0; i < params.cArgs && params.rgvarg; ++i)
        args_.push_back(convert(params.rgvarg[i], 0));
    for (UINT i = 0; i < params.cNamedArgs && params.rgdispidNamedArgs; ++i)
        named_.push_back(params.rgdispidNamedArgs[i]);
    // The pointers are taken only after both vectors are filled, so they name the vectors' final
    // storage.
    params_.args = params.rgvarg ? args_.data() : nullptr;
    params_.named_ids = params.rgdispidNamedArgs ? named_.data() : nullptr;
    params_.count = params.cArgs;
    params_.named_count = params.cNamedArgs;
}

// A text that is no valid UTF-16 matches no name and converts to nothing: kept as an empty
// string that no member takes.
char* PortableParams::keep_string(BSTR text) {
    std::string utf8;
    try {
        utf8 = to_utf8(text ? text : L"", text ? SysStringLen(text) : 0);
    } catch (const std::runtime_error&) {
        utf8.clear();
    }
    // The returned pointer lasts as long as this object, because emplace_back at the end of a
    // deque never moves the strings already kept.
    return strings_.emplace_back(std::move(utf8)).data();
}

com::Variant PortableParams::convert(const VARIANT& v, int depth) {
    com::Variant out;
    // The type is copied whole, VT_BYREF bit included, so the shared side can tell when ref holds
    // the value.
    out.type = V_VT(&v);
    if ((V_VT(&v) & VT_BYREF) == 0) {
        switch (V_VT(&v)) {
            case VT_I2:
                out.int16 = V_I2(&v);
                break;
            case VT_BOOL:
                out.boolean = V_BOOL(&v);
                break;
            case VT_I4:
                out.int32 = V_I4(&v);
                break;
            case VT_R8:
                out.real = V_R8(&v);
                break;
            case VT_DATE:
                out.real = V_DATE(&v);
                break;
            case VT_BSTR:
                out.string = keep_string(V_BSTR(&v));
                break;
            default:
                break;  // a type no member takes: the shared conversion refuses it
        }
        return out;
    }
    out.ref = V_BYREF(&v);
    // A null reference is passed on as null for the shared checks to see.
    if (!out.ref) return out;
    switch (V_VT(&v) & ~VT_BYREF) {
        case VT_BSTR:
            // A BSTR reference becomes a reference to a kept char*, itself held in a deque, so
            // neither the pointer nor its text moves.
            out.ref = &string_refs_.emplace_back(keep_string(*V_BSTRREF(&v)));
            break;
        case VT_VARIANT:
            // One level is followed; the shared conversion refuses a reference to a reference.
            if (depth == 0) out.ref = &inner_.emplace_back(convert(*V_VARIANTREF(&v), depth + 1));
            break;
        default:
            break;  // VT_I2, VT_BOOL, VT_I4, VT_R8, VT_DATE: the same storage on both sides
    }
    return out;
}

void to_platform(const com::Variant& in, VARIANT& out) noexcept {
    // VariantInit leaves VT_EMPTY, so any type other than Boolean and Date comes back as an empty
    // variant.
    VariantInit(&out);
    switch (in.type) {
        case com::vt::Boolean:
            V_VT(&out) = VT_BOOL;
            V_BOOL(&out) = in.boolean;
            break;
        case com::vt::Date:
            V_VT(&out) = VT_DATE;
            V_DATE(&out) = in.real;
            break;
        default:
            break;
    }
}

void to_platform(com::ExcepInfo& in, EXCEPINFO& out) noexcept {
    out = EXCEPINFO{};
    out.scode = static_cast<SCODE>(com::control_error_status(in.number));
    // A null source or description becomes an empty BSTR rather than a missing one.
    out.bstrSource = make_bstr(in.source ? in.source : "");
    out.bstrDescription = make_bstr(in.description ? in.description : "");
    // Cleared only after both texts are copied into BSTRs, since source and description are
    // pointers into what in holds.
    com::clear(in);
}

}  // namespace velmonth::win
