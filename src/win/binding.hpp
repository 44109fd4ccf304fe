// The Windows binding of the component: what its files share. The control, the member table and
// the invocation of members are the Linux library's (src/package); here they meet the
// platform's IUnknown, IDispatch, BSTR, VARIANT, HRESULT and registry.
#pragma once

#include <oaidl.h>
#include <ocidl.h>
#include <windows.h>

#include <new>
#include <string>
#include <string_view>

#include "velmonth/com.hpp"
#include "velmonth/errors.hpp"
#include "win/guid.hpp"

namespace velmonth::win {

inline const GUID kLibraryId = to_guid(com::kLibraryId);
inline const GUID kClassId = to_guid(com::kClassId);
inline const GUID kDefaultInterfaceId = to_guid(com::kDefaultInterfaceId);
inline const GUID kEventInterfaceId = to_guid(com::kEventInterfaceId);

// The DLL's own module, from DllMain.
HMODULE own_module() noexcept;
// The DLL's full path.
std::wstring own_path();

// UTF-8 to UTF-16 and back; invalid input fails with std::runtime_error.
std::wstring to_wide(std::string_view text);
std::string to_utf8(const wchar_t* text, std::size_t length);

// The type library embedded as TYPELIB 1, loaded once; an added reference on success.
HRESULT type_library(ITypeLib** out) noexcept;

// Hands an error of the control to the platform's error object, for callers of the slots.
void set_error_info(const com::ExcepInfo& e) noexcept;

// A new class factory of velmonth, with one reference.
IClassFactory* make_class_factory();

HRESULT register_server() noexcept;
HRESULT unregister_server() noexcept;

// Runs `f` (which returns an HRESULT) and turns anything it throws into a status: nothing
// unwinds out of the DLL.
template <class F>
HRESULT guarded(F&& f) noexcept {
    try {
        return f();
    } catch (const Error& e) {
        return static_cast<HRESULT>(com::control_error_status(e.number()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace velmonth::win
