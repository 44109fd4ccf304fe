// The component on Windows: velMonthPicker.ocx found through the platform's registry (or the
// file given), its controls made by CoCreateInstance and reached through the component's own
// interfaces, as on Linux. Built for x86_64 only: the control's errors cross between the DLL and
// the host as C++ exceptions, which only x86_64's unwinder carries between two modules that
// each link the runtimes statically.
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <utility>

#include "host/connection.hpp"
#include "host/library.hpp"
#include "platform/wide_text.hpp"
#include "win/guid.hpp"

namespace velmonth::host {

namespace {

using win::from_guid;
using win::to_guid;

constexpr const wchar_t* kLibraryFile = L"velMonthPicker.ocx";

// A path that is not valid text names no file.
std::wstring wide(const std::string& text) {
    return utf16_from_utf8(text).value_or(std::wstring());
}

std::string narrow(const std::wstring& text) {
    return utf8_from_utf16(text).value_or(std::string());
}

// The server the registry names for a class, or nothing.
std::optional<std::wstring> registered_server(const GUID& clsid) {
    wchar_t* text = nullptr;
    if (FAILED(StringFromCLSID(clsid, &text))) return std::nullopt;
    const std::wstring key = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
    CoTaskMemFree(text);
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

// The component's class factory as our own interface: each control is made by CoCreateInstance
// (or, for a file that is not the registered one, by that file's own factory) and handed out as
// the component's interface asked for.
class PlatformFactory final : public com::IClassFactory {
  public:
    PlatformFactory(const GUID& clsid, ::IClassFactory* own) : clsid_(clsid), own_(own) {}
    ~PlatformFactory() {
        if (own_) own_->Release();
    }
    PlatformFactory(const PlatformFactory&) = delete;
    PlatformFactory& operator=(const PlatformFactory&) = delete;

    com::Status QueryInterface(const com::Guid& iid, void** out) override {
        if (!out) return com::kInvalidArg;
        *out = nullptr;
        if (iid != com::IUnknown::iid && iid != com::IClassFactory::iid) return com::kNoInterface;
        *out = static_cast<com::IClassFactory*>(this);
        AddRef();
        return com::kOk;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    com::Status CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** out) override {
        if (!out) return com::kInvalidArg;
        *out = nullptr;
        if (outer) return com::kNoAggregation;
        ::IUnknown* object = nullptr;
        const HRESULT made =
            own_ ? own_->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object))
                 : CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&object));
        if (FAILED(made)) return static_cast<com::Status>(made);
        const HRESULT s = object->QueryInterface(to_guid(iid), out);
        object->Release();
        return static_cast<com::Status>(s);
    }
    com::Status LockServer(std::int32_t lock) override {
        return own_ ? static_cast<com::Status>(own_->LockServer(lock ? TRUE : FALSE))
                    : static_cast<com::Status>(CoLockObjectExternal(nullptr, lock, FALSE));
    }

  private:
    GUID clsid_;
    ::IClassFactory* own_;
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace

Library::Library(const std::string& path) : path_(path) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        throw std::runtime_error("cannot start COM");
    HMODULE module = LoadLibraryW(wide(path).c_str());
    if (!module) {
        CoUninitialize();
        throw std::runtime_error("cannot load " + path + ": error " +
                                 std::to_string(GetLastError()));
    }
    handle_ = module;
    // One calling convention on x86_64: the platform's entry points are ours.
    can_unload_ = reinterpret_cast<com::CanUnloadNowFn>(symbol("DllCanUnloadNow"));
    get_class_object_ = reinterpret_cast<com::GetClassObjectFn>(symbol("DllGetClassObject"));
    register_ = reinterpret_cast<com::RegisterServerFn>(symbol("DllRegisterServer"));
    unregister_ = reinterpret_cast<com::RegisterServerFn>(symbol("DllUnregisterServer"));
}

Library::~Library() {
    if (handle_ && (!can_unload_ || can_unload_() == com::kOk))
        FreeLibrary(static_cast<HMODULE>(handle_));
    CoUninitialize();
}

com::Ref<com::IClassFactory> Library::factory(const com::Guid& clsid) {
    const GUID id = to_guid(clsid);
    ::IClassFactory* own = nullptr;
    const auto server = registered_server(id);
    if (!server || _wcsicmp(server->c_str(), wide(path_).c_str()) != 0) {
        check(get_class_object_(&clsid, reinterpret_cast<const com::Guid*>(&IID_IClassFactory),
                                reinterpret_cast<void**>(&own)));
    }
    return com::Ref<com::IClassFactory>(new PlatformFactory(id, own));
}

void* Library::symbol(const char* name) {
    void* p = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (!p) {
        FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
        CoUninitialize();
        throw std::runtime_error(path_ + " is no velMonthPicker library: it has no " + name);
    }
    return p;
}

Located locate_library(const std::string& library) {
    if (!library.empty()) return {library, com::kClassId};
    CLSID clsid{};
    if (SUCCEEDED(CLSIDFromProgID(wide(kProgId).c_str(), &clsid)))
        if (const auto server = registered_server(clsid))
            return {narrow(*server), from_guid(clsid)};
    wchar_t exe[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 2);
    std::wstring here(exe, n);
    here = here.substr(0, here.find_last_of(L"\\/") + 1) + kLibraryFile;
    if (GetFileAttributesW(here.c_str()) != INVALID_FILE_ATTRIBUTES)
        return {narrow(here), com::kClassId};
    throw std::runtime_error(std::string(kProgId) +
                             " is not registered and there is no velMonthPicker.ocx beside "
                             "velmonth-host: regsvr32 it or pass --library PATH");
}

}  // namespace velmonth::host
