// Finding the component library (a registry entry's library only when it may be trusted) and
// loading it as any host loads a shared library.
#include "host/library.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include "host/connection.hpp"
#include "package/registry.hpp"

#ifndef VELMONTH_LIBDIR_FROM_BINDIR
#define VELMONTH_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace velmonth::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryFile = "libvelMonthPicker.so";

fs::path own_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe.parent_path();
}

}  // namespace

Library::Library(const std::string& path) : path_(path) {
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

Library::~Library() {
    if (handle_ && (!can_unload_ || can_unload_() == com::kOk)) ::dlclose(handle_);
}

com::Ref<com::IClassFactory> Library::factory(const com::Guid& clsid) {
    com::Ref<com::IClassFactory> f;
    check(get_class_object_(&clsid, &com::IClassFactory::iid, f.put_void()));
    return f;
}

void* Library::symbol(const char* name) {
    void* p = ::dlsym(handle_, name);
    if (!p) {
        ::dlclose(std::exchange(handle_, nullptr));
        throw std::runtime_error(path_ + " is no velMonthPicker library: it has no " + name);
    }
    return p;
}

Located locate_library(const std::string& library) {
    if (!library.empty()) return {library, com::kClassId};
    std::optional<fs::path> folder;
    try {
        folder = registry::default_folder();
    } catch (const registry::RegistryError&) {
        // No home folder and no VELMONTH_REGISTRY: there is no registry to look in.
    }
    if (folder) {
        try {
            if (const auto found = registry::find_class(registry::Registry(*folder), kProgId)) {
                // Whoever could change the file (or a folder or link on its way) could run code
                // in this host: only what the user or root alone controls is loaded.
                registry::check_library_file(found->server);
                return {found->server, found->clsid};
            }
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

}  // namespace velmonth::host
