// The library's four entry points: the only symbols it exports.
#include <dlfcn.h>

#include <filesystem>

#include "package/module.hpp"
#include "package/object.hpp"
#include "package/registration.hpp"

namespace {

using namespace velmonth;
using namespace velmonth::package;

// Any object of ours will do: dladdr finds the file that holds it.
const char kAnchor = 0;

// The canonical path is resolved from the file that holds kAnchor; a missing file makes canonical
// throw, which guarded turns into kFail with the text kept.
std::string own_path() {
    Dl_info info{};
    if (::dladdr(&kAnchor, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        throw std::runtime_error("cannot find the library's own file");
    return std::filesystem::canonical(info.dli_fname).string();
}

}  // namespace

extern "C" {

// Reports kFalse while any live object or factory lock still holds the module, so the library is
// unloaded only when its count is zero.
com::Status DllCanUnloadNow(void) {
    return guarded([] { return module_locks() == 0 ? com::kOk : com::kFalse; });
}

// `out` is cleared before the other checks, so every refused call leaves it null.
com::Status DllGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** out) {
    return guarded([&] {
        if (!out) return com::kInvalidArg;
        *out = nullptr;
        if (!clsid || !iid) return com::kInvalidArg;
        if (*clsid != com::kClassId) return com::kClassNotAvailable;
        com::IClassFactory* factory = make_class_factory();
        // The new factory starts with one reference; a successful query adds the caller's, and the
        // Release below drops the creator's, so a failed query deletes the factory.
        const com::Status s = factory->QueryInterface(*iid, out);
        factory->Release();
        return s;
    });
}

// The stale text is cleared first, so GetLastErrorText reports only this call's failure.
com::Status DllRegisterServer(void) {
    return guarded([] {
        clear_last_error();
        const registry::Registry reg(registry::default_folder());
        register_record(reg, kRegistration, own_path());
        return com::kOk;
    });
}

com::Status DllUnregisterServer(void) {
    return guarded([] {
        clear_last_error();
        const registry::Registry reg(registry::default_folder());
        unregister_record(reg, kRegistration);
        return com::kOk;
    });
}

}  // extern "C"
