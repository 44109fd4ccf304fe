// The registration record of velmonth: what every binding enters into its platform's registry.
#pragma once

#include <cstdint>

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

}  // namespace velmonth::package
