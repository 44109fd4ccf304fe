// Our component registry: a folder with one small text file per entry (class, name, interface,
// type library), each replaced atomically, so that writing one class never touches another's.
// The library writes it when it registers itself; hosts read it to find the library of a class.
//
// Trust: the registry folder, its section folders, every entry, the lock and the record of a
// change in progress must each be owned by the effective user or root and writable by no one
// else; an entry, the lock or that record must be a regular file reached without a symbolic
// link, a section folder a real folder. Anything else is refused with a RegistryError naming it.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmonth/com.hpp"

namespace velmonth::registry {

// A registry that cannot be read or written, or an entry that is no entry. A file the registry
// does not trust is an Io error: EPERM for another owner or other writers, ELOOP for a symbolic
// link, EISDIR, ENOTDIR or EINVAL for a file of the wrong type.
class RegistryError : public std::runtime_error {
  public:
    enum class Kind { Io, Corrupt, BadValue };
    RegistryError(Kind kind, const std::string& text, int error_number = 0)
        : std::runtime_error(text), kind_(kind), error_number_(error_number) {}
    Kind kind() const noexcept { return kind_; }
    int error_number() const noexcept { return error_number_; }  // errno for Io

  private:
    Kind kind_;
    int error_number_;
};

enum class Section { Classes, Names, Interfaces, TypeLibs };

// An entry's values in file order. Every entry has a "Kind" naming its section.
class Entry {
  public:
    Entry() = default;
    Entry(std::initializer_list<std::pair<std::string, std::string>> values) : values_(values) {}

    const std::string* find(std::string_view key) const;
    void add(std::string key, std::string value);
    const std::vector<std::pair<std::string, std::string>>& values() const { return values_; }
    bool operator==(const Entry&) const = default;

  private:
    std::vector<std::pair<std::string, std::string>> values_;
};

// The text form: a header line, then one KEY=VALUE a line. Values are single lines.
std::string format_entry(const Entry& entry);                      // RegistryError(BadValue)
Entry parse_entry(std::string_view text, std::string_view where);  // RegistryError(Corrupt)

// "Class", "Name", "Interface" or "TypeLib".
std::string_view kind_of(Section section) noexcept;

// An identifier as a file name: its text without braces.
std::string file_name(const com::Guid& id);

// VELMONTH_REGISTRY when set, else $XDG_DATA_HOME/velmonth/registry, else
// ~/.local/share/velmonth/registry. A privileged (setuid or setgid) process ignores the
// environment and uses the effective user's home. RegistryError when there is no home.
std::filesystem::path default_folder();

class Registry {
  public:
    explicit Registry(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path_of(Section section, std::string_view name) const;

    // nullopt when there is no such entry. RegistryError for an unreadable or corrupt one,
    // including one whose Kind is not its section's.
    std::optional<Entry> read(Section section, std::string_view name) const;
    // Writes a temporary file beside the entry, flushes it and renames it over the entry.
    void write(Section section, std::string_view name, const Entry& entry) const;
    // False when there was nothing to remove.
    bool remove(Section section, std::string_view name) const;

    // Holds the registry's lock file (flock); released on destruction.
    class Lock {
      public:
        Lock(int fd, bool exclusive) : fd_(fd), exclusive_(exclusive) {}
        Lock(Lock&& other) noexcept
            : fd_(std::exchange(other.fd_, -1)), exclusive_(other.exclusive_) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock();
        bool exclusive() const { return exclusive_; }

      private:
        int fd_;
        bool exclusive_;
    };
    // The lock for a read-modify-write. Taking it first undoes a change that a dead or failed
    // writer left unfinished, then sweeps abandoned temporary files: RegistryError when the
    // unfinished change cannot be undone (yet), and nothing may be changed then.
    Lock lock() const;
    // A lock for reading several entries as one state: shared with other readers, never held
    // while a change is half made. Exclusive, after undoing it, when one was left unfinished.
    Lock lock_for_reading() const;
    // Removes the temporary files of writers that died before publishing. Only while holding
    // lock(): every writer holds it, so a temporary file seen then is nobody's any more.
    void sweep_abandoned_writes() const;

    // One entry of a change: its new content, or nullopt to remove it.
    struct Change {
        Section section;
        std::string name;
        std::optional<Entry> after;
    };
    // Makes every change or none, with lock() held. Every new entry is written in full and
    // every replaced one kept (a hard link, else a copy) before anything is published, and a
    // record of the change is written last; publishing then only renames and removes. A
    // failure rolls back what was published; when even that fails, the record stays and the
    // next lock() (or lock_for_reading()) undoes the change. RegistryError for the first failure.
    void change_together(const Lock& held, const std::vector<Change>& changes) const;

  private:
    std::filesystem::path root_;
};

// Where a host finds a class by its name: the class identifier and the library that serves it.
struct ClassLocation {
    com::Guid clsid;
    std::string server;
};

// nullopt when the name, or the class it names, is not registered. RegistryError when an entry
// on the way is unreadable, corrupt or not trusted, or names no absolute library path. Reads
// under lock_for_reading(), so it never sees a change half made.
std::optional<ClassLocation> find_class(const Registry& registry, std::string_view name);

// Refuses (RegistryError, the text "cannot load PATH: why") a library file that a host should
// not load: a relative path, a file that is not regular, or anything on the way to it (every
// folder from /, every symbolic link followed, the file itself) that is owned by someone other
// than the effective user or root, or that others may write: a folder writable by others only
// when it has the sticky bit, as /tmp has, since then no one else can replace what is in it.
void check_library_file(const std::string& path);

}  // namespace velmonth::registry
