// The type information of the component in text, as `velmonth-host --typelib` prints it.
#include "host/type_library_text.hpp"

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "host/connection.hpp"
#include "platform/text.hpp"

namespace velmonth::host {

namespace {

// Known bits are named in table order and cleared; any bits left over follow in hex. The result is
// empty for 0, otherwise it begins with " flags ". For example, control and dual plus one unknown
// bit print " flags control dual " and then that bit in hex.
std::string type_flags(std::uint16_t flags) {
    static constexpr std::pair<std::uint16_t, const char*> kNames[] = {
        {com::kTypeFlagHidden, "hidden"},
        {com::kTypeFlagControl, "control"},
        {com::kTypeFlagDual, "dual"},
        {com::kTypeFlagNonExtensible, "nonextensible"},
        {com::kTypeFlagOleAutomation, "oleautomation"},
    };
    std::string s;
    for (const auto& [bit, name] : kNames)
        if (flags & bit) {
            s += s.empty() ? " flags " : " ";
            s += name;
            flags = static_cast<std::uint16_t>(flags & ~bit);
        }
    if (flags) s += (s.empty() ? " flags " : " ") + hex32(flags);
    return s;
}

// Types outside this list print as "?".
const char* type_name(com::VarType t) {
    switch (t) {
        case com::vt::Boolean:
            return "Boolean";
        case com::vt::Date:
            return "Date";
        case com::vt::Int16:
            return "Int16";
        case com::vt::Int32:
            return "Int32";
        case com::vt::Double:
            return "Double";
        case com::vt::String:
            return "String";
        case com::vt::Variant:
            return "Variant";
        default:
            return "?";
    }
}

// The return after the switch covers values outside the enumerators.
const char* invoke_name(com::InvokeKind k) {
    switch (k) {
        case com::InvokeKind::Method:
            return "method";
        case com::InvokeKind::PropertyGet:
            return "propget";
        case com::InvokeKind::PropertyPut:
            return "propput";
        case com::InvokeKind::PropertyPutRef:
            return "propputref";
    }
    return "?";
}

// Describes the single parameter f.param, with its attributes joined by ", " and a '*' when it is
// not passed by value. An out and retval parameter passed by reference as a Date prints "([out,
// retval] Date*)".
std::string param_text(const com::FuncDesc& f) {
    if (f.param_count == 0) return "()";
    std::string attrs;
    auto add = [&](const char* a) { attrs += attrs.empty() ? a : std::string(", ") + a; };
    if (f.param.flags & com::kParamIn) add("in");
    if (f.param.flags & com::kParamOut) add("out");
    if (f.param.flags & com::kParamRetval) add("retval");
    const bool pointer = f.param.passing != com::Passing::ByValue;
    return "([" + attrs + "] " + type_name(f.param.type) + (pointer ? "*" : "") + ")";
}

// Each call goes through check, whose failure leaves this type's text cut short.
void print_type(com::ITypeInfo& info, std::ostream& out) {
    com::TypeAttr attr;
    check(info.GetTypeAttr(&attr));
    com::Documentation doc;
    check(info.GetDocumentation(com::kDispIdNone, &doc));
    // Kinds other than coclass, dispinterface and enum print as "type".
    const char* keyword = attr.kind == com::TypeKind::CoClass    ? "coclass"
                          : attr.kind == com::TypeKind::Dispatch ? "dispinterface"
                          : attr.kind == com::TypeKind::Enum     ? "enum"
                                                                 : "type";
    out << keyword << ' ' << (doc.name ? doc.name : "?") << ' ' << com::to_string(attr.id)
        << type_flags(attr.flags) << '\n';
    for (std::uint32_t i = 0; i < attr.impl_count; ++i) {
        com::ImplType impl;
        check(info.GetImplType(i, &impl));
        // A coclass lists its interfaces with their default and source tags; any other kind names
        // what it inherits.
        if (attr.kind == com::TypeKind::CoClass) {
            std::string tags;
            if (impl.flags & com::kImplDefault) tags = "default";
            if (impl.flags & com::kImplSource) tags += tags.empty() ? "source" : ", source";
            out << "  [" << tags << "] " << (impl.name ? impl.name : "?") << ' '
                << com::to_string(impl.id) << '\n';
        } else {
            out << "  inherits " << (impl.name ? impl.name : "?") << '\n';
        }
    }
    for (std::uint32_t i = 0; i < attr.function_count; ++i) {
        com::FuncDesc f;
        check(info.GetFuncDesc(i, &f));
        com::Documentation member;
        check(info.GetDocumentation(f.id, &member));
        // One line per function: vtable slot, dispid as 32 hex bits, invoke kind, name and
        // parameter.
        out << "  slot " << f.slot << ' ' << hex32(static_cast<std::uint32_t>(f.id)) << ' '
            << invoke_name(f.invoke_kind) << ' ' << (member.name ? member.name : "?")
            << param_text(f) << '\n';
    }
    for (std::uint32_t i = 0; i < attr.variable_count; ++i) {
        com::VarDesc v;
        check(info.GetVarDesc(i, &v));
        com::Documentation member;
        check(info.GetDocumentation(v.id, &member));
        // Variables, such as enum constants, print as id, name and value, with the help string
        // when there is one.
        out << "  " << hex32(static_cast<std::uint32_t>(v.id)) << ' '
            << (member.name ? member.name : "?") << " = " << v.value;
        if (member.help_string) out << " helpstring \"" << member.help_string << '"';
        out << '\n';
    }
}

}  // namespace

// One header line for the library, then its imported libraries, then each type in index order.
void print_type_library(com::ITypeLib& library, std::ostream& out) {
    com::LibAttr attr;
    check(library.GetLibAttr(&attr));
    com::Documentation doc;
    // An index of -1 asks for the library's own name and help string rather than a type's.
    check(library.GetDocumentation(-1, &doc));
    char lcid[16];
    // The locale id is printed in hex with at least four digits.
    std::snprintf(lcid, sizeof lcid, "0x%04X", attr.lcid);
    out << "library " << (doc.name ? doc.name : "?") << ' ' << com::to_string(attr.id)
        << " version " << attr.major << '.' << attr.minor << " lcid " << lcid
        << (attr.syskind == com::kSysWin32 ? " sys win32" : " sys other")
        << ((attr.flags & com::kLibFlagControl) ? " flags control" : "");
    if (doc.help_string) out << " helpstring \"" << doc.help_string << '"';
    out << '\n';
    std::uint32_t refs = 0;
    check(library.GetReferenceCount(&refs));
    for (std::uint32_t i = 0; i < refs; ++i) {
        com::LibraryReference ref;
        check(library.GetReference(i, &ref));
        out << "  importlib " << (ref.name ? ref.name : "?") << " \"" << (ref.file ? ref.file : "")
            << "\" version " << ref.major << '.' << ref.minor << '\n';
    }
    std::uint32_t count = 0;
    check(library.GetTypeInfoCount(&count));
    for (std::uint32_t i = 0; i < count; ++i) {
        com::Ref<com::ITypeInfo> info;
        check(library.GetTypeInfo(i, info.put()));
        print_type(*info.get(), out);
    }
}

}  // namespace velmonth::host
