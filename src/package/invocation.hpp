// A late-bound call of a member, as every binding of the component makes it: which row of the
// member table the call reaches, what it may pass, how its argument converts, and how an error
// the control raises is reported. A binding translates its platform's call into these terms and
// the answer back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "package/members.hpp"
#include "velmonth/com.hpp"
#include "velmonth/errors.hpp"

namespace velmonth::package {

inline constexpr const char* kErrorSource = "velMonthPicker";

// Runs `f`; an error the control raises becomes kException, with its number and text in
// `error` when the caller asked for them.
template <class F>
com::Status reporting(com::ExcepInfo* error, F&& f) {
    try {
        f();
    } catch (const Error& e) {
        if (error) {
            *error = com::ExcepInfo{};
            error->number = e.number();
            error->source = com::copy_string(kErrorSource);
            error->description = com::copy_string(e.what());
        }
        return com::kException;
    }
    return com::kOk;
}

// Which row a call reaches: a read needs the get row, a write the put row, a call the method;
// a caller that asks for "method or read" gets whichever the member has.
inline const MemberRow* find_row(com::DispId id, std::uint16_t flags) noexcept {
    for (const MemberRow& row : kMembers) {
        if (row.id != id) continue;
        if (flags & static_cast<std::uint16_t>(row.kind)) return &row;
    }
    return nullptr;
}

// The identifiers of a member's name (`name_at(0)`) and of its parameters' names: no member has
// named parameters, so every name after the first is unknown. `name_at(i)` gives the name as
// UTF-8, or nothing for a null or unreadable one.
template <class Id, class NameAt>
com::Status ids_of_names(std::uint32_t count, Id* ids, NameAt&& name_at) {
    com::Status status = com::kOk;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto name = i == 0 ? name_at(0) : decltype(name_at(0)){};
        ids[i] = name ? find_dispid(*name) : com::kDispIdNone;
        if (ids[i] == com::kDispIdNone) status = com::kUnknownName;
    }
    return status;
}

// Invoke by identifier. Everything a caller can get wrong is checked before the member runs, so
// that a refused call leaves the control as it was. `run` runs a callable on the control (it
// returns a status, and may refuse to run it).
template <class Run>
com::Status invoke_member(com::DispId id, std::uint16_t flags, const com::DispParams* params,
                          com::Variant* result, com::ExcepInfo* error, std::uint32_t* arg_error,
                          Run&& run) {
    if (!params || (params->count > 0 && !params->args) ||
        (params->named_count > 0 && !params->named_ids) || params->named_count > params->count)
        return com::kInvalidArg;
    constexpr std::uint16_t kKnownFlags =
        com::kDispatchMethod | com::kDispatchGet | com::kDispatchPut | com::kDispatchPutRef;
    const bool writes = (flags & (com::kDispatchPut | com::kDispatchPutRef)) != 0;
    const bool reads = (flags & (com::kDispatchMethod | com::kDispatchGet)) != 0;
    if (flags == 0 || (flags & ~kKnownFlags) != 0 || (writes && reads)) return com::kInvalidArg;
    const MemberRow* row = find_row(id, flags);
    if (!row) return com::kMemberNotFound;
    for (std::uint32_t i = 0; i < params->named_count; ++i)
        if (!writes || params->named_ids[i] != com::kDispIdPropertyPut) {
            if (arg_error) *arg_error = i;
            return com::kParamNotFound;
        }
    if (params->count != (writes ? 1u : 0u)) return com::kBadParamCount;
    if (row->kind == com::InvokeKind::PropertyGet && !result) return com::kInvalidArg;
    com::Variant value;
    if (writes) {
        if (const com::Status s = coerce(params->args[0], row->type, value); com::failed(s)) {
            if (arg_error) *arg_error = 0;
            return s;
        }
    }
    const com::Status s = run(
        [&](velmonth& control) { return reporting(error, [&] { row->thunk(control, value); }); });
    if (s == com::kOk && result)
        *result = row->kind == com::InvokeKind::PropertyGet ? value : com::Variant{};
    return s;
}

}  // namespace velmonth::package
