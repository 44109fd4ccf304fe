// The control in a container's window: the OLE control interfaces of the velmonth object
// (embedding, in-place activation, keyboard, view, persistence). They live beside the object's
// dispatch interfaces and answer for the same object.
#pragma once

#include <ocidl.h>
#include <oleidl.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmonth/com.hpp"
#include "velmonth/form.hpp"
#include "win32/win32_form.hpp"

namespace velmonth::win {

// OLEMISC_SETCLIENTSITEFIRST | ACTIVATEWHENVISIBLE | INSIDEOUT | CANTLINKINSIDE |
// RECOMPOSEONRESIZE, as the class's registry entry says.
inline constexpr DWORD kMiscStatus = 0x00020191;

// The stored properties a stream carries: what the control wrote, in its order.
struct StoredProperty {
    std::string name;
    PropertyValue value;
};
// A stream's record: "VMP1", the count, then each name and value (little-endian). Reading
// takes exactly the record's bytes and refuses anything malformed or oversized (nullopt).
std::vector<std::uint8_t> stream_record(const std::vector<StoredProperty>& properties);
std::optional<std::vector<StoredProperty>> read_stream_record(
    const std::function<bool(void*, std::size_t)>& read);

class InPlaceControl final : public IOleObject,
                             public IOleInPlaceObject,
                             public IOleInPlaceActiveObject,
                             public IOleControl,
                             public IViewObject2,
                             public IPersistStreamInit,
                             public IPersistPropertyBag,
                             private win32::Win32Form::Listener {
  public:
    // `outer` answers for the object's identity and lifetime; `window_form(true)` sites the
    // control on a form of its own window (made at the first call) and gives it, or nullptr when
    // the control lives on the in-memory platform already; `window_form(false)` gives that form
    // only if it is made; `persistence` loads and saves the control.
    InPlaceControl(IUnknown& outer, std::function<win32::Win32Form*(bool)> window_form,
                   com::IPersistPropertyBag& persistence);
    ~InPlaceControl();
    InPlaceControl(const InPlaceControl&) = delete;
    InPlaceControl& operator=(const InPlaceControl&) = delete;

    // This object's interface for `iid`, with no reference added, or nullptr.
    void* find(REFIID iid);
    // The container lets go: deactivated, every reference to it released.
    void close() noexcept;

    // --- IUnknown, the outer object's
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // --- IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** out) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override;
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override;
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** out) override;
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                     LPCRECT position) override;
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override;
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* out) override;
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* out) override;
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) override;
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // --- IOleWindow, for IOleInPlaceObject and IOleInPlaceActiveObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // --- IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE UIDeactivate() override;
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return INPLACE_E_NOTUNDOABLE; }

    // --- IOleInPlaceActiveObject
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG message) override;
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

    // --- IOleControl: no mnemonics, no ambient property the control uses, no events.
    HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
    HRESULT STDMETHODCALLTYPE OnMnemonic(MSG*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL) override { return S_OK; }

    // --- IViewObject2
    HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG index, void*, DVTARGETDEVICE*, HDC, HDC dc,
                                   LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                                   ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                          LOGPALETTE** out) override;
    HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** out) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override;

    // --- IPersist, IPersistStreamInit and IPersistPropertyBag: "Enabled" as the control
    // stores it.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT STDMETHODCALLTYPE InitNew() override;
    HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
    HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) override;

  private:
    // Win32Form::Listener
    void control_resized() override;
    void focus_entered() override;
    void focus_left() override;
    bool pass_focus_on(bool backwards) override;

    // The control's form, made if need be, listened to (nullptr on another thread).
    win32::Win32Form* form();
    // The form only if it is made already: what a call that must not start the control uses.
    win32::Win32Form* made_form() const;
    HRESULT activate(IOleClientSite* site, HWND parent, LPCRECT position, bool ui);
    HRESULT ui_activate();
    void apply_rect(const RECT& position);
    void tell_container_size();
    void tell_control_site_focus(bool focus);
    HRESULT load_from(PropertyBag& bag);
    HRESULT save_into(PropertyBag& bag);
    void released_references() noexcept;

    IUnknown& outer_;
    std::function<win32::Win32Form*(bool)> window_form_;
    const std::thread::id owner_ = std::this_thread::get_id();
    com::IPersistPropertyBag& persistence_;
    IOleClientSite* client_site_ = nullptr;
    IOleInPlaceSite* in_place_site_ = nullptr;
    IOleInPlaceFrame* frame_ = nullptr;
    IOleInPlaceUIWindow* document_ = nullptr;
    IOleAdviseHolder* advise_holder_ = nullptr;
    IAdviseSink* view_sink_ = nullptr;
    DWORD view_aspects_ = 0, view_flags_ = 0;
    bool ui_active_ = false;
    bool applying_rect_ = false;  // the container's rectangle is being applied
    bool telling_size_ = false;   // the container is being told of the control's size
    RECT position_{0, 0, 0, 0};   // in the container's window, pixels
    int saved_changes_ = 0;       // the form's property changes at the last save or load
    bool initialised_ = false;
};

}  // namespace velmonth::win
