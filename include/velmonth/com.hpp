// The binary interface of the velMonthPicker component library: identifiers, status codes,
// variants, reference-counted interfaces, the class factory, late-bound dispatch, type
// information, resources and the four entry points. Both sides are built by the same C++
// compiler and share one C library, which is what lets a few interfaces carry C++ references
// (the site, the property store) and lets strings travel as std::malloc'ed UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmonth {
class Site;
class PropertyBag;
struct ControlState;
}  // namespace velmonth

namespace velmonth::com {

// ---------------------------------------------------------------------------------------------
// Status codes: 0 is success, a set top bit is a failure.

using Status = std::int32_t;

constexpr Status status_code(std::uint32_t bits) noexcept {
    return static_cast<Status>(bits);
}
constexpr bool failed(Status s) noexcept {
    return s < 0;
}

inline constexpr Status kOk = 0;
inline constexpr Status kFalse = 1;
inline constexpr Status kNotImplemented = status_code(0x80004001);
inline constexpr Status kNoInterface = status_code(0x80004002);
inline constexpr Status kFail = status_code(0x80004005);
inline constexpr Status kUnexpected = status_code(0x8000FFFF);
inline constexpr Status kAccessDenied = status_code(0x80070005);
inline constexpr Status kInvalidData = status_code(0x8007000D);
inline constexpr Status kOutOfMemory = status_code(0x8007000E);
inline constexpr Status kInvalidArg = status_code(0x80070057);
inline constexpr Status kResourceTypeNotFound = status_code(0x80070715);
inline constexpr Status kResourceNameNotFound = status_code(0x80070716);
inline constexpr Status kWrongThread = status_code(0x8001010E);
inline constexpr Status kMemberNotFound = status_code(0x80020003);
inline constexpr Status kParamNotFound = status_code(0x80020004);
inline constexpr Status kTypeMismatch = status_code(0x80020005);
inline constexpr Status kUnknownName = status_code(0x80020006);
inline constexpr Status kException = status_code(0x80020009);
inline constexpr Status kBadParamCount = status_code(0x8002000E);
inline constexpr Status kElementNotFound = status_code(0x8002802B);
inline constexpr Status kNoAggregation = status_code(0x80040110);
inline constexpr Status kClassNotAvailable = status_code(0x80040111);

// A control error reached through the dual interface's own slots: the error number in the low
// 16 bits of a control-facility failure.
constexpr Status control_error_status(int number) noexcept {
    return status_code(0x800A0000u | (static_cast<std::uint32_t>(number) & 0xFFFFu));
}

inline const char* status_text(Status s) noexcept {
    switch (s) {
        case kOk:
            return "OK";
        case kFalse:
            return "False";
        case kNotImplemented:
            return "Not implemented";
        case kNoInterface:
            return "No such interface supported";
        case kFail:
            return "Unspecified error";
        case kUnexpected:
            return "Catastrophic failure";
        case kAccessDenied:
            return "Access is denied";
        case kInvalidData:
            return "The data is invalid";
        case kOutOfMemory:
            return "Not enough memory";
        case kInvalidArg:
            return "One or more arguments are invalid";
        case kResourceTypeNotFound:
            return "The specified resource type cannot be found";
        case kResourceNameNotFound:
            return "The specified resource name cannot be found";
        case kWrongThread:
            return "The object was called from a thread other than the one that created it";
        case kMemberNotFound:
            return "Member not found";
        case kParamNotFound:
            return "Parameter not found";
        case kTypeMismatch:
            return "Type mismatch";
        case kUnknownName:
            return "Unknown name";
        case kException:
            return "Exception occurred";
        case kBadParamCount:
            return "Invalid number of parameters";
        case kElementNotFound:
            return "Element not found";
        case kNoAggregation:
            return "Class does not support aggregation";
        case kClassNotAvailable:
            return "ClassFactory cannot supply requested class";
        default:
            return "Unknown status";
    }
}

// ---------------------------------------------------------------------------------------------
// 128-bit identifiers.

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

namespace detail {
constexpr int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace detail

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
constexpr std::optional<Guid> parse_guid(std::string_view text) noexcept {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    std::uint8_t bytes[16]{};
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != '-') return std::nullopt;
            ++at;
        }
        const int hi = detail::hex_digit(text[at]);
        const int lo = detail::hex_digit(text[at + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        at += 2;
    }
    Guid g;
    g.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
              static_cast<std::uint32_t>(bytes[1]) << 16 |
              static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    g.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    g.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) g.data4[static_cast<std::size_t>(i)] = bytes[8 + i];
    return g;
}

consteval Guid make_guid(const char (&text)[37]) {
    const auto g = parse_guid(std::string_view(text, 36));
    if (!g) throw "malformed identifier";  // a compile-time error
    return *g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
inline std::string to_string(const Guid& g) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "{";
    auto put = [&](std::uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) s += kHex[(v >> (4 * i)) & 0xF];
    };
    put(g.data1, 8);
    s += '-';
    put(g.data2, 4);
    s += '-';
    put(g.data3, 4);
    s += '-';
    put(g.data4[0], 2);
    put(g.data4[1], 2);
    s += '-';
    for (std::size_t i = 2; i < 8; ++i) put(g.data4[i], 2);
    return s + "}";
}

// The identifier's 16 bytes in memory order: data1, data2 and data3 little-endian.
constexpr std::array<std::uint8_t, 16> guid_bytes(const Guid& g) noexcept {
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = (g.data1 >> (8 * i)) & 0xFF;
    b[4] = g.data2 & 0xFF;
    b[5] = g.data2 >> 8;
    b[6] = g.data3 & 0xFF;
    b[7] = g.data3 >> 8;
    for (std::size_t i = 0; i < 8; ++i) b[8 + i] = g.data4[i];
    return b;
}

// The library's published entities.
inline constexpr Guid kLibraryId = make_guid("6C99CE4D-A6EA-453A-8EA4-DD42F5DA511E");
inline constexpr Guid kClassId = make_guid("960E5D46-40BA-4DDD-A457-ACDF1B42EBA9");
inline constexpr Guid kDefaultInterfaceId = make_guid("A4677794-7AEC-4D99-851F-3BF0F09F8E24");
inline constexpr Guid kEventInterfaceId = make_guid("A8F415C3-3B16-4EB3-961F-9689288DAF8F");
inline constexpr Guid kDateFormatTypeId = make_guid("0A374886-3200-45BD-94A1-261D5DF153EC");

// ---------------------------------------------------------------------------------------------
// Variants.

using VarType = std::uint16_t;
namespace vt {
inline constexpr VarType Empty = 0;
inline constexpr VarType Null = 1;
inline constexpr VarType Int16 = 2;
inline constexpr VarType Int32 = 3;
inline constexpr VarType Double = 5;
inline constexpr VarType Date = 7;
inline constexpr VarType String = 8;
inline constexpr VarType Boolean = 11;  // 16 bits, True = -1, False = 0
inline constexpr VarType Variant = 12;
inline constexpr VarType Status = 25;  // a function's status result, in type information
inline constexpr VarType ByRef = 0x4000;
inline constexpr VarType TypeMask = 0x0FFF;
}  // namespace vt

// A value of one of the types above. A ByRef variant points at the caller's storage of the
// base type (a Variant for vt::Variant | vt::ByRef). A String owns its text, allocated with
// std::malloc; clear() frees it.
struct Variant {
    VarType type = vt::Empty;
    std::uint16_t reserved[3]{};
    union {
        std::uint64_t bits = 0;
        std::int16_t int16;
        std::int32_t int32;
        double real;  // Double and Date (days since 30 December 1899)
        char* string;
        std::int16_t boolean;
        void* ref;
    };
};

// A std::malloc'ed copy of `text`, or nullptr when memory is short.
inline char* copy_string(std::string_view text) noexcept {
    char* s = static_cast<char*>(std::malloc(text.size() + 1));
    if (!s) return nullptr;
    if (!text.empty()) std::memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
    return s;
}

inline void clear(Variant& v) noexcept {
    if (v.type == vt::String) std::free(v.string);
    v = Variant{};
}

inline Variant make_int16(std::int16_t x) noexcept {
    Variant v;
    v.type = vt::Int16;
    v.int16 = x;
    return v;
}
inline Variant make_int32(std::int32_t x) noexcept {
    Variant v;
    v.type = vt::Int32;
    v.int32 = x;
    return v;
}
inline Variant make_double(double x) noexcept {
    Variant v;
    v.type = vt::Double;
    v.real = x;
    return v;
}
inline Variant make_date(double x) noexcept {
    Variant v;
    v.type = vt::Date;
    v.real = x;
    return v;
}
inline Variant make_boolean(std::int16_t x) noexcept {
    Variant v;
    v.type = vt::Boolean;
    v.boolean = x;
    return v;
}
// An Empty variant when memory is short.
inline Variant make_string(std::string_view text) noexcept {
    Variant v;
    if (char* s = copy_string(text)) {
        v.type = vt::String;
        v.string = s;
    }
    return v;
}
inline Variant make_ref(VarType base, void* target) noexcept {
    Variant v;
    v.type = static_cast<VarType>(base | vt::ByRef);
    v.ref = target;
    return v;
}

// ---------------------------------------------------------------------------------------------
// Late-bound calls.

using DispId = std::int32_t;
inline constexpr DispId kDispIdNone = -1;         // no member; also "the type itself"
inline constexpr DispId kDispIdPropertyPut = -3;  // the named argument of a property write

// Invoke flags.
inline constexpr std::uint16_t kDispatchMethod = 0x1;
inline constexpr std::uint16_t kDispatchGet = 0x2;
inline constexpr std::uint16_t kDispatchPut = 0x4;
inline constexpr std::uint16_t kDispatchPutRef = 0x8;

struct DispParams {
    Variant* args = nullptr;  // last argument first
    DispId* named_ids = nullptr;
    std::uint32_t count = 0;
    std::uint32_t named_count = 0;  // the first named_count of args are the named ones
};

// What a member raised: its error number and text. The strings are std::malloc'ed; the
// receiver frees them with clear().
struct ExcepInfo {
    std::int32_t number = 0;
    char* source = nullptr;
    char* description = nullptr;
};

inline void clear(ExcepInfo& e) noexcept {
    std::free(e.source);
    std::free(e.description);
    e = ExcepInfo{};
}

// ---------------------------------------------------------------------------------------------
// Type information. Strings and tables handed out point into the library and stay valid while
// the caller holds the interface it got them from.

enum class TypeKind : std::uint32_t {
    Enum = 0,
    Record = 1,
    Module = 2,
    Interface = 3,
    Dispatch = 4,
    CoClass = 5,
};

enum class InvokeKind : std::uint16_t {
    Method = kDispatchMethod,
    PropertyGet = kDispatchGet,
    PropertyPut = kDispatchPut,
    PropertyPutRef = kDispatchPutRef,
};

// How a member's value travels in the dual interface's slot.
enum class Passing : std::uint16_t { None, Result, ByValue, ByReference };

// Type flags.
inline constexpr std::uint16_t kTypeFlagHidden = 0x10;
inline constexpr std::uint16_t kTypeFlagControl = 0x20;
inline constexpr std::uint16_t kTypeFlagDual = 0x40;
inline constexpr std::uint16_t kTypeFlagNonExtensible = 0x80;
inline constexpr std::uint16_t kTypeFlagOleAutomation = 0x100;

// Library flags.
inline constexpr std::uint16_t kLibFlagControl = 0x2;

// Parameter flags.
inline constexpr std::uint16_t kParamIn = 0x1;
inline constexpr std::uint16_t kParamOut = 0x2;
inline constexpr std::uint16_t kParamRetval = 0x8;

// Implemented-type flags.
inline constexpr std::int32_t kImplDefault = 0x1;
inline constexpr std::int32_t kImplSource = 0x2;

// Target systems.
inline constexpr std::uint32_t kSysWin32 = 1;

struct LibAttr {
    Guid id;
    std::uint32_t lcid = 0;
    std::uint32_t syskind = 0;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t flags = 0;
};

struct TypeAttr {
    Guid id;
    TypeKind kind = TypeKind::Enum;
    std::uint16_t flags = 0;
    std::uint16_t function_count = 0;
    std::uint16_t variable_count = 0;
    std::uint16_t impl_count = 0;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint32_t lcid = 0;
};

struct ParamDesc {
    VarType type = vt::Empty;
    Passing passing = Passing::None;
    std::uint16_t flags = 0;  // kParamIn | kParamOut | kParamRetval
};

// Every member of ours has at most one parameter: the property value.
struct FuncDesc {
    DispId id = kDispIdNone;
    InvokeKind invoke_kind = InvokeKind::Method;
    std::uint16_t slot = 0;  // vtable slot in the dual interface, after the inherited ones
    VarType result = vt::Status;
    std::uint16_t param_count = 0;
    ParamDesc param;
    std::uint16_t flags = 0;
};

struct VarDesc {
    DispId id = kDispIdNone;
    VarType type = vt::Int32;
    std::int32_t value = 0;  // constants only
};

struct ImplType {
    Guid id;
    const char* name = nullptr;
    std::int32_t flags = 0;  // kImplDefault | kImplSource
};

struct Documentation {
    const char* name = nullptr;
    const char* help_string = nullptr;  // nullptr when there is none
    std::uint32_t help_context = 0;
    const char* help_file = nullptr;
};

// A type library this one refers to.
struct LibraryReference {
    const char* name = nullptr;
    const char* file = nullptr;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
};

// ---------------------------------------------------------------------------------------------
// Resources.

struct FixedVersion {
    std::array<std::uint16_t, 4> file_version{};  // major, minor, build, revision
    std::array<std::uint16_t, 4> product_version{};
    std::uint32_t flags_mask = 0;
    std::uint32_t flags = 0;
    std::uint32_t os = 0;         // 4: 32-bit Windows
    std::uint32_t file_type = 0;  // 2: dynamic-link library
    std::uint32_t file_subtype = 0;
};

struct VersionString {
    const char* key;
    const char* value;
};

struct VersionInfo {
    FixedVersion fixed;
    std::uint16_t language = 0;
    std::uint16_t code_page = 0;
    const char* block = nullptr;  // "040904B0"
    const VersionString* strings = nullptr;
    std::uint32_t string_count = 0;
};

// Resource types and identifiers.
inline constexpr const char* kBitmapResource = "BITMAP";
inline constexpr std::uint32_t kToolboxBitmapId = 30000;
inline constexpr const char* kInterfaceIdResource = "_IID_VELMONTH";
inline constexpr const char* kEventInterfaceIdResource = "_SRCIID_VELMONTH";

// ---------------------------------------------------------------------------------------------
// Interfaces. Each object counts its references; QueryInterface hands out another interface of
// the same object by identifier and adds a reference.

class IUnknown {
  public:
    static constexpr Guid iid = make_guid("244B43F8-76A3-4606-B258-94BF01925DC1");
    virtual Status QueryInterface(const Guid& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

  protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
  public:
    static constexpr Guid iid = make_guid("B7FEB819-7B47-4209-9991-9FE7EF41E067");
    virtual Status CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
    virtual Status LockServer(std::int32_t lock) = 0;

  protected:
    ~IClassFactory() = default;
};

class ITypeLib;

class ITypeInfo : public IUnknown {
  public:
    static constexpr Guid iid = make_guid("8065A2A4-D925-4A44-91C2-31B99A823E7C");
    virtual Status GetTypeAttr(TypeAttr* out) = 0;
    virtual Status GetFuncDesc(std::uint32_t index, FuncDesc* out) = 0;
    virtual Status GetVarDesc(std::uint32_t index, VarDesc* out) = 0;
    virtual Status GetImplType(std::uint32_t index, ImplType* out) = 0;
    // kDispIdNone documents the type itself.
    virtual Status GetDocumentation(DispId id, Documentation* out) = 0;
    virtual Status GetIDsOfNames(const char* const* names, std::uint32_t count, DispId* ids) = 0;
    virtual Status GetContainingTypeLib(ITypeLib** out, std::uint32_t* index) = 0;

  protected:
    ~ITypeInfo() = default;
};

class ITypeLib : public IUnknown {
  public:
    static constexpr Guid iid = make_guid("32EE370D-8497-4E35-AC7D-AF60D8A763C7");
    virtual Status GetLibAttr(LibAttr* out) = 0;
    virtual Status GetTypeInfoCount(std::uint32_t* out) = 0;
    virtual Status GetTypeInfo(std::uint32_t index, ITypeInfo** out) = 0;
    virtual Status GetTypeInfoOfGuid(const Guid& id, ITypeInfo** out) = 0;
    // Index -1 documents the library itself.
    virtual Status GetDocumentation(std::int32_t index, Documentation* out) = 0;
    virtual Status GetReferenceCount(std::uint32_t* out) = 0;
    virtual Status GetReference(std::uint32_t index, LibraryReference* out) = 0;

  protected:
    ~ITypeLib() = default;
};

class IDispatch : public IUnknown {
  public:
    static constexpr Guid iid = make_guid("6F9A3010-7607-422A-B9B2-F73D4DD21CB2");
    virtual Status GetTypeInfoCount(std::uint32_t* out) = 0;
    virtual Status GetTypeInfo(std::uint32_t index, ITypeInfo** out) = 0;
    // names[0] is the member, names matched without regard to case; further names would be
    // its parameters. Unknown names get kDispIdNone and the call fails with kUnknownName.
    virtual Status GetIDsOfNames(const char* const* names, std::uint32_t count, DispId* ids) = 0;
    // A failure the member raised is kException with `error` filled in (when given);
    // `arg_error` receives the index of an argument that was refused.
    virtual Status Invoke(DispId id, std::uint16_t flags, DispParams* params, Variant* result,
                          ExcepInfo* error, std::uint32_t* arg_error) = 0;

  protected:
    ~IDispatch() = default;
};

// The default interface _velmonth, dual: its members are reachable by Invoke and through these
// slots, in this order. A control error through a slot is control_error_status(number).
//
// The slots are listed once, here, in slot order: the interface declares them from this list,
// the object implements them from it, and the member table is checked against it when the
// library is compiled. Each entry is GET(name, type) for a property read into a pointer,
// PUT(name, type) for a write by value, PUT_REF(name, type) for a write through a pointer, or
// CALL(name) for a method.
#define VELMONTH_DUAL_SLOTS(GET, PUT, PUT_REF, CALL) \
    GET(DroppedDown, std::int16_t)                   \
    PUT(DroppedDown, std::int16_t)                   \
    CALL(DropDown)                                   \
    CALL(CloseUp)                                    \
    GET(enabled, std::int16_t)                       \
    PUT_REF(enabled, std::int16_t)                   \
    GET(Value, double)                               \
    PUT_REF(Value, double)                           \
    CALL(updatevalueveldate)

// The slots of the list as pure virtual members, each returning VELMONTH_SLOT_RESULT (a status
// type, with a calling convention where the platform has one), which the user defines first:
// one declaration for IVelmonth here and for the platform's own view of it.
#define VELMONTH_PURE_GET(name, type) virtual VELMONTH_SLOT_RESULT get_##name(type* value) = 0;
#define VELMONTH_PURE_PUT(name, type) virtual VELMONTH_SLOT_RESULT put_##name(type value) = 0;
#define VELMONTH_PURE_PUT_REF(name, type) virtual VELMONTH_SLOT_RESULT put_##name(type* value) = 0;
#define VELMONTH_PURE_CALL(name) virtual VELMONTH_SLOT_RESULT name() = 0;
#define VELMONTH_PURE_DUAL_SLOTS                                                     \
    VELMONTH_DUAL_SLOTS(VELMONTH_PURE_GET, VELMONTH_PURE_PUT, VELMONTH_PURE_PUT_REF, \
                        VELMONTH_PURE_CALL)

class IVelmonth : public IDispatch {
  public:
    static constexpr Guid iid = kDefaultInterfaceId;
#define VELMONTH_SLOT_RESULT Status
    VELMONTH_PURE_DUAL_SLOTS
#undef VELMONTH_SLOT_RESULT

  protected:
    ~IVelmonth() = default;
};

// One slot of IVelmonth as the list above gives it, in slot order after the inherited ones.
struct DualSlot {
    std::string_view name;  // the member's name
    InvokeKind kind;
    Passing passing;
};

inline constexpr DualSlot kDualSlots[] = {
#define VELMONTH_SLOT_GET(name, type) {#name, InvokeKind::PropertyGet, Passing::Result},
#define VELMONTH_SLOT_PUT(name, type) {#name, InvokeKind::PropertyPut, Passing::ByValue},
#define VELMONTH_SLOT_PUT_REF(name, type) {#name, InvokeKind::PropertyPut, Passing::ByReference},
#define VELMONTH_SLOT_CALL(name) {#name, InvokeKind::Method, Passing::None},
    VELMONTH_DUAL_SLOTS(VELMONTH_SLOT_GET, VELMONTH_SLOT_PUT, VELMONTH_SLOT_PUT_REF,
                        VELMONTH_SLOT_CALL)
#undef VELMONTH_SLOT_GET
#undef VELMONTH_SLOT_PUT
#undef VELMONTH_SLOT_PUT_REF
#undef VELMONTH_SLOT_CALL
};

// The container hands the object its site before anything else; the object then creates its
// children on it and initialises. A null site destroys the control (the object stays).
class IObjectWithSite : public IUnknown {
  public:
    static constexpr Guid iid = make_guid("E0FCE7A2-B2A7-46AA-99BE-3C9B2C0B7A09");
    virtual Status SetClientSite(Site* site, ExcepInfo* error) = 0;

  protected:
    ~IObjectWithSite() = default;
};

// Stored properties: Load reads them from the host's store, Save writes them.
class IPersistPropertyBag : public IUnknown {
  public:
    static constexpr Guid iid = make_guid("4CE085CA-1011-423A-BC34-EE9991A67923");
    virtual Status Load(PropertyBag* bag, ExcepInfo* error) = 0;
    virtual Status Save(PropertyBag* bag, ExcepInfo* error) = 0;

  protected:
    ~IPersistPropertyBag() = default;
};

// A copy of the control's state record, for a container's inspection; kFalse (and nothing
// copied) before the site is set.
class IControlInspection : public IUnknown {
  public:
    static constexpr Guid iid = make_guid("3E98BF52-81E6-496C-8AEA-CF2DEC7C4B8F");
    virtual Status GetState(ControlState* out) = 0;

  protected:
    ~IControlInspection() = default;
};

// The library's resources, its type library, and the text of the last registration failure on
// the calling thread. Reached from the class factory.
class IPackageResources : public IUnknown {
  public:
    static constexpr Guid iid = make_guid("48DE9311-3D35-4CE5-94E7-E526EF60BF88");
    // `data` points into the library: it stays valid, unchanged, for as long as the library is
    // loaded, whether or not the caller still holds this interface. The caller never frees it.
    virtual Status GetResource(const char* type, std::uint32_t id, const std::uint8_t** data,
                               std::uint32_t* size) = 0;
    virtual Status GetVersionInfo(VersionInfo* out) = 0;
    virtual Status GetTypeLib(ITypeLib** out) = 0;
    // kFalse and nullptr when nothing failed; otherwise a std::malloc'ed text.
    virtual Status GetLastErrorText(char** out) = 0;

  protected:
    ~IPackageResources() = default;
};

// ---------------------------------------------------------------------------------------------
// A holder that releases its interface.

template <class I>
class Ref {
  public:
    Ref() = default;
    explicit Ref(I* p) noexcept : p_(p) {}  // adopts a reference
    Ref(const Ref& other) noexcept : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() noexcept {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    I* get() const noexcept { return p_; }
    I* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // For a call that hands out a reference: releases the current one first.
    I** put() noexcept {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    template <class J>
    Status query(Ref<J>& out) const noexcept {
        if (!p_) return kInvalidArg;
        return p_->QueryInterface(J::iid, out.put_void());
    }

  private:
    I* p_ = nullptr;
};

}  // namespace velmonth::com

// ---------------------------------------------------------------------------------------------
// The entry points, with C linkage. On Windows the platform's headers declare them, with the
// platform's types.

#ifndef _WIN32
// exception out.

#define VELMONTH_COM_EXPORT __attribute__((visibility("default")))

extern "C" {
// kOk when no object of the library exists and no factory lock is held; kFalse otherwise.
VELMONTH_COM_EXPORT velmonth::com::Status DllCanUnloadNow(void);
// The class factory of `clsid` as interface `iid`; kClassNotAvailable for any other class.
VELMONTH_COM_EXPORT velmonth::com::Status DllGetClassObject(const velmonth::com::Guid* clsid,
                                                            const velmonth::com::Guid* iid,
                                                            void** out);
// Enters the class into the registry (VELMONTH_REGISTRY, or the per-user default).
VELMONTH_COM_EXPORT velmonth::com::Status DllRegisterServer(void);
// Removes what DllRegisterServer entered, and nothing else.
VELMONTH_COM_EXPORT velmonth::com::Status DllUnregisterServer(void);
}

#endif  // _WIN32

namespace velmonth::com {
// The entry points' types, for callers that load the library at run time.
using CanUnloadNowFn = Status (*)();
using GetClassObjectFn = Status (*)(const Guid*, const Guid*, void**);
using RegisterServerFn = Status (*)();
}  // namespace velmonth::com
