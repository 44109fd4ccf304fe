// What the whole library shares: the count of live objects and factory locks that decides
// whether it may be unloaded (locks.hpp), the guard that keeps C++ errors inside it, and the
// text of the last registration failure.
#pragma once

#include <new>
#include <optional>
#include <string>

#include "package/locks.hpp"
#include "package/registry.hpp"
#include "velmonth/com.hpp"
#include "velmonth/errors.hpp"

namespace velmonth::package {

// The last registration failure on this thread.
void set_last_error(std::string text) noexcept;
void clear_last_error() noexcept;
std::optional<std::string> last_error();

com::Status registry_status(const registry::RegistryError& e) noexcept;

// Runs `f` (which returns a status) and turns anything it throws into a status: nothing
// unwinds out of the library.
template <class F>
com::Status guarded(F&& f) noexcept {
    try {
        return f();
    } catch (const Error& e) {
        return com::control_error_status(e.number());
    } catch (const registry::RegistryError& e) {
        set_last_error(e.what());
        return registry_status(e);
    } catch (const std::bad_alloc&) {
        return com::kOutOfMemory;
    } catch (const std::exception& e) {
        set_last_error(e.what());
        return com::kFail;
    } catch (...) {
        return com::kFail;
    }
}

// Answers a QueryInterface: `find` gives the object's interface for the asked identifier, or
// null when it has none; a found interface goes out with a reference added.
template <class Object, class Find>
com::Status answer_query(Object& object, void** out, Find&& find) noexcept {
    return guarded([&] {
        if (!out) return com::kInvalidArg;
        *out = find();
        if (!*out) return com::kNoInterface;
        object.AddRef();
        return com::kOk;
    });
}

}  // namespace velmonth::package
