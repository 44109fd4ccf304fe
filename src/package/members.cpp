// Name lookup over the member table, and the conversions of a late-bound argument into a
// member's type.
#include "package/members.hpp"

#include "platform/text.hpp"

namespace velmonth::package {

namespace {

// A Boolean from a caller: Booleans pass unchanged, numbers are 0 (False) or not, and only the
// words True and False convert from a string.
com::Status to_boolean(const com::Variant& v, std::int16_t& out) {
    switch (v.type) {
        case com::vt::Boolean:
            out = v.boolean;
            return com::kOk;
        case com::vt::Int16:
            out = v.int16 != 0 ? True : False;
            return com::kOk;
        case com::vt::Int32:
            out = v.int32 != 0 ? True : False;
            return com::kOk;
        case com::vt::Double:
            out = v.real != 0 ? True : False;
            return com::kOk;
        case com::vt::String:
            if (const auto b = v.string ? boolean_from_name(v.string) : std::nullopt) {
                out = *b;
                return com::kOk;
            }
            return com::kTypeMismatch;
        default:
            return com::kTypeMismatch;
    }
}

// A date from a caller: a date, or a number taken as the day count. Text is refused: reading a
// date from it would depend on a locale the caller never named.
com::Status to_date(const com::Variant& v, double& out) {
    switch (v.type) {
        case com::vt::Date:
        case com::vt::Double:
            out = v.real;
            return com::kOk;
        case com::vt::Int16:
            out = v.int16;
            return com::kOk;
        case com::vt::Int32:
            out = v.int32;
            return com::kOk;
        default:
            return com::kTypeMismatch;
    }
}

// The value a by-reference argument points at, as a plain variant. One level only: a reference
// to a variant that is itself a reference to a variant is refused.
com::Status dereference(const com::Variant& in, com::Variant& out) {
    if ((in.type & com::vt::ByRef) == 0) {
        out = in;
        return com::kOk;
    }
    if (in.ref == nullptr) return com::kInvalidArg;
    const com::VarType base = in.type & com::vt::TypeMask;
    if (in.type != (base | com::vt::ByRef)) return com::kTypeMismatch;
    out = com::Variant{};
    out.type = base;
    switch (base) {
        case com::vt::Int16:
        case com::vt::Boolean:
            out.int16 = *static_cast<const std::int16_t*>(in.ref);
            return com::kOk;
        case com::vt::Int32:
            out.int32 = *static_cast<const std::int32_t*>(in.ref);
            return com::kOk;
        case com::vt::Double:
        case com::vt::Date:
            out.real = *static_cast<const double*>(in.ref);
            return com::kOk;
        case com::vt::String:
            out.string = *static_cast<char* const*>(in.ref);
            return com::kOk;
        case com::vt::Variant: {
            const com::Variant& inner = *static_cast<const com::Variant*>(in.ref);
            if ((inner.type & com::vt::TypeMask) == com::vt::Variant) return com::kTypeMismatch;
            return dereference(inner, out);
        }
        default:
            return com::kTypeMismatch;
    }
}

}  // namespace

com::DispId find_dispid(std::string_view name) noexcept {
    for (const MemberRow& row : kMembers)
        if (iequals(row.name, name)) return row.id;
    return com::kDispIdNone;
}

com::Status coerce(const com::Variant& in, ValueType target, com::Variant& out) noexcept {
    com::Variant plain;
    if (const com::Status s = dereference(in, plain); com::failed(s)) return s;
    // `plain` borrows any string of `in`; only values without storage go into `out`.
    switch (target) {
        case ValueType::Boolean: {
            std::int16_t b = 0;
            if (const com::Status s = to_boolean(plain, b); com::failed(s)) return s;
            out = com::make_boolean(b);
            return com::kOk;
        }
        case ValueType::Date: {
            double d = 0;
            if (const com::Status s = to_date(plain, d); com::failed(s)) return s;
            out = com::make_date(d);
            return com::kOk;
        }
        case ValueType::None:
            break;
    }
    return com::kTypeMismatch;
}

}  // namespace velmonth::package
