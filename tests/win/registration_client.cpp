// Registration on the platform's registry, beyond what regsvr32 shows. One that fails half-way
// puts back what it changed and says so: the class's key is taken beforehand as a volatile key
// of someone else's, under which no lasting key can be made, so DllRegisterServer fails after
// it has written the type library, the interfaces, the name and the class's own value.
// Unregistering removes what registering wrote and nothing else: a name given to another class,
// an interface taken over by another type library and another version of the type library
// stay. Runs on a registry without the class; ends with "N passed, N failed".
#include <windows.h>

#include <iostream>
#include <string>

namespace {

int passed = 0, failed = 0;

void set_value(const wchar_t* path, const wchar_t* text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void remove(const wchar_t* path) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, path);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, path);
}

void check(const char* name, bool ok) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::cout << "FAIL " << name << '\n';
    }
}

bool exists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::wstring default_value(const wchar_t* path) {
    wchar_t value[256];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CLASSES_ROOT, path, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return L"(none)";
    return value;
}

constexpr const wchar_t* kClassKey = L"CLSID\\{960E5D46-40BA-4DDD-A457-ACDF1B42EBA9}";
constexpr const wchar_t* kProgId = L"velMonthPicker.velmonth";
constexpr const wchar_t* kLibrary = L"TypeLib\\{6C99CE4D-A6EA-453A-8EA4-DD42F5DA511E}";
constexpr const wchar_t* kInterface = L"Interface\\{A4677794-7AEC-4D99-851F-3BF0F09F8E24}";
constexpr const wchar_t* kEvents = L"Interface\\{A8F415C3-3B16-4EB3-961F-9689288DAF8F}";
constexpr const wchar_t* kOthers = L"someone else's";
constexpr const wchar_t* kOtherId = L"{0A374886-3200-45BD-94A1-261D5DF15300}";

using Entry = HRESULT(STDAPICALLTYPE*)();

Entry entry(HMODULE dll, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

void others_stay(HMODULE dll) {
    const Entry register_server = entry(dll, "DllRegisterServer");
    const Entry unregister_server = entry(dll, "DllUnregisterServer");
    if (!register_server || !unregister_server) return check("the entry points", false);
    check("DllRegisterServer", register_server() == S_OK);
    set_value((std::wstring(kProgId) + L"\\CLSID").c_str(), kOtherId);
    set_value((std::wstring(kInterface) + L"\\TypeLib").c_str(), kOtherId);
    set_value((std::wstring(kLibrary) + L"\\2.0").c_str(), kOthers);
    check("DllUnregisterServer", unregister_server() == S_OK);
    check("the class is gone", !exists(kClassKey));
    check("its type library's version is gone",
          !exists((std::wstring(kLibrary) + L"\\1.0").c_str()));
    check("the event interface is gone", !exists(kEvents));
    check("a name given to another class stays", exists(kProgId));
    check("an interface another library took stays", exists(kInterface));
    check("another version stays",
          default_value((std::wstring(kLibrary) + L"\\2.0").c_str()) == kOthers);
    for (const wchar_t* path : {kProgId, kInterface, kLibrary}) remove(path);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::cerr << "usage: registration_client PATH-OF-velMonthPicker.ocx\n";
        return 2;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kClassKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 2;
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kOthers),
                   static_cast<DWORD>((wcslen(kOthers) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    HMODULE dll = LoadLibraryW(argv[1]);
    check("the library loads", dll != nullptr);
    if (dll) {
        const Entry register_server = entry(dll, "DllRegisterServer");
        const HRESULT s = register_server ? register_server() : S_OK;
        check("DllRegisterServer fails", FAILED(s));
        check("the class's key is as it was", default_value(kClassKey) == kOthers);
        check("with no server in it",
              !exists((std::wstring(kClassKey) + L"\\InprocServer32").c_str()));
        check("no name", !exists(kProgId));
        check("no type library", !exists(kLibrary));
        check("no interface", !exists(kInterface) && !exists(kEvents));
        remove(kClassKey);
        others_stay(dll);
        FreeLibrary(dll);
    }
    remove(kClassKey);
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
