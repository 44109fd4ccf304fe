// Our identifiers and the platform's: the same 16 bytes in two types.
#pragma once

#include <guiddef.h>

#include "velmonth/com.hpp"

namespace velmonth::win {

inline GUID to_guid(const com::Guid& g) noexcept {
    GUID out{g.data1, g.data2, g.data3, {}};
    for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[static_cast<std::size_t>(i)];
    return out;
}

inline com::Guid from_guid(const GUID& g) noexcept {
    com::Guid out{g.Data1, g.Data2, g.Data3, {}};
    for (std::size_t i = 0; i < 8; ++i) out.data4[i] = g.Data4[i];
    return out;
}

}  // namespace velmonth::win
