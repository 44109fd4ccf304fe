// The library's resources: the toolbox image as a 16-colour BMP, the two interface-id records
// and the version record.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "velmonth/com.hpp"

namespace velmonth::package {

// A complete BMP file: 16 x 15 pixels, 4 bits each, the standard 16-colour palette.
std::vector<std::uint8_t> toolbox_bitmap();

// 20 bytes: the 32-bit number 16, then the identifier's 16 bytes.
std::vector<std::uint8_t> interface_id_record(const com::Guid& id);

// The version record; its strings point into the library.
com::VersionInfo version_info() noexcept;

}  // namespace velmonth::package
