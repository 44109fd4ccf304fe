// The count of live objects and factory locks that decides whether a binding's library may be
// unloaded.
#pragma once

namespace velmonth::package {

// Every live object and every factory lock holds one.
void lock_module() noexcept;
void unlock_module() noexcept;
long module_locks() noexcept;

// Factory locks on their own, so that an unlock without a lock is refused instead of
// releasing an object's hold.
bool take_server_lock() noexcept;
bool drop_server_lock() noexcept;

}  // namespace velmonth::package
