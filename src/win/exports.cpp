// The DLL's four entry points, its module handle and its embedded type library.
#include <mutex>

#include "package/locks.hpp"
#include "win/binding.hpp"

namespace velmonth::win {

namespace {

HMODULE g_module = nullptr;

}  // namespace

HMODULE own_module() noexcept {
    return g_module;
}

std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) throw std::runtime_error("cannot find the library's own file");
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Loaded from the DLL's own resource, not from the registry: the object works whether or not
// the library is registered, and from the registered file only.
HRESULT type_library(ITypeLib** out) noexcept {
    static std::mutex lock;
    static ITypeLib* library = nullptr;  // kept for the process: the platform owns its memory
    if (!out) return E_POINTER;
    *out = nullptr;
    return guarded([&] {
        const std::lock_guard<std::mutex> held(lock);
        if (!library) {
            if (const HRESULT s = LoadTypeLibEx(own_path().c_str(), REGKIND_NONE, &library);
                FAILED(s))
                return s;
        }
        library->AddRef();
        *out = library;
        return S_OK;
    });
}

}  // namespace velmonth::win

using namespace velmonth;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        win::g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() {
    return package::module_locks() == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != win::kClassId) return CLASS_E_CLASSNOTAVAILABLE;
    return win::guarded([&] {
        IClassFactory* factory = win::make_class_factory();
        const HRESULT s = factory->QueryInterface(iid, out);
        factory->Release();
        return s;
    });
}

STDAPI DllRegisterServer() {
    return win::register_server();
}

STDAPI DllUnregisterServer() {
    return win::unregister_server();
}
