// The velmonth object as the platform sees it (the dual interface _velmonth, error information,
// class information, an event connection point) and its class factory. With no container it
// runs the control on the in-memory platform, as a script's CreateObject gets it.
#include <olectl.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>

#include "package/invocation.hpp"
#include "package/locks.hpp"
#include "package/members.hpp"
#include "velmonth/headless.hpp"
#include "velmonth/velmonth.hpp"
#include "win/binding.hpp"
#include "win/dual_interface.hpp"
#include "win/variants.hpp"

namespace velmonth::win {

namespace {

using package::kMembers;
using package::row_index;

// The size the control has before a container gives it one, in twips: a host's usual one.
constexpr Twips kFreeWidth = 1575;
constexpr Twips kFreeHeight = 285;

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

// Hands an error of the control to the platform's error object, for callers of the slots.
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

class ControlObject final : public DualInterface,
                            public ISupportErrorInfo,
                            public IProvideClassInfo2,
                            public IConnectionPointContainer {
  public:
    ControlObject() {
        package::lock_module();
        try {
            form_ = make_headless_form(DateFacility{});
            control_ = std::make_unique<velmonth>(*form_);
            control_->UserControl_Initialize();
            form_->resize(kFreeWidth, kFreeHeight);
            form_->show();
        } catch (...) {
            control_.reset();
            package::unlock_module();
            throw;
        }
    }
    ~ControlObject() {
        for (auto& [cookie, sink] : sinks_) sink->Release();
        control_.reset();  // before the form it lives on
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
            return static_cast<HRESULT>(
                package::ids_of_names(count, ids, [&](UINT i) -> std::optional<std::string> {
                    if (!names[i]) return std::nullopt;
                    try {
                        return to_utf8(names[i], wcslen(names[i]));
                    } catch (const std::runtime_error&) {
                        return std::nullopt;
                    }
                }));
        });
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* error, UINT* arg_error) override {
        return guarded([&] {
            if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
            if (wrong_thread()) return RPC_E_WRONG_THREAD;
            if (!params) return E_INVALIDARG;
            PortableParams portable(*params);
            com::Variant value;
            com::ExcepInfo raised;
            std::uint32_t refused = 0;
            const com::Status s = package::invoke_member(
                id, flags, portable.get(), result ? &value : nullptr, error ? &raised : nullptr,
                &refused, [&](auto&& f) { return f(*control_); });
            if (s == com::kException && error) to_platform(raised, *error);
            if (arg_error &&
                (s == com::kTypeMismatch || s == com::kParamNotFound || s == com::kInvalidArg))
                *arg_error = refused;
            if (s == com::kOk && result) to_platform(value, *result);
            return static_cast<HRESULT>(s);
        });
    }

    // --- _velmonth's own slots: the same rows of the member table.
#define VELMONTH_IMPLEMENT_GET(name, type)                                          \
    HRESULT STDMETHODCALLTYPE get_##name(type* value) override {                    \
        constexpr std::size_t row = row_index(#name, com::InvokeKind::PropertyGet); \
        return slot_get(row, value);                                                \
    }
#define VELMONTH_IMPLEMENT_PUT(name, type)                                          \
    HRESULT STDMETHODCALLTYPE put_##name(type value) override {                     \
        constexpr std::size_t row = row_index(#name, com::InvokeKind::PropertyPut); \
        return slot_put(row, &value);                                               \
    }
#define VELMONTH_IMPLEMENT_PUT_REF(name, type)                                      \
    HRESULT STDMETHODCALLTYPE put_##name(type* value) override {                    \
        constexpr std::size_t row = row_index(#name, com::InvokeKind::PropertyPut); \
        return slot_put(row, value);                                                \
    }
#define VELMONTH_IMPLEMENT_CALL(name)                                          \
    HRESULT STDMETHODCALLTYPE name() override {                                \
        constexpr std::size_t row = row_index(#name, com::InvokeKind::Method); \
        com::Variant none;                                                     \
        return slot_run(row, none);                                            \
    }
    VELMONTH_DUAL_SLOTS(VELMONTH_IMPLEMENT_GET, VELMONTH_IMPLEMENT_PUT, VELMONTH_IMPLEMENT_PUT_REF,
                        VELMONTH_IMPLEMENT_CALL)
#undef VELMONTH_IMPLEMENT_GET
#undef VELMONTH_IMPLEMENT_PUT
#undef VELMONTH_IMPLEMENT_PUT_REF
#undef VELMONTH_IMPLEMENT_CALL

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
        return E_NOTIMPL;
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
            if (!out) return E_POINTER;
            *out = nullptr;
            if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
            *out = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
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

    bool wrong_thread() const noexcept {
        return std::this_thread::get_id() != owner_;
    }

    static HRESULT type_info_of(REFGUID id, ITypeInfo** out) noexcept {
        ITypeLib* library = nullptr;
        if (const HRESULT s = type_library(&library); FAILED(s)) return s;
        const HRESULT s = library->GetTypeInfoOfGuid(id, out);
        library->Release();
        return s;
    }

    // Runs a row of the member table through a slot; a control error is its facility status,
    // with the error information set.
    HRESULT slot_run(std::size_t row, com::Variant& value) {
        return guarded([&] {
            if (wrong_thread()) return RPC_E_WRONG_THREAD;
            com::ExcepInfo raised;
            const com::Status s =
                package::reporting(&raised, [&] { kMembers[row].thunk(*control_, value); });
            if (s == com::kException) {
                set_error_info(raised);
                const int number = raised.number;
                com::clear(raised);
                return static_cast<HRESULT>(com::control_error_status(number));
            }
            SetErrorInfo(0, nullptr);
            return S_OK;
        });
    }

    template <class T>
    HRESULT slot_get(std::size_t row, T* value) {
        if (!value) return E_POINTER;
        com::Variant v;
        const HRESULT s = slot_run(row, v);
        if (FAILED(s)) return s;
        if constexpr (std::is_same_v<T, double>)
            *value = v.real;
        else
            *value = v.boolean;
        return s;
    }

    // A write through a slot: the value as the row's type, refused when the pointer is null.
    template <class T>
    HRESULT slot_put(std::size_t row, const T* value) {
        if (!value) return E_POINTER;
        com::Variant v;
        if constexpr (std::is_same_v<T, double>)
            v = com::make_date(*value);
        else
            v = com::make_boolean(*value);
        return slot_run(row, v);
    }

    ReferenceCount refs_;
    const std::thread::id owner_ = std::this_thread::get_id();
    std::unique_ptr<Form> form_;
    std::unique_ptr<velmonth> control_;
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
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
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
