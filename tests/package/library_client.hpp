// The library under test, loaded the way a host loads it (dlopen, then the entry points), and a
// control made through it on a headless form, reached only through its interfaces.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmonth/com.hpp"
#include "velmonth/form.hpp"
#include "velmonth/headless.hpp"
#include "velmonth/inspection.hpp"

namespace velmonth::testing {

struct EntryPoints {
    com::CanUnloadNowFn can_unload_now = nullptr;
    com::GetClassObjectFn get_class_object = nullptr;
    com::RegisterServerFn register_server = nullptr;
    com::RegisterServerFn unregister_server = nullptr;
};

// The entry points of the library in `path`. The library stays loaded: a test that fails
// while objects are alive must not pull their code away.
inline EntryPoints load_library(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(::dlerror());
    EntryPoints e;
    e.can_unload_now = reinterpret_cast<com::CanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
    e.get_class_object =
        reinterpret_cast<com::GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    e.register_server =
        reinterpret_cast<com::RegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
    e.unregister_server =
        reinterpret_cast<com::RegisterServerFn>(::dlsym(handle, "DllUnregisterServer"));
    if (!e.can_unload_now || !e.get_class_object || !e.register_server || !e.unregister_server)
        throw std::runtime_error("an entry point is missing from " + path);
    return e;
}

inline const EntryPoints& library() {
    static const EntryPoints entries = load_library(VELMONTH_LIBRARY_PATH);
    return entries;
}

inline com::Ref<com::IClassFactory> class_factory() {
    com::Ref<com::IClassFactory> f;
    EXPECT_EQ(library().get_class_object(&com::kClassId, &com::IClassFactory::iid, f.put_void()),
              com::kOk);
    return f;
}

inline com::Ref<com::IPackageResources> package_resources() {
    com::Ref<com::IPackageResources> r;
    EXPECT_EQ(
        library().get_class_object(&com::kClassId, &com::IPackageResources::iid, r.put_void()),
        com::kOk);
    return r;
}

// The library's account of the last registration failure on this thread; empty when none.
inline std::string last_error_text() {
    char* text = nullptr;
    package_resources()->GetLastErrorText(&text);
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

inline DateFacility dates_with_today(std::chrono::year_month_day today) {
    DateFacility dates("C");
    dates.set_today(today);
    return dates;
}

inline constexpr std::chrono::year_month_day kToday{std::chrono::year{2026}, std::chrono::December,
                                                    std::chrono::day{12}};

// Arguments of one Invoke, kept alive for the call.
struct Call {
    std::vector<com::Variant> args;  // last argument first
    std::vector<com::DispId> named;
    com::DispParams params() {
        return {args.empty() ? nullptr : args.data(), named.empty() ? nullptr : named.data(),
                static_cast<std::uint32_t>(args.size()), static_cast<std::uint32_t>(named.size())};
    }
};

// A control as a container makes it: created by the class factory, given its site first, then
// sized and shown. The test reaches it only through the object's interfaces and the form.
class LateBoundControl {
  public:
    explicit LateBoundControl(std::chrono::year_month_day today = kToday)
        : form_(make_headless_form(dates_with_today(today))) {
        auto need = [](com::Status s, const char* what) {
            if (s != com::kOk)
                throw std::runtime_error(std::string(what) + ": " + com::status_text(s));
        };
        const auto factory = class_factory();
        need(factory->CreateInstance(nullptr, com::IDispatch::iid, dispatch_.put_void()),
             "CreateInstance");
        need(dispatch_.query(site_), "IObjectWithSite");
        need(dispatch_.query(inspection_), "IControlInspection");
        need(dispatch_.query(persist_), "IPersistPropertyBag");
        com::ExcepInfo error;
        need(site_->SetClientSite(form_.get(), &error), "SetClientSite");
        form_->resize(1575, 285);
        form_->show();
    }
    ~LateBoundControl() {
        if (site_) site_->SetClientSite(nullptr, nullptr);
    }
    LateBoundControl(const LateBoundControl&) = delete;
    LateBoundControl& operator=(const LateBoundControl&) = delete;

    Form& form() { return *form_; }
    // A copy of the control's state, through the inspection interface.
    ControlState state() {
        ControlState s;
        EXPECT_EQ(inspection_->GetState(&s), com::kOk);
        return s;
    }
    ControlView view() { return make_view(state(), *form_); }
    com::IDispatch& dispatch() { return *dispatch_.get(); }
    com::IPersistPropertyBag& persist() { return *persist_.get(); }
    com::IObjectWithSite& site() { return *site_.get(); }

    com::DispId id(const char* name) {
        com::DispId id = com::kDispIdNone;
        EXPECT_EQ(dispatch_->GetIDsOfNames(&name, 1, &id), com::kOk) << name;
        return id;
    }

    com::Status invoke(com::DispId id, std::uint16_t flags, Call call, com::Variant* result,
                       com::ExcepInfo* error = nullptr) {
        com::DispParams params = call.params();
        std::uint32_t arg_error = 0;
        return dispatch_->Invoke(id, flags, &params, result, error, &arg_error);
    }

    com::Variant get(const char* name) {
        com::Variant result;
        EXPECT_EQ(invoke(id(name), com::kDispatchGet, {}, &result), com::kOk) << name;
        return result;
    }
    com::Status put(const char* name, com::Variant value, com::ExcepInfo* error = nullptr) {
        com::Variant result;
        return invoke(id(name), com::kDispatchPut, {{value}, {com::kDispIdPropertyPut}}, &result,
                      error);
    }
    void call(const char* name) {
        com::Variant result;
        EXPECT_EQ(invoke(id(name), com::kDispatchMethod, {}, &result), com::kOk) << name;
    }

  private:
    std::unique_ptr<Form> form_;  // first: the object lets go of it before it goes
    com::Ref<com::IDispatch> dispatch_;
    com::Ref<com::IObjectWithSite> site_;
    com::Ref<com::IControlInspection> inspection_;
    com::Ref<com::IPersistPropertyBag> persist_;
};

}  // namespace velmonth::testing
