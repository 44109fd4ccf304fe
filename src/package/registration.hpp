// The registration record of velmonth, and what registering and unregistering it write into
// and remove from the registry.
#pragma once

#include <cstdint>
#include <string>

#include "package/registry.hpp"
#include "velmonth/com.hpp"

namespace velmonth::package {

struct RegistrationRecord {
    com::Guid library_id;
    const char* library_name;
    const char* library_description;
    const char* help_directory;
    std::uint32_t library_locale;
    std::uint16_t major;
    std::uint16_t minor;
    const char* class_name;
    const char* class_description;  // nullptr: none
    com::Guid class_id;
    com::Guid default_interface;
    const char* default_interface_name;
    com::Guid event_interface;
    const char* event_interface_name;
    bool has_events;
    std::uint32_t misc_status;
    std::uint32_t toolbox_bitmap;
    const char* threading_model;
    const char* prog_id;  // the name a host looks the class up by
};

inline constexpr RegistrationRecord kRegistration{
    com::kLibraryId,
    "velmonthPicker",
    "velMonthPicker",
    "",
    0,
    1,
    0,
    "velmonth",
    nullptr,
    com::kClassId,
    com::kDefaultInterfaceId,
    "_velmonth",
    com::kEventInterfaceId,
    "__velmonth",
    true,
    // RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
    0x00020191,
    com::kToolboxBitmapId,
    "Apartment",
    "velMonthPicker.velmonth",
};

// Enters the record with `library_path` as its in-process server, every entry or none (see
// Registry::change_together). Nothing is written when an entry it would replace is unreadable,
// corrupt or not trusted (RegistryError).
void register_record(const registry::Registry& registry, const RegistrationRecord& record,
                     const std::string& library_path);

// Removes what register_record entered: a name entry only while it names this class, an
// interface entry only while it belongs to this type library. Nothing is removed when one of
// them is unreadable, corrupt or not trusted (RegistryError). All or none, as registering.
void unregister_record(const registry::Registry& registry, const RegistrationRecord& record);

}  // namespace velmonth::package
