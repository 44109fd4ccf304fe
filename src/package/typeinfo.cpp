// The type library and its four types as constant data. The objects live as long as the
// library; each reference handed out holds the library in memory like any other object.
#include "package/typeinfo.hpp"

#include <array>
#include <atomic>
#include <span>
#include <string_view>

#include "package/members.hpp"
#include "package/module.hpp"
#include "platform/text.hpp"

namespace velmonth::package {

namespace {

// One member of an enumeration, as reported by GetVarDesc and GetDocumentation.
struct Constant {
    com::DispId id;
    const char* name;
    std::int32_t value;
    const char* help_string;
};

// The ids start at 0x40000000. Each constant's name and help string are the same text.
constexpr std::array<Constant, 2> kDateFormatConstants{{
    {0x40000000, "DMYFormat", DMYFormat, "DMYFormat"},
    {0x40000001, "MDYFormat", MDYFormat, "MDYFormat"},
}};

// The class's two interfaces: the default one, and the event interface, which is marked as a
// source.
constexpr std::array<com::ImplType, 2> kClassInterfaces{{
    {com::kDefaultInterfaceId, "_velmonth", com::kImplDefault},
    {com::kEventInterfaceId, "__velmonth", com::kImplDefault | com::kImplSource},
}};

// Both dispatch interfaces list IDispatch as their one base.
constexpr std::array<com::ImplType, 1> kDispatchBase{{
    {com::IDispatch::iid, "IDispatch", 0},
}};

// One row per published type. has_members is true only for _velmonth, so kMembers is consulted
// only for that type by GetTypeAttr, GetFuncDesc, GetDocumentation and lookup.
struct TypeData {
    const char* name;
    com::Guid id;
    com::TypeKind kind;
    std::uint16_t flags;
    bool has_members;  // the member table
    std::span<const Constant> constants;
    std::span<const com::ImplType> implemented;
};

// The order fixes each type's index: 0 is the class, 1 the default interface, 2 the event
// interface, 3 the enumeration. infos_ is built with the same indices, and GetContainingTypeLib
// reports them, so all three must change together.
constexpr std::array<TypeData, 4> kTypes{{
    {"velmonth",
     com::kClassId,
     com::TypeKind::CoClass,
     com::kTypeFlagControl,
     false,
     {},
     kClassInterfaces},
    {"_velmonth",
     com::kDefaultInterfaceId,
     com::TypeKind::Dispatch,
     com::kTypeFlagHidden | com::kTypeFlagDual | com::kTypeFlagNonExtensible |
         com::kTypeFlagOleAutomation,
     true,
     {},
     kDispatchBase},
    {"__velmonth",
     com::kEventInterfaceId,
     com::TypeKind::Dispatch,
     com::kTypeFlagHidden | com::kTypeFlagNonExtensible,
     false,
     {},
     kDispatchBase},
    {"DateFormatType",
     com::kDateFormatTypeId,
     com::TypeKind::Enum,
     0,
     false,
     kDateFormatConstants,
     {}},
}};

// The same locale and version are reported by the library and by every type.
constexpr std::uint32_t kLocale = 0x0409;
constexpr std::uint16_t kMajor = 1;
constexpr std::uint16_t kMinor = 0;

// The library's one reference, returned by GetReference for index 0. It matches the count of 1
// from GetReferenceCount.
constexpr com::LibraryReference kStdole{"stdole", "STDOLE2.TLB", 2, 0};

// Reference counting shared by the constant objects, which are never deleted: each reference
// holds the library lock. A release with no reference left is refused, so that an extra one
// cannot drop a lock that some other object holds.
class StaticObject {
  protected:
    // Takes the module lock before counting, so every counted reference holds one lock. Returns
    // the new count.
    std::uint32_t add_ref() noexcept {
        lock_module();
        return refs_.fetch_add(1) + 1;
    }
    // The decrement happens only while the count is above zero. compare_exchange_weak reloads held
    // when it fails, so a concurrent change is retried with the fresh value. The lock is released
    // only after a decrement succeeds. For example, a count of 1 drops to 0 and unlocks once; a
    // further release sees 0 and returns 0 without unlocking.
    std::uint32_t release() noexcept {
        std::uint32_t held = refs_.load();
        do {
            if (held == 0) return 0;
        } while (!refs_.compare_exchange_weak(held, held - 1));
        unlock_module();
        return held - 1;
    }

  private:
    // Starts at zero because the objects are static and exist before anyone references them.
    std::atomic<std::uint32_t> refs_{0};
};

// Declared ahead because GetContainingTypeLib, defined after TypeLibrary, needs the library
// object.
class TypeLibrary;
TypeLibrary& the_library() noexcept;

class TypeInformation final : public com::ITypeInfo, private StaticObject {
  public:
    // index_ selects this type's row in kTypes.
    constexpr TypeInformation(std::uint32_t index) : index_(index) {}

    // Answers IUnknown and ITypeInfo with the same pointer. Any other iid gives answer_query a
    // null pointer.
    com::Status QueryInterface(const com::Guid& iid, void** out) override {
        return answer_query(*this, out, [&]() -> void* {
            if (iid == com::IUnknown::iid || iid == com::ITypeInfo::iid)
                return static_cast<com::ITypeInfo*>(this);
            return nullptr;
        });
    }
    std::uint32_t AddRef() override { return add_ref(); }
    std::uint32_t Release() override { return release(); }

    // The struct is reset first, so every field not set below reads as zero. The counts come from
    // the type's row: for example, DateFormatType reports two variables, no functions and no
    // implemented interfaces.
    com::Status GetTypeAttr(com::TypeAttr* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            const TypeData& t = data();
            *out = com::TypeAttr{};
            out->id = t.id;
            out->kind = t.kind;
            out->flags = t.flags;
            out->function_count = t.has_members ? kMembers.size() : 0;
            out->variable_count = static_cast<std::uint16_t>(t.constants.size());
            out->impl_count = static_cast<std::uint16_t>(t.implemented.size());
            out->major = kMajor;
            out->minor = kMinor;
            out->lcid = kLocale;
            return com::kOk;
        });
    }

    // The index runs into kMembers, and the slot follows the inherited ones: index 2 gets slot
    // kInheritedSlots + 2.
    com::Status GetFuncDesc(std::uint32_t index, com::FuncDesc* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            if (!data().has_members || index >= kMembers.size()) return com::kElementNotFound;
            const MemberRow& row = kMembers[index];
            *out = com::FuncDesc{};
            out->id = row.id;
            out->invoke_kind = row.kind;
            out->slot = static_cast<std::uint16_t>(kInheritedSlots + index);
            // Every member returns a status. A value, if there is one, travels through the single
            // parameter.
            out->result = com::vt::Status;
            // A member with Passing::None has no parameter, and param_count keeps its zero from
            // the reset.
            if (row.passing != com::Passing::None) {
                out->param_count = 1;
                out->param.type = var_type(row.type);
                out->param.passing = row.passing;
                // Result gives out and retval, ByReference gives in and out, and anything else is
                // in only.
                out->param.flags =
                    row.passing == com::Passing::Result        ? com::kParamOut | com::kParamRetval
                    : row.passing == com::Passing::ByReference ? com::kParamIn | com::kParamOut
                                                               : com::kParamIn;
            }
            return com::kOk;
        });
    }

    // Only the enumeration has constants, so every other type returns kElementNotFound for any
    // index.
    com::Status GetVarDesc(std::uint32_t index, com::VarDesc* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            if (index >= data().constants.size()) return com::kElementNotFound;
            const Constant& c = data().constants[index];
            *out = com::VarDesc{c.id, com::vt::Int32, c.value};
            return com::kOk;
        });
    }

    com::Status GetImplType(std::uint32_t index, com::ImplType* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            if (index >= data().implemented.size()) return com::kElementNotFound;
            *out = data().implemented[index];
            return com::kOk;
        });
    }

    // kDispIdNone asks about the type itself. Any other id is searched first among the members,
    // then among the constants. Only constants carry a help string.
    com::Status GetDocumentation(com::DispId id, com::Documentation* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = com::Documentation{};
            const TypeData& t = data();
            if (id == com::kDispIdNone) {
                out->name = t.name;
                return com::kOk;
            }
            if (t.has_members)
                for (const MemberRow& row : kMembers)
                    if (row.id == id) {
                        out->name = row.name.data();
                        return com::kOk;
                    }
            for (const Constant& c : t.constants)
                if (c.id == id) {
                    out->name = c.name;
                    out->help_string = c.help_string;
                    return com::kOk;
                }
            return com::kElementNotFound;
        });
    }

    // Only names[0] is looked up. Every later name gets kDispIdNone and turns the status into
    // kUnknownName: with count 2 and a known member name, ids[0] is set, ids[1] is kDispIdNone,
    // and the call returns kUnknownName. Null arrays are accepted when count is 0.
    com::Status GetIDsOfNames(const char* const* names, std::uint32_t count,
                              com::DispId* ids) override {
        return guarded([&] {
            if ((!names || !ids) && count > 0) return com::kInvalidArg;
            com::Status status = com::kOk;
            for (std::uint32_t i = 0; i < count; ++i) {
                ids[i] = com::kDispIdNone;
                if (i == 0 && names[0]) ids[0] = lookup(names[0]);
                if (ids[i] == com::kDispIdNone) status = com::kUnknownName;
            }
            return status;
        });
    }

    com::Status GetContainingTypeLib(com::ITypeLib** out, std::uint32_t* index) override;

  private:
    const TypeData& data() const noexcept { return kTypes[index_]; }

    // The member type hands the search to find_dispid. Other types compare the name against their
    // constants with iequals, and an unmatched name gives kDispIdNone.
    com::DispId lookup(std::string_view name) const {
        if (data().has_members) return find_dispid(name);
        for (const Constant& c : data().constants)
            if (iequals(name, c.name)) return c.id;
        return com::kDispIdNone;
    }

    std::uint32_t index_;
};

class TypeLibrary final : public com::ITypeLib, private StaticObject {
  public:
    com::Status QueryInterface(const com::Guid& iid, void** out) override {
        return answer_query(*this, out, [&]() -> void* {
            if (iid == com::IUnknown::iid || iid == com::ITypeLib::iid)
                return static_cast<com::ITypeLib*>(this);
            return nullptr;
        });
    }
    std::uint32_t AddRef() override { return add_ref(); }
    std::uint32_t Release() override { return release(); }

    com::Status GetLibAttr(com::LibAttr* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = com::LibAttr{com::kLibraryId, kLocale, com::kSysWin32,
                                kMajor,          kMinor,  com::kLibFlagControl};
            return com::kOk;
        });
    }

    com::Status GetTypeInfoCount(std::uint32_t* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = kTypes.size();
            return com::kOk;
        });
    }

    // out is cleared first, so a failure leaves it null. On success it points at the static infos_
    // element, with a reference that holds the module lock until it is released.
    com::Status GetTypeInfo(std::uint32_t index, com::ITypeInfo** out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = nullptr;
            if (index >= kTypes.size()) return com::kElementNotFound;
            *out = &infos_[index];
            (*out)->AddRef();
            return com::kOk;
        });
    }

    // A linear search by identifier. The matching position is also the infos_ index passed to
    // GetTypeInfo, which adds the reference.
    com::Status GetTypeInfoOfGuid(const com::Guid& id, com::ITypeInfo** out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = nullptr;
            for (std::uint32_t i = 0; i < kTypes.size(); ++i)
                if (kTypes[i].id == id) return GetTypeInfo(i, out);
            return com::kElementNotFound;
        });
    }

    // Index -1 describes the library itself; any other valid index gives a type's name only.
    com::Status GetDocumentation(std::int32_t index, com::Documentation* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = com::Documentation{};
            if (index == -1) {
                out->name = "velmonthPicker";
                out->help_string = "velMonthPicker";
                return com::kOk;
            }
            if (index < 0 || static_cast<std::size_t>(index) >= kTypes.size())
                return com::kElementNotFound;
            out->name = kTypes[static_cast<std::size_t>(index)].name;
            return com::kOk;
        });
    }

    com::Status GetReferenceCount(std::uint32_t* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = 1;
            return com::kOk;
        });
    }

    com::Status GetReference(std::uint32_t index, com::LibraryReference* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            if (index != 0) return com::kElementNotFound;
            *out = kStdole;
            return com::kOk;
        });
    }

  private:
    // Each element is built with its own position, which matches its row in kTypes.
    std::array<TypeInformation, 4> infos_{{0, 1, 2, 3}};
};

// The one library object, shared by every caller. Its count starts at zero.
TypeLibrary g_library;

TypeLibrary& the_library() noexcept {
    return g_library;
}

// Hands back the library with a reference added and, when asked, this type's index, which equals
// its position in kTypes.
com::Status TypeInformation::GetContainingTypeLib(com::ITypeLib** out, std::uint32_t* index) {
    return guarded([&] {
        if (!out) return com::kInvalidArg;
        *out = &the_library();
        (*out)->AddRef();
        if (index) *index = index_;
        return com::kOk;
    });
}

}  // namespace

// The reference is added before the pointer is returned, so the caller owns it and must Release it
// to drop the module lock.
com::ITypeLib* type_library() noexcept {
    g_library.AddRef();
    return &g_library;
}

// info stays null when no type matches. On a match, GetTypeInfo has already added the reference
// the caller receives.
com::ITypeInfo* default_interface_info() noexcept {
    com::ITypeInfo* info = nullptr;
    g_library.GetTypeInfoOfGuid(com::kDefaultInterfaceId, &info);
    return info;
}

}  // namespace velmonth::package
