// The type information read from the library, compared entry by entry with the published
// tables (written out here as a reader of the library expects them), and with the member table
// the library is built from.
#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <string>

#include "package/library_client.hpp"
#include "package/members.hpp"

namespace velmonth::testing {
namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions returning
// void. On failure the test goes on with whatever GetTypeLib left in the Ref.
com::Ref<com::ITypeLib> type_library() {
    com::Ref<com::ITypeLib> lib;
    EXPECT_EQ(package_resources()->GetTypeLib(lib.put()), com::kOk);
    return lib;
}

// Fetches a fresh library and looks one type up by its GUID. On failure the GUID is printed as
// text.
com::Ref<com::ITypeInfo> type_of(const com::Guid& id) {
    com::Ref<com::ITypeInfo> info;
    EXPECT_EQ(type_library()->GetTypeInfoOfGuid(id, info.put()), com::kOk) << com::to_string(id);
    return info;
}

// Maps a null name to "(none)". This avoids building a std::string from a null pointer and shows
// the absence in failure messages.
std::string text(const char* s) {
    return s ? s : "(none)";
}

TEST(TypeLibrary, DescribesTheLibrary) {
    const auto lib = type_library();
    com::LibAttr attr;
    ASSERT_EQ(lib->GetLibAttr(&attr), com::kOk);
    EXPECT_EQ(attr.id, com::kLibraryId);
    EXPECT_EQ(attr.major, 1);
    EXPECT_EQ(attr.minor, 0);
    EXPECT_EQ(attr.lcid, 0x0409u);
    EXPECT_EQ(attr.syskind, com::kSysWin32);
    EXPECT_EQ(attr.flags, com::kLibFlagControl);

    com::Documentation doc;
    // Index -1 asks for the library's own documentation rather than that of one of its types. The
    // name and the help string are each compared exactly, letter case included.
    ASSERT_EQ(lib->GetDocumentation(-1, &doc), com::kOk);
    EXPECT_EQ(text(doc.name), "velmonthPicker");
    EXPECT_EQ(text(doc.help_string), "velMonthPicker");
    EXPECT_EQ(doc.help_file, nullptr);
    EXPECT_EQ(doc.help_context, 0u);

    std::uint32_t refs = 0;
    ASSERT_EQ(lib->GetReferenceCount(&refs), com::kOk);
    // The library must reference exactly one other library. Index 0 is therefore the only valid
    // reference.
    ASSERT_EQ(refs, 1u);
    com::LibraryReference ref;
    ASSERT_EQ(lib->GetReference(0, &ref), com::kOk);
    EXPECT_EQ(text(ref.file), "STDOLE2.TLB");
    EXPECT_EQ(ref.major, 2);
    EXPECT_EQ(ref.minor, 0);
}

// The expected rows are in the library's index order, so row i must describe type i.
TEST(TypeLibrary, HoldsTheFourTypes) {
    struct Expected {
        const char* name;
        com::Guid id;
        com::TypeKind kind;
        std::uint16_t flags;
        std::uint16_t functions;
        std::uint16_t constants;
        std::uint16_t implemented;
    };
    // Flags of the default interface. The event interface below carries only hidden and
    // non-extensible.
    constexpr std::uint16_t kInterfaceFlags = com::kTypeFlagHidden | com::kTypeFlagDual |
                                              com::kTypeFlagNonExtensible |
                                              com::kTypeFlagOleAutomation;
    // The counts are functions, variables (which for the enum are its constants) and implemented
    // interfaces. The class implements two interfaces, the default and the event interface; each
    // interface inherits from one.
    const Expected expected[] = {
        {"velmonth", com::kClassId, com::TypeKind::CoClass, com::kTypeFlagControl, 0, 0, 2},
        {"_velmonth", com::kDefaultInterfaceId, com::TypeKind::Dispatch, kInterfaceFlags, 9, 0, 1},
        {"__velmonth", com::kEventInterfaceId, com::TypeKind::Dispatch,
         com::kTypeFlagHidden | com::kTypeFlagNonExtensible, 0, 0, 1},
        {"DateFormatType", com::kDateFormatTypeId, com::TypeKind::Enum, 0, 0, 2, 0},
    };
    const auto lib = type_library();
    std::uint32_t count = 0;
    ASSERT_EQ(lib->GetTypeInfoCount(&count), com::kOk);
    ASSERT_EQ(count, std::size(expected));
    for (std::uint32_t i = 0; i < count; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        com::Ref<com::ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), com::kOk);
        com::TypeAttr attr;
        ASSERT_EQ(info->GetTypeAttr(&attr), com::kOk);
        EXPECT_EQ(attr.id, e.id);
        EXPECT_EQ(attr.kind, e.kind);
        EXPECT_EQ(attr.flags, e.flags);
        EXPECT_EQ(attr.function_count, e.functions);
        EXPECT_EQ(attr.variable_count, e.constants);
        EXPECT_EQ(attr.impl_count, e.implemented);
        com::Documentation doc;
        // kDispIdNone asks for the type's own documentation rather than a member's.
        ASSERT_EQ(info->GetDocumentation(com::kDispIdNone, &doc), com::kOk);
        EXPECT_EQ(text(doc.name), e.name);
        EXPECT_EQ(doc.help_string, nullptr);
        // The library must give the same name when asked by index.
        ASSERT_EQ(lib->GetDocumentation(static_cast<std::int32_t>(i), &doc), com::kOk);
        EXPECT_EQ(text(doc.name), e.name);

        // The index is seeded with 99 so an output left unset is noticed.
        std::uint32_t index = 99;
        com::Ref<com::ITypeLib> container;
        ASSERT_EQ(info->GetContainingTypeLib(container.put(), &index), com::kOk);
        EXPECT_EQ(index, i);
        // The containing library must be the same object, compared by pointer, not just an equal
        // one.
        EXPECT_EQ(container.get(), lib.get());
    }
    com::Ref<com::ITypeInfo> none;
    // An index equal to the count is one past the end.
    EXPECT_EQ(lib->GetTypeInfo(count, none.put()), com::kElementNotFound);
    // A well-known interface id that the library does not define is not found.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(com::IDispatch::iid, none.put()), com::kElementNotFound);
}

TEST(TypeLibrary, ClassImplementsTheDefaultAndEventInterfaces) {
    const auto info = type_of(com::kClassId);
    com::ImplType impl;
    ASSERT_EQ(info->GetImplType(0, &impl), com::kOk);
    EXPECT_EQ(impl.id, com::kDefaultInterfaceId);
    EXPECT_EQ(text(impl.name), "_velmonth");
    // The default interface is flagged default only. The event interface below is flagged both
    // default and source.
    EXPECT_EQ(impl.flags, com::kImplDefault);
    ASSERT_EQ(info->GetImplType(1, &impl), com::kOk);
    EXPECT_EQ(impl.id, com::kEventInterfaceId);
    EXPECT_EQ(text(impl.name), "__velmonth");
    EXPECT_EQ(impl.flags, com::kImplDefault | com::kImplSource);
    // Only two implemented interfaces exist, so index 2 is refused.
    EXPECT_EQ(info->GetImplType(2, &impl), com::kElementNotFound);

    const auto events = type_of(com::kEventInterfaceId);
    com::FuncDesc f;
    // The event interface declares no functions, so index 0 is already out of range.
    EXPECT_EQ(events->GetFuncDesc(0, &f), com::kElementNotFound);
}

// The published form of _velmonth's members, in slot order.
struct PublishedMember {
    const char* name;
    com::InvokeKind kind;
    com::DispId id;
    com::VarType type;  // vt::Empty: no value
    // How the single parameter is passed. Result marks a getter that hands its value back through
    // a retval parameter.
    com::Passing passing;
    std::uint16_t param_flags;
};

// Rows are in slot order, with each property's getter before its putter. The putters of enabled
// and Value pass by reference with in and out flags, while DroppedDown's putter passes by value
// with in only.
constexpr PublishedMember kPublished[] = {
    {"DroppedDown", com::InvokeKind::PropertyGet, 0x40030006, com::vt::Boolean,
     com::Passing::Result, com::kParamOut | com::kParamRetval},
    {"DroppedDown", com::InvokeKind::PropertyPut, 0x40030006, com::vt::Boolean,
     com::Passing::ByValue, com::kParamIn},
    {"DropDown", com::InvokeKind::Method, 0x60030002, com::vt::Empty, com::Passing::None, 0},
    {"CloseUp", com::InvokeKind::Method, 0x60030003, com::vt::Empty, com::Passing::None, 0},
    {"enabled", com::InvokeKind::PropertyGet, 0x68030001, com::vt::Boolean, com::Passing::Result,
     com::kParamOut | com::kParamRetval},
    {"enabled", com::InvokeKind::PropertyPut, 0x68030001, com::vt::Boolean,
     com::Passing::ByReference, com::kParamIn | com::kParamOut},
    {"Value", com::InvokeKind::PropertyGet, 0x68030000, com::vt::Date, com::Passing::Result,
     com::kParamOut | com::kParamRetval},
    {"Value", com::InvokeKind::PropertyPut, 0x68030000, com::vt::Date, com::Passing::ByReference,
     com::kParamIn | com::kParamOut},
    {"updatevalueveldate", com::InvokeKind::Method, 0x60030010, com::vt::Empty, com::Passing::None,
     0},
};

TEST(TypeLibrary, DefaultInterfaceMembersAreThePublishedOnes) {
    const auto info = type_of(com::kDefaultInterfaceId);
    for (std::uint32_t i = 0; i < std::size(kPublished); ++i) {
        const PublishedMember& p = kPublished[i];
        SCOPED_TRACE(std::string(p.name) + " slot " + std::to_string(i));
        com::FuncDesc f;
        ASSERT_EQ(info->GetFuncDesc(i, &f), com::kOk);
        EXPECT_EQ(f.id, p.id);
        EXPECT_EQ(f.invoke_kind, p.kind);
        EXPECT_EQ(f.slot, 7 + i);  // after IUnknown's three and IDispatch's four
        // Every member returns a status; any value travels through its one parameter.
        EXPECT_EQ(f.result, com::vt::Status);
        // Members whose type is vt::Empty take no parameter; every other member takes exactly one.
        EXPECT_EQ(f.param_count, p.type == com::vt::Empty ? 0 : 1);
        if (f.param_count == 1) {
            EXPECT_EQ(f.param.type, p.type);
            EXPECT_EQ(f.param.passing, p.passing);
            EXPECT_EQ(f.param.flags, p.param_flags);
        }
        com::Documentation doc;
        ASSERT_EQ(info->GetDocumentation(f.id, &doc), com::kOk);
        EXPECT_EQ(text(doc.name), p.name);
        EXPECT_EQ(doc.help_string, nullptr);  // no member has one
        EXPECT_NE(f.id, 0);                   // none is the default member
    }
    com::FuncDesc f;
    // One past the last published member must be refused.
    EXPECT_EQ(info->GetFuncDesc(std::size(kPublished), &f), com::kElementNotFound);
}

// Ties the member table the library is built from to the published table. Any edit to kMembers
// must keep the order, names, ids, kinds, types and passing of every row. var_type translates a
// row's type into its VarType.
TEST(TypeLibrary, TheMemberTableIsThePublishedOne) {
    ASSERT_EQ(package::kMembers.size(), std::size(kPublished));
    for (std::size_t i = 0; i < package::kMembers.size(); ++i) {
        const package::MemberRow& row = package::kMembers[i];
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(row.name, kPublished[i].name);
        EXPECT_EQ(row.id, kPublished[i].id);
        EXPECT_EQ(row.kind, kPublished[i].kind);
        EXPECT_EQ(package::var_type(row.type), kPublished[i].type);
        EXPECT_EQ(row.passing, kPublished[i].passing);
    }
}

// Each member name is tried as written, in upper case and in lower case. Both the type information
// and a live control must map all three spellings to the row's id.
TEST(TypeLibrary, NamesResolveWithoutRegardToCase) {
    const auto info = type_of(com::kDefaultInterfaceId);
    LateBoundControl control;
    for (const package::MemberRow& row : package::kMembers) {
        std::string upper(row.name), lower(row.name);
        // The cast to unsigned char matters because passing a negative char to toupper or tolower
        // is undefined.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& name : {std::string(row.name), upper, lower}) {
            SCOPED_TRACE(name);
            const char* names[] = {name.c_str()};
            com::DispId from_type = 0, from_object = 0;
            EXPECT_EQ(info->GetIDsOfNames(names, 1, &from_type), com::kOk);
            EXPECT_EQ(control.dispatch().GetIDsOfNames(names, 1, &from_object), com::kOk);
            EXPECT_EQ(from_type, row.id);
            EXPECT_EQ(from_object, row.id);
        }
    }
}

TEST(TypeLibrary, DateFormatTypeConstants) {
    struct Expected {
        const char* name;
        std::int32_t value;
        com::DispId id;
    };
    // The two constants take values 0 and 1 and carry consecutive member ids.
    const Expected expected[] = {{"DMYFormat", 0, 0x40000000}, {"MDYFormat", 1, 0x40000001}};
    const auto info = type_of(com::kDateFormatTypeId);
    for (std::uint32_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        com::VarDesc v;
        ASSERT_EQ(info->GetVarDesc(i, &v), com::kOk);
        EXPECT_EQ(v.id, expected[i].id);
        EXPECT_EQ(v.value, expected[i].value);
        EXPECT_EQ(v.type, com::vt::Int32);
        com::Documentation doc;
        ASSERT_EQ(info->GetDocumentation(v.id, &doc), com::kOk);
        EXPECT_EQ(text(doc.name), expected[i].name);
        // Each constant's help string is its own name.
        EXPECT_EQ(text(doc.help_string), expected[i].name);
    }
    com::VarDesc v;
    // Only two constants exist, so index 2 is refused.
    EXPECT_EQ(info->GetVarDesc(2, &v), com::kElementNotFound);
}

// The control's dispatch interface reports exactly one type, the default interface; index 1 is
// refused.
TEST(TypeLibrary, TheObjectHandsOutItsDefaultInterfaceType) {
    LateBoundControl control;
    std::uint32_t count = 0;
    ASSERT_EQ(control.dispatch().GetTypeInfoCount(&count), com::kOk);
    EXPECT_EQ(count, 1u);
    com::Ref<com::ITypeInfo> info;
    ASSERT_EQ(control.dispatch().GetTypeInfo(0, info.put()), com::kOk);
    com::TypeAttr attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), com::kOk);
    EXPECT_EQ(attr.id, com::kDefaultInterfaceId);
    EXPECT_EQ(control.dispatch().GetTypeInfo(1, info.put()), com::kElementNotFound);
}

}  // namespace
}  // namespace velmonth::testing
