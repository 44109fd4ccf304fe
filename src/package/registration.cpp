// Registering the class: the entries the registration record turns into, written only after
// every entry they replace has been read and found sound.
#include "registration.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmonth::package {

namespace {

using registry::Entry;
using registry::Section;

struct Planned {
    Section section;
    std::string name;
    Entry entry;
};

std::string version_text(const RegistrationRecord& r) {
    return std::to_string(r.major) + "." + std::to_string(r.minor);
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string typelib_entry_name(const RegistrationRecord& r) {
    return registry::file_name(r.library_id) + "-" + version_text(r);
}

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
    if (r.class_description) cls.add("Description", r.class_description);
    if (r.has_events) cls.add("SourceInterface", com::to_string(r.event_interface));
    entries.push_back({Section::Classes, registry::file_name(r.class_id), std::move(cls)});

    entries.push_back(
        {Section::Names,
         r.prog_id,
         {{"Kind", "Name"}, {"Name", r.prog_id}, {"Class", com::to_string(r.class_id)}}});
    return entries;
}

bool value_is(const std::optional<Entry>& entry, const char* key, const std::string& expected) {
    if (!entry) return false;
    const std::string* v = entry->find(key);
    return v && *v == expected;
}

// Puts an entry back as it was before a failed call; a failure here can add nothing to the
// failure being reported.
void restore(const registry::Registry& reg, Section section, const std::string& name,
             const std::optional<Entry>& was) noexcept {
    try {
        if (was)
            reg.write(section, name, *was);
        else
            reg.remove(section, name);
    } catch (...) {
    }
}

}  // namespace

void register_record(const registry::Registry& reg, const RegistrationRecord& record,
                     const std::string& library_path) {
    const std::vector<Planned> entries = plan(record, library_path);
    for (const Planned& p : entries) registry::format_entry(p.entry);  // refuses unstorable values
    const auto lock = reg.lock();
    reg.sweep_abandoned_writes();
    std::vector<std::optional<Entry>> before;
    for (const Planned& p : entries) before.push_back(reg.read(p.section, p.name));
    std::size_t done = 0;
    try {
        for (; done < entries.size(); ++done)
            reg.write(entries[done].section, entries[done].name, entries[done].entry);
    } catch (...) {
        // A write that fails half-way (a full disk, a folder in the way) must not leave a class
        // without its interfaces or a type library nobody points to: put back what was there.
        // The one that failed may have taken effect before failing (renamed, then not synced).
        for (std::size_t i = 0; i <= done && i < entries.size(); ++i)
            restore(reg, entries[i].section, entries[i].name, before[i]);
        throw;
    }
}

void unregister_record(const registry::Registry& reg, const RegistrationRecord& record) {
    std::error_code ec;
    if (!std::filesystem::exists(reg.root(), ec) && !ec) return;  // nothing was ever registered
    const auto lock = reg.lock();
    reg.sweep_abandoned_writes();
    const std::string libid = com::to_string(record.library_id);
    const std::string clsid = com::to_string(record.class_id);

    std::vector<std::pair<Section, std::string>> doomed;
    const std::string typelib = typelib_entry_name(record);
    if (reg.read(Section::TypeLibs, typelib)) doomed.emplace_back(Section::TypeLibs, typelib);
    std::vector<com::Guid> interfaces{record.default_interface};
    if (record.has_events) interfaces.push_back(record.event_interface);
    for (const com::Guid& iid : interfaces) {
        const std::string name = registry::file_name(iid);
        if (value_is(reg.read(Section::Interfaces, name), "TypeLib", libid))
            doomed.emplace_back(Section::Interfaces, name);
    }
    const std::string cls = registry::file_name(record.class_id);
    if (reg.read(Section::Classes, cls)) doomed.emplace_back(Section::Classes, cls);
    if (value_is(reg.read(Section::Names, record.prog_id), "Class", clsid))
        doomed.emplace_back(Section::Names, record.prog_id);

    std::vector<std::optional<Entry>> before;
    for (const auto& [section, name] : doomed) before.push_back(reg.read(section, name));
    std::size_t done = 0;
    try {
        for (; done < doomed.size(); ++done) reg.remove(doomed[done].first, doomed[done].second);
    } catch (...) {
        // The one that failed may have taken effect before failing (renamed, then not synced).
        for (std::size_t i = 0; i <= done && i < doomed.size(); ++i)
            restore(reg, doomed[i].first, doomed[i].second, before[i]);
        throw;
    }
}

}  // namespace velmonth::package
