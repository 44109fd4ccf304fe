// The component's type information as text.
#pragma once

#include <iosfwd>

#include "velmonth/com.hpp"

namespace velmonth::host {

// The library, its references and every type with its members, as `velmonth-host --typelib`
// prints them.
void print_type_library(com::ITypeLib& library, std::ostream& out);

}  // namespace velmonth::host
