// libFuzzer entry: every input is a run of actions on a fresh control; the first broken
// invariant or undocumented failure aborts.
#include <cstdio>
#include <cstdlib>

#include "actions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmonth::fuzz::run_actions(data, size, [](const std::string& what) {
        std::fprintf(stderr, "velmonth fuzz failure: %s\n", what.c_str());
        std::abort();
    });
    return 0;
}
