// A form on real Win32 windows. The shared Form keeps the children's models, the focus and the
// size; this class mirrors them on a window of its own, which shows the control's kept picture
// and paints the labels and picture buttons on it itself, with an EDIT child window for each
// text field. A person's real input on those windows goes back into the Form's calls.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "velmonth/display_list.hpp"
#include "velmonth/form.hpp"
#include "win32/win32_surface.hpp"

namespace velmonth::win32 {

class Win32Form final : public Form, private FormObserver, private WidgetObserver {
  public:
    // What the form's owner (an OLE container's site, a host's window) learns of the control.
    class Listener {
      public:
        virtual ~Listener() = default;
        // The control's window changed its size (pixels are in pixel_size()).
        virtual void control_resized() {}
        // The keyboard focus came into the control from outside, or went out of it.
        virtual void focus_entered() {}
        virtual void focus_left() {}
        // Tab (Shift+Tab when `backwards`) past an end of the control's tab order: true when
        // the owner moved the focus on to its next control; false keeps it going round inside.
        virtual bool pass_focus_on(bool /*backwards*/) { return false; }
    };

    // The window class belongs to `instance` (the module that holds this code). With
    // Recording::On the surface keeps what is drawn as data too (a host that lists it).
    Win32Form(HINSTANCE instance, DateFacility dates, Recording recording = Recording::Off,
              int dpi = screen_dpi());
    ~Win32Form() override;

    // Makes the control's window as a child of `parent` with its top left at `at` (pixels of
    // the parent), with an EDIT for each text field; visible when `show`. A window made before
    // stays and moves to `parent`.
    HWND create_window(HWND parent, POINT at, bool show);
    // The window and its fields go; the models stay, and a later create_window shows them.
    void destroy_window();
    HWND window() const { return window_; }
    HWND field_window(ChildId id) const { return edits_[static_cast<std::size_t>(id)]; }
    // Where a child stands in the control's window, in pixels.
    RECT child_rect(ChildId id) const;
    SIZE pixel_size() const { return gdi_->size(); }
    const Density& density() const { return gdi_->density(); }
    GdiSurface& gdi_surface() { return *gdi_; }

    // Draws the control as a person sees it into `dc`, its top left at `origin`: the picture,
    // the labels, the buttons and the fields' texts.
    void render(HDC dc, POINT origin) const;

    // A keyboard message meant for the control while the focus is inside it, before the
    // container's own keyboard handling (a dialog manager would take Tab and the arrows): true
    // when the control took it.
    bool translate_key(const MSG& message);
    // Whether a window is the control's window or one of its fields.
    bool inside(HWND window) const;

    void set_listener(Listener* listener) { listener_ = listener; }
    // Where a failure of the control's handlers during a person's input is told (nothing may
    // unwind through a window procedure). By default it goes to standard error.
    void set_error_reporter(std::function<void(const std::string&)> report);

  private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK field_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT window_message(UINT message, WPARAM w, LPARAM l);
    LRESULT field_message(HWND field, UINT message, WPARAM w, LPARAM l);

    // FormObserver
    void size_changed() override;
    void focus_changed() override;
    void child_added(Widget& widget) override;
    // WidgetObserver
    void widget_changed(Widget& widget) override;

    void sync_child(Widget& widget);
    void sync_focus();
    void follow_focus();
    void make_field_window(const Widget& field);
    void repaint_item(ChildId id);
    void paint_items(HDC dc, POINT origin) const;
    void paint_label(HDC dc, const Widget& label, RECT r) const;
    void paint_button(HDC dc, const Widget& button, RECT r) const;
    void paint_field(HDC dc, const TextField& field, RECT r) const;

    // A person's input, from the window messages.
    // WM_KEYDOWN or WM_CHAR on the control's window or a field: true when taken.
    bool keyboard(UINT message, WPARAM w);
    bool key_down(WPARAM key);
    void character(WPARAM c);
    void press(POINT at, MouseButton button);
    void button_down(POINT at);
    void button_up(POINT at);
    void focus_in(HWND target);
    void focus_out(HWND now);
    Widget* child_at(POINT at) const;
    double twips(int pixels) const { return density().twips(pixels); }
    // Runs one piece of input; a failure is reported, never thrown into the window procedure.
    void guarded(const std::function<void()>& input);

    HINSTANCE instance_;
    GdiSurface* gdi_ = nullptr;
    HWND window_ = nullptr;
    std::array<HWND, kChildCount> edits_{};
    std::array<RECT, kChildCount> painted_{};  // where each painted item was last shown
    WNDPROC edit_proc_ = nullptr;
    Listener* listener_ = nullptr;
    std::function<void(const std::string&)> report_;
    std::optional<ChildId> pressed_;  // a button held down by the mouse
    bool pressed_inside_ = false;
    std::optional<std::int16_t> pending_key_;  // the key whose character comes next
    bool syncing_focus_ = false;
    bool person_input_ = false;  // a person's input on the control's windows is running
    bool destroying_ = false;
    const Widget* shown_focus_ = nullptr;
    bool shown_inside_ = false;
};

}  // namespace velmonth::win32
