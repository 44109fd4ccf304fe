// The registry folder: entry files in their text form, atomic replacement, changes of several
// entries made all together, the lock file, the trust checks, and the lookup a host does.
#include "package/registry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace velmonth::registry {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "velmonth-registry-entry 1";
constexpr std::string_view kChangeHeader = "velmonth-registry-change 1";
constexpr std::string_view kChangeEnd = "end\n";
constexpr const char* kLockFile = ".lock";
// The record of a change being made; while it exists the change is not made.
constexpr const char* kChangeFile = ".change";
// An entry is a handful of short lines; anything this large is not one of ours.
constexpr std::size_t kMaxEntrySize = 64 * 1024;
constexpr Section kSections[] = {Section::Classes, Section::Names, Section::Interfaces,
                                 Section::TypeLibs};

[[noreturn]] void fail_io(const std::string& what, const fs::path& path, int err) {
    throw RegistryError(
        RegistryError::Kind::Io,
        "registry: cannot " + what + " " + path.string() + ": " + std::strerror(err), err);
}

[[noreturn]] void corrupt_change_record(const fs::path& path, const std::string& why) {
    throw RegistryError(RegistryError::Kind::Corrupt,
                        "registry: the record of an unfinished change " + path.string() +
                            " is corrupt (" + why + "); it was left as it is: repair or remove it");
}

// An open file, closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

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

// A name becomes one file in its section's folder, never a path elsewhere, and one line of a
// change record.
void check_name(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos ||
        std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        throw RegistryError(RegistryError::Kind::BadValue,
                            "registry: unusable entry name \"" + std::string(name) + "\"");
}

const char* folder_of(Section section) noexcept {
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

std::string staged_name(std::string_view name) {
    return "." + std::string(name) + ".new";
}
std::string kept_name(std::string_view name) {
    return "." + std::string(name) + ".old";
}

const char* type_name(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "a special file";
}

std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool trusted_owner(uid_t uid) {
    return uid == ::geteuid() || uid == 0;
}

// Why a file or folder with this status may not be trusted (see registry.hpp), with the error
// number that says so; nothing when it may. Others may add to a sticky folder such as /tmp but
// not replace what is in it, so where `sticky_ok` such a folder may be writable by them.
struct Distrust {
    std::string why;
    int err;
};

std::optional<Distrust> distrust(const struct stat& st, bool folder, bool sticky_ok = false) {
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return Distrust{std::string("is ") + type_name(st.st_mode) + ", not " +
                            (folder ? "a folder" : "a regular file"),
                        S_ISLNK(st.st_mode)   ? ELOOP
                        : S_ISDIR(st.st_mode) ? EISDIR
                        : folder              ? ENOTDIR
                                              : EINVAL};
    if (!trusted_owner(st.st_uid))
        return Distrust{"belongs to another user (uid " + std::to_string(st.st_uid) + ")", EPERM};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(sticky_ok && (st.st_mode & S_ISVTX)))
        return Distrust{"may be written by others (mode " + octal_mode(st.st_mode) + ")", EPERM};
    return std::nullopt;
}

// Refuses what the registry must not act on.
void check_trusted(const struct stat& st, const fs::path& path, bool folder) {
    if (const auto d = distrust(st, folder))
        throw RegistryError(RegistryError::Kind::Io,
                            "registry: refusing " + path.string() + ": it " + d->why +
                                "; the registry trusts only folders and regular files that you "
                                "or root own and that no one else may write",
                            d->err);
}

// Opens `name` in the folder `dir`, never through a symbolic link and never waiting on a FIFO
// (it is looked at before it is opened, and again once open), and checks that it may be
// trusted. An empty Fd when there is no such file.
Fd open_in(int dir, const std::string& name, const fs::path& path, bool folder) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Fd{};
        fail_io("read", path, errno);
    }
    check_trusted(st, path, folder);
    Fd fd(::openat(dir, name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    if (!fd) {
        if (errno == ENOENT) return Fd{};
        fail_io("open", path, errno);
    }
    if (::fstat(fd.get(), &st) != 0) fail_io("read", path, errno);
    check_trusted(st, path, folder);
    return fd;
}

// The registry folder, by its path (links on the way are followed: a home on another disk is
// common), checked. Empty when it does not exist and `create` is false.
Fd open_root(const fs::path& root, bool create) {
    if (create) {
        std::error_code ec;
        const bool made = fs::create_directories(root, ec);
        if (ec) fail_io("create", root, ec.value());
        // Ours, so writable by no one else whatever the umask.
        if (made && ::chmod(root.c_str(), 0755) != 0) fail_io("set the mode of", root, errno);
    }
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT && !create) return Fd{};
        fail_io("open", root, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail_io("read", root, errno);
    check_trusted(st, root, true);
    return fd;
}

// A section's folder in the registry folder `root`. Empty when it does not exist and `create`
// is false.
Fd open_section(int root, const fs::path& root_path, Section section, bool create) {
    const fs::path path = root_path / folder_of(section);
    if (create) {
        if (::mkdirat(root, folder_of(section), 0755) == 0) {
            if (::fchmodat(root, folder_of(section), 0755, 0) != 0)
                fail_io("set the mode of", path, errno);
        } else if (errno != EEXIST) {
            fail_io("create", path, errno);
        }
    }
    Fd fd = open_in(root, folder_of(section), path, true);
    if (!fd && create) fail_io("open", path, ENOENT);
    return fd;
}

std::string read_text(int fd, const fs::path& path, const std::string& too_large) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_io("read", path, errno);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kMaxEntrySize)
            throw RegistryError(RegistryError::Kind::Corrupt, too_large);
    }
    return text;
}

void write_all(int fd, std::string_view data, const fs::path& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_io("write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Unlinks `name` in `dir`; gone already is fine. False when it could not be removed.
bool remove_if_there(int dir, const std::string& name) {
    return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
}

// Creates `name` in `dir` (it must not exist) holding `text`, flushed to the disk; on failure
// there is no such file.
void write_new_file(int dir, const std::string& name, const fs::path& path, std::string_view text) {
    Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) fail_io("create a file in", path.parent_path(), errno);
    try {
        if (::fchmod(fd.get(), 0644) != 0) fail_io("set the mode of", path, errno);
        write_all(fd.get(), text, path);
        if (::fsync(fd.get()) != 0) fail_io("flush", path, errno);
        if (::close(fd.release()) != 0) fail_io("write", path, errno);
    } catch (...) {
        remove_if_there(dir, name);
        throw;
    }
}

void sync_folder(int dir, const fs::path& path) {
    if (::fsync(dir) != 0 && errno != EINVAL) fail_io("flush", path, errno);
}

void lock_file(int fd, int operation, const fs::path& path) {
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        fail_io("lock", path, errno);
    }
}

// One entry a change touches: whether it was there before, whether it is there after.
struct Step {
    Section section;
    std::string name;
    bool existed;
    bool exists_after;
};

// The record of a change: every step, then a last line that says the record is whole.
std::string format_change(const std::vector<Step>& steps) {
    std::string text(kChangeHeader);
    text += '\n';
    for (const Step& s : steps) {
        text += !s.existed ? "add " : s.exists_after ? "replace " : "remove ";
        text += std::string(folder_of(s.section)) + "/" + s.name + "\n";
    }
    return text += kChangeEnd;
}

std::vector<Step> parse_change(std::string_view text, const fs::path& path) {
    std::vector<Step> steps;
    bool header = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (header) {
            if (line != kChangeHeader) corrupt_change_record(path, "not a change record");
            header = false;
            continue;
        }
        if (line == kChangeEnd.substr(0, kChangeEnd.size() - 1) && text.empty()) return steps;
        const std::size_t space = line.find(' ');
        const std::size_t slash = line.find('/');
        if (space == std::string_view::npos || slash == std::string_view::npos || slash < space)
            corrupt_change_record(path, "a line is not VERB FOLDER/NAME");
        const std::string_view verb = line.substr(0, space);
        const std::string_view folder = line.substr(space + 1, slash - space - 1);
        Step step{Section::Classes, std::string(line.substr(slash + 1)), verb != "add",
                  verb != "remove"};
        if (verb != "add" && verb != "replace" && verb != "remove")
            corrupt_change_record(path, "unknown step " + std::string(verb));
        const auto* section = std::find_if(std::begin(kSections), std::end(kSections),
                                           [&](Section s) { return folder == folder_of(s); });
        if (section == std::end(kSections))
            corrupt_change_record(path, "unknown folder " + std::string(folder));
        step.section = *section;
        try {
            check_name(step.name);
        } catch (const RegistryError&) {
            corrupt_change_record(path, "unusable entry name");
        }
        steps.push_back(std::move(step));
    }
    corrupt_change_record(path, "no end");
}

// Keeps what the entry `name` in `dir` holds as its kept copy: a hard link, which takes no
// room, or, where links are refused (another owner's entry with protected hard links, or a
// file system without them), a copy of its bytes.
void keep_copy(int dir, const std::string& name, const fs::path& folder_path) {
    const std::string kept = kept_name(name);
    remove_if_there(dir, kept);
    if (::linkat(dir, name.c_str(), dir, kept.c_str(), 0) == 0) return;
    const int err = errno;
    if (err != EPERM && err != EMLINK && err != ENOTSUP && err != EOPNOTSUPP)
        fail_io("keep a copy of", folder_path / name, err);
    const Fd fd = open_in(dir, name, folder_path / name, false);
    if (!fd) fail_io("keep a copy of", folder_path / name, ENOENT);
    write_new_file(dir, kept, folder_path / kept,
                   read_text(fd.get(), folder_path / name,
                             "registry entry " + (folder_path / name).string() +
                                 " is corrupt (too large); it was left as it is: repair or "
                                 "remove it"));
}

// Whether the entry `name` in `dir` still is what its kept copy holds: never replaced.
bool still_kept(int dir, const std::string& name, const std::string& kept, const struct stat& copy,
                const fs::path& folder_path) {
    struct stat now {};
    if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (now.st_ino == copy.st_ino && now.st_dev == copy.st_dev) return true;
    if (!S_ISREG(now.st_mode) || now.st_size != copy.st_size) return false;
    try {
        const Fd a = open_in(dir, name, folder_path / name, false);
        const Fd b = open_in(dir, kept, folder_path / kept, false);
        return a && b &&
               read_text(a.get(), folder_path / name, "too large") ==
                   read_text(b.get(), folder_path / kept, "too large");
    } catch (const RegistryError&) {
        return false;  // then it is put back by a rename, which needs neither
    }
}

// Puts every entry of a change back as it was before and removes the change's record. Safe
// to repeat, and it goes by what is on the disk, not by how far the change got: a step whose
// kept copy is gone was put back already. Only renames and removals: a full disk does not stop
// it. RegistryError when an entry cannot be put back; the record then stays for a later try.
void undo(int root, const fs::path& root_path, const std::vector<Step>& steps) {
    std::map<Section, Fd> folders;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const fs::path folder_path = root_path / folder_of(step->section);
        auto [at, fresh] = folders.try_emplace(step->section);
        if (fresh) at->second = open_section(root, root_path, step->section, false);
        const int dir = at->second.get();
        if (dir < 0) continue;  // never made: nothing of this step was published
        const std::string kept = kept_name(step->name);
        if (step->existed) {
            struct stat copy {};
            if (::fstatat(dir, kept.c_str(), &copy, AT_SYMLINK_NOFOLLOW) == 0) {
                // Still the entry it was (never replaced): the copy only has to go.
                if (still_kept(dir, step->name, kept, copy, folder_path))
                    remove_if_there(dir, kept);
                else if (::renameat(dir, kept.c_str(), dir, step->name.c_str()) != 0)
                    fail_io("put back", folder_path / step->name, errno);
            } else if (errno != ENOENT) {
                fail_io("read", folder_path / kept, errno);
            }
        } else if (!remove_if_there(dir, step->name)) {
            fail_io("remove", folder_path / step->name, errno);
        }
        remove_if_there(dir, staged_name(step->name));  // a leftover is swept later
    }
    for (const auto& [section, fd] : folders)
        if (fd) ::fsync(fd.get());  // a lost flush only means undoing again after a crash
    if (!remove_if_there(root, kChangeFile)) fail_io("remove", root_path / kChangeFile, errno);
    ::fsync(root);
}

// Undoes a change whose writer died or could not undo it itself.
void finish_unfinished_change(int root, const fs::path& root_path) {
    const fs::path path = root_path / kChangeFile;
    Fd fd = open_in(root, kChangeFile, path, false);
    if (!fd) return;
    const std::string text = read_text(fd.get(), path,
                                       "registry: the record of an unfinished "
                                       "change " +
                                           path.string() + " is too large");
    fd.reset();
    // The record is written whole before anything is published: a writer that died while
    // writing it had published nothing, and what it had staged is swept.
    if (text.size() < kChangeEnd.size() + 1 ||
        text.compare(text.size() - kChangeEnd.size() - 1, std::string::npos,
                     "\n" + std::string(kChangeEnd)) != 0) {
        if (!remove_if_there(root, kChangeFile)) fail_io("remove", path, errno);
        return;
    }
    try {
        undo(root, root_path, parse_change(text, path));
    } catch (const RegistryError& e) {
        if (e.kind() != RegistryError::Kind::Io) throw;
        throw RegistryError(
            e.kind(),
            "registry: a change left unfinished (" + path.string() +
                ") cannot be undone yet, and the registry is not used until it is: " + e.what(),
            e.error_number());
    }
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
    // secure_getenv: a setuid or setgid program must not be steered by its caller's environment.
    if (const char* dir = ::secure_getenv("VELMONTH_REGISTRY"); dir && *dir) return dir;
    if (const char* data = ::secure_getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::filesystem::path(data) / "velmonth" / "registry";
    std::string home;
    if (const char* h = ::secure_getenv("HOME"); h && *h) {
        home = h;
    } else {
        passwd pw{};
        passwd* found = nullptr;
        char buf[4096];
        if (getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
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
    const fs::path path = path_of(section, name);
    const Fd root = open_root(root_, false);
    if (!root) return std::nullopt;
    const Fd folder = open_section(root.get(), root_, section, false);
    if (!folder) return std::nullopt;
    const Fd fd = open_in(folder.get(), std::string(name), path, false);
    if (!fd) return std::nullopt;
    const std::string text =
        read_text(fd.get(), path,
                  "registry entry " + path.string() +
                      " is corrupt (too large); it was left as it is: repair or remove it");
    if (text.find('\0') != std::string::npos)
        throw RegistryError(RegistryError::Kind::Corrupt,
                            "registry entry " + path.string() +
                                " is corrupt (binary data); it was left as it is: repair or "
                                "remove it");
    Entry entry = parse_entry(text, path.string());
    if (*entry.find("Kind") != kind_of(section))
        throw RegistryError(RegistryError::Kind::Corrupt,
                            "registry entry " + path.string() + " is corrupt (Kind " +
                                *entry.find("Kind") + " in the " + folder_of(section) +
                                " folder); it was left as it is: repair or remove it");
    return entry;
}

void Registry::write(Section section, std::string_view name, const Entry& entry) const {
    const fs::path path = path_of(section, name);
    const std::string text = format_entry(entry);
    const Fd root = open_root(root_, true);
    const Fd folder = open_section(root.get(), root_, section, true);
    // A name no other living writer uses; one left by a dead writer of the same process id goes.
    static std::atomic<unsigned> serial{0};
    const std::string temp =
        "." + std::string(name) + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    remove_if_there(folder.get(), temp);
    const fs::path temp_path = path.parent_path() / temp;
    try {
        write_new_file(folder.get(), temp, temp_path, text);
    } catch (...) {
        remove_if_there(folder.get(), temp);
        throw;
    }
    if (::renameat(folder.get(), temp.c_str(), folder.get(), std::string(name).c_str()) != 0) {
        const int err = errno;
        remove_if_there(folder.get(), temp);
        fail_io("replace", path, err);
    }
    sync_folder(folder.get(), path.parent_path());
}

bool Registry::remove(Section section, std::string_view name) const {
    const fs::path path = path_of(section, name);
    const Fd root = open_root(root_, false);
    if (!root) return false;
    const Fd folder = open_section(root.get(), root_, section, false);
    if (!folder) return false;
    if (::unlinkat(folder.get(), std::string(name).c_str(), 0) != 0) {
        if (errno == ENOENT) return false;
        fail_io("remove", path, errno);
    }
    sync_folder(folder.get(), path.parent_path());
    return true;
}

Registry::Lock::~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

Registry::Lock Registry::lock() const {
    const Fd root = open_root(root_, true);
    const fs::path path = root_ / kLockFile;
    // Opened for reading only: flock needs no more, and a lock file is never written.
    Fd fd(::openat(root.get(), kLockFile, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0644));
    if (fd) {
        if (::fchmod(fd.get(), 0644) != 0) fail_io("set the mode of", path, errno);
    } else if (errno == EEXIST) {
        fd = open_in(root.get(), kLockFile, path, false);
        if (!fd) fail_io("open", path, ENOENT);
    } else {
        fail_io("create", path, errno);
    }
    lock_file(fd.get(), LOCK_EX, path);
    Lock held(fd.release(), true);
    finish_unfinished_change(root.get(), root_);
    sweep_abandoned_writes();
    return held;
}

Registry::Lock Registry::lock_for_reading() const {
    const Fd root = open_root(root_, false);
    if (!root) return Lock(-1, false);
    const fs::path path = root_ / kLockFile;
    // No lock file: nothing was ever changed under it, so there is nothing to wait for.
    Fd fd = open_in(root.get(), kLockFile, path, false);
    if (fd) lock_file(fd.get(), LOCK_SH, path);
    if (::faccessat(root.get(), kChangeFile, F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Lock(fd.release(), false);
        fail_io("read", root_ / kChangeFile, errno);
    }
    // A change was left unfinished, and no writer holds the lock: undo it before reading.
    fd.reset();
    return lock();
}

void Registry::sweep_abandoned_writes() const {
    try {
        const Fd root = open_root(root_, false);
        if (!root) return;
        for (Section section : kSections) {
            const Fd folder = open_section(root.get(), root_, section, false);
            if (!folder) continue;
            DIR* listing = ::fdopendir(::dup(folder.get()));
            if (!listing) continue;
            std::vector<std::string> abandoned;
            while (const dirent* e = ::readdir(listing)) {
                const std::string_view file = e->d_name;
                struct stat st {};
                if (file.size() > 1 && file.front() == '.' && file != ".." &&
                    ::fstatat(folder.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode))
                    abandoned.emplace_back(file);
            }
            ::closedir(listing);
            for (const std::string& file : abandoned)
                remove_if_there(folder.get(), file);  // best effort: a leftover harms no reader
        }
    } catch (const RegistryError&) {
        // A folder not to be trusted is refused by whatever reads it; a sweep leaves it be.
    }
}

void Registry::change_together(const Lock& held, const std::vector<Change>& changes) const {
    if (!held.exclusive())
        throw RegistryError(RegistryError::Kind::BadValue,
                            "registry: a change needs the lock held for writing");
    std::vector<std::string> texts;
    for (const Change& c : changes) {
        path_of(c.section, c.name);  // refuses an unusable name before anything is touched
        texts.push_back(c.after ? format_entry(*c.after) : std::string());
    }
    const Fd root = open_root(root_, true);
    std::map<Section, Fd> folders;
    auto folder_of_change = [&](Section section) {
        auto [at, fresh] = folders.try_emplace(section);
        if (fresh) at->second = open_section(root.get(), root_, section, true);
        return at->second.get();
    };

    std::vector<Step> steps;
    std::vector<const std::string*> step_texts;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        const fs::path path = path_of(c.section, c.name);
        struct stat st {};
        const int dir = folder_of_change(c.section);
        bool existed = ::fstatat(dir, c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!existed && errno != ENOENT) fail_io("read", path, errno);
        if (existed) check_trusted(st, path, false);
        if (!existed && !c.after) continue;  // nothing to remove
        steps.push_back({c.section, c.name, existed, c.after.has_value()});
        step_texts.push_back(&texts[i]);
    }
    if (steps.empty()) return;

    // Everything that takes room first: each new entry in full, a link to each entry replaced
    // or removed, and the record of the change, all flushed. A failure here has published
    // nothing, whether the disk is full or a write fails.
    bool recorded = false;
    try {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const int dir = folder_of_change(s.section);
            const fs::path folder_path = root_ / folder_of(s.section);
            if (s.exists_after) {
                const std::string staged = staged_name(s.name);
                remove_if_there(dir, staged);  // a leftover the sweep could not take
                write_new_file(dir, staged, folder_path / staged, *step_texts[i]);
            }
            if (s.existed) keep_copy(dir, s.name, folder_path);
        }
        for (const auto& [section, fd] : folders) sync_folder(fd.get(), root_ / folder_of(section));
        const fs::path record = root_ / kChangeFile;
        write_new_file(root.get(), kChangeFile, record, format_change(steps));
        recorded = true;
        sync_folder(root.get(), root_);
    } catch (...) {
        if (recorded) remove_if_there(root.get(), kChangeFile);
        for (const Step& s : steps) {
            const int dir = folders.at(s.section).get();
            remove_if_there(dir, staged_name(s.name));
            remove_if_there(dir, kept_name(s.name));
        }
        throw;
    }

    // Publishing: renames and removals only, which take no room. The change is made when its
    // record goes; until then a failure, or a death, undoes it.
    try {
        for (const Step& s : steps) {
            const int dir = folders.at(s.section).get();
            const fs::path path = root_ / folder_of(s.section) / s.name;
            if (s.exists_after) {
                if (::renameat(dir, staged_name(s.name).c_str(), dir, s.name.c_str()) != 0)
                    fail_io("replace", path, errno);
            } else if (::unlinkat(dir, s.name.c_str(), 0) != 0) {
                fail_io("remove", path, errno);
            }
        }
        for (const auto& [section, fd] : folders) sync_folder(fd.get(), root_ / folder_of(section));
        if (::unlinkat(root.get(), kChangeFile, 0) != 0)
            fail_io("remove", root_ / kChangeFile, errno);
    } catch (...) {
        std::string undo_failure;
        try {
            undo(root.get(), root_, steps);
        } catch (const std::exception& again) {
            undo_failure = again.what();
        }
        if (undo_failure.empty()) throw;
        try {
            throw;
        } catch (const RegistryError& e) {
            throw RegistryError(e.kind(),
                                std::string(e.what()) + "; putting the entries back failed too (" +
                                    undo_failure + "); the next use of the registry does it",
                                e.error_number());
        }
    }
    // Made. A failed flush cannot be answered by putting anything back now (that would take
    // the very writes that fail); the kept copies are swept by the next writer if not here.
    ::fsync(root.get());
    for (const Step& s : steps)
        if (s.existed) remove_if_there(folders.at(s.section).get(), kept_name(s.name));
}

std::optional<ClassLocation> find_class(const Registry& registry, std::string_view name) {
    const auto held = registry.lock_for_reading();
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

void check_library_file(const std::string& path) {
    auto refuse = [&](const std::string& why, int err) {
        throw RegistryError(RegistryError::Kind::Io,
                            "cannot load " + path + ": " + why +
                                " (a library is loaded only when it, every folder on the way to "
                                "it and every link followed belong to you or root and no one "
                                "else may change them)",
                            err);
    };
    if (path.empty() || path.front() != '/') refuse("not an absolute path", EINVAL);
    // The path's parts still to walk, the next one last.
    std::vector<std::string> pending;
    auto push_parts = [&](std::string_view text) {
        std::vector<std::string> parts;
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t slash = std::min(text.find('/', at), text.size());
            if (slash > at && text.substr(at, slash - at) != ".")
                parts.emplace_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    push_parts(path);
    std::string at;  // where the walk is, "" for /
    int links = 0;
    bool checked_as_file = false;
    struct stat st {};
    auto check = [&](const std::string& where, bool folder) {
        if (const auto d = distrust(st, folder, folder)) refuse(where + " " + d->why, d->err);
    };
    if (::lstat("/", &st) != 0) refuse(std::string("/: ") + std::strerror(errno), errno);
    check("/", true);
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        checked_as_file = false;
        if (part == "..") {
            at = at.substr(0, at.rfind('/'));
            continue;
        }
        const std::string here = at + "/" + part;
        if (::lstat(here.c_str(), &st) != 0) refuse(here + ": " + std::strerror(errno), errno);
        if (S_ISLNK(st.st_mode)) {
            if (!trusted_owner(st.st_uid))
                refuse("the symbolic link " + here + " belongs to another user (uid " +
                           std::to_string(st.st_uid) + ")",
                       EPERM);
            if (++links > 40) refuse(here + ": too many symbolic links", ELOOP);
            std::string target(4096, '\0');
            const ssize_t n = ::readlink(here.c_str(), target.data(), target.size());
            if (n < 0 || static_cast<std::size_t>(n) >= target.size())
                refuse(here + ": cannot read the link", n < 0 ? errno : ENAMETOOLONG);
            target.resize(static_cast<std::size_t>(n));
            if (!target.empty() && target.front() == '/') at.clear();
            push_parts(target);
            continue;
        }
        checked_as_file = pending.empty();
        check(here, !checked_as_file);
        at = here;
    }
    if (!checked_as_file) refuse("it names a folder, not a file", EISDIR);
}

}  // namespace velmonth::registry
