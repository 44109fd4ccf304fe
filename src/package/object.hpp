// The class factory of velmonth and the objects it makes.
#pragma once

#include "velmonth/com.hpp"

namespace velmonth::package {

// A new class factory, with one reference.
com::IClassFactory* make_class_factory();

}  // namespace velmonth::package
