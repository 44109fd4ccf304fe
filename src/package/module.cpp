// The library's live-object count, its factory locks and the last registration failure.
#include "package/module.hpp"

#include <atomic>
#include <cerrno>

namespace velmonth::package {

namespace {

std::atomic<long> g_module_locks{0};
std::atomic<long> g_server_locks{0};
thread_local std::optional<std::string> t_last_error;

}  // namespace

void lock_module() noexcept {
    g_module_locks.fetch_add(1);
}

// Never below zero: a count that went negative would let the library unload under a live
// object once that object's lock is added back.
void unlock_module() noexcept {
    long held = g_module_locks.load();
    do {
        if (held <= 0) return;
    } while (!g_module_locks.compare_exchange_weak(held, held - 1));
}

long module_locks() noexcept {
    return g_module_locks.load();
}

bool take_server_lock() noexcept {
    g_server_locks.fetch_add(1);
    lock_module();
    return true;
}

bool drop_server_lock() noexcept {
    long held = g_server_locks.load();
    do {
        if (held <= 0) return false;
    } while (!g_server_locks.compare_exchange_weak(held, held - 1));
    unlock_module();
    return true;
}

void set_last_error(std::string text) noexcept {
    try {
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
