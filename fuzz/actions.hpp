// Turns arbitrary bytes into what a host, a person and a late-bound program can do to a
// control, checking the control's invariants after every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velmonth::fuzz {

// Called with a description of the first broken invariant or unexpected failure.
using FailureHandler = std::function<void(const std::string&)>;

// Replays one input. Returns normally unless `on_failure` does not.
void run_actions(const std::uint8_t* data, std::size_t size, const FailureHandler& on_failure);

}  // namespace velmonth::fuzz
