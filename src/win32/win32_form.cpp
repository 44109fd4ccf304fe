// The Win32 form: the children's models, the control's size and the focus mirrored on the
// control's window and the EDIT windows on it, and a person's input on them.
//
// Only the text fields are windows of their own (a person types into them). The labels and the
// picture buttons are items the control's window paints over its picture, in their stacking
// order, and a press finds them as the Form's hit testing does. The EDIT windows only show the
// models: every key, character and click on them goes to the Form, whose handlers decide what the
// field holds, so the EDIT's own editing never runs.
#include "win32/win32_form.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "platform/flag_scope.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/keys.hpp"

namespace velmonth::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"velMonthPicker.velmonth";

std::unique_ptr<Surface> make_surface(Recording recording, int dpi) {
    auto surface = std::make_unique<GdiSurface>(Density(dpi));
    if (recording == Recording::Off) return surface;
    return std::make_unique<RecordingSurface>(std::move(surface));
}

std::int16_t modifiers() {
    std::int16_t shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) shift |= kShiftMask;
    if (GetKeyState(VK_CONTROL) < 0) shift |= kCtrlMask;
    if (GetKeyState(VK_MENU) < 0) shift |= kAltMask;
    return shift;
}

POINT point_of(LPARAM l) {
    return POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
}

bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT moved(RECT r, POINT by) {
    OffsetRect(&r, by.x, by.y);
    return r;
}

// The field's 8-bit text as the EDIT shows it.
std::wstring wide_latin1(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (const unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

void report_to_stderr(const std::string& message) {
    std::cerr << "velmonth: " << message << '\n';
}

}  // namespace

Win32Form::Win32Form(HINSTANCE instance, DateFacility dates, Recording recording, int dpi)
    : Form(make_surface(recording, dpi), std::move(dates)),
      instance_(instance),
      report_(report_to_stderr) {
    auto* recorder = dynamic_cast<RecordingSurface*>(&surface());
    gdi_ = static_cast<GdiSurface*>(recorder ? &recorder->inner() : &surface());
    gdi_->set_changed_callback([this](const RECT& r) {
        if (window_) InvalidateRect(window_, &r, FALSE);
    });
    WNDCLASSEXW known{};
    known.cbSize = sizeof(known);
    if (!GetClassInfoExW(instance_, kWindowClass, &known)) {
        WNDCLASSEXW c{};
        c.cbSize = sizeof(c);
        c.style = CS_DBLCLKS;
        c.lpfnWndProc = window_proc;
        c.hInstance = instance_;
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&c) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw std::runtime_error("cannot register the control's window class");
    }
    for (auto& r : painted_) r = RECT{0, 0, 0, 0};
    set_observer(this);
    size_changed();
}

Win32Form::~Win32Form() {
    set_observer(nullptr);
    for (const auto& child : children()) child->set_observer(nullptr);
    gdi_->set_changed_callback({});
    listener_ = nullptr;
    destroy_window();
}

void Win32Form::set_error_reporter(std::function<void(const std::string&)> report) {
    report_ = report ? std::move(report) : report_to_stderr;
}

HWND Win32Form::create_window(HWND parent, POINT at, bool show) {
    const SIZE size = pixel_size();
    if (!window_) {
        window_ =
            CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                            at.x, at.y, size.cx, size.cy, parent, nullptr, instance_, this);
        if (!window_) throw std::runtime_error("cannot create the control's window");
        for (const auto& child : children()) sync_child(*child);
    } else {
        SetParent(window_, parent);
        SetWindowPos(window_, HWND_TOP, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE);
    }
    if (show) ShowWindow(window_, SW_SHOWNA);
    return window_;
}

void Win32Form::destroy_window() {
    if (!window_) return;
    FlagScope scope(destroying_);
    HWND window = window_;
    window_ = nullptr;
    edits_.fill(nullptr);
    DestroyWindow(window);
    pressed_.reset();
}

bool Win32Form::inside(HWND w) const {
    return w && window_ && (w == window_ || IsChild(window_, w));
}

RECT Win32Form::child_rect(ChildId id) const {
    const Widget* w = child(id);
    if (!w) return RECT{0, 0, 0, 0};
    const Density& d = density();
    const int left = d.pixels(w->Left());
    const int top = d.pixels(w->Top());
    const int right = d.pixels(static_cast<double>(w->Left()) + w->Width());
    const int bottom = d.pixels(static_cast<double>(w->Top()) + w->Height());
    return RECT{left, top, std::max(left, right), std::max(top, bottom)};
}

// --- Mirroring the models --------------------------------------------------------------------

void Win32Form::size_changed() {
    gdi_->resize(Width(), Height());
    if (window_) {
        const SIZE size = pixel_size();
        // Grown open, the control lies over its neighbours on the container's window.
        SetWindowPos(window_, HWND_TOP, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOACTIVATE);
        InvalidateRect(window_, nullptr, FALSE);
    }
    follow_focus();
    if (listener_) listener_->control_resized();
}

void Win32Form::focus_changed() {
    sync_focus();
}

void Win32Form::follow_focus() {
    if (focused() != shown_focus_ || has_focus() != shown_inside_) sync_focus();
}

void Win32Form::child_added(Widget& widget) {
    widget.set_observer(this);
    sync_child(widget);
}

void Win32Form::widget_changed(Widget& widget) {
    sync_child(widget);
    follow_focus();
}

void Win32Form::make_field_window(const Widget& field) {
    const RECT r = child_rect(field.id());
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_LEFT | ES_AUTOHSCROLL, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(field.id()) + 1),
                                instance_, nullptr);
    if (!edit) throw std::runtime_error("cannot create a text field's window");
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(gdi_->font(false)), FALSE);
    // The design's fields are narrow: the digits use the whole width.
    SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    edit_proc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(field_proc)));
    edits_[static_cast<std::size_t>(field.id())] = edit;
}

void Win32Form::repaint_item(ChildId id) {
    if (!window_) return;
    const Widget* w = child(id);
    RECT& painted = painted_[static_cast<std::size_t>(id)];
    const RECT now = w && w->Visible() ? child_rect(id) : RECT{0, 0, 0, 0};
    InvalidateRect(window_, &painted, FALSE);
    InvalidateRect(window_, &now, FALSE);
    painted = now;
}

void Win32Form::sync_child(Widget& widget) {
    if (!window_) return;
    if (widget.design().kind != WidgetKind::TextField) {
        repaint_item(widget.id());
        return;
    }
    const auto& field = static_cast<const TextField&>(widget);
    HWND edit = field_window(widget.id());
    if (!edit) {
        // A field nobody can see needs no window yet.
        if (!widget.Visible()) return;
        make_field_window(widget);
        edit = field_window(widget.id());
    }
    const RECT r = child_rect(widget.id());
    SetWindowPos(edit, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    const bool enabled = IsWindowEnabled(edit) != FALSE;
    const bool visible = (GetWindowLongW(edit, GWL_STYLE) & WS_VISIBLE) != 0;
    if ((enabled && !widget.Enabled()) || (visible && !widget.Visible())) {
        // Windows would drop the focus to nothing, and the control would seem to be left: it
        // stays on the control itself, as the model keeps it.
        if (GetFocus() == edit) {
            FlagScope scope(syncing_focus_);
            SetFocus(window_);
        }
    }
    if (enabled != widget.Enabled()) EnableWindow(edit, widget.Enabled());
    if (visible != widget.Visible()) ShowWindow(edit, widget.Visible() ? SW_SHOWNA : SW_HIDE);
    const std::wstring text = wide_latin1(field.Text());
    std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(
        GetWindowTextW(edit, shown.data(), static_cast<int>(shown.size()))));
    if (shown != text) SetWindowTextW(edit, text.c_str());
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(field.SelStart()),
                 static_cast<LPARAM>(field.SelStart() + field.SelLength()));
}

void Win32Form::sync_focus() {
    shown_focus_ = focused();
    shown_inside_ = has_focus();
    bool came_in = false;
    if (window_ && !destroying_) {
        FlagScope scope(syncing_focus_);
        // A focused field's own window has the focus. A focused button is painted with its
        // focus, and the keys go to the control's window, as while the focus is on the control.
        HWND target = nullptr;
        if (shown_focus_ && shown_focus_->design().kind == WidgetKind::TextField)
            target = field_window(shown_focus_->id());
        if (!target && shown_inside_) target = window_;
        const HWND now = GetFocus();
        // From outside the control the focus comes only by a person's doing on the control's
        // windows (a click into a field, on a button) or by the container's; the model
        // following a program's call must not pull it in.
        const bool outside = !inside(now);
        if (target && now != target && (!outside || person_input_ || !now)) {
            SetFocus(target);
            came_in = outside && GetFocus() == target;
        }
    }
    for (const auto& child : children())
        if (child->design().kind == WidgetKind::Button) repaint_item(child->id());
    if (came_in && listener_) listener_->focus_entered();
}

// --- Painting --------------------------------------------------------------------------------

void Win32Form::render(HDC dc, POINT origin) const {
    const SIZE size = pixel_size();
    BitBlt(dc, origin.x, origin.y, size.cx, size.cy, gdi_->dc(), 0, 0, SRCCOPY);
    paint_items(dc, origin);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, origin.x, origin.y, origin.x + size.cx, origin.y + size.cy);
    for (const auto& child : children())
        if (child->design().kind == WidgetKind::TextField && child->Visible())
            paint_field(dc, static_cast<const TextField&>(*child),
                        moved(child_rect(child->id()), origin));
    RestoreDC(dc, saved);
}

void Win32Form::paint_items(HDC dc, POINT origin) const {
    const int saved = SaveDC(dc);
    const SIZE size = pixel_size();
    IntersectClipRect(dc, origin.x, origin.y, origin.x + size.cx, origin.y + size.cy);
    SetBkMode(dc, TRANSPARENT);
    const auto& kids = children();
    // Labels lie beneath every field and button, the border label beneath the other labels; of
    // two buttons that overlap, the one a press finds (the first) lies on top.
    for (const WidgetKind kind : {WidgetKind::Label, WidgetKind::Button})
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            const Widget& w = **it;
            if (w.design().kind != kind || !w.Visible()) continue;
            const RECT r = moved(child_rect(w.id()), origin);
            if (IsRectEmpty(&r)) continue;
            if (kind == WidgetKind::Label)
                paint_label(dc, w, r);
            else
                paint_button(dc, w, r);
        }
    RestoreDC(dc, saved);
}

void Win32Form::paint_label(HDC dc, const Widget& label, RECT r) const {
    const ChildDesign& design = label.design();
    SetDCBrushColor(dc, to_colorref(design.back_colour));
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    if (design.border) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    if (design.text.empty()) return;
    const std::wstring text = to_wide_text(design.text);
    SelectObject(dc, gdi_->font(false));
    SetTextColor(dc, GetSysColor(label.Enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_LEFT | DT_TOP | DT_NOPREFIX | DT_SINGLELINE);
}

void Win32Form::paint_button(HDC dc, const Widget& button, RECT r) const {
    const bool down = pressed_ == button.id() && pressed_inside_;
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0));
    if (const Picture* picture = button.design().picture) {
        // The picture's pixels grow with the screen's density, a whole number of times.
        const int scale = std::max(1, (density().dpi() + 48) / 96);
        const int shift = down ? 1 : 0;
        const int left = r.left + (r.right - r.left - picture->width * scale) / 2 + shift;
        const int top = r.top + (r.bottom - r.top - picture->height * scale) / 2 + shift;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
        // Disabled, the picture is etched in grey, as a disabled push button's caption.
        SetDCBrushColor(dc, button.Enabled() ? to_colorref(kBlack) : GetSysColor(COLOR_GRAYTEXT));
        for (int y = 0; y < picture->height; ++y)
            for (int x = 0; x < picture->width; ++x)
                if (picture->rows[y][x] == 'X') {
                    const RECT dot{left + x * scale, top + y * scale, left + (x + 1) * scale,
                                   top + (y + 1) * scale};
                    FillRect(dc, &dot, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
                }
        RestoreDC(dc, saved);
    }
    if (focused() == &button && GetFocus() == window_) {
        RECT focus = r;
        InflateRect(&focus, -3, -3);
        if (!IsRectEmpty(&focus)) DrawFocusRect(dc, &focus);
    }
}

// A field as its EDIT shows it, for a picture of the control made without the screen.
void Win32Form::paint_field(HDC dc, const TextField& field, RECT r) const {
    const bool enabled = field.Enabled();
    SetDCBrushColor(dc, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SelectObject(dc, gdi_->font(false));
    SetBkMode(dc, TRANSPARENT);
    const std::wstring text = wide_latin1(field.Text());
    const bool selected = focused() == &field && field.SelLength() > 0;
    const int start = std::clamp(field.SelStart(), 0, static_cast<int>(text.size()));
    const int end = std::clamp(start + field.SelLength(), start, static_cast<int>(text.size()));
    int x = r.left;
    for (int part = 0; part < 3; ++part) {
        const int from = part == 0 ? 0 : part == 1 ? start : end;
        const int to = part == 0 ? start : part == 1 ? end : static_cast<int>(text.size());
        if (to <= from) continue;
        SIZE extent{0, 0};
        GetTextExtentPoint32W(dc, text.c_str() + from, to - from, &extent);
        const bool highlight = selected && part == 1;
        if (highlight) {
            const RECT h{x, r.top, x + extent.cx, r.bottom};
            SetDCBrushColor(dc, GetSysColor(COLOR_HIGHLIGHT));
            FillRect(dc, &h, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        }
        SetTextColor(dc, GetSysColor(!enabled    ? COLOR_GRAYTEXT
                                     : highlight ? COLOR_HIGHLIGHTTEXT
                                                 : COLOR_WINDOWTEXT));
        RECT clip = r;
        ExtTextOutW(dc, x, r.top, ETO_CLIPPED, &clip, text.c_str() + from,
                    static_cast<UINT>(to - from), nullptr);
        x += extent.cx;
    }
}

// --- A person's input ------------------------------------------------------------------------

void Win32Form::guarded(const std::function<void()>& input) {
    FlagScope person(person_input_);
    run_input(input, report_);
}

Widget* Win32Form::child_at(POINT at) const {
    return Form::child_at(twips(at.x), twips(at.y));
}

bool Win32Form::key_down(WPARAM key) {
    const std::int16_t shift = modifiers();
    const auto code = static_cast<std::int16_t>(key & 0xFF);
    pending_key_.reset();
    if (code == keys::Tab) {
        const bool backwards = (shift & kShiftMask) != 0;
        // Past either end of the control's tab order the container takes the focus on; a
        // control alone on its window goes round inside.
        if (tab_leaves(backwards) && listener_ && listener_->pass_focus_on(backwards)) return true;
        guarded([&] { this->key(keys::Tab, shift); });
        return true;
    }
    if (code == keys::Backspace || code == keys::Enter || code == keys::Escape ||
        types_nothing(code)) {
        guarded([&] { this->key(code, shift); });
        return true;
    }
    if (code == VK_SHIFT || code == VK_CONTROL || code == VK_MENU || code == VK_CAPITAL ||
        code == VK_NUMLOCK)
        return false;
    if (shift & (kCtrlMask | kAltMask)) {
        // A combination such as Ctrl+V: a key-down only.
        guarded([&] { this->key(code, shift); });
        return true;
    }
    // The character follows as WM_CHAR; key-down and key-press go to the control together.
    pending_key_ = code;
    return true;
}

void Win32Form::character(WPARAM c) {
    const std::optional<std::int16_t> code = std::exchange(pending_key_, std::nullopt);
    if (c < 32 || (modifiers() & (kCtrlMask | kAltMask))) return;
    // A character the control's 8-bit text cannot hold arrives as '?'.
    const unsigned char typed = c <= 0xFF ? static_cast<unsigned char>(c) : '?';
    guarded([&] { type(typed, modifiers(), code); });
}

void Win32Form::press(POINT at, MouseButton button) {
    guarded([&] { mouse(twips(at.x), twips(at.y), button); });
}

// A painted button clicks when the mouse is let go over it, as a push button does.
void Win32Form::button_down(POINT at) {
    Widget* w = child_at(at);
    if (w && w->design().kind == WidgetKind::Button && w->Enabled()) {
        pressed_ = w->id();
        pressed_inside_ = true;
        SetCapture(window_);
        repaint_item(w->id());
        return;
    }
    press(at, MouseButton::Left);
}

void Win32Form::button_up(POINT at) {
    if (!pressed_) return;
    const ChildId id = *std::exchange(pressed_, std::nullopt);
    const bool over = contains(child_rect(id), at);
    if (GetCapture() == window_) ReleaseCapture();
    repaint_item(id);
    Widget* w = child(id);
    if (over && w)
        guarded([&] {
            // At the button's own place: the first child there in design order takes it.
            if (child_at(at) == w)
                press(at, MouseButton::Left);
            else
                click(w->design().name);
        });
}

void Win32Form::focus_in(HWND target) {
    if (syncing_focus_ || destroying_) return;
    const bool was_inside = has_focus();
    guarded([&] {
        if (target == window_) {
            enter(modifiers() & kShiftMask);
            return;
        }
        for (std::size_t i = 0; i < edits_.size(); ++i) {
            const Widget* w = child(static_cast<ChildId>(i));
            if (edits_[i] == target && w && focused() != w) focus(w->id());
        }
    });
    sync_focus();
    if (!was_inside && has_focus() && listener_) listener_->focus_entered();
}

void Win32Form::focus_out(HWND now) {
    if (syncing_focus_ || destroying_ || inside(now)) return;
    const bool was_inside = has_focus();
    guarded([&] { leave(); });
    if (was_inside && listener_) listener_->focus_left();
}

bool Win32Form::keyboard(UINT message, WPARAM w) {
    if (message == WM_CHAR) {
        character(w);
        return true;
    }
    return key_down(w);
}

bool Win32Form::translate_key(const MSG& message) {
    if (!window_ || !inside(message.hwnd) || message.message != WM_KEYDOWN) return false;
    switch (message.wParam) {
        case VK_TAB:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_HOME:
        case VK_END:
        case VK_RETURN:
        case VK_ESCAPE:
            if (message.wParam == VK_TAB && tab_leaves((modifiers() & kShiftMask) != 0))
                return false;  // the container moves on to its next control
            return key_down(message.wParam);
        default:
            return false;
    }
}

// --- Window procedures -----------------------------------------------------------------------

LRESULT CALLBACK Win32Form::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // While the window is made and while it goes, the form does not take its messages.
    if (!form || form->window_ != window) return DefWindowProcW(window, message, w, l);
    return form->window_message(message, w, l);
}

LRESULT Win32Form::window_message(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window_, &paint);
            const SIZE size = pixel_size();
            BitBlt(dc, 0, 0, size.cx, size.cy, gdi_->dc(), 0, 0, SRCCOPY);
            paint_items(dc, POINT{0, 0});
            EndPaint(window_, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            render(reinterpret_cast<HDC>(w), POINT{0, 0});
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            button_down(point_of(l));
            return 0;
        case WM_LBUTTONUP:
            button_up(point_of(l));
            return 0;
        case WM_MOUSEMOVE:
            if (pressed_) {
                const bool over = contains(child_rect(*pressed_), point_of(l));
                if (over != pressed_inside_) {
                    pressed_inside_ = over;
                    repaint_item(*pressed_);
                }
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (pressed_ && reinterpret_cast<HWND>(l) != window_) {
                const ChildId id = *std::exchange(pressed_, std::nullopt);
                repaint_item(id);
            }
            return 0;
        case WM_RBUTTONDOWN:
            press(point_of(l), MouseButton::Right);
            return 0;
        case WM_MBUTTONDOWN:
            press(point_of(l), MouseButton::Middle);
            return 0;
        case WM_KEYDOWN:
        case WM_CHAR:
            if (keyboard(message, w)) return 0;
            break;
        case WM_SETFOCUS:
            focus_in(window_);
            return 0;
        case WM_KILLFOCUS:
            focus_out(reinterpret_cast<HWND>(w));
            repaint_item(ChildId::cmdOpen);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        default:
            break;
    }
    return DefWindowProcW(window_, message, w, l);
}

LRESULT CALLBACK Win32Form::field_proc(HWND field, UINT message, WPARAM w, LPARAM l) {
    auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(field, GWLP_USERDATA));
    return form->field_message(field, message, w, l);
}

LRESULT Win32Form::field_message(HWND field, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_CHAR:
            if (keyboard(message, w)) return 0;
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            POINT at = point_of(l);
            MapWindowPoints(field, window_, &at, 1);
            press(at, message == WM_RBUTTONDOWN   ? MouseButton::Right
                      : message == WM_MBUTTONDOWN ? MouseButton::Middle
                                                  : MouseButton::Left);
            return 0;
        }
        case WM_SYSKEYDOWN:
            if (w == VK_BACK) return 0;  // the EDIT's own undo
            break;
        // The EDIT's own editing and selecting never run: the model decides what it shows.
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE:
        case WM_CONTEXTMENU:
        case WM_PASTE:
        case WM_CUT:
        case WM_CLEAR:
        case WM_UNDO:
        case EM_UNDO:
            return 0;
        case WM_SETFOCUS: {
            const LRESULT r = CallWindowProcW(edit_proc_, field, message, w, l);
            focus_in(field);
            return r;
        }
        case WM_KILLFOCUS: {
            const LRESULT r = CallWindowProcW(edit_proc_, field, message, w, l);
            focus_out(reinterpret_cast<HWND>(w));
            return r;
        }
        default:
            break;
    }
    return CallWindowProcW(edit_proc_, field, message, w, l);
}

}  // namespace velmonth::win32
