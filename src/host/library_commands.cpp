// velmonth-host's library commands: its options, registering and unregistering a library,
// and printing its type information or writing its toolbox image.
#include "host/library_commands.hpp"

#include <cstdlib>
#include <fstream>
#include <ostream>

#include "host/library.hpp"
#include "host/type_library_text.hpp"
#include "platform/text.hpp"

namespace velmonth::host {

namespace {

// Our own registry is Linux's; on Windows the platform's registry is the only one.
void apply_registry(const LibraryOptions& options) {
#ifndef _WIN32
    if (!options.registry.empty()) ::setenv("VELMONTH_REGISTRY", options.registry.c_str(), 1);
#else
    (void)options;
#endif
}

com::Ref<com::IPackageResources> resources_of(Library& library, const com::Guid& clsid) {
    com::Ref<com::IPackageResources> resources;
    check(library.factory(clsid).query(resources));
    return resources;
}

int run_registration(const LibraryOptions& options, std::ostream& out, std::ostream& err) {
    // Registration wins over inspection: with `register` present, --typelib and --toolbox-bmp are
    // ignored. The entry name only labels the printed status line.
    const bool registering = options.registration == LibraryOptions::Registration::Register;
    const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
    Library library(options.registration_path);
    const com::Status s = registering ? library.register_server() : library.unregister_server();
    out << entry << ": " << hex32(static_cast<std::uint32_t>(s)) << ' ' << com::status_text(s)
        << '\n';
    // Any status that com::failed does not count as a failure exits 0, whatever its exact value.
    if (!com::failed(s)) return 0;
    // The status says what kind of failure; the library keeps the whole story for us.
    try {
        // GetLastErrorText hands over a malloc'd string; std::free releases it whether or not the
        // call succeeded, and free of nullptr does nothing.
        char* text = nullptr;
        if (resources_of(library, com::kClassId)->GetLastErrorText(&text) == com::kOk && text)
            err << "velmonth-host: " << text << '\n';
        std::free(text);
    } catch (const std::exception&) {
    }
    // A refused registration exits 1, which keeps it apart from the 2 for a library that cannot be
    // loaded or a thrown error.
    return 1;
}

int run_inspection(const LibraryOptions& options, std::ostream& out) {
    apply_registry(options);
    const Located where = locate_library(options.library);
    Library library(where.path);
    const auto resources = resources_of(library, where.clsid);
    // Both inspections can run in one call: the type library is printed first, then the bitmap is
    // written.
    if (options.print_typelib) {
        com::Ref<com::ITypeLib> lib;
        check(resources->GetTypeLib(lib.put()));
        print_type_library(*lib.get(), out);
    }
    if (!options.toolbox_bmp.empty()) {
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        check(resources->GetResource(com::kBitmapResource, com::kToolboxBitmapId, &data, &size));
        // trunc replaces an existing file, so a shorter bitmap leaves no old bytes behind.
        std::ofstream file(options.toolbox_bmp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), size);
        file.close();
        // Testing the stream after close catches a failure at open, at write or at the final
        // flush.
        if (!file) throw std::runtime_error("cannot write " + options.toolbox_bmp);
    }
    return 0;
}

}  // namespace

OptionUse take_library_option(const std::string& arg,
                              const std::function<std::optional<std::string>()>& next,
                              LibraryOptions& options, std::string& why) {
    // A missing value (the option is the last argument) or an empty one is Bad. For example, a
    // trailing "--library" sets why to "--library takes a library file".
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
    // A second register or unregister, in either order, is refused rather than replacing the
    // first.
    if (arg == "register" || arg == "unregister") {
        if (options.registration != LibraryOptions::Registration::None) {
            why = "only one register or unregister";
            return OptionUse::Bad;
        }
        options.registration = arg == "register" ? LibraryOptions::Registration::Register
                                                 : LibraryOptions::Registration::Unregister;
        // The library path must follow the command word directly, as its value.
        return take(options.registration_path, "the library file");
    }
    // NotMine leaves options and why untouched, so the caller can try its own options.
    return OptionUse::NotMine;
}

std::optional<int> run_library_commands(const LibraryOptions& options, std::ostream& out,
                                        std::ostream& err) {
    const bool inspect = options.print_typelib || !options.toolbox_bmp.empty();
    // nullopt tells the caller that a script should run instead.
    if (options.registration == LibraryOptions::Registration::None && !inspect) return std::nullopt;
    // The registry is set before any library is loaded, so registration also uses --registry.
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
    // Reached only through a caught exception, from loading the library or from a command; the
    // exit status is 2.
    return 2;
}

// Uses the same lookup as the inspection commands: --library, else the registry's entry, else the
// file beside the host.
std::unique_ptr<ControlFactory> make_dispatch_factory(const LibraryOptions& options) {
    apply_registry(options);
    const Located where = locate_library(options.library);
    return make_dispatch_factory(where.path, where.clsid);
}

}  // namespace velmonth::host
