// The velmonth object (dual interface, site, stored properties, inspection) and its class
// factory (which also hands out the library's resources and type library).
#include "package/object.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "package/invocation.hpp"
#include "package/members.hpp"
#include "package/module.hpp"
#include "package/resources.hpp"
#include "package/typeinfo.hpp"
#include "platform/text.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth::package {

namespace {

using com::Status;

// The reference count every object of the library keeps: it starts at one (the reference its
// creator hands out) and the object deletes itself when the last one goes.
class ReferenceCount {
  public:
    std::uint32_t add() noexcept { return count_.fetch_add(1) + 1; }
    template <class Object>
    std::uint32_t release(Object* self) noexcept {
        const std::uint32_t left = count_.fetch_sub(1) - 1;
        if (left == 0) delete self;
        return left;
    }

  private:
    std::atomic<std::uint32_t> count_{1};
};

// A site may call back into the object while the control is running (from setHeight, say).
// Such a call that would run the control is refused with kUnexpected and changes nothing;
// releasing the object or detaching it from its site is accepted and carried out once the
// control's outermost call has returned, so the control never goes while its code runs.
class ControlObject final : public com::IVelmonth,
                            public com::IObjectWithSite,
                            public com::IPersistPropertyBag,
                            public com::IControlInspection {
  public:
    ControlObject() { lock_module(); }
    ~ControlObject() {
        detach();
        unlock_module();
    }
    ControlObject(const ControlObject&) = delete;
    ControlObject& operator=(const ControlObject&) = delete;

    // --- IUnknown
    Status QueryInterface(const com::Guid& iid, void** out) override {
        return answer_query(*this, out, [&]() -> void* {
            if (iid == com::IUnknown::iid || iid == com::IDispatch::iid ||
                iid == com::IVelmonth::iid)
                return static_cast<com::IVelmonth*>(this);
            if (iid == com::IObjectWithSite::iid) return static_cast<com::IObjectWithSite*>(this);
            if (iid == com::IPersistPropertyBag::iid)
                return static_cast<com::IPersistPropertyBag*>(this);
            if (iid == com::IControlInspection::iid)
                return static_cast<com::IControlInspection*>(this);
            return nullptr;
        });
    }
    std::uint32_t AddRef() override { return refs_.add(); }
    std::uint32_t Release() override { return refs_.release(this); }

    // --- IDispatch
    Status GetTypeInfoCount(std::uint32_t* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = 1;
            return com::kOk;
        });
    }

    Status GetTypeInfo(std::uint32_t index, com::ITypeInfo** out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = nullptr;
            if (index != 0) return com::kElementNotFound;
            *out = default_interface_info();
            return com::kOk;
        });
    }

    Status GetIDsOfNames(const char* const* names, std::uint32_t count, com::DispId* ids) override {
        return guarded([&] {
            if ((!names || !ids) && count > 0) return com::kInvalidArg;
            return ids_of_names(count, ids, [&](std::uint32_t i) {
                return names[i] ? std::optional<std::string_view>(names[i]) : std::nullopt;
            });
        });
    }

    Status Invoke(com::DispId id, std::uint16_t flags, com::DispParams* params,
                  com::Variant* result, com::ExcepInfo* error, std::uint32_t* arg_error) override {
        return guarded([&] {
            if (wrong_thread()) return com::kWrongThread;
            return invoke_member(id, flags, params, result, error, arg_error,
                                 [&](auto&& f) { return run_control(f); });
        });
    }

    // --- IVelmonth: the same rows, reached through the slots.
#define VELMONTH_IMPLEMENT_GET(name, type)                                          \
    Status get_##name(type* value) override {                                       \
        constexpr std::size_t row = row_index(#name, com::InvokeKind::PropertyGet); \
        return slot_get(row, value);                                                \
    }
#define VELMONTH_IMPLEMENT_PUT(name, type)                                          \
    Status put_##name(type value) override {                                        \
        constexpr std::size_t row = row_index(#name, com::InvokeKind::PropertyPut); \
        return slot_put(row, &value);                                               \
    }
#define VELMONTH_IMPLEMENT_PUT_REF(name, type)                                      \
    Status put_##name(type* value) override {                                       \
        constexpr std::size_t row = row_index(#name, com::InvokeKind::PropertyPut); \
        return slot_put(row, value);                                                \
    }
#define VELMONTH_IMPLEMENT_CALL(name)                                          \
    Status name() override {                                                   \
        constexpr std::size_t row = row_index(#name, com::InvokeKind::Method); \
        return slot_run(row, {});                                              \
    }
    VELMONTH_DUAL_SLOTS(VELMONTH_IMPLEMENT_GET, VELMONTH_IMPLEMENT_PUT, VELMONTH_IMPLEMENT_PUT_REF,
                        VELMONTH_IMPLEMENT_CALL)
#undef VELMONTH_IMPLEMENT_GET
#undef VELMONTH_IMPLEMENT_PUT
#undef VELMONTH_IMPLEMENT_PUT_REF
#undef VELMONTH_IMPLEMENT_CALL

    // --- IObjectWithSite
    Status SetClientSite(Site* site, com::ExcepInfo* error) override {
        return guarded([&] {
            if (wrong_thread()) return com::kWrongThread;
            if (!site) {
                if (running_ > 0)
                    detach_pending_ = true;
                else
                    detach();
                return com::kOk;
            }
            // A control stays on the site it was made on; the site may not make another one
            // from inside the calls that make this one.
            if (control_ || running_ > 0) return com::kUnexpected;
            const Running running(*this);
            return reporting(error, [&] {
                auto guard = std::make_unique<GuardedSite>(*site, *this);
                auto control = std::make_unique<velmonth>(*guard);
                control->UserControl_Initialize();
                site_ = std::move(guard);
                control_ = std::move(control);
            });
        });
    }

    // --- IPersistPropertyBag
    Status Load(PropertyBag* bag, com::ExcepInfo* error) override {
        return with_bag(bag, error,
                        [](velmonth& c, PropertyBag& b) { c.UserControl_ReadProperties(b); });
    }
    Status Save(PropertyBag* bag, com::ExcepInfo* error) override {
        return with_bag(bag, error,
                        [](velmonth& c, PropertyBag& b) { c.UserControl_WriteProperties(b); });
    }

    // --- IControlInspection
    Status GetState(ControlState* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            if (!control_) return com::kFalse;
            *out = control_->state();
            return com::kOk;
        });
    }

  private:
    bool wrong_thread() const noexcept {
        return std::this_thread::get_id() != owner_;
    }

    // One call running in the control, from the object's interfaces or from its site: it holds
    // a reference, so that a release to zero meanwhile deletes the object only once the call
    // ends, and the outermost one carries out a detachment asked for meanwhile.
    class Running {
      public:
        explicit Running(ControlObject& object) noexcept : object_(object) {
            object_.refs_.add();
            ++object_.running_;
        }
        ~Running() {
            if (--object_.running_ == 0 && std::exchange(object_.detach_pending_, false))
                object_.detach();
            object_.refs_.release(&object_);  // may delete the object: nothing after this
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

      private:
        ControlObject& object_;
    };

    // The site as the control sees it: everything goes on to the host's site, and each
    // notification the host raises on the control runs as one of the control's calls.
    class GuardedSite final : public Site, public ControlHandlers {
      public:
        GuardedSite(Site& host, ControlObject& object) : host_(host), object_(object) {}

        Twips Width() const override { return host_.Width(); }
        Twips Height() const override { return host_.Height(); }
        void setWidth(Twips w) override { host_.setWidth(w); }
        void setHeight(Twips h) override { host_.setHeight(h); }
        void PropertyChanged() override { host_.PropertyChanged(); }
        Surface& surface() override { return host_.surface(); }
        const DateFacility& dates() const override { return host_.dates(); }
        TextField& add_text_field(const ChildDesign& d) override { return host_.add_text_field(d); }
        Label& add_label(const ChildDesign& d) override { return host_.add_label(d); }
        PictureButton& add_button(const ChildDesign& d) override { return host_.add_button(d); }
        void attach(ControlHandlers* handlers) override {
            handlers_ = handlers;
            host_.attach(handlers ? this : nullptr);
        }

        void UserControl_Resize() override {
            notify([](ControlHandlers& h) { h.UserControl_Resize(); });
        }
        void UserControl_Show() override {
            notify([](ControlHandlers& h) { h.UserControl_Show(); });
        }
        void UserControl_ExitFocus() override {
            notify([](ControlHandlers& h) { h.UserControl_ExitFocus(); });
        }
        void UserControl_MouseDown(std::int16_t button, std::int16_t shift, Twips x,
                                   Twips y) override {
            notify([&](ControlHandlers& h) { h.UserControl_MouseDown(button, shift, x, y); });
        }
        void txtDate_GotFocus(std::int16_t index) override {
            notify([&](ControlHandlers& h) { h.txtDate_GotFocus(index); });
        }
        void txtDate_KeyDown(std::int16_t index, std::int16_t& keycode,
                             std::int16_t shift) override {
            notify([&](ControlHandlers& h) { h.txtDate_KeyDown(index, keycode, shift); });
        }
        void txtDate_KeyPress(std::int16_t index, std::int16_t& keyascii) override {
            notify([&](ControlHandlers& h) { h.txtDate_KeyPress(index, keyascii); });
        }
        void txtDate_Validate(std::int16_t index, Boolean& cancel) override {
            notify([&](ControlHandlers& h) { h.txtDate_Validate(index, cancel); });
        }
        void button_Click(ChildId button) override {
            notify([&](ControlHandlers& h) { h.button_Click(button); });
        }

      private:
        // The host only raises notifications while the control is attached.
        template <class F>
        void notify(F f) {
            ControlHandlers& handlers = *handlers_;
            const Running running(object_);
            f(handlers);
        }

        Site& host_;
        ControlObject& object_;
        ControlHandlers* handlers_ = nullptr;
    };

    // Runs `f` (which returns a status) on the control as one of its calls; refused while the
    // control has no site or is already running.
    template <class F>
    Status run_control(F&& f) {
        if (!control_ || running_ > 0) return com::kUnexpected;
        const Running running(*this);
        return f(*control_);
    }

    // The control goes before the site it was made on.
    void detach() noexcept {
        control_.reset();
        site_.reset();
    }

    template <class T>
    Status slot_get(std::size_t row, T* value) {
        return guarded([&] {
            if (wrong_thread()) return com::kWrongThread;
            if (!value) return com::kInvalidArg;
            com::Variant v;
            const Status s = run_control([&](velmonth& control) {
                kMembers[row].thunk(control, v);
                return com::kOk;
            });
            if (s != com::kOk) return s;
            if constexpr (std::is_same_v<T, double>)
                *value = v.real;
            else
                *value = v.boolean;
            return com::kOk;
        });
    }

    // A write through a slot: the value as the row's type, refused when the pointer is null.
    template <class T>
    Status slot_put(std::size_t row, const T* value) {
        if (!value) return com::kInvalidArg;
        if constexpr (std::is_same_v<T, double>)
            return slot_run(row, com::make_date(*value));
        else
            return slot_run(row, com::make_boolean(*value));
    }

    Status slot_run(std::size_t row, com::Variant value) {
        return guarded([&] {
            if (wrong_thread()) return com::kWrongThread;
            return run_control([&](velmonth& control) {
                kMembers[row].thunk(control, value);
                return com::kOk;
            });
        });
    }

    template <class F>
    Status with_bag(PropertyBag* bag, com::ExcepInfo* error, F f) {
        return guarded([&] {
            if (wrong_thread()) return com::kWrongThread;
            if (!bag) return com::kInvalidArg;
            return run_control(
                [&](velmonth& control) { return reporting(error, [&] { f(control, *bag); }); });
        });
    }

    ReferenceCount refs_;
    const std::thread::id owner_ = std::this_thread::get_id();
    int running_ = 0;  // calls running in the control; only its owner thread runs it
    bool detach_pending_ = false;
    std::unique_ptr<GuardedSite> site_;
    std::unique_ptr<velmonth> control_;  // after site_: goes first
};

// The resources' data, built once and kept while the library is loaded: a caller may hold on
// to what GetResource handed out after letting go of every factory.
struct ResourceData {
    std::vector<std::uint8_t> bitmap = toolbox_bitmap();
    std::vector<std::uint8_t> interface_record = interface_id_record(com::kDefaultInterfaceId);
    std::vector<std::uint8_t> event_record = interface_id_record(com::kEventInterfaceId);
};

const ResourceData& resource_data() {
    static const ResourceData data;
    return data;
}

class ClassFactory final : public com::IClassFactory, public com::IPackageResources {
  public:
    ClassFactory() { lock_module(); }
    ~ClassFactory() { unlock_module(); }
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    Status QueryInterface(const com::Guid& iid, void** out) override {
        return answer_query(*this, out, [&]() -> void* {
            if (iid == com::IUnknown::iid || iid == com::IClassFactory::iid)
                return static_cast<com::IClassFactory*>(this);
            if (iid == com::IPackageResources::iid)
                return static_cast<com::IPackageResources*>(this);
            return nullptr;
        });
    }
    std::uint32_t AddRef() override { return refs_.add(); }
    std::uint32_t Release() override { return refs_.release(this); }

    Status CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = nullptr;
            if (outer) return com::kNoAggregation;
            auto* object = new ControlObject;
            const Status s = object->QueryInterface(iid, out);
            object->Release();
            return s;
        });
    }

    Status LockServer(std::int32_t lock) override {
        return guarded([&] {
            if (lock) return take_server_lock() ? com::kOk : com::kUnexpected;
            return drop_server_lock() ? com::kOk : com::kUnexpected;
        });
    }

    Status GetResource(const char* type, std::uint32_t id, const std::uint8_t** data,
                       std::uint32_t* size) override {
        return guarded([&] {
            if (!type || !data || !size) return com::kInvalidArg;
            *data = nullptr;
            *size = 0;
            const ResourceData& resources = resource_data();
            const std::vector<std::uint8_t>* found = nullptr;
            std::uint32_t expected_id = 1;
            if (iequals(type, com::kBitmapResource)) {
                found = &resources.bitmap;
                expected_id = com::kToolboxBitmapId;
            } else if (iequals(type, com::kInterfaceIdResource)) {
                found = &resources.interface_record;
            } else if (iequals(type, com::kEventInterfaceIdResource)) {
                found = &resources.event_record;
            } else {
                return com::kResourceTypeNotFound;
            }
            if (id != expected_id) return com::kResourceNameNotFound;
            *data = found->data();
            *size = static_cast<std::uint32_t>(found->size());
            return com::kOk;
        });
    }

    Status GetVersionInfo(com::VersionInfo* out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = version_info();
            return com::kOk;
        });
    }

    Status GetTypeLib(com::ITypeLib** out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = type_library();
            return com::kOk;
        });
    }

    Status GetLastErrorText(char** out) override {
        return guarded([&] {
            if (!out) return com::kInvalidArg;
            *out = nullptr;
            const auto text = last_error();
            if (!text) return com::kFalse;
            *out = com::copy_string(*text);
            return *out ? com::kOk : com::kOutOfMemory;
        });
    }

  private:
    ReferenceCount refs_;
};

}  // namespace

com::IClassFactory* make_class_factory() {
    return new ClassFactory;
}

}  // namespace velmonth::package
