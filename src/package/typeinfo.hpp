// The published type information: the library velmonthPicker, the class velmonth, its dual
// interface _velmonth (from the member table), the empty event interface __velmonth and the
// enumeration DateFormatType.
#pragma once

#include "velmonth/com.hpp"

namespace velmonth::package {

// The library's one type library, with a reference added.
com::ITypeLib* type_library() noexcept;

// The type information of _velmonth, with a reference added.
com::ITypeInfo* default_interface_info() noexcept;

}  // namespace velmonth::package
