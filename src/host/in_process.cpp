// The component built into the program, for hosts (the tests among them) that need no library
// file: its class factory behind the same dispatch connection as the loaded library's.
#include "host/connection.hpp"
#include "package/object.hpp"

namespace velmonth::host {

std::unique_ptr<ControlFactory> make_in_process_factory() {
    return make_factory(nullptr, com::Ref<com::IClassFactory>(package::make_class_factory()));
}

}  // namespace velmonth::host
