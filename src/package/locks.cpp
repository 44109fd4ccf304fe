// The library's live-object count and its factory locks.
#include "package/locks.hpp"

#include <atomic>

namespace velmonth::package {

namespace {

std::atomic<long> g_module_locks{0};
std::atomic<long> g_server_locks{0};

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

}  // namespace velmonth::package
