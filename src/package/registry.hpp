// Our component registry: a folder with one small text file per entry (class, name, interface,
// type library), each replaced atomically, so that writing one class never touches another's.
// The library writes it when it registers itself; hosts read it to find the library of a class.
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

// A registry that cannot be read or written, or an entry that is no entry.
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
// ~/.local/share/velmonth/registry. RegistryError when there is no home to put it in.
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

    // Holds the registry's lock file (flock) for a read-modify-write; released on destruction.
    class Lock {
      public:
        explicit Lock(int fd) : fd_(fd) {}
        Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock();

      private:
        int fd_;
    };
    Lock lock() const;
    // Removes the temporary files of writers that died before publishing. Only while holding
    // lock(): every writer holds it, so a temporary file seen then is nobody's any more.
    void sweep_abandoned_writes() const;

  private:
    std::filesystem::path root_;
};

// Where a host finds a class by its name: the class identifier and the library that serves it.
struct ClassLocation {
    com::Guid clsid;
    std::string server;
};

// nullopt when the name, or the class it names, is not registered. RegistryError when an entry
// on the way is unreadable or corrupt, or names no usable library.
std::optional<ClassLocation> find_class(const Registry& registry, std::string_view name);

}  // namespace velmonth::registry
