// The members of the dual interface _velmonth as one table, in slot order. Name lookup, Invoke,
// the dual slots, the type information, the host's calls, the fuzzer and the tests all walk this
// table. To add a member: write it on the control, add its row here and its slot to
// VELMONTH_DUAL_SLOTS in com.hpp; the check below keeps the two in the same order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "velmonth/com.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth::package {

enum class ValueType { None, Boolean, Date };

// Runs one member on the control. `value` is the property value: filled in by a read, already
// converted to the member's type for a write, untouched by a method.
using Thunk = void (*)(velmonth& control, com::Variant& value);

struct MemberRow {
    com::DispId id;
    std::string_view name;
    com::InvokeKind kind;
    ValueType type;
    com::Passing passing;
    Thunk thunk;
};

inline constexpr std::array<MemberRow, 9> kMembers{{
    {0x40030006, "DroppedDown", com::InvokeKind::PropertyGet, ValueType::Boolean,
     com::Passing::Result,
     +[](velmonth& c, com::Variant& v) { v = com::make_boolean(c.DroppedDown()); }},
    {0x40030006, "DroppedDown", com::InvokeKind::PropertyPut, ValueType::Boolean,
     com::Passing::ByValue, +[](velmonth& c, com::Variant& v) { c.DroppedDown(v.boolean); }},
    {0x60030002, "DropDown", com::InvokeKind::Method, ValueType::None, com::Passing::None,
     +[](velmonth& c, com::Variant&) { c.DropDown(); }},
    {0x60030003, "CloseUp", com::InvokeKind::Method, ValueType::None, com::Passing::None,
     +[](velmonth& c, com::Variant&) { c.CloseUp(); }},
    {0x68030001, "enabled", com::InvokeKind::PropertyGet, ValueType::Boolean, com::Passing::Result,
     +[](velmonth& c, com::Variant& v) { v = com::make_boolean(c.enabled()); }},
    {0x68030001, "enabled", com::InvokeKind::PropertyPut, ValueType::Boolean,
     com::Passing::ByReference, +[](velmonth& c, com::Variant& v) { c.enabled(v.boolean); }},
    {0x68030000, "Value", com::InvokeKind::PropertyGet, ValueType::Date, com::Passing::Result,
     +[](velmonth& c, com::Variant& v) { v = com::make_date(c.Value()); }},
    {0x68030000, "Value", com::InvokeKind::PropertyPut, ValueType::Date, com::Passing::ByReference,
     +[](velmonth& c, com::Variant& v) { c.Value(v.real); }},
    {0x60030010, "updatevalueveldate", com::InvokeKind::Method, ValueType::None, com::Passing::None,
     +[](velmonth& c, com::Variant&) { c.updatevalueveldate(); }},
}};

// The table and the interface's slots list the same members, in the same order, passed the same
// way.
constexpr bool rows_match_slots() {
    if (std::size(com::kDualSlots) != kMembers.size()) return false;
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        const com::DualSlot& slot = com::kDualSlots[i];
        if (kMembers[i].name != slot.name || kMembers[i].kind != slot.kind ||
            kMembers[i].passing != slot.passing)
            return false;
    }
    return true;
}
static_assert(rows_match_slots(), "kMembers must follow IVelmonth's slots (VELMONTH_DUAL_SLOTS)");

// IUnknown's three slots and IDispatch's four come before the table's.
inline constexpr std::size_t kInheritedSlots = 7;

// The row of a member and kind; used at compile time by the dual slots.
constexpr std::size_t row_index(std::string_view name, com::InvokeKind kind) {
    for (std::size_t i = 0; i < kMembers.size(); ++i)
        if (kMembers[i].name == name && kMembers[i].kind == kind) return i;
    throw "no such member";  // a compile-time error
}

constexpr com::VarType var_type(ValueType t) noexcept {
    switch (t) {
        case ValueType::Boolean:
            return com::vt::Boolean;
        case ValueType::Date:
            return com::vt::Date;
        case ValueType::None:
            break;
    }
    return com::vt::Empty;
}

// The identifier of a member, the name matched without regard to case; kDispIdNone if unknown.
com::DispId find_dispid(std::string_view name) noexcept;

// Converts an argument as a late-bound caller expects into `target`'s type, or refuses it:
// kTypeMismatch for a value of another kind, kInvalidArg for a null reference.
com::Status coerce(const com::Variant& in, ValueType target, com::Variant& out) noexcept;

}  // namespace velmonth::package
