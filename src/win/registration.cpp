// Registration on the platform's registry: the type library's entries (written here rather than
// by RegisterTypeLib, which would file them under the library's locale instead of the neutral
// one the registration record names) and the class's. Every key a call touches is copied
// first; a call that fails half-way puts each one back as it was.
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "package/record.hpp"
#include "win/binding.hpp"

namespace velmonth::win {

namespace {

using package::kRegistration;

// The platform's proxy for dispatch interfaces described by a type library.
constexpr const wchar_t* kDispatchProxy = L"{00020424-0000-0000-C000-000000000046}";

#ifdef _WIN64
constexpr const wchar_t* kPlatformKey = L"win64";
#else
constexpr const wchar_t* kPlatformKey = L"win32";
#endif

class RegistryFailure : public std::runtime_error {
  public:
    explicit RegistryFailure(LSTATUS code)
        : std::runtime_error("registry"), code_(HRESULT_FROM_WIN32(static_cast<DWORD>(code))) {}
    HRESULT status() const noexcept { return code_; }

  private:
    HRESULT code_;
};

void check(LSTATUS code) {
    if (code != ERROR_SUCCESS) throw RegistryFailure(code);
}

std::wstring text(const com::Guid& id) {
    return to_wide(com::to_string(id));
}

class Key {
  public:
    Key() = default;
    explicit Key(HKEY key) : key_(key) {}
    Key(Key&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

std::optional<Key> open(const std::wstring& path, REGSAM access = KEY_READ) {
    HKEY key = nullptr;
    const LSTATUS s = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, access, &key);
    if (s == ERROR_FILE_NOT_FOUND) return std::nullopt;
    check(s);
    return Key(key);
}

// Creates the key (and those above it) and sets a string value; an empty name is the default.
void set(const std::wstring& path, const std::wstring& name, const std::wstring& value) {
    HKEY key = nullptr;
    check(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                          nullptr));
    const Key held(key);
    check(RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

void set(const std::wstring& path, const std::wstring& value) {
    set(path, L"", value);
}

std::optional<std::wstring> read(const std::wstring& path, const std::wstring& name = L"") {
    const auto key = open(path);
    if (!key) return std::nullopt;
    wchar_t buffer[1024];
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS s = RegQueryValueExW(key->get(), name.empty() ? nullptr : name.c_str(), nullptr,
                                       &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (s == ERROR_FILE_NOT_FOUND || type != REG_SZ) return std::nullopt;
    check(s);
    buffer[size / sizeof(wchar_t)] = L'\0';
    return std::wstring(buffer);
}

void remove_tree(const std::wstring& path) {
    const LSTATUS s = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    if (s != ERROR_FILE_NOT_FOUND) check(s);
    // RegDeleteTree empties the key; the key itself goes with RegDeleteKey.
    const LSTATUS k = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    if (k != ERROR_FILE_NOT_FOUND) check(k);
}

// A key with its values and subkeys, as it was before a call changed it.
struct Snapshot {
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::wstring name;
    std::vector<Value> values;
    std::vector<Snapshot> children;
};

Snapshot take(HKEY key, const std::wstring& name) {
    Snapshot shot{name, {}, {}};
    for (DWORD i = 0;; ++i) {
        wchar_t value_name[16384];
        DWORD name_size = std::size(value_name);
        DWORD type = 0;
        DWORD size = 0;
        LSTATUS s = RegEnumValueW(key, i, value_name, &name_size, nullptr, &type, nullptr, &size);
        if (s == ERROR_NO_MORE_ITEMS) break;
        check(s);
        std::vector<BYTE> data(size);
        name_size = std::size(value_name);
        check(RegEnumValueW(key, i, value_name, &name_size, nullptr, &type, data.data(), &size));
        data.resize(size);
        shot.values.push_back({value_name, type, std::move(data)});
    }
    for (DWORD i = 0;; ++i) {
        wchar_t child[256];
        DWORD size = std::size(child);
        const LSTATUS s = RegEnumKeyExW(key, i, child, &size, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        check(s);
        HKEY sub = nullptr;
        check(RegOpenKeyExW(key, child, 0, KEY_READ, &sub));
        const Key held(sub);
        shot.children.push_back(take(sub, child));
    }
    return shot;
}

void restore(HKEY parent, const Snapshot& shot) {
    HKEY key = nullptr;
    check(RegCreateKeyExW(parent, shot.name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                          nullptr));
    const Key held(key);
    for (const auto& v : shot.values)
        check(RegSetValueExW(key, v.name.empty() ? nullptr : v.name.c_str(), 0, v.type,
                             v.data.data(), static_cast<DWORD>(v.data.size())));
    for (const auto& child : shot.children) restore(key, child);
}

// The keys one call may change, each copied before it starts; undo() puts them back.
class Change {
  public:
    explicit Change(const std::vector<std::wstring>& roots) {
        for (const auto& path : roots) {
            const auto key = open(path);
            saved_.push_back({path, key ? std::optional(take(key->get(), path)) : std::nullopt});
        }
    }

    void undo() noexcept {
        for (const auto& [path, shot] : saved_) {
            try {
                remove_tree(path);
                if (shot) restore(HKEY_CLASSES_ROOT, *shot);
            } catch (...) {
                // Put back as much as can be put back.
            }
        }
    }

  private:
    std::vector<std::pair<std::wstring, std::optional<Snapshot>>> saved_;
};

std::wstring class_key() {
    return L"CLSID\\" + text(kRegistration.class_id);
}
std::wstring library_key() {
    return L"TypeLib\\" + text(kRegistration.library_id);
}
std::wstring version() {
    return std::to_wstring(kRegistration.major) + L"." + std::to_wstring(kRegistration.minor);
}
std::wstring interface_key(const com::Guid& id) {
    return L"Interface\\" + text(id);
}
std::wstring prog_id() {
    return to_wide(kRegistration.prog_id);
}

std::vector<std::wstring> touched_keys() {
    return {prog_id(), class_key(), library_key(), interface_key(kRegistration.default_interface),
            interface_key(kRegistration.event_interface)};
}

// Runs `work` as one change: on any failure every touched key is put back as it was.
template <class F>
HRESULT as_one_change(F&& work) noexcept {
    return guarded([&] {
        Change change(touched_keys());
        try {
            work();
        } catch (const RegistryFailure& e) {
            change.undo();
            return e.status();
        } catch (...) {
            change.undo();
            throw;
        }
        return S_OK;
    });
}

void write_interface(const com::Guid& id, const char* name) {
    const std::wstring key = interface_key(id);
    set(key, to_wide(name));
    set(key + L"\\ProxyStubClsid", kDispatchProxy);
    set(key + L"\\ProxyStubClsid32", kDispatchProxy);
    set(key + L"\\TypeLib", text(kRegistration.library_id));
    set(key + L"\\TypeLib", L"Version", version());
}

// An interface entry goes only while it is this type library's.
void remove_interface(const com::Guid& id) {
    const std::wstring key = interface_key(id);
    if (read(key + L"\\TypeLib") == text(kRegistration.library_id)) remove_tree(key);
}

}  // namespace

HRESULT register_server() noexcept {
    return as_one_change([] {
        const std::wstring path = own_path();
        const auto& r = kRegistration;

        // The type library, at the registration record's locale.
        const std::wstring lib = library_key() + L"\\" + version();
        set(lib, to_wide(r.library_description));
        set(lib + L"\\FLAGS", L"2");  // a control library
        set(lib + L"\\HELPDIR", to_wide(r.help_directory));
        set(lib + L"\\" + std::to_wstring(r.library_locale) + L"\\" + kPlatformKey, path);
        write_interface(r.default_interface, r.default_interface_name);
        write_interface(r.event_interface, r.event_interface_name);

        // The class.
        const std::wstring cls = class_key();
        set(prog_id(), to_wide(r.class_name));
        set(prog_id() + L"\\CLSID", text(r.class_id));
        set(cls, prog_id());
        set(cls + L"\\InprocServer32", path);
        set(cls + L"\\InprocServer32", L"ThreadingModel", to_wide(r.threading_model));
        set(cls + L"\\ProgID", prog_id());
        set(cls + L"\\Control", L"");
        set(cls + L"\\MiscStatus", L"0");
        set(cls + L"\\MiscStatus\\1", std::to_wstring(r.misc_status));
        set(cls + L"\\ToolboxBitmap32", path + L", " + std::to_wstring(r.toolbox_bitmap));
        set(cls + L"\\TypeLib", text(r.library_id));
        set(cls + L"\\Version", version());
    });
}

HRESULT unregister_server() noexcept {
    return as_one_change([] {
        const auto& r = kRegistration;
        remove_tree(class_key());
        // The name goes only while it names this class.
        if (read(prog_id() + L"\\CLSID") == text(r.class_id)) remove_tree(prog_id());
        remove_interface(r.default_interface);
        remove_interface(r.event_interface);
        remove_tree(library_key() + L"\\" + version());
        // The library's key goes when no other version is left in it.
        if (const auto key = open(library_key())) {
            DWORD subkeys = 0;
            check(RegQueryInfoKeyW(key->get(), nullptr, nullptr, nullptr, &subkeys, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
            if (subkeys == 0) remove_tree(library_key());
        }
    });
}

}  // namespace velmonth::win
