// The OLE control interfaces of the velmonth object: a container places the control in its
// window, activates it, hands it keys, asks it to draw, and stores its "Enabled" property in a
// stream or a property bag. Where the container's protocol leaves a choice, the control does what
// the platform's own controls do: the container's rectangle sizes the control, the control's own
// size change (opening, closing, the closed height) is told back by OnPosRectChange, and its
// window takes that size inside the container's window even when the container refuses.
#include "win/in_place.hpp"

#include <olectl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/flag_scope.hpp"
#include "velmonth/errors.hpp"
#include "win/binding.hpp"

namespace velmonth::win {

namespace {

// HIMETRIC (1/100 mm) and twips (1/1440 inch).
double himetric_to_twips(LONG himetric) {
    // 2540 HIMETRIC and 1440 twips both make an inch, so 2540 HIMETRIC gives 1440 twips, and 100
    // HIMETRIC (one millimetre) gives about 56.7 twips. The fraction is kept here and cut only
    // where the caller casts to Twips.
    return himetric * 1440.0 / 2540.0;
}
LONG twips_to_himetric(double twips) {
    // The reverse scale, rounded to the nearest whole HIMETRIC. One pixel at 96 dpi (15 twips)
    // gives 26.46, which rounds to 26, and 1440 twips gives 2540 exactly.
    return static_cast<LONG>(std::lround(twips * 2540.0 / 1440.0));
}

// The slot is emptied before Release runs, so anything reached from inside that Release finds the
// slot already null and cannot release it a second time. A null slot does nothing.
template <class T>
void release(T*& p) noexcept {
    if (p) std::exchange(p, nullptr)->Release();
}

// The new pointer gets its AddRef before the old one is released. Keeping the very pointer already
// in the slot therefore never drops its last reference in between. A null `p` simply empties the
// slot.
template <class T>
void keep(T*& slot, T* p) noexcept {
    if (p) p->AddRef();
    release(slot);
    slot = p;
}

// --- Values between the control's stored properties and the platform's VARIANT ----------------

PropertyValue from_variant(VARIANT& v) {
    // Empty, Boolean and text go across as they are. A null BSTR reads as empty text, the
    // platform's own convention for an empty string.
    switch (v.vt) {
        case VT_EMPTY:
            return std::monostate{};
        case VT_BOOL:
            return VBool{v.boolVal};
        case VT_BSTR:
            return v.bstrVal ? to_utf8(v.bstrVal, SysStringLen(v.bstrVal)) : std::string();
        default:
            break;
    }
    // Any number as a number; anything else as its text, which the control refuses by name.
    VARIANT converted;
    VariantInit(&converted);
    // Every kind that converts to a double arrives as a number: an integer 7 becomes 7.0. Text
    // never gets here, because VT_BSTR is handled above.
    if (SUCCEEDED(VariantChangeType(&converted, &v, 0, VT_R8))) return converted.dblVal;
    // The last resort is the value's text. The recursive call takes the VT_BSTR branch, and the
    // converted copy is cleared once its text is out.
    if (SUCCEEDED(VariantChangeType(&converted, &v, 0, VT_BSTR))) {
        const PropertyValue text = from_variant(converted);
        VariantClear(&converted);
        return text;
    }
    // Only values that convert neither to a number nor to text reach here. guarded turns this into
    // the control's error status.
    throw Error(kTypeMismatch);
}

// The VARIANT owns what it holds: the caller clears it.
VARIANT to_variant(const PropertyValue& value) {
    // A monostate leaves the VARIANT as VariantInit made it, VT_EMPTY.
    VARIANT v;
    VariantInit(&v);
    if (const auto* b = std::get_if<VBool>(&value)) {
        v.vt = VT_BOOL;
        v.boolVal = b->value;
    } else if (const auto* d = std::get_if<double>(&value)) {
        v.vt = VT_R8;
        v.dblVal = *d;
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        const std::wstring wide = to_wide(*s);
        v.vt = VT_BSTR;
        // The length is passed explicitly, so the BSTR keeps every UTF-16 unit of the text,
        // embedded nulls included.
        v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        // guarded reports this as E_OUTOFMEMORY.
        if (!v.bstrVal) throw std::bad_alloc();
    }
    return v;
}

// The container's property bag as the control reads and writes it.
class PlatformBag final : public PropertyBag {
  public:
    // The bag is borrowed for the length of one Load or Save. `log` may be null and is passed to
    // each Read unchanged.
    PlatformBag(IPropertyBag& bag, IErrorLog* log) : bag_(bag), log_(log) {}

    PropertyValue ReadProperty(std::string_view name, const PropertyValue& default_value) override {
        const std::wstring wide = to_wide(name);
        VARIANT v;
        VariantInit(&v);
        // A name the bag does not hold reads as the default, as a new control's does.
        if (FAILED(bag_.Read(wide.c_str(), &v, log_))) return default_value;
        // The VARIANT is cleared on both paths. A type mismatch from from_variant is rethrown
        // after the clear, and guarded turns it into a status.
        try {
            PropertyValue value = from_variant(v);
            VariantClear(&v);
            return value;
        } catch (...) {
            VariantClear(&v);
            throw;
        }
    }

    // The third argument is not used: each value is written whether or not it equals its default.
    void WriteProperty(std::string_view name, const PropertyValue& value,
                       const PropertyValue&) override {
        const std::wstring wide = to_wide(name);
        VARIANT v = to_variant(value);
        const HRESULT s = bag_.Write(wide.c_str(), &v);
        VariantClear(&v);
        // guarded reports this as E_FAIL, and the save stops at the first property refused.
        if (FAILED(s)) throw std::runtime_error("the container's property bag refused a value");
    }

  private:
    IPropertyBag& bag_;
    IErrorLog* log_;
};

// A bag in memory that keeps what the control wrote, in order, for a stream.
class RecordingBag final : public PropertyBag {
  public:
    // Reads come only from `stored` and writes go only to written_. A bag made for Save therefore
    // holds exactly what the control wrote, and a bag made for Load replays a stream's record.
    explicit RecordingBag(std::vector<StoredProperty> stored = {}) : stored_(std::move(stored)) {}

    PropertyValue ReadProperty(std::string_view name, const PropertyValue& default_value) override {
        // Names are compared exactly and the first match wins, so a record that repeats a name
        // loads its earlier value.
        for (const auto& p : stored_)
            if (p.name == name) return p.value;
        return default_value;
    }
    void WriteProperty(std::string_view name, const PropertyValue& value,
                       const PropertyValue&) override {
        // Order and duplicates are kept as written; stream_record lays them out in this order.
        written_.push_back({std::string(name), value});
    }
    const std::vector<StoredProperty>& written() const { return written_; }

  private:
    std::vector<StoredProperty> stored_;
    std::vector<StoredProperty> written_;
};

// --- The stream's record ------------------------------------------------------------------------

constexpr char kMagic[4] = {'V', 'M', 'P', '1'};
// Both limits hold on writing and on reading. A stream can make Load allocate at most 64
// properties, each with a name and a text of at most 4096 bytes.
constexpr std::uint32_t kMaxProperties = 64;
constexpr std::uint32_t kMaxText = 4096;
// The kinds carry the platform's VARTYPE numbers and go into the record as two bytes each.
enum class Kind : std::uint16_t {
    Empty = VT_EMPTY,
    Boolean = VT_BOOL,
    Number = VT_R8,
    Text = VT_BSTR
};

template <class T>
void put(std::vector<std::uint8_t>& out, T value) {
    // The platform is little-endian: the value's bytes as they lie in memory.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    // Each value is written as its raw bytes: a double as 8, a Kind as 2, the lengths as 4.
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(bytes[i]);
}

// A 32-bit byte count, then the UTF-8 bytes with no terminator. For example, "Value" is 05 00 00
// 00 followed by its five bytes. Text longer than 4096 bytes refuses the whole save.
void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
    if (text.size() > kMaxText) throw Error(kInvalidPropertyValue);
    put(out, static_cast<std::uint32_t>(text.size()));
    for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// A call of the component as the platform reports it: a control's error is its facility status,
// with the error information set, as the dual slots report it.
template <class F>
HRESULT platform_status(F&& call) {
    // Only com::kException carries error information. That information goes to the platform's
    // error object, and the result becomes the control's facility status. Any other status passes
    // through as it is, and the ExcepInfo is cleared in every case.
    com::ExcepInfo error;
    const com::Status s = call(&error);
    HRESULT result = static_cast<HRESULT>(s);
    if (s == com::kException) {
        set_error_info(error);
        result = static_cast<HRESULT>(com::control_error_status(error.number));
    }
    com::clear(error);
    return result;
}

}  // namespace

// The layout is the 4-byte magic, a 32-bit count, then for each property its name, a 2-byte kind
// and the value. One number property named "Value" takes 4 + 4 + (4 + 5) + 2 + 8 = 27 bytes.
std::vector<std::uint8_t> stream_record(const std::vector<StoredProperty>& properties) {
    // This is checked before anything is written, with the same limit read_stream_record applies,
    // so no saved record is one that Load would refuse for its count.
    if (properties.size() > kMaxProperties) throw Error(kInvalidPropertyValue);
    std::vector<std::uint8_t> out;
    for (const char c : kMagic) out.push_back(static_cast<std::uint8_t>(c));
    put(out, static_cast<std::uint32_t>(properties.size()));
    for (const auto& [name, value] : properties) {
        put_text(out, name);
        if (const auto* b = std::get_if<VBool>(&value)) {
            put(out, Kind::Boolean);
            put(out, b->value);
        } else if (const auto* d = std::get_if<double>(&value)) {
            put(out, Kind::Number);
            put(out, *d);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            put(out, Kind::Text);
            put_text(out, *s);
        } else {
            put(out, Kind::Empty);
        }
    }
    return out;
}

// `read` must fill exactly `size` bytes or return false. A short read, a wrong magic, a count
// above 64, a text above 4096 bytes or an unknown kind makes the whole record nullopt, never a
// partial list.
std::optional<std::vector<StoredProperty>> read_stream_record(
    const std::function<bool(void*, std::size_t)>& read) {
    auto take = [&](auto& value) { return read(&value, sizeof(value)); };
    auto take_text = [&](std::string& text) {
        std::uint32_t size = 0;
        if (!take(size) || size > kMaxText) return false;
        text.resize(size);
        // A zero-length text is not read at all: an empty name or value costs only its length
        // field.
        return size == 0 || read(text.data(), size);
    };
    char magic[4];
    std::uint32_t count = 0;
    if (!read(magic, sizeof(magic)) || std::memcmp(magic, kMagic, sizeof(magic)) != 0 ||
        !take(count) || count > kMaxProperties)
        return std::nullopt;
    // The count is already checked against 64 here, so this allocation stays small whatever the
    // stream claims.
    std::vector<StoredProperty> properties(count);
    for (auto& [name, value] : properties) {
        // The kind is read as its raw two bytes. Anything other than the four known values falls
        // to the default case and rejects the record.
        Kind kind{};
        if (!take_text(name) || !take(kind)) return std::nullopt;
        switch (kind) {
            case Kind::Empty:
                value = std::monostate{};
                break;
            case Kind::Boolean: {
                Boolean b = 0;
                if (!take(b)) return std::nullopt;
                value = VBool{b};
                break;
            }
            case Kind::Number: {
                double d = 0;
                if (!take(d)) return std::nullopt;
                value = d;
                break;
            }
            case Kind::Text: {
                std::string s;
                if (!take_text(s)) return std::nullopt;
                value = std::move(s);
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return properties;
}

// --- The control object's OLE side ------------------------------------------------------------

InPlaceControl::InPlaceControl(IUnknown& outer, std::function<win32::Win32Form*(bool)> window_form,
                               com::IPersistPropertyBag& persistence)
    : outer_(outer), window_form_(std::move(window_form)), persistence_(persistence) {}

// The same teardown as close: in-place deactivation, then the form's listener, then every
// container reference held.
InPlaceControl::~InPlaceControl() {
    close();
}

// IOleWindow is answered with the IOleInPlaceObject pointer and IPersist with IPersistStreamInit,
// since each derives from the other. Any interface not listed gives null.
void* InPlaceControl::find(REFIID iid) {
    if (iid == IID_IOleObject) return static_cast<IOleObject*>(this);
    if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
        return static_cast<IOleInPlaceObject*>(this);
    if (iid == IID_IOleInPlaceActiveObject) return static_cast<IOleInPlaceActiveObject*>(this);
    if (iid == IID_IOleControl) return static_cast<IOleControl*>(this);
    if (iid == IID_IViewObject || iid == IID_IViewObject2) return static_cast<IViewObject2*>(this);
    if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
        return static_cast<IPersistStreamInit*>(this);
    if (iid == IID_IPersistPropertyBag) return static_cast<IPersistPropertyBag*>(this);
    return nullptr;
}

// The order matters. Deactivation comes first, while the container's site is still held, so the
// window goes and the site hears OnInPlaceDeactivate. The listener is then cleared so the form
// stops calling back into this object, and only then are the references dropped.
void InPlaceControl::close() noexcept {
    InPlaceDeactivate();
    // made_form is used so that closing never asks window_form_ for a form with true, as form()
    // does.
    if (win32::Win32Form* f = made_form()) f->set_listener(nullptr);
    released_references();
}

void InPlaceControl::released_references() noexcept {
    release(frame_);
    release(document_);
    release(in_place_site_);
    release(client_site_);
    release(view_sink_);
    release(advise_holder_);
}

// All three IUnknown methods go to `outer_`, so identity and lifetime are the outer object's.
HRESULT STDMETHODCALLTYPE InPlaceControl::QueryInterface(REFIID iid, void** out) {
    return outer_.QueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE InPlaceControl::AddRef() {
    return outer_.AddRef();
}
ULONG STDMETHODCALLTYPE InPlaceControl::Release() {
    return outer_.Release();
}

// form() answers only on the owner thread. It passes true to window_form_ and sets this object as
// the form's listener on every call that returns a form.
win32::Win32Form* InPlaceControl::form() {
    // The platform calls an apartment's object on its own thread only; any other caller gets
    // nothing to work on, as the component's own interfaces refuse it.
    if (std::this_thread::get_id() != owner_) return nullptr;
    win32::Win32Form* f = window_form_(true);
    if (f) f->set_listener(this);
    return f;
}

// This passes false where form() passes true, and it sets no listener.
win32::Win32Form* InPlaceControl::made_form() const {
    return std::this_thread::get_id() == owner_ ? window_form_(false) : nullptr;
}

// --- IOleObject

HRESULT STDMETHODCALLTYPE InPlaceControl::SetClientSite(IOleClientSite* site) {
    return guarded([&] {
        // A null site only deactivates and drops the site. The form and its properties stay for a
        // later site.
        if (!site) {
            InPlaceDeactivate();
            release(client_site_);
            return S_OK;
        }
        keep(client_site_, site);
        // The control lives from here on: the container may draw or store it before it shows it.
        return form() ? S_OK : E_UNEXPECTED;
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetClientSite(IOleClientSite** out) {
    if (!out) return E_POINTER;
    *out = client_site_;
    if (client_site_) client_site_->AddRef();
    return S_OK;
}

// The save option is ignored. Closing only leaves in-place activation and tells the advise sinks.
HRESULT STDMETHODCALLTYPE InPlaceControl::Close(DWORD) {
    InPlaceDeactivate();
    if (advise_holder_) advise_holder_->SendOnClose();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetMoniker(DWORD, DWORD, IMoniker** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetClipboardData(DWORD, IDataObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG,
                                                 HWND parent, LPCRECT position) {
    // Showing, primary and in-place verbs all activate in place without UI activation; only
    // UIACTIVATE also takes the focus.
    return guarded([&]() -> HRESULT {
        switch (verb) {
            case OLEIVERB_PRIMARY:
            case OLEIVERB_SHOW:
            case OLEIVERB_INPLACEACTIVATE:
                return activate(site, parent, position, false);
            case OLEIVERB_UIACTIVATE:
                return activate(site, parent, position, true);
            case OLEIVERB_HIDE:
                UIDeactivate();
                // Hiding keeps in-place activation and the window, so a later show only makes the
                // window visible again.
                if (auto* f = form(); f && f->window()) ShowWindow(f->window(), SW_HIDE);
                return S_OK;
            case OLEIVERB_DISCARDUNDOSTATE:
                return S_OK;
            case OLEIVERB_OPEN:
                return E_NOTIMPL;  // the control has no window of its own outside a container
            default:
                if (verb > 0) {
                    // An unknown verb of the object's own: the primary one, as OLE asks.
                    const HRESULT s = activate(site, parent, position, false);
                    // The control still activates, but the caller learns that the verb was not one
                    // of its own.
                    return FAILED(s) ? s : OLEOBJ_S_INVALIDVERB;
                }
                return E_NOTIMPL;
        }
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::EnumVerbs(IEnumOLEVERB** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Both OleReg calls read the registry under the class id, so they answer only for a registered
    // control.
    return OleRegEnumVerbs(kClassId, out);
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetUserClassID(CLSID* out) {
    return GetClassID(out);
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetUserType(DWORD form_of_type, LPOLESTR* out) {
    if (!out) return E_POINTER;
    return OleRegGetUserType(kClassId, form_of_type, out);
}

HRESULT STDMETHODCALLTYPE InPlaceControl::SetExtent(DWORD aspect, SIZEL* size) {
    if (!size) return E_POINTER;
    // Only the content aspect has an extent; icons, thumbnails and print views are refused.
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    return guarded([&] {
        win32::Win32Form* f = form();
        if (!f) return E_UNEXPECTED;
        // The container's size comes first; the control may then choose its own (the closed
        // height), which GetExtent reports.
        f->resize(static_cast<Twips>(himetric_to_twips(size->cx)),
                  static_cast<Twips>(himetric_to_twips(size->cy)));
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetExtent(DWORD aspect, SIZEL* size) {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    return guarded([&] {
        win32::Win32Form* f = form();
        if (!f) return E_UNEXPECTED;
        // This reports the form's size now, which may differ from what SetExtent asked for.
        size->cx = twips_to_himetric(f->Width());
        size->cy = twips_to_himetric(f->Height());
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::Advise(IAdviseSink* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    // The advise holder is made at the first Advise. Before that, Unadvise and EnumAdvise report
    // that there are no connections.
    if (!advise_holder_) {
        if (const HRESULT s = CreateOleAdviseHolder(&advise_holder_); FAILED(s)) return s;
    }
    return advise_holder_->Advise(sink, cookie);
}

HRESULT STDMETHODCALLTYPE InPlaceControl::Unadvise(DWORD cookie) {
    return advise_holder_ ? advise_holder_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::EnumAdvise(IEnumSTATDATA** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return advise_holder_ ? advise_holder_->EnumAdvise(out) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = kMiscStatus;
    return S_OK;
}

// --- In-place activation

HRESULT InPlaceControl::activate(IOleClientSite* site, HWND parent, LPCRECT position, bool ui) {
    // A site passed with the verb replaces the kept one. Without either there is nowhere to
    // activate.
    if (site && site != client_site_) keep(client_site_, site);
    if (!client_site_) return E_UNEXPECTED;
    win32::Win32Form* f = form();
    if (!f) return E_UNEXPECTED;
    if (!in_place_site_) {
        IOleInPlaceSite* in_place = nullptr;
        if (FAILED(client_site_->QueryInterface(IID_IOleInPlaceSite,
                                                reinterpret_cast<void**>(&in_place))))
            return E_NOINTERFACE;
        // Only S_OK allows activation: S_FALSE from the container refuses it just as an error
        // would.
        if (in_place->CanInPlaceActivate() != S_OK) {
            in_place->Release();
            return E_FAIL;
        }
        in_place_site_ = in_place;
        // in_place_site_ being set marks the in-place state. The container hears OnInPlaceActivate
        // once until InPlaceDeactivate.
        in_place_site_->OnInPlaceActivate();
    }
    // The window is created at the first activation only; every later activation just shows it.
    if (!f->window()) {
        HWND container = parent;
        // The site's window is preferred, and the verb's parent is used when the site has none.
        if (FAILED(in_place_site_->GetWindow(&container)) || !container) container = parent;
        if (!container) return E_FAIL;
        RECT pos{0, 0, 0, 0}, clip{0, 0, 0, 0};
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof(info);
        release(frame_);
        release(document_);
        if (FAILED(in_place_site_->GetWindowContext(&frame_, &document_, &pos, &clip, &info))) {
            frame_ = nullptr;
            document_ = nullptr;
        }
        // A rectangle passed with the verb overrides the one the site's window context gave.
        if (position) pos = *position;
        position_ = pos;
        // The window is created at the rectangle's top left; apply_rect then gives it the
        // rectangle's size.
        f->create_window(container, POINT{pos.left, pos.top}, true);
        apply_rect(pos);
    } else {
        // SW_SHOWNA shows the window without activating it, so the focus stays where it was.
        ShowWindow(f->window(), SW_SHOWNA);
    }
    return ui ? ui_activate() : S_OK;
}

HRESULT InPlaceControl::ui_activate() {
    win32::Win32Form* f = form();
    if (!f || !f->window() || !in_place_site_) return E_UNEXPECTED;
    // The container and its frames hear of UI activation once. Only the focus step below repeats.
    if (!ui_active_) {
        ui_active_ = true;
        in_place_site_->OnUIActivate();
        auto* active = static_cast<IOleInPlaceActiveObject*>(this);
        if (frame_) frame_->SetActiveObject(active, L"velmonth");
        if (document_) document_->SetActiveObject(active, L"velmonth");
    }
    // The focus comes into the control, as into any window a person activates.
    if (!f->inside(GetFocus())) SetFocus(f->window());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::UIDeactivate() {
    // Repeated calls do nothing after the first, which lets InPlaceDeactivate call this
    // unconditionally.
    if (!ui_active_) return S_OK;
    ui_active_ = false;
    // Another control takes over: the focus leaves this one, and its exit handling runs, as it
    // does when the platform moves the focus away.
    if (win32::Win32Form* f = made_form(); f && f->has_focus()) {
        // A failure in the control's exit handling is dropped, so the deactivation still
        // completes.
        guarded([&] {
            f->leave();
            return S_OK;
        });
        tell_control_site_focus(false);
    }
    if (frame_) frame_->SetActiveObject(nullptr, nullptr);
    if (document_) document_->SetActiveObject(nullptr, nullptr);
    // FALSE: the control offers the container no undo state.
    if (in_place_site_) in_place_site_->OnUIDeactivate(FALSE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::InPlaceDeactivate() {
    // Without a site the control is not in place, so there is nothing to undo.
    if (!in_place_site_) return S_OK;
    UIDeactivate();
    if (win32::Win32Form* f = made_form()) f->destroy_window();
    // The member is emptied before OnInPlaceDeactivate runs, so a call made from the container
    // inside it finds the control already deactivated.
    IOleInPlaceSite* site = std::exchange(in_place_site_, nullptr);
    site->OnInPlaceDeactivate();
    site->Release();
    release(frame_);
    release(document_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetWindow(HWND* out) {
    if (!out) return E_POINTER;
    win32::Win32Form* f = made_form();
    *out = f ? f->window() : nullptr;
    // E_FAIL while the control has no window, before activation or after deactivation.
    return *out ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::SetObjectRects(LPCRECT position, LPCRECT) {
    if (!position) return E_POINTER;
    return guarded([&] {
        apply_rect(*position);
        return S_OK;
    });
}

// The container's rectangle places the control and gives it its size; the control may choose
// another size (the closed height), and the container hears of it.
void InPlaceControl::apply_rect(const RECT& position) {
    // The window moves without resizing first. Its size then follows the rectangle, and the
    // control's own choice is reported back.
    win32::Win32Form* f = form();
    if (!f) return;
    position_ = position;
    if (HWND w = f->window())
        SetWindowPos(w, nullptr, position.left, position.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const SIZE now = f->pixel_size();
    const LONG width = std::max<LONG>(0, position.right - position.left);
    const LONG height = std::max<LONG>(0, position.bottom - position.top);
    // While tell_container_size is telling the container, a SetObjectRects from the container only
    // moves the window. applying_rect_ keeps control_resized quiet during this resize, so the
    // container is told once, below.
    if ((now.cx != width || now.cy != height) && !telling_size_) {
        FlagScope applying(applying_rect_);
        // The container's pixels become twips at the form's own density before the form resizes.
        f->resize(static_cast<Twips>(f->density().twips(width)),
                  static_cast<Twips>(f->density().twips(height)));
    }
    tell_container_size();
}

void InPlaceControl::tell_container_size() {
    win32::Win32Form* f = made_form();
    // telling_size_ stops an OnPosRectChange that calls back into this method from starting a
    // second round.
    if (!f || telling_size_) return;
    const SIZE now = f->pixel_size();
    // Nothing is told when the sizes match. If the rectangle is (10, 20)-(115, 39) and the control
    // opens to 105 × 200 pixels, position_.bottom becomes 220 and the container hears of it.
    if (now.cx == position_.right - position_.left && now.cy == position_.bottom - position_.top)
        return;
    position_.right = position_.left + now.cx;
    position_.bottom = position_.top + now.cy;
    FlagScope telling(telling_size_);
    // A container that accepts moves the control by SetObjectRects; one that refuses (E_NOTIMPL)
    // leaves it where it is, and the control's window has its new size all the same.
    RECT asked = position_;
    if (in_place_site_) in_place_site_->OnPosRectChange(&asked);
    // The view sink hears of the change only if it asked for the content aspect; -1 means every
    // part of the view.
    if (view_sink_ && (view_aspects_ & DVASPECT_CONTENT))
        view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
}

void InPlaceControl::control_resized() {
    // A size change of the control's own reaches the container here, unless apply_rect is resizing
    // it and will tell the container itself.
    if (!applying_rect_) tell_container_size();
}

void InPlaceControl::tell_control_site_focus(bool focus) {
    if (!client_site_) return;
    IOleControlSite* control_site = nullptr;
    if (SUCCEEDED(client_site_->QueryInterface(IID_IOleControlSite,
                                               reinterpret_cast<void**>(&control_site)))) {
        // A container without IOleControlSite simply hears nothing of the focus.
        control_site->OnFocus(focus);
        control_site->Release();
    }
}

void InPlaceControl::focus_entered() {
    // A person clicking into the control activates it in the container, as any control.
    if (in_place_site_ && !ui_active_) ui_activate();
    tell_control_site_focus(true);
}

void InPlaceControl::focus_left() {
    tell_control_site_focus(false);
}

bool InPlaceControl::pass_focus_on(bool backwards) {
    // The container's own keyboard handling moves on to its next control.
    if (!client_site_) return false;
    IOleControlSite* control_site = nullptr;
    if (FAILED(client_site_->QueryInterface(IID_IOleControlSite,
                                            reinterpret_cast<void**>(&control_site))))
        return false;
    MSG message{};
    message.hwnd = GetFocus();
    message.message = WM_KEYDOWN;
    message.wParam = VK_TAB;
    // A Tab key-down on the focused window goes to the container. For backwards the modifier
    // argument is 1, the Shift flag.
    const HRESULT s = control_site->TranslateAccelerator(&message, backwards ? 1 : 0);
    control_site->Release();
    // Only S_OK means the container took the key and moved the focus on.
    return s == S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::TranslateAccelerator(LPMSG message) {
    if (!message) return E_POINTER;
    win32::Win32Form* f = made_form();
    // S_FALSE lets the container handle the key itself. A key that throws in the control counts as
    // not taken.
    if (!f) return S_FALSE;
    bool taken = false;
    guarded([&] {
        taken = f->translate_key(*message);
        return S_OK;
    });
    return taken ? S_OK : S_FALSE;
}

// --- IOleControl

HRESULT STDMETHODCALLTYPE InPlaceControl::GetControlInfo(CONTROLINFO* info) {
    if (!info) return E_POINTER;
    // No mnemonics or accelerators: the container routes no keys to this control by them.
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

// --- IViewObject2

HRESULT STDMETHODCALLTYPE InPlaceControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC,
                                               HDC dc, LPCRECTL bounds, LPCRECTL,
                                               BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!dc || !bounds) return E_INVALIDARG;
    return guarded([&] {
        win32::Win32Form* f = form();
        if (!f) return E_UNEXPECTED;
        const SIZE size = f->pixel_size();
        // A control of no size draws nothing and still succeeds.
        if (size.cx <= 0 || size.cy <= 0) return S_OK;
        // The picture at the control's own size, then as large as the container asks.
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, size.cx, size.cy);
        // Whichever of the two was made is freed before reporting the failure.
        if (!memory || !bitmap) {
            if (bitmap) DeleteObject(bitmap);
            if (memory) DeleteDC(memory);
            return E_OUTOFMEMORY;
        }
        HGDIOBJ old = SelectObject(memory, bitmap);
        f->render(memory, POINT{0, 0});
        const LONG width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
        // An exact copy when the sizes match. Otherwise the picture is stretched: a 105 × 19
        // control into 210 × 38 bounds doubles each pixel, and COLORONCOLOR drops rows and columns
        // when it shrinks.
        if (width == size.cx && height == size.cy) {
            BitBlt(dc, bounds->left, bounds->top, width, height, memory, 0, 0, SRCCOPY);
        } else {
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, bounds->left, bounds->top, width, height, memory, 0, 0, size.cx, size.cy,
                       SRCCOPY);
        }
        // The old bitmap is selected back first, because a bitmap still selected into a DC cannot
        // be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                                      LOGPALETTE** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_FALSE;  // no particular palette
}

HRESULT STDMETHODCALLTYPE InPlaceControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    // One view sink at a time: a new one replaces the old, and null removes it.
    keep(view_sink_, sink);
    view_aspects_ = aspects;
    view_flags_ = flags;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetAdvise(DWORD* aspects, DWORD* flags,
                                                    IAdviseSink** out) {
    // Each output pointer is optional; only those given are filled.
    if (aspects) *aspects = view_aspects_;
    if (flags) *flags = view_flags_;
    if (out) {
        *out = view_sink_;
        if (view_sink_) view_sink_->AddRef();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*,
                                                    LPSIZEL size) {
    return GetExtent(aspect, size);
}

// --- Persistence

HRESULT STDMETHODCALLTYPE InPlaceControl::GetClassID(CLSID* out) {
    if (!out) return E_POINTER;
    *out = kClassId;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::IsDirty() {
    win32::Win32Form* f = made_form();
    // The form counts property changes. The control is dirty when the count differs from the one
    // at the last load or clearing save, and a control without a form is never dirty.
    return f && f->property_changes() != saved_changes_ ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE InPlaceControl::InitNew() {
    return guarded([&] {
        if (!form()) return E_UNEXPECTED;
        // InitNew keeps the form's default properties; it only marks the control as initialised.
        initialised_ = true;
        return S_OK;
    });
}

HRESULT InPlaceControl::load_from(PropertyBag& bag) {
    win32::Win32Form* f = form();
    if (!f) return E_UNEXPECTED;
    if (const HRESULT s =
            platform_status([&](com::ExcepInfo* error) { return persistence_.Load(&bag, error); });
        FAILED(s))
        return s;
    initialised_ = true;
    // The count is taken after loading, so the values just loaded do not make the control dirty.
    saved_changes_ = f->property_changes();
    return S_OK;
}

HRESULT InPlaceControl::save_into(PropertyBag& bag) {
    win32::Win32Form* f = form();
    if (!f) return E_UNEXPECTED;
    // Saving never changes the dirty state; Save decides from its clear_dirty argument.
    return platform_status([&](com::ExcepInfo* error) { return persistence_.Save(&bag, error); });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    return guarded([&] {
        const auto record = read_stream_record([&](void* into, std::size_t size) {
            ULONG got = 0;
            // A read counts only when the stream delivers every byte asked for, so a truncated
            // stream gives no record.
            return SUCCEEDED(stream->Read(into, static_cast<ULONG>(size), &got)) && got == size;
        });
        // A stream that holds no whole record of ours changes nothing.
        if (!record) return STG_E_INVALIDHEADER;
        // The bag replays the record's values to the control's own Load, which reads each by name.
        RecordingBag bag(*record);
        return load_from(bag);
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::Save(IStream* stream, BOOL clear_dirty) {
    if (!stream) return E_POINTER;
    return guarded([&] {
        RecordingBag bag;
        if (const HRESULT s = save_into(bag); FAILED(s)) return s;
        // Building the record can throw for more than 64 properties or an overlong text; guarded
        // turns that into a status before anything is written.
        const std::vector<std::uint8_t> record = stream_record(bag.written());
        ULONG written = 0;
        if (const HRESULT s =
                stream->Write(record.data(), static_cast<ULONG>(record.size()), &written);
            FAILED(s))
            return s;
        // A partial write fails the save, and the control stays dirty.
        if (written != record.size()) return STG_E_MEDIUMFULL;
        // Only a save that asks for it marks the control clean, by taking the current change
        // count.
        if (clear_dirty)
            if (win32::Win32Form* f = made_form()) saved_changes_ = f->property_changes();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    return guarded([&] {
        RecordingBag bag;
        if (const HRESULT s = save_into(bag); FAILED(s)) return s;
        // The size is measured by building the record, so it is exact rather than an upper bound:
        // 27 bytes for a single number property named "Value".
        size->QuadPart = stream_record(bag.written()).size();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::Load(IPropertyBag* bag, IErrorLog* log) {
    if (!bag) return E_POINTER;
    return guarded([&] {
        // The container's error log is passed to each read.
        PlatformBag platform(*bag, log);
        return load_from(platform);
    });
}

HRESULT STDMETHODCALLTYPE InPlaceControl::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL) {
    if (!bag) return E_POINTER;
    return guarded([&] {
        // Saves pass no error log; the third argument is not used.
        PlatformBag platform(*bag, nullptr);
        if (const HRESULT s = save_into(platform); FAILED(s)) return s;
        if (clear_dirty)
            if (win32::Win32Form* f = made_form()) saved_changes_ = f->property_changes();
        return S_OK;
    });
}

}  // namespace velmonth::win
