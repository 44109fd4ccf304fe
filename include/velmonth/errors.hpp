// Errors that travel up from the control and its platform: a number and a text, as a
// late-bound caller sees them.
#pragma once

#include <stdexcept>
#include <string>

namespace velmonth {

enum ErrorNumber : int {
    kInvalidCall = 5,             // "Invalid procedure call or argument"
    kOverflow = 6,                // "Overflow"
    kSubscriptOutOfRange = 9,     // "Subscript out of range"
    kTypeMismatch = 13,           // "Type mismatch"
    kInvalidPropertyValue = 380,  // "Invalid property value"
};

// The standard text for an error number; an unknown number gets a generic text.
const char* error_text(int number) noexcept;

class Error : public std::runtime_error {
  public:
    explicit Error(int number) : Error(number, error_text(number)) {}
    Error(int number, const std::string& text) : std::runtime_error(text), number_(number) {}
    int number() const noexcept { return number_; }

  private:
    int number_;
};

}  // namespace velmonth
