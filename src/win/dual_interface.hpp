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
#define VELMONTH_DECLARE_GET(name, type) \
    virtual HRESULT STDMETHODCALLTYPE get_##name(type* value) = 0;
#define VELMONTH_DECLARE_PUT(name, type) \
    virtual HRESULT STDMETHODCALLTYPE put_##name(type value) = 0;
#define VELMONTH_DECLARE_PUT_REF(name, type) \
    virtual HRESULT STDMETHODCALLTYPE put_##name(type* value) = 0;
#define VELMONTH_DECLARE_CALL(name) virtual HRESULT STDMETHODCALLTYPE name() = 0;
    VELMONTH_DUAL_SLOTS(VELMONTH_DECLARE_GET, VELMONTH_DECLARE_PUT, VELMONTH_DECLARE_PUT_REF,
                        VELMONTH_DECLARE_CALL)
#undef VELMONTH_DECLARE_GET
#undef VELMONTH_DECLARE_PUT
#undef VELMONTH_DECLARE_PUT_REF
#undef VELMONTH_DECLARE_CALL

  protected:
    ~DualInterface() = default;
};
static_assert(std::is_same_v<VARIANT_BOOL, std::int16_t> && std::is_same_v<DATE, double>,
              "the slots' types are the platform's Boolean and date");

}  // namespace velmonth::win
