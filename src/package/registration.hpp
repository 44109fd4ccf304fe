// What registering and unregistering the registration record write into and remove from our
// own registry.
#pragma once

#include <cstdint>
#include <string>

#include "package/record.hpp"
#include "package/registry.hpp"
#include "velmonth/com.hpp"

namespace velmonth::package {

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
