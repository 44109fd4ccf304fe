// velmonth-host as a true client of libvelMonthPicker.so: it finds the library through the
// registry, loads it, creates every control through its class factory, and reaches members by
// name (GetIDsOfNames, then Invoke) like any late-bound program.
#include "dispatch_client.hpp"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "registry.hpp"
#include "script.hpp"
#include "velmonth/errors.hpp"

#ifndef VELMONTH_LIBDIR_FROM_BINDIR
// The library folder relative to the host's own folder, which locate tries after the registry. A
// build may define another.
#define VELMONTH_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace velmonth::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryFile = "libvelMonthPicker.so";

// Formats a value as "0x" followed by eight upper-case hex digits, the form used for statuses and
// dispids.
std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

[[noreturn]] void refuse(com::Status s) {
    throw DispatchError(static_cast<std::uint32_t>(s), com::status_text(s));
}

// A member's failure becomes the control's error; any other failure the dispatch status.
void check(com::Status s, com::ExcepInfo& error) {
    // kException means the member itself raised an error. Its number and text (error_text when
    // there is no description) are copied out before com::clear frees the ExcepInfo, which is
    // cleared on every path.
    if (s == com::kException) {
        const int number = error.number;
        const std::string text = error.description ? error.description : error_text(number);
        com::clear(error);
        throw Error(number, text);
    }
    com::clear(error);
    if (com::failed(s)) refuse(s);
}

void check(com::Status s) {
    com::ExcepInfo none;
    check(s, none);
}

// --- The loaded library ------------------------------------------------------------------

class Library {
  public:
    // All four entry points are resolved here, so a library missing any of them fails at load
    // rather than at first use.
    explicit Library(const std::string& path) : path_(path) {
        // dlopen searches the library path for a bare name; a file name means this file.
        const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = ::dlerror();
            throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown error"));
        }
        can_unload_ = reinterpret_cast<com::CanUnloadNowFn>(symbol("DllCanUnloadNow"));
        get_class_object_ = reinterpret_cast<com::GetClassObjectFn>(symbol("DllGetClassObject"));
        register_ = reinterpret_cast<com::RegisterServerFn>(symbol("DllRegisterServer"));
        unregister_ = reinterpret_cast<com::RegisterServerFn>(symbol("DllUnregisterServer"));
    }
    ~Library() {
        // As a container does: unload only when the library says nothing of it is in use.
        if (handle_ && (!can_unload_ || can_unload_() == com::kOk)) ::dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }
    com::Status get_class_object(const com::Guid& clsid, const com::Guid& iid, void** out) {
        return get_class_object_(&clsid, &iid, out);
    }
    com::Status register_server() { return register_(); }
    com::Status unregister_server() { return unregister_(); }

    // A failure to get the class factory throws through check.
    com::Ref<com::IClassFactory> factory(const com::Guid& clsid) {
        com::Ref<com::IClassFactory> f;
        check(get_class_object(clsid, com::IClassFactory::iid, f.put_void()));
        return f;
    }

  private:
    // On a missing symbol the handle is closed and cleared before throwing, because the destructor
    // does not run when the constructor throws.
    void* symbol(const char* name) {
        void* p = ::dlsym(handle_, name);
        if (!p) {
            ::dlclose(std::exchange(handle_, nullptr));
            throw std::runtime_error(path_ + " is no velMonthPicker library: it has no " + name);
        }
        return p;
    }

    std::string path_;
    void* handle_ = nullptr;
    com::CanUnloadNowFn can_unload_ = nullptr;
    com::GetClassObjectFn get_class_object_ = nullptr;
    com::RegisterServerFn register_ = nullptr;
    com::RegisterServerFn unregister_ = nullptr;
};

struct Located {
    std::string path;
    com::Guid clsid;
};

// An empty path is returned when /proc/self/exe cannot be read. locate then skips both candidates.
fs::path own_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe.parent_path();
}

void apply_registry(const LibraryOptions& options) {
    // Overwrites any existing VELMONTH_REGISTRY for the whole process, so later registry lookups
    // use the chosen folder.
    if (!options.registry.empty()) ::setenv("VELMONTH_REGISTRY", options.registry.c_str(), 1);
}

// Search order: --library wins and uses the default class id. Next comes the registry's entry for
// kProgId, then the library beside the executable, then one in VELMONTH_LIBDIR_FROM_BINDIR. A
// broken registry is an error, but a missing one just moves the search on.
Located locate(const LibraryOptions& options) {
    apply_registry(options);
    if (!options.library.empty()) return {options.library, com::kClassId};
    std::optional<fs::path> folder;
    try {
        folder = registry::default_folder();
    } catch (const registry::RegistryError&) {
        // No home folder and no VELMONTH_REGISTRY: there is no registry to look in.
    }
    if (folder) {
        try {
            if (const auto found = registry::find_class(registry::Registry(*folder), kProgId))
                return {found->server, found->clsid};
        } catch (const registry::RegistryError& e) {
            throw std::runtime_error(e.what());
        }
    }
    const fs::path here = own_folder();
    for (const fs::path& candidate :
         {here / kLibraryFile, here / VELMONTH_LIBDIR_FROM_BINDIR / kLibraryFile}) {
        std::error_code ec;
        if (!here.empty() && fs::exists(candidate, ec))
            return {candidate.lexically_normal().string(), com::kClassId};
    }
    throw std::runtime_error(std::string(kProgId) + " is not registered and there is no " +
                             kLibraryFile +
                             " beside velmonth-host: register it or pass --library PATH");
}

// --- Values ----------------------------------------------------------------------------------

com::Variant to_variant(const HostValue& v) {
    switch (v.kind) {
        case HostValue::Kind::Boolean:
            return com::make_boolean(v.boolean);
        case HostValue::Kind::Date:
            return com::make_date(v.number);
        case HostValue::Kind::Number:
            return com::make_double(v.number);
        case HostValue::Kind::Empty:
            break;
    }
    // Empty becomes a default Variant.
    return {};
}

// 16- and 32-bit integers come back as Number. Any other variant type reads as Empty.
HostValue from_variant(const com::Variant& v) {
    switch (v.type) {
        case com::vt::Boolean:
            return {HostValue::Kind::Boolean, 0, v.boolean};
        case com::vt::Date:
            return {HostValue::Kind::Date, v.real, 0};
        case com::vt::Double:
            return {HostValue::Kind::Number, v.real, 0};
        case com::vt::Int16:
            return {HostValue::Kind::Number, static_cast<double>(v.int16), 0};
        case com::vt::Int32:
            return {HostValue::Kind::Number, static_cast<double>(v.int32), 0};
        default:
            return {};
    }
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The VALUE of a raw call, as the variant it reads as: "text" in double quotes is a string,
// True/False a Boolean, YYYY-MM-DD[ HH:MM:SS] a date, a whole number a 32-bit integer, another
// number a double, and anything else a string.
com::Variant argument_variant(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return com::make_string(text.substr(1, text.size() - 2));
    if (iequals(text, "True")) return com::make_boolean(True);
    if (iequals(text, "False")) return com::make_boolean(False);
    // A text shaped like a date that is not a valid date is an error rather than a string.
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        const auto d = parse_date_argument(text);
        if (!d) throw std::runtime_error("bad argument: " + std::string(text));
        return com::make_date(*d);
    }
    // Integers that fit 32 bits become Int32, so "42" is Int32 42. "42.5" or "3000000000" falls to
    // parse_date_argument's number path and becomes a Double.
    std::int32_t whole = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (r.ec == std::errc{} && r.ptr == text.data() + text.size() && !text.empty())
        return com::make_int32(whole);
    if (const auto d = parse_date_argument(text)) return com::make_double(*d);
    // Anything still unreadable is sent as a string.
    return com::make_string(text);
}

// --- A control through dispatch --------------------------------------------------------------

class DispatchConnection final : public Connection {
  public:
    // Order matters: the instance is created through IDispatch, its other interfaces are queried
    // and its members loaded, and only then is it sited on the form. GetControl must give a
    // non-null control, or construction fails with kUnexpected.
    DispatchConnection(std::shared_ptr<Library> library, com::IClassFactory& factory, Form& form)
        : library_(std::move(library)) {
        check(factory.CreateInstance(nullptr, com::IDispatch::iid, dispatch_.put_void()));
        check(dispatch_.query(site_));
        check(dispatch_.query(persist_));
        check(dispatch_.query(access_));
        load_members();
        com::ExcepInfo error;
        check(site_->SetClientSite(&form, &error), error);
        // Set right after SetClientSite succeeds, so the destructor undoes a siting only when one
        // happened.
        sited_ = true;
        check(access_->GetControl(&control_));
        if (!control_) refuse(com::kUnexpected);
    }

    ~DispatchConnection() override {
        // The control goes before the form that is its site.
        if (sited_) site_->SetClientSite(nullptr, nullptr);
    }

    velmonth& object() override { return *control_; }

    // Resolves the name through GetIDsOfNames, then looks up that dispid among the loaded members.
    // A dispid missing from members_ is refused as kMemberNotFound.
    const MemberInfo& member(std::string_view name) const override {
        const com::DispId id = dispid_of(name);
        for (const MemberInfo& m : members_)
            if (m.dispid == id) return m;
        refuse(com::kMemberNotFound);
    }

    HostValue get(std::string_view name) override {
        return invoke_raw(dispid_of(name), com::kDispatchGet, nullptr);
    }

    void set(std::string_view name, const HostValue& value) override {
        com::Variant arg = to_variant(value);
        invoke_raw(dispid_of(name), com::kDispatchPut, &arg);
    }

    void call(std::string_view name) override {
        invoke_raw(dispid_of(name), com::kDispatchMethod, nullptr);
    }

    HostValue invoke(std::int32_t dispid, CallKind kind,
                     const std::optional<std::string>& argument) override {
        // Maps the call kind to dispatch flags. The converted argument is cleared whether the call
        // returns or throws.
        const std::uint16_t flags = kind == CallKind::Get   ? com::kDispatchGet
                                    : kind == CallKind::Put ? com::kDispatchPut
                                                            : com::kDispatchMethod;
        if (!argument) return invoke_raw(dispid, flags, nullptr);
        com::Variant arg = argument_variant(*argument);
        try {
            HostValue v = invoke_raw(dispid, flags, &arg);
            com::clear(arg);
            return v;
        } catch (...) {
            com::clear(arg);
            throw;
        }
    }

    void read_properties(PropertyBag& bag) override {
        com::ExcepInfo error;
        check(persist_->Load(&bag, &error), error);
    }

    void write_properties(PropertyBag& bag) override {
        com::ExcepInfo error;
        check(persist_->Save(&bag, &error), error);
    }

  private:
    com::DispId dispid_of(std::string_view name) const {
        // A name with an embedded NUL cannot pass whole as a C string, so it is treated as unknown
        // outright.
        if (name.find('\0') != std::string_view::npos) throw UnknownName();
        const std::string text(name);
        const char* names[] = {text.c_str()};
        com::DispId id = com::kDispIdNone;
        const com::Status s = dispatch_->GetIDsOfNames(names, 1, &id);
        // kUnknownName becomes UnknownName, and any other failure goes through check.
        if (s == com::kUnknownName) throw UnknownName();
        check(s);
        return id;
    }

    // A property write sends its value as the named argument of a put, as late binding does;
    // any other call sends what it is given as a plain argument.
    HostValue invoke_raw(com::DispId id, std::uint16_t flags, com::Variant* arg) {
        // named_ids points at this local, which lives for the whole Invoke call.
        com::DispId put_id = com::kDispIdPropertyPut;
        com::DispParams params;
        if (arg) {
            params.args = arg;
            params.count = 1;
            if (flags == com::kDispatchPut) {
                params.named_ids = &put_id;
                params.named_count = 1;
            }
        }
        com::Variant result;
        com::ExcepInfo error;
        std::uint32_t arg_error = 0;
        check(dispatch_->Invoke(id, flags, &params, &result, &error, &arg_error), error);
        // The result is converted first and cleared afterwards, so the HostValue returned keeps
        // nothing from the variant.
        const HostValue v = from_variant(result);
        com::clear(result);
        return v;
    }

    // What the host knows of each member, from the type information.
    void load_members() {
        com::Ref<com::ITypeInfo> info;
        check(dispatch_->GetTypeInfo(0, info.put()));
        com::TypeAttr attr;
        check(info->GetTypeAttr(&attr));
        // Function entries whose dispid is already listed are skipped, so a property's get and put
        // give one MemberInfo, built from the first entry seen. No parameter means None, a Date
        // parameter means Date, and any other parameter means Boolean.
        for (std::uint32_t i = 0; i < attr.function_count; ++i) {
            com::FuncDesc f;
            check(info->GetFuncDesc(i, &f));
            bool known = false;
            for (const MemberInfo& m : members_) known = known || m.dispid == f.id;
            if (known) continue;
            com::Documentation doc;
            check(info->GetDocumentation(f.id, &doc));
            const ValueType type = f.param_count == 0              ? ValueType::None
                                   : f.param.type == com::vt::Date ? ValueType::Date
                                                                   : ValueType::Boolean;
            members_.push_back({doc.name ? doc.name : "",
                                f.invoke_kind == com::InvokeKind::Method ? MemberKind::Method
                                                                         : MemberKind::Property,
                                type, f.id});
        }
    }

    std::shared_ptr<Library> library_;  // first: outlives every interface below
    com::Ref<com::IDispatch> dispatch_;
    com::Ref<com::IObjectWithSite> site_;
    com::Ref<com::IPersistPropertyBag> persist_;
    com::Ref<com::IControlAccess> access_;
    // Obtained from GetControl. This object never deletes it.
    velmonth* control_ = nullptr;
    bool sited_ = false;
    std::vector<MemberInfo> members_;
};

class DispatchFactory final : public ControlFactory {
  public:
    // The library pointer is shared with every connection created here, and library_ is declared
    // before factory_. The library is therefore released only after the factory and the last
    // connection are gone.
    DispatchFactory(const std::string& path, const com::Guid& clsid)
        : library_(std::make_shared<Library>(path)), factory_(library_->factory(clsid)) {}

    std::unique_ptr<Connection> create(Form& form) override {
        return std::make_unique<DispatchConnection>(library_, *factory_.get(), form);
    }

  private:
    std::shared_ptr<Library> library_;
    com::Ref<com::IClassFactory> factory_;
};

// --- Type information in text ----------------------------------------------------------------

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

// Only f.param is described, so at most one parameter is shown. A type passed other than by value
// gets '*'; an in Date passed by value prints "([in] Date)".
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

// Prints a header line, then implemented or inherited interfaces, then functions with slot,
// dispid, kind and parameter, then constants with their value and help string. A failing type call
// throws partway through the output.
void print_type(com::ITypeInfo& info, std::ostream& out) {
    com::TypeAttr attr;
    check(info.GetTypeAttr(&attr));
    com::Documentation doc;
    check(info.GetDocumentation(com::kDispIdNone, &doc));
    const char* keyword = attr.kind == com::TypeKind::CoClass    ? "coclass"
                          : attr.kind == com::TypeKind::Dispatch ? "dispinterface"
                          : attr.kind == com::TypeKind::Enum     ? "enum"
                                                                 : "type";
    out << keyword << ' ' << (doc.name ? doc.name : "?") << ' ' << com::to_string(attr.id)
        << type_flags(attr.flags) << '\n';
    for (std::uint32_t i = 0; i < attr.impl_count; ++i) {
        com::ImplType impl;
        check(info.GetImplType(i, &impl));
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
        out << "  slot " << f.slot << ' ' << hex32(static_cast<std::uint32_t>(f.id)) << ' '
            << invoke_name(f.invoke_kind) << ' ' << (member.name ? member.name : "?")
            << param_text(f) << '\n';
    }
    for (std::uint32_t i = 0; i < attr.variable_count; ++i) {
        com::VarDesc v;
        check(info.GetVarDesc(i, &v));
        com::Documentation member;
        check(info.GetDocumentation(v.id, &member));
        out << "  " << hex32(static_cast<std::uint32_t>(v.id)) << ' '
            << (member.name ? member.name : "?") << " = " << v.value;
        if (member.help_string) out << " helpstring \"" << member.help_string << '"';
        out << '\n';
    }
}

// --- Library commands ----------------------------------------------------------------------

com::Ref<com::IPackageResources> resources_of(Library& library, const com::Guid& clsid) {
    com::Ref<com::IPackageResources> resources;
    check(library.factory(clsid).query(resources));
    return resources;
}

// Loads the given file directly, without locate, and prints the entry point's status. On failure,
// the library's own error text is fetched through its resources, and any error while fetching it
// is ignored. Returns 0 or 1.
int run_registration(const LibraryOptions& options, std::ostream& out, std::ostream& err) {
    const bool registering = options.registration == LibraryOptions::Registration::Register;
    const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
    Library library(options.registration_path);
    const com::Status s = registering ? library.register_server() : library.unregister_server();
    out << entry << ": " << hex32(static_cast<std::uint32_t>(s)) << ' ' << com::status_text(s)
        << '\n';
    if (!com::failed(s)) return 0;
    // The status says what kind of failure; the library keeps the whole story for us.
    try {
        char* text = nullptr;
        if (resources_of(library, com::kClassId)->GetLastErrorText(&text) == com::kOk && text)
            err << "velmonth-host: " << text << '\n';
        std::free(text);
    } catch (const std::exception&) {
    }
    return 1;
}

// Finds the library the same way as for controls. Stream errors during the bitmap write are caught
// by checking the stream after close.
int run_inspection(const LibraryOptions& options, std::ostream& out) {
    const Located where = locate(options);
    Library library(where.path);
    const auto resources = resources_of(library, where.clsid);
    if (options.print_typelib) {
        com::Ref<com::ITypeLib> lib;
        check(resources->GetTypeLib(lib.put()));
        print_type_library(*lib.get(), out);
    }
    if (!options.toolbox_bmp.empty()) {
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        check(resources->GetResource(com::kBitmapResource, com::kToolboxBitmapId, &data, &size));
        std::ofstream file(options.toolbox_bmp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), size);
        file.close();
        if (!file) throw std::runtime_error("cannot write " + options.toolbox_bmp);
    }
    return 0;
}

}  // namespace

// Options that take a value call next, and a missing or empty value is Bad with a reason in why.
// register or unregister may appear only once and also takes the library path. Any other argument
// is NotMine.
OptionUse take_library_option(const std::string& arg,
                              const std::function<std::optional<std::string>()>& next,
                              LibraryOptions& options, std::string& why) {
    auto take = [&](std::string& into, const char* what) {
        const auto v = next();
        if (!v || v->empty()) {
            why = arg + " takes " + what;
            return OptionUse::Bad;
        }
        into = *v;
        return OptionUse::Taken;
    };
    if (arg == "--registry") return take(options.registry, "a folder");
    if (arg == "--library") return take(options.library, "a library file");
    if (arg == "--toolbox-bmp") return take(options.toolbox_bmp, "a file to write");
    if (arg == "--typelib") {
        options.print_typelib = true;
        return OptionUse::Taken;
    }
    if (arg == "register" || arg == "unregister") {
        if (options.registration != LibraryOptions::Registration::None) {
            why = "only one register or unregister";
            return OptionUse::Bad;
        }
        options.registration = arg == "register" ? LibraryOptions::Registration::Register
                                                 : LibraryOptions::Registration::Unregister;
        return take(options.registration_path, "the library file");
    }
    return OptionUse::NotMine;
}

// nullopt means no library command was asked for, so the caller carries on. Registration takes
// precedence over inspection. A thrown exception is printed and gives 2.
std::optional<int> run_library_commands(const LibraryOptions& options, std::ostream& out,
                                        std::ostream& err) {
    const bool inspect = options.print_typelib || !options.toolbox_bmp.empty();
    if (options.registration == LibraryOptions::Registration::None && !inspect) return std::nullopt;
    apply_registry(options);
    try {
        if (options.registration != LibraryOptions::Registration::None)
            return run_registration(options, out, err);
        return run_inspection(options, out);
    } catch (const DispatchError& e) {
        err << "velmonth-host: " << hex32(e.status()) << ' ' << e.what() << '\n';
    } catch (const std::exception& e) {
        err << "velmonth-host: " << e.what() << '\n';
    }
    return 2;
}

// A DispatchError while creating the factory becomes a runtime_error that carries the library path
// and the status.
std::unique_ptr<ControlFactory> make_dispatch_factory(const LibraryOptions& options) {
    const Located where = locate(options);
    try {
        return std::make_unique<DispatchFactory>(where.path, where.clsid);
    } catch (const DispatchError& e) {
        throw std::runtime_error(where.path + ": " + hex32(e.status()) + " " + e.what());
    }
}

// Uses the path as given, with no registry lookup.
std::unique_ptr<ControlFactory> make_dispatch_factory(const std::string& path) {
    return std::make_unique<DispatchFactory>(path, com::kClassId);
}

// Prints the library line, its importlib references and then each type through print_type. The −1
// asks for the library's own documentation.
void print_type_library(com::ITypeLib& library, std::ostream& out) {
    com::LibAttr attr;
    check(library.GetLibAttr(&attr));
    com::Documentation doc;
    check(library.GetDocumentation(-1, &doc));
    char lcid[16];
    // The locale id is printed as four hex digits.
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
