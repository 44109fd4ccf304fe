// Turns arbitrary bytes into what a host, a person and a late-bound program can do to a
// control, checking the control's invariants after every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "velmonth/com.hpp"

namespace velmonth::fuzz {

// Called with a description of the first broken invariant or unexpected failure.
using FailureHandler = std::function<void(const std::string&)>;

// Replays one input. Returns normally unless `on_failure` does not.
void run_actions(const std::uint8_t* data, std::size_t size, const FailureHandler& on_failure);

// The control error numbers a member may raise.
bool documented_error(int number);

// One late-bound call as it was made: enough to tell which statuses it may get.
struct DispatchCall {
    com::DispId id = 0;
    std::uint16_t flags = 0;
    const com::DispParams* params = nullptr;   // null when the call passed none
    const com::Variant* result = nullptr;      // as the call left it; null when none was passed
    const com::ExcepInfo* error = nullptr;     // likewise
    const std::uint32_t* arg_error = nullptr;  // likewise; kNoArgument before the call
    bool sited = true;                         // the object had its control
};
inline constexpr std::uint32_t kNoArgument = 0xFFFFFFFFu;

// Empty when `status` is one the call may get: success or a member's documented error for a
// well-formed call, or the refusal that matches what is wrong with it. Anything else (a failure
// the library turned into kFail or kOutOfMemory, a refusal of a call that is fine, success for
// one that is not) is described.
std::optional<std::string> dispatch_fault(const DispatchCall& call, com::Status status);

// A dual slot given valid pointers: success, or a documented error as a control-facility
// status.
std::optional<std::string> slot_fault(com::Status status);

// Loading or saving stored properties with an error record: success, or kException with a
// documented number.
std::optional<std::string> persist_fault(com::Status status, const com::ExcepInfo& error);

}  // namespace velmonth::fuzz
