// The last registration failure and the status of a registry error.
#include "package/module.hpp"

#include <cerrno>

namespace velmonth::package {

namespace {

// Each thread keeps its own last failure.
thread_local std::optional<std::string> t_last_error;

}  // namespace

void set_last_error(std::string text) noexcept {
    try {
        // If storing the text throws, no text is kept instead of the exception escaping this
        // noexcept function.
        t_last_error = std::move(text);
    } catch (...) {
        t_last_error.reset();
    }
}

void clear_last_error() noexcept {
    t_last_error.reset();
}

std::optional<std::string> last_error() {
    return t_last_error;
}

com::Status registry_status(const registry::RegistryError& e) noexcept {
    // Only I/O errors are mapped by errno: permission and read-only errors give kAccessDenied, and
    // the rest give kFail.
    if (e.kind() != registry::RegistryError::Kind::Io) return com::kInvalidData;
    switch (e.error_number()) {
        case EACCES:
        case EPERM:
        case EROFS:
            return com::kAccessDenied;
        default:
            return com::kFail;
    }
}

}  // namespace velmonth::package
