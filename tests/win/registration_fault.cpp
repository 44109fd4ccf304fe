// Registration that fails half-way puts back what it changed and says so: the class's key is
// taken beforehand as a volatile key of someone else's, under which no lasting key can be made,
// so DllRegisterServer fails after it has written the type library, the interfaces, the name
// and the class's own value. Everything must be as it was. Ends with "N passed, N failed".
#include <windows.h>

#include <iostream>
#include <string>

namespace {

int passed = 0, failed = 0;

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
constexpr const wchar_t* kOthers = L"someone else's";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::cerr << "usage: registration_fault PATH-OF-velMonthPicker.ocx\n";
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
        using Entry = HRESULT(STDAPICALLTYPE*)();
        const auto register_server = reinterpret_cast<Entry>(
            reinterpret_cast<void (*)()>(GetProcAddress(dll, "DllRegisterServer")));
        const HRESULT s = register_server ? register_server() : S_OK;
        check("DllRegisterServer fails", FAILED(s));
        check("the class's key is as it was", default_value(kClassKey) == kOthers);
        check("with no server in it",
              !exists((std::wstring(kClassKey) + L"\\InprocServer32").c_str()));
        check("no name", !exists(L"velMonthPicker.velmonth"));
        check("no type library", !exists(L"TypeLib\\{6C99CE4D-A6EA-453A-8EA4-DD42F5DA511E}"));
        check("no interface", !exists(L"Interface\\{A4677794-7AEC-4D99-851F-3BF0F09F8E24}") &&
                                  !exists(L"Interface\\{A8F415C3-3B16-4EB3-961F-9689288DAF8F}"));
        FreeLibrary(dll);
    }
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kClassKey);
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
