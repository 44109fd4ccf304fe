// The dual interface _velmonth as the platform calls it, for the object and for test clients.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include <cstdint>
#include <type_traits>

#include "velmonth/com.hpp"

namespace velmonth::win {

// _velmonth as the platform calls it: IDispatch, then the slots of VELMONTH_DUAL_SLOTS in their
// order, each returning a status.
class DualInterface : public IDispatch {
  public:
#define VELMONTH_SLOT_RESULT HRESULT STDMETHODCALLTYPE
    VELMONTH_PURE_DUAL_SLOTS
#undef VELMONTH_SLOT_RESULT

  protected:
    ~DualInterface() = default;
};
static_assert(std::is_same_v<VARIANT_BOOL, std::int16_t> && std::is_same_v<DATE, double>,
              "the slots' types are the platform's Boolean and date");

}  // namespace velmonth::win
