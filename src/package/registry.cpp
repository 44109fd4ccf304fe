// The registry folder: entry files in their text form, atomic replacement, the lock file, and
// the lookup a host does to find a class's library.
#include "package/registry.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmonth::registry {

namespace {

constexpr std::string_view kHeader = "velmonth-registry-entry 1";
// An entry is a handful of short lines; anything this large is not one of ours.
constexpr std::size_t kMaxEntrySize = 64 * 1024;

[[noreturn]] void fail_io(const std::string& what, const std::filesystem::path& path, int err) {
    throw RegistryError(
        RegistryError::Kind::Io,
        "registry: cannot " + what + " " + path.string() + ": " + std::strerror(err), err);
}

bool valid_key(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

bool valid_value(std::string_view value) {
    for (char c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

// A name becomes one file in its section's folder, never a path elsewhere.
void check_name(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        throw RegistryError(RegistryError::Kind::BadValue,
                            "registry: unusable entry name \"" + std::string(name) + "\"");
}

std::string_view folder_of(Section section) noexcept {
    switch (section) {
        case Section::Classes:
            return "classes";
        case Section::Names:
            return "names";
        case Section::Interfaces:
            return "interfaces";
        case Section::TypeLibs:
            return "typelibs";
    }
    return "other";
}

void write_all(int fd, std::string_view data, const std::filesystem::path& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_io("write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail_io("open", folder, errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) fail_io("flush", folder, err);
}

void make_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) fail_io("create", folder, ec.value());
}

}  // namespace

const std::string* Entry::find(std::string_view key) const {
    for (const auto& [k, v] : values_)
        if (k == key) return &v;
    return nullptr;
}

void Entry::add(std::string key, std::string value) {
    values_.emplace_back(std::move(key), std::move(value));
}

std::string format_entry(const Entry& entry) {
    std::string text(kHeader);
    text += '\n';
    for (const auto& [key, value] : entry.values()) {
        if (!valid_key(key) || !valid_value(value))
            throw RegistryError(RegistryError::Kind::BadValue,
                                "registry: value of " + key + " cannot be stored on one line");
        text += key + "=" + value + "\n";
    }
    return text;
}

Entry parse_entry(std::string_view text, std::string_view where) {
    auto corrupt = [&](std::size_t line, const std::string& why) -> RegistryError {
        return RegistryError(RegistryError::Kind::Corrupt,
                             "registry entry " + std::string(where) + " is corrupt (line " +
                                 std::to_string(line) + ": " + why +
                                 "); it was left as it is: repair or remove it");
    };
    Entry entry;
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line_number == 1) {
            if (line != kHeader) throw corrupt(1, "not a registry entry");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw corrupt(line_number, "not KEY=VALUE");
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (!valid_key(key)) throw corrupt(line_number, "bad key");
        if (!valid_value(value)) throw corrupt(line_number, "control character in the value");
        if (entry.find(key)) throw corrupt(line_number, "key " + std::string(key) + " repeated");
        entry.add(std::string(key), std::string(value));
    }
    if (line_number == 0) throw corrupt(1, "empty file");
    if (!entry.find("Kind")) throw corrupt(line_number, "no Kind");
    return entry;
}

std::string_view kind_of(Section section) noexcept {
    switch (section) {
        case Section::Classes:
            return "Class";
        case Section::Names:
            return "Name";
        case Section::Interfaces:
            return "Interface";
        case Section::TypeLibs:
            return "TypeLib";
    }
    return "";
}

std::string file_name(const com::Guid& id) {
    const std::string s = com::to_string(id);
    return s.substr(1, s.size() - 2);
}

std::filesystem::path default_folder() {
    if (const char* dir = std::getenv("VELMONTH_REGISTRY"); dir && *dir) return dir;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::filesystem::path(data) / "velmonth" / "registry";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        passwd pw{};
        passwd* found = nullptr;
        char buf[4096];
        if (getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        throw RegistryError(RegistryError::Kind::Io,
                            "registry: no home folder; set VELMONTH_REGISTRY", ENOENT);
    return std::filesystem::path(home) / ".local" / "share" / "velmonth" / "registry";
}

std::filesystem::path Registry::path_of(Section section, std::string_view name) const {
    check_name(name);
    return root_ / folder_of(section) / std::string(name);
}

std::optional<Entry> Registry::read(Section section, std::string_view name) const {
    const std::filesystem::path path = path_of(section, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail_io("read", path, errno);
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            fail_io("read", path, err);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kMaxEntrySize) {
            ::close(fd);
            throw RegistryError(RegistryError::Kind::Corrupt,
                                "registry entry " + path.string() +
                                    " is corrupt (too large); it was left as it is: repair or "
                                    "remove it");
        }
    }
    ::close(fd);
    if (text.find('\0') != std::string::npos)
        throw RegistryError(RegistryError::Kind::Corrupt,
                            "registry entry " + path.string() +
                                " is corrupt (binary data); it was left as it is: repair or "
                                "remove it");
    Entry entry = parse_entry(text, path.string());
    if (*entry.find("Kind") != kind_of(section))
        throw RegistryError(RegistryError::Kind::Corrupt,
                            "registry entry " + path.string() + " is corrupt (Kind " +
                                *entry.find("Kind") + " in the " + std::string(folder_of(section)) +
                                " folder); it was left as it is: repair or remove it");
    return entry;
}

void Registry::write(Section section, std::string_view name, const Entry& entry) const {
    const std::filesystem::path path = path_of(section, name);
    const std::string text = format_entry(entry);
    const std::filesystem::path folder = path.parent_path();
    make_folder(folder);
    std::string temp = (folder / ("." + std::string(name) + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail_io("create a file in", folder, errno);
    bool open = true;
    try {
        if (::fchmod(fd, 0644) != 0) fail_io("set the mode of", temp, errno);
        write_all(fd, text, temp);
        if (::fsync(fd) != 0) fail_io("flush", temp, errno);
        open = false;
        if (::close(fd) != 0) fail_io("write", temp, errno);
    } catch (...) {
        if (open) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail_io("replace", path, err);
    }
    sync_folder(folder);
}

bool Registry::remove(Section section, std::string_view name) const {
    const std::filesystem::path path = path_of(section, name);
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return false;
        fail_io("remove", path, errno);
    }
    sync_folder(path.parent_path());
    return true;
}

Registry::Lock::~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

Registry::Lock Registry::lock() const {
    make_folder(root_);
    const std::filesystem::path path = root_ / ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail_io("open", path, errno);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        fail_io("lock", path, err);
    }
    return Lock(fd);
}

void Registry::sweep_abandoned_writes() const {
    for (Section section :
         {Section::Classes, Section::Names, Section::Interfaces, Section::TypeLibs}) {
        const std::filesystem::path folder = path_of(section, "x").parent_path();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            const std::string file = e.path().filename().string();
            if (file.size() > 1 && file.front() == '.' && e.is_regular_file(ec))
                std::filesystem::remove(e.path(), ec);  // best effort: a leftover harms no reader
        }
    }
}

std::optional<ClassLocation> find_class(const Registry& registry, std::string_view name) {
    const auto named = registry.read(Section::Names, name);
    if (!named) return std::nullopt;
    const std::string where = registry.path_of(Section::Names, name).string();
    const std::string* clsid_text = named->find("Class");
    const auto clsid = clsid_text ? com::parse_guid(*clsid_text) : std::nullopt;
    if (!clsid)
        throw RegistryError(RegistryError::Kind::Corrupt,
                            "registry entry " + where +
                                " is corrupt (no Class identifier); it was left as it is: "
                                "repair or remove it");
    const auto cls = registry.read(Section::Classes, file_name(*clsid));
    if (!cls) return std::nullopt;
    const std::string* server = cls->find("InprocServer32");
    if (!server || server->empty() || server->front() != '/')
        throw RegistryError(RegistryError::Kind::Corrupt,
                            "registry entry " +
                                registry.path_of(Section::Classes, file_name(*clsid)).string() +
                                " is corrupt (no absolute InprocServer32 path); it was left as "
                                "it is: repair or remove it");
    return ClassLocation{*clsid, *server};
}

}  // namespace velmonth::registry
