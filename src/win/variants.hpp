// A platform call's arguments and answers in the terms the shared invocation uses: VARIANT to
// com::Variant (BSTR as UTF-8) and back, EXCEPINFO from com::ExcepInfo.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "win/binding.hpp"

namespace velmonth::win {

// The arguments of one Invoke, converted; they live as long as this object. A reference stays a
// reference to the caller's storage where the two layouts agree, so that the shared checks (a
// null reference, a reference to a reference) see what the caller sent.
class PortableParams {
  public:
    explicit PortableParams(const DISPPARAMS& params);
    com::DispParams* get() { return &params_; }

  private:
    com::Variant convert(const VARIANT& v, int depth);
    char* keep_string(BSTR text);

    std::vector<com::Variant> args_;
    std::vector<com::DispId> named_;
    std::deque<std::string> strings_;  // deques: what is kept never moves
    std::deque<char*> string_refs_;
    std::deque<com::Variant> inner_;
    com::DispParams params_;
};

// A member's result as the platform's variant.
void to_platform(const com::Variant& in, VARIANT& out) noexcept;

// A control's error as the platform reports it: the control facility's status for its number,
// its text and source as BSTRs. Frees what `in` holds.
void to_platform(com::ExcepInfo& in, EXCEPINFO& out) noexcept;

// A BSTR of UTF-8 text; null when memory is short.
BSTR make_bstr(std::string_view text) noexcept;

}  // namespace velmonth::win
