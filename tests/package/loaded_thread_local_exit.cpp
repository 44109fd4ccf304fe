// A sanitized process that loads the library and uses its thread-local error slot must leave
// cleanly. The program first steers the allocator so that the slot's block starts 16 bytes
// into a page, where GCC 12's sanitizer runtime misreads it: without our sanitizer defaults
// the leak check at exit then dies in its tracer.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "velmonth/com.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY EMPTY-REGISTRY-FOLDER\n", argv[0]);
        return 2;
    }
    // Unregistering from a folder that holds nothing changes nothing, but sets the slot.
    ::setenv("VELMONTH_REGISTRY", argv[2], 1);
    void* handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    const auto unregister =
        reinterpret_cast<velmonth::com::RegisterServerFn>(::dlsym(handle, "DllUnregisterServer"));
    if (!unregister) return 1;

    // The slot's block is as large as the slot, and the allocator hands out blocks of one size
    // one after another; stop when the next one would start 16 bytes into a page.
    constexpr std::size_t kSlot = 40;  // std::optional<std::string>
    constexpr std::uintptr_t kStride = 64;
    std::vector<void*> held;
    held.reserve(256);
    while (held.size() < 256) {
        held.push_back(std::malloc(kSlot));
        if (reinterpret_cast<std::uintptr_t>(held.back()) % 4096 == 4096 + 16 - kStride) break;
    }
    const bool ok = unregister() == velmonth::com::kOk;
    for (void* p : held) std::free(p);
    if (!ok) return 1;
    return 0;  // the leak check runs on the way out
}
