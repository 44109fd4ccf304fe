// A status from the component as the host's exceptions: a member's failure becomes the control's
// Error, anything else a DispatchError.
#include "host/connection.hpp"
#include "velmonth/errors.hpp"

namespace velmonth::host {

void check(com::Status s, com::ExcepInfo& error) {
    if (s == com::kException) {
        const int number = error.number;
        const std::string text = error.description ? error.description : error_text(number);
        com::clear(error);
        throw Error(number, text);
    }
    com::clear(error);
    if (com::failed(s)) throw DispatchError(s);
}

void check(com::Status s) {
    com::ExcepInfo none;
    check(s, none);
}

}  // namespace velmonth::host
