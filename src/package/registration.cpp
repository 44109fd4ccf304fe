// Registering the class: the entries the registration record turns into, written together
// (all or none) only after every entry they replace has been read and found sound.
#include "package/registration.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/text.hpp"

namespace velmonth::package {

namespace {

using registry::Entry;
using registry::Section;

// One entry register_record will write: its section folder, its file name in that folder, and its
// key/value lines.
struct Planned {
    Section section;
    std::string name;
    Entry entry;
};

// The version as "major.minor"; kRegistration's 1 and 0 give "1.0".
std::string version_text(const RegistrationRecord& r) {
    return std::to_string(r.major) + "." + std::to_string(r.minor);
}

// Joins the library id's file name with the version, so each version of one library gets its own
// entry, e.g. "<id>-1.0".
std::string typelib_entry_name(const RegistrationRecord& r) {
    return registry::file_name(r.library_id) + "-" + version_text(r);
}

// Builds the entries without touching the disk, in this order: type library, default interface,
// event interface when has_events, class, then the ProgID name. `path` serves as both the type
// library path and the in-process server.
std::vector<Planned> plan(const RegistrationRecord& r, const std::string& path) {
    const std::string libid = com::to_string(r.library_id);
    const std::string version = version_text(r);
    std::vector<Planned> entries;

    entries.push_back({Section::TypeLibs,
                       typelib_entry_name(r),
                       {{"Kind", "TypeLib"},
                        {"Id", libid},
                        {"Version", version},
                        {"Name", r.library_name},
                        {"HelpString", r.library_description},
                        {"HelpDir", r.help_directory},
                        {"Locale", std::to_string(r.library_locale)},
                        {"Flags", "Control"},
                        {"Path", path}}});

    // Each interface entry names its type library by id, which is the key unregister_record checks
    // before it removes the entry.
    auto interface_entry = [&](const com::Guid& id, const char* name) {
        entries.push_back({Section::Interfaces,
                           registry::file_name(id),
                           {{"Kind", "Interface"},
                            {"Id", com::to_string(id)},
                            {"Name", name},
                            {"Dispatch", "TypeLib"},
                            {"TypeLib", libid},
                            {"Version", version}}});
    };
    interface_entry(r.default_interface, r.default_interface_name);
    if (r.has_events) interface_entry(r.event_interface, r.event_interface_name);

    Entry cls{{"Kind", "Class"},
              {"Id", com::to_string(r.class_id)},
              {"Name", r.class_name},
              {"InprocServer32", path},
              {"ThreadingModel", r.threading_model},
              {"Control", ""},
              {"MiscStatus", hex32(r.misc_status)},
              {"ToolboxBitmap32", path + "," + std::to_string(r.toolbox_bitmap)},
              {"TypeLib", libid},
              {"Version", version},
              {"ProgID", r.prog_id},
              {"DefaultInterface", com::to_string(r.default_interface)}};
    // Added only when the record has a description; kRegistration has none, so its class entry has
    // no Description key.
    if (r.class_description) cls.add("Description", r.class_description);
    if (r.has_events) cls.add("SourceInterface", com::to_string(r.event_interface));
    entries.push_back({Section::Classes, registry::file_name(r.class_id), std::move(cls)});

    // The name entry's file name is the ProgID itself, so it must pass check_name: no leading '.'
    // and no '/'. "velMonthPicker.velmonth" passes.
    entries.push_back(
        {Section::Names,
         r.prog_id,
         {{"Kind", "Name"}, {"Name", r.prog_id}, {"Class", com::to_string(r.class_id)}}});
    return entries;
}

// False both when the key is missing and when it holds another value, so an entry that is not ours
// stays.
bool value_is(const Entry& entry, const char* key, const std::string& expected) {
    const std::string* v = entry.find(key);
    return v && *v == expected;
}

}  // namespace

void register_record(const registry::Registry& reg, const RegistrationRecord& record,
                     const std::string& library_path) {
    // Formatting first makes an unstorable value throw BadValue before the lock is taken or any
    // file is read.
    std::vector<Planned> entries = plan(record, library_path);
    for (const Planned& p : entries) registry::format_entry(p.entry);  // refuses unstorable values
    // lock() first undoes any change a dead writer left unfinished, so the reads below see settled
    // entries.
    const auto lock = reg.lock();
    std::vector<registry::Registry::Change> changes;
    for (Planned& p : entries) {
        // The result is discarded: only the RegistryError thrown for a corrupt or untrusted entry
        // matters, and it stops everything before anything is written.
        reg.read(p.section, p.name);  // refuses to replace an entry that is corrupt or not trusted
        changes.push_back({p.section, p.name, std::move(p.entry)});
    }
    reg.change_together(lock, changes);
}

void unregister_record(const registry::Registry& reg, const RegistrationRecord& record) {
    std::error_code ec;
    // With no registry folder there is nothing to remove and no lock file is made. An error from
    // exists falls through to lock(), which reports it.
    if (!std::filesystem::exists(reg.root(), ec) && !ec) return;  // nothing was ever registered
    const auto lock = reg.lock();
    const std::string libid = com::to_string(record.library_id);
    const std::string clsid = com::to_string(record.class_id);

    // Each entry of ours goes; an interface or name another library has taken over stays.
    std::vector<registry::Registry::Change> doomed;
    // Absent entries are skipped. With a key, the entry goes only while that key equals
    // `expected`. A corrupt entry makes read throw, so nothing is removed.
    auto doom = [&](Section section, const std::string& name, const char* key = nullptr,
                    const std::string& expected = {}) {
        const std::optional<Entry> now = reg.read(section, name);
        if (now && (!key || value_is(*now, key, expected)))
            doomed.push_back({section, name, std::nullopt});
    };
    // The type library and class entries are removed without a check, since their names come from
    // this record's own ids.
    doom(Section::TypeLibs, typelib_entry_name(record));
    std::vector<com::Guid> interfaces{record.default_interface};
    if (record.has_events) interfaces.push_back(record.event_interface);
    for (const com::Guid& iid : interfaces)
        doom(Section::Interfaces, registry::file_name(iid), "TypeLib", libid);
    doom(Section::Classes, registry::file_name(record.class_id));
    // The name entry stays when its Class names another class.
    doom(Section::Names, record.prog_id, "Class", clsid);
    reg.change_together(lock, doomed);
}

}  // namespace velmonth::package
