// The velmonth object as the platform sees it (the dual interface _velmonth, error information,
// class information, an event connection point, and the OLE control interfaces of in_place.cpp)
// and its class factory. A container that places it runs the control on a window of its own;
// with no container it runs on the in-memory platform, as a script's CreateObject gets it.
#include <olectl.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/invocation.hpp"
#include "package/locks.hpp"
#include "package/object.hpp"
#include "velmonth/headless.hpp"
#include "velmonth/velmonth.hpp"
#include "win/binding.hpp"
#include "win/dual_interface.hpp"
#include "win/in_place.hpp"
#include "win/variants.hpp"
#include "win32/win32_form.hpp"

namespace velmonth::win {

namespace {

// The platform's reference count: starts at one (the creator's), deletes at zero.
class ReferenceCount {
  public:
    ULONG add() noexcept { return count_.fetch_add(1) + 1; }
    template <class Object>
    ULONG release(Object* self) noexcept {
        const ULONG left = count_.fetch_sub(1) - 1;
        if (left == 0) delete self;
        return left;
    }

  private:
    std::atomic<ULONG> count_{1};
};

// QueryInterface of an object with one interface of its own besides IUnknown.
template <class Interface>
HRESULT answer_one(Interface* self, REFIID iid, REFIID own, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != own) return E_NOINTERFACE;
    *out = self;
    self->AddRef();
    return S_OK;
}

}  // namespace

void set_error_info(const com::ExcepInfo& e) noexcept {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return;
    const std::wstring source = to_wide(package::kErrorSource);
    std::wstring text;
    try {
        text = to_wide(e.description ? e.description : "");
    } catch (...) {
    }
    create->SetGUID(kDefaultInterfaceId);
    create->SetSource(const_cast<LPOLESTR>(source.c_str()));
    create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

namespace {

// The platform's object around the component's own (src/package/object.cpp), which keeps the
// control, its site, its stored properties and its guards: every call goes on to it. A
// container of our own reaches that object's interfaces (the site, the property store, the
// inspection) by their identifiers and sites the control on its form before the first call;
// otherwise the first call sites it on the in-memory platform.
class ControlObject final : public DualInterface,
                            public ISupportErrorInfo,
                            public IProvideClassInfo2,
                            public IConnectionPointContainer {
  public:
    ControlObject() {
        com::Ref<com::IClassFactory> factory(package::make_class_factory());
        check(factory->CreateInstance(nullptr, com::IVelmonth::iid, inner_.put_void()));
        check(inner_.query(site_));
        check(inner_.query(persistence_));
        in_place_ = std::make_unique<InPlaceControl>(
            static_cast<DualInterface&>(*this),
            [this](bool make) { return make ? site_on_window_form() : window_form_; },
            *persistence_.get());
        package::lock_module();
    }
    ~ControlObject() {
        for (auto& [cookie, sink] : sinks_) sink->Release();
        in_place_->close();
        // The control goes before the form it lives on.
        if (form_) site_->SetClientSite(nullptr, nullptr);
        package::unlock_module();
    }
    ControlObject(const ControlObject&) = delete;
    ControlObject& operator=(const ControlObject&) = delete;

    // --- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kDefaultInterfaceId)
            *out = static_cast<DualInterface*>(this);
        else if (iid == IID_ISupportErrorInfo)
            *out = static_cast<ISupportErrorInfo*>(this);
        else if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
            *out = static_cast<IProvideClassInfo2*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (void* ole = in_place_->find(iid))
            *out = ole;
        else if (const auto own = own_interface(iid))
            return static_cast<HRESULT>(inner_->QueryInterface(*own, out));
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return refs_.release(this); }

    // --- IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* out) override {
        if (!out) return E_POINTER;
        *out = 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return type_info_of(kDefaultInterfaceId, out);
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        return guarded([&] {
            if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
            if ((!names || !ids) && count > 0) return E_INVALIDARG;
            // A name that is no valid UTF-16 matches nothing: it goes on as a null name.
            std::vector<std::optional<std::string>> utf8(count);
            std::vector<const char*> plain(count, nullptr);
            for (UINT i = 0; i < count; ++i) {
                try {
                    if (names[i])
                        plain[i] = utf8[i].emplace(to_utf8(names[i], wcslen(names[i]))).c_str();
                } catch (const std::runtime_error&) {
                }
            }
            std::vector<com::DispId> found(count, com::kDispIdNone);
            const com::Status s = inner_->GetIDsOfNames(plain.data(), count, found.data());
            for (UINT i = 0; i < count; ++i) ids[i] = found[i];
            return static_cast<HRESULT>(s);
        });
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* error, UINT* arg_error) override {
        return guarded([&] {
            if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
            if (!params) return E_INVALIDARG;
            site_on_memory_form();
            PortableParams portable(*params);
            com::Variant value;
            com::ExcepInfo raised;
            std::uint32_t refused = 0;
            const com::Status s =
                inner_->Invoke(static_cast<com::DispId>(id), flags, portable.get(),
                               result ? &value : nullptr, error ? &raised : nullptr, &refused);
            if (s == com::kException && error) to_platform(raised, *error);
            com::clear(raised);
            if (arg_error &&
                (s == com::kTypeMismatch || s == com::kParamNotFound || s == com::kInvalidArg))
                *arg_error = refused;
            if (s == com::kOk && result) to_platform(value, *result);
            com::clear(value);
            return static_cast<HRESULT>(s);
        });
    }

    // --- _velmonth's own slots: the component's, with the error information the platform
    // expects beside a control's error.
#define VELMONTH_FORWARD_GET(name, type)                         \
    HRESULT STDMETHODCALLTYPE get_##name(type* value) override { \
        return slot([&] { return inner_->get_##name(value); });  \
    }
#define VELMONTH_FORWARD_PUT(name, type)                        \
    HRESULT STDMETHODCALLTYPE put_##name(type value) override { \
        return slot([&] { return inner_->put_##name(value); }); \
    }
#define VELMONTH_FORWARD_PUT_REF(name, type)                     \
    HRESULT STDMETHODCALLTYPE put_##name(type* value) override { \
        return slot([&] { return inner_->put_##name(value); });  \
    }
#define VELMONTH_FORWARD_CALL(name)                  \
    HRESULT STDMETHODCALLTYPE name() override {      \
        return slot([&] { return inner_->name(); }); \
    }
    VELMONTH_DUAL_SLOTS(VELMONTH_FORWARD_GET, VELMONTH_FORWARD_PUT, VELMONTH_FORWARD_PUT_REF,
                        VELMONTH_FORWARD_CALL)
#undef VELMONTH_FORWARD_GET
#undef VELMONTH_FORWARD_PUT
#undef VELMONTH_FORWARD_PUT_REF
#undef VELMONTH_FORWARD_CALL

    // --- ISupportErrorInfo: the slots of _velmonth report their errors this way.
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == kDefaultInterfaceId ? S_OK : S_FALSE;
    }

    // --- IProvideClassInfo2
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return type_info_of(kClassId, out);
    }
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* out) override {
        if (!out) return E_POINTER;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
            *out = GUID_NULL;
            return E_INVALIDARG;
        }
        *out = kEventInterfaceId;
        return S_OK;
    }

    // --- IConnectionPointContainer: one connection point, for __velmonth.
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return guarded([&] {
            *out = new PointList(events_, 0);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != kEventInterfaceId) return CONNECT_E_NOCONNECTION;
        *out = &events_;
        events_.AddRef();
        return S_OK;
    }

  private:
    // The events of __velmonth: advises are accepted and kept; there is nothing to raise.
    class EventPoint final : public IConnectionPoint {
      public:
        explicit EventPoint(ControlObject& object) : object_(object) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
            return answer_one<IConnectionPoint>(this, iid, IID_IConnectionPoint, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return object_.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return object_.Release(); }

        HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* out) override {
            if (!out) return E_POINTER;
            *out = kEventInterfaceId;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE
        GetConnectionPointContainer(IConnectionPointContainer** out) override {
            if (!out) return E_POINTER;
            *out = &object_;
            object_.AddRef();
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
            if (!cookie) return E_POINTER;
            *cookie = 0;
            if (!sink) return E_POINTER;
            // A sink of __velmonth is a dispatch interface; one that is neither cannot listen.
            IUnknown* listener = nullptr;
            if (FAILED(
                    sink->QueryInterface(kEventInterfaceId, reinterpret_cast<void**>(&listener))) &&
                FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&listener))))
                return CONNECT_E_CANNOTCONNECT;
            return guarded([&] {
                try {
                    object_.sinks_.emplace(++object_.last_cookie_, listener);
                } catch (...) {
                    listener->Release();
                    throw;
                }
                *cookie = object_.last_cookie_;
                return S_OK;
            });
        }
        HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
            const auto found = object_.sinks_.find(cookie);
            if (found == object_.sinks_.end()) return CONNECT_E_NOCONNECTION;
            IUnknown* sink = found->second;
            object_.sinks_.erase(found);
            sink->Release();
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            return E_NOTIMPL;
        }

      private:
        ControlObject& object_;
    };

    // The list of the object's connection points: the one for __velmonth. It holds the object.
    class PointList final : public IEnumConnectionPoints {
      public:
        PointList(IConnectionPoint& point, ULONG at) : point_(point), at_(at) { point_.AddRef(); }
        ~PointList() { point_.Release(); }
        PointList(const PointList&) = delete;
        PointList& operator=(const PointList&) = delete;

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
            return answer_one<IEnumConnectionPoints>(this, iid, IID_IEnumConnectionPoints, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return refs_.add(); }
        ULONG STDMETHODCALLTYPE Release() override { return refs_.release(this); }

        HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** points,
                                       ULONG* fetched) override {
            if (!points || (count != 1 && !fetched)) return E_POINTER;
            ULONG given = 0;
            if (count > 0 && at_ == 0) {
                points[0] = &point_;
                point_.AddRef();
                given = 1;
                at_ = 1;
            }
            if (fetched) *fetched = given;
            return given == count ? S_OK : S_FALSE;
        }
        HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
            const ULONG left = 1 - at_;
            at_ += count < left ? count : left;
            return count <= left ? S_OK : S_FALSE;
        }
        HRESULT STDMETHODCALLTYPE Reset() override {
            at_ = 0;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            return guarded([&] {
                *out = new PointList(point_, at_);
                return S_OK;
            });
        }

      private:
        ReferenceCount refs_;
        IConnectionPoint& point_;
        ULONG at_;
    };

    static void check(com::Status s) {
        if (com::failed(s)) throw std::runtime_error("the component refused");
    }

    // The component's own interfaces, by their identifiers: a container of ours sites the
    // control through them.
    static std::optional<com::Guid> own_interface(REFIID iid) {
        for (const com::Guid& own :
             {com::IDispatch::iid, com::IVelmonth::iid, com::IObjectWithSite::iid,
              com::IPersistPropertyBag::iid, com::IControlInspection::iid})
            if (iid == to_guid(own)) return own;
        return std::nullopt;
    }

    // With no container, the first call makes the control on the in-memory platform, at a
    // host's usual size, shown. A container that sited it already keeps it.
    void site_on_memory_form() {
        site_on(make_headless_form(DateFacility{}));
    }

    // A container that places the control (its first OLE call) gets it on a window of its own;
    // nullptr when the control lives elsewhere already.
    win32::Win32Form* site_on_window_form() {
        if (!site_tried_) {
            auto form = std::make_unique<win32::Win32Form>(own_module(), DateFacility{});
            win32::Win32Form* raw = form.get();
            if (site_on(std::move(form))) window_form_ = raw;
        }
        return window_form_;
    }

    bool site_on(std::unique_ptr<Form> form) {
        if (site_tried_) return false;
        site_tried_ = true;
        com::ExcepInfo error;
        const com::Status s = site_->SetClientSite(form.get(), &error);
        com::clear(error);
        if (s != com::kOk) return false;
        form_ = std::move(form);
        form_->resize(kPlacedWidth, kPlacedHeight);
        form_->show();
        return true;
    }

    static HRESULT type_info_of(REFGUID id, ITypeInfo** out) noexcept {
        ITypeLib* library = nullptr;
        if (const HRESULT s = type_library(&library); FAILED(s)) return s;
        const HRESULT s = library->GetTypeInfoOfGuid(id, out);
        library->Release();
        return s;
    }

    // A slot of the component; a control's error is its facility status, with the error
    // information set.
    template <class F>
    HRESULT slot(F&& call) {
        return guarded([&] {
            site_on_memory_form();
            const com::Status s = call();
            if ((static_cast<std::uint32_t>(s) & 0xFFFF0000u) == 0x800A0000u) {
                com::ExcepInfo raised;
                raised.number = static_cast<int>(static_cast<std::uint32_t>(s) & 0xFFFF);
                raised.description = com::copy_string(error_text(raised.number));
                set_error_info(raised);
                com::clear(raised);
            } else {
                SetErrorInfo(0, nullptr);
            }
            return static_cast<HRESULT>(s);
        });
    }

    ReferenceCount refs_;
    com::Ref<com::IVelmonth> inner_;
    com::Ref<com::IObjectWithSite> site_;
    com::Ref<com::IPersistPropertyBag> persistence_;
    bool site_tried_ = false;
    std::unique_ptr<Form> form_;
    win32::Win32Form* window_form_ = nullptr;  // form_, when it is one of a window
    std::unique_ptr<InPlaceControl> in_place_;
    EventPoint events_{*this};
    std::map<DWORD, IUnknown*> sinks_;
    DWORD last_cookie_ = 0;
};

class ClassFactory final : public IClassFactory {
  public:
    ClassFactory() { package::lock_module(); }
    ~ClassFactory() { package::unlock_module(); }
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return answer_one<IClassFactory>(this, iid, IID_IClassFactory, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return refs_.release(this); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        return guarded([&] {
            if (!out) return E_POINTER;
            *out = nullptr;
            if (outer) return CLASS_E_NOAGGREGATION;
            auto* object = new ControlObject;
            const HRESULT s = object->QueryInterface(iid, out);
            object->Release();
            return s;
        });
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) return package::take_server_lock() ? S_OK : E_UNEXPECTED;
        return package::drop_server_lock() ? S_OK : E_UNEXPECTED;
    }

  private:
    ReferenceCount refs_;
};

}  // namespace

IClassFactory* make_class_factory() {
    return new ClassFactory;
}

}  // namespace velmonth::win
