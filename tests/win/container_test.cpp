// velMonthPicker.velmonth in a container we did not write: Wine's ATL (the AtlAxWin window class)
// creates it by its ProgID on a form with room for the open calendar, a second one beside it.
// A person's input arrives as window messages (clicks on the fields, the drop button, a
// navigation button and a day; typed digits and separators; Tab between the controls) through a
// container's message loop, which offers keys to the active control first; after each step the
// fields (the EDIT windows), Value, DroppedDown and the control's window are checked, through
// IDispatch and the window itself. Enabled goes through IPersistPropertyBag and
// IPersistStreamInit and back; the control's picture (IViewObject2::Draw), open and closed, is
// compared with the stored one.
//   container_test.exe PICTURES_DIR [--actual DIR | --write]
//   container_test.exe --dpi N
// --actual writes a picture that differs into DIR for a look; --write stores the pictures.
// --dpi checks only that the screen has N dots per inch and that the control's window has its
// sizes in twips at that density.
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

int passed = 0, failed = 0;

void expect(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL %s\n", what.c_str());
    }
}

template <class T>
void expect_equal(const T& got, const T& want, const std::string& what) {
    if constexpr (std::is_same_v<T, std::string>)
        expect(got == want, what + ": '" + got + "', expected '" + want + "'");
    else
        expect(got == want,
               what + ": " + std::to_string(got) + ", expected " + std::to_string(want));
}

std::string narrow(const std::wstring& w) {
    std::string s;
    for (const wchar_t c : w) s.push_back(c < 128 ? static_cast<char>(c) : '?');
    return s;
}

// --- The container's side ----------------------------------------------------------------------

struct Control {
    HWND holder = nullptr;  // the AtlAxWin window
    IUnknown* unknown = nullptr;
    IDispatch* dispatch = nullptr;
    IOleObject* ole = nullptr;
    IOleInPlaceActiveObject* active = nullptr;

    HWND window() const {
        IOleWindow* w = nullptr;
        HWND h = nullptr;
        if (SUCCEEDED(unknown->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&w)))) {
            w->GetWindow(&h);
            w->Release();
        }
        return h;
    }
    bool has_focus() const {
        const HWND f = GetFocus();
        const HWND w = window();
        return w && f && (f == w || IsChild(w, f));
    }
};

std::vector<Control*> controls;

// A container's message loop: a key goes first to the control that has the focus; Tab that
// the control leaves goes on to the next control, which the container activates.
void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
            const auto at = std::find_if(controls.begin(), controls.end(),
                                         [](const Control* c) { return c->has_focus(); });
            if (at != controls.end()) {
                if ((*at)->active->TranslateAccelerator(&m) == S_OK) continue;
                if (m.message == WM_KEYDOWN && m.wParam == VK_TAB) {
                    const std::size_t next =
                        (static_cast<std::size_t>(at - controls.begin()) + 1) % controls.size();
                    (*at)->ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, nullptr, 0,
                                       controls[next]->holder, nullptr);
                    controls[next]->ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, nullptr, 0,
                                                controls[next]->holder, nullptr);
                    continue;
                }
            }
        }
        // The test posts each character itself, so the loop translates no key.
        DispatchMessageW(&m);
    }
}

// A left click at a point of the control's window, on whatever window lies there.
void click(const Control& c, POINT at) {
    const HWND w = c.window();
    HWND target = ChildWindowFromPointEx(w, at, CWP_SKIPINVISIBLE);
    if (!target) target = w;
    POINT local = at;
    MapWindowPoints(w, target, &local, 1);
    const LPARAM where = MAKELPARAM(local.x, local.y);
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, where);
    pump();
    PostMessageW(target, WM_LBUTTONUP, 0, where);
    pump();
}

// Keys as a keyboard sends them to the focused window: key-down, the character, key-up.
void key(WPARAM vk, wchar_t c = 0) {
    const HWND target = GetFocus();
    PostMessageW(target, WM_KEYDOWN, vk, 1);
    if (c) PostMessageW(target, WM_CHAR, c, 1);
    PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    pump();
}

void type(const std::string& text) {
    for (const char ch : text) {
        WPARAM vk = static_cast<unsigned char>(ch);
        if (ch == '/') vk = VK_OEM_2;
        key(vk, static_cast<wchar_t>(ch));
    }
}

// --- Through IDispatch -------------------------------------------------------------------------

DISPID dispid(IDispatch* d, const wchar_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

HRESULT get(IDispatch* d, const wchar_t* name, VARIANT& out) {
    VariantInit(&out);
    DISPPARAMS none{};
    return d->Invoke(dispid(d, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                     &out, nullptr, nullptr);
}

HRESULT put(IDispatch* d, const wchar_t* name, VARIANT value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return d->Invoke(dispid(d, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                     nullptr, nullptr, nullptr);
}

std::string value_of(const Control& c) {
    VARIANT v;
    if (FAILED(get(c.dispatch, L"Value", v)) || v.vt != VT_DATE) return "error";
    SYSTEMTIME t{};
    VariantTimeToSystemTime(v.date, &t);
    char text[16];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
    return text;
}

int boolean_of(const Control& c, const wchar_t* name) {
    VARIANT v;
    if (FAILED(get(c.dispatch, name, v)) || v.vt != VT_BOOL) return 99;
    return v.boolVal;
}

VARIANT date(int year, int month, int day) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    SystemTimeToVariantTime(&t, &v.date);
    return v;
}

VARIANT vbool(bool b) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// The visible EDIT windows of the control, left to right: the month and the year field.
std::vector<HWND> fields(const Control& c) {
    std::vector<HWND> found;
    for (HWND w = GetWindow(c.window(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        GetClassNameW(w, name, 16);
        if (lstrcmpiW(name, L"EDIT") == 0 && IsWindowVisible(w)) found.push_back(w);
    }
    std::sort(found.begin(), found.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return found;
}

std::string text_of(HWND w) {
    wchar_t text[64] = {};
    GetWindowTextW(w, text, 64);
    return narrow(text);
}

std::string fields_text(const Control& c) {
    std::string all;
    for (HWND f : fields(c)) all += (all.empty() ? "" : " ") + text_of(f);
    return all;
}

std::string size_of(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return std::to_string(r.right) + "x" + std::to_string(r.bottom);
}

// The state a step leaves, in one line. Reading Value rebuilds the date, which closes an open
// calendar: an open control's state is read without it.
std::string state(const Control& c, bool with_value = true) {
    std::string line = fields_text(c);
    line += " | dropped " + std::to_string(boolean_of(c, L"DroppedDown"));
    line += " | " + size_of(c.window());
    if (with_value) line += " | " + value_of(c);
    return line;
}

// --- A property bag and pictures ----------------------------------------------------------------

class MemoryBag final : public IPropertyBag {
  public:
    std::map<std::wstring, VARIANT> values;
    ~MemoryBag() {
        for (auto& [name, v] : values) VariantClear(&v);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IPropertyBag) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
        const auto it = values.find(name);
        if (it == values.end()) return E_INVALIDARG;
        return VariantCopy(v, &it->second);
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* v) override {
        VARIANT copy;
        VariantInit(&copy);
        VariantCopy(&copy, v);
        VariantClear(&values[name]);
        values[name] = copy;
        return S_OK;
    }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first
};

Picture draw(const Control& c) {
    IViewObject2* view = nullptr;
    Picture p;
    if (FAILED(c.unknown->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view))))
        return p;
    SIZEL extent{};
    view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &extent);
    p.width = static_cast<int>(std::lround(extent.cx * 96 / 2540.0));
    p.height = static_cast<int>(std::lround(extent.cy * 96 / 2540.0));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), p.width, -p.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECTL bounds{0, 0, p.width, p.height};
    const HRESULT s = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds,
                                 nullptr, nullptr, 0);
    expect(s == S_OK, "IViewObject2::Draw");
    GdiFlush();
    const auto* data = static_cast<const std::uint32_t*>(bits);
    p.pixels.assign(data, data + static_cast<std::size_t>(p.width) * p.height);
    for (auto& px : p.pixels) px &= 0xFFFFFF;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    view->Release();
    return p;
}

// 24-bit BMP, bottom row first, rows padded to four bytes.
void write_bmp(const std::string& path, const Picture& p) {
    const int row = (p.width * 3 + 3) & ~3;
    const std::uint32_t image = static_cast<std::uint32_t>(row * p.height);
    std::vector<std::uint8_t> out(54 + image, 0);
    auto u32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    u32(2, 54 + image);
    u32(10, 54);
    u32(14, 40);
    u32(18, static_cast<std::uint32_t>(p.width));
    u32(22, static_cast<std::uint32_t>(p.height));
    out[26] = 1;
    out[28] = 24;
    u32(34, image);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t px = p.pixels[static_cast<std::size_t>(y) * p.width + x];
            std::uint8_t* at = &out[54 + static_cast<std::size_t>(p.height - 1 - y) * row + x * 3];
            at[0] = px & 0xFF;
            at[1] = (px >> 8) & 0xFF;
            at[2] = (px >> 16) & 0xFF;
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

Picture read_bmp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    Picture p;
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M' || data[28] != 24) return p;
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                          data[at + 3] << 24);
    };
    p.width = static_cast<int>(u32(18));
    p.height = static_cast<int>(u32(22));
    const int row = (p.width * 3 + 3) & ~3;
    if (p.width <= 0 || p.height <= 0 || p.width > 4096 || p.height > 4096 ||
        data.size() < 54 + static_cast<std::size_t>(row) * p.height)
        return Picture{};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* at =
                &data[54 + static_cast<std::size_t>(p.height - 1 - y) * row + x * 3];
            p.pixels.push_back(static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16));
        }
    return p;
}

// The tolerance: fonts are Wine's, so a few glyph pixels may differ. At most 2% of the pixels
// compared may differ by more than 64 in any channel; rows from `skip_from` down (today's date,
// which changes every day) are not compared.
std::string actual_dir;  // where a picture that differs goes, if anywhere

void compare(const std::string& dir, const std::string& name, const Picture& got, bool write,
             int skip_from) {
    const std::string path = dir + "\\" + name + ".bmp";
    if (write) {
        write_bmp(path, got);
        return;
    }
    const Picture want = read_bmp(path);
    if (want.width != got.width || want.height != got.height) {
        expect(false, name + ": " + std::to_string(got.width) + "x" + std::to_string(got.height) +
                          ", the stored picture " + std::to_string(want.width) + "x" +
                          std::to_string(want.height));
        if (!actual_dir.empty()) write_bmp(actual_dir + "\\" + name + ".bmp", got);
        return;
    }
    const int rows = std::min(got.height, skip_from);
    int differing = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < got.width; ++x) {
            const std::uint32_t a = got.pixels[static_cast<std::size_t>(y) * got.width + x];
            const std::uint32_t b = want.pixels[static_cast<std::size_t>(y) * got.width + x];
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                             static_cast<int>((b >> shift) & 0xFF)) > 64) {
                    ++differing;
                    break;
                }
        }
    const int allowed = rows * got.width / 50;
    expect(differing <= allowed, name + ": " + std::to_string(differing) +
                                     " pixels differ from the stored picture (at most " +
                                     std::to_string(allowed) + ")");
    if (differing > allowed && !actual_dir.empty())
        write_bmp(actual_dir + "\\" + name + ".bmp", got);
}

// --- The form ------------------------------------------------------------------------------------

// The form: Wine's ATL, a top-level window, and the two controls in AtlAxWin windows, the first
// 180 x 180 pixels at (10, 10), the second 120 x 40 beside it. Null when ATL cannot make them.
HWND make_form(Control& first, Control& second) {
    OleInitialize(nullptr);
    HMODULE atl = LoadLibraryW(L"atl.dll");
    using Init = BOOL(WINAPI*)();
    using GetControl = HRESULT(WINAPI*)(HWND, IUnknown**);
    auto init =
        reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
    auto get_control = reinterpret_cast<GetControl>(
        reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
    if (!atl || !init || !get_control || !init()) {
        expect(false, "atl.dll with AtlAxWinInit and AtlAxGetControl");
        return nullptr;
    }
    WNDCLASSW form_class{};
    form_class.lpfnWndProc = DefWindowProcW;
    form_class.hInstance = GetModuleHandleW(nullptr);
    form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form_class.lpszClassName = L"ContainerTestForm";
    RegisterClassW(&form_class);
    HWND form = CreateWindowExW(0, L"ContainerTestForm", L"velmonth in AtlAxWin",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 420, 260,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    const struct {
        Control* control;
        RECT place;
    } places[] = {{&first, {10, 10, 190, 190}}, {&second, {210, 10, 330, 50}}};
    for (const auto& [c, r] : places)
        c->holder =
            CreateWindowExW(0, L"AtlAxWin", L"velMonthPicker.velmonth",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, form, nullptr, GetModuleHandleW(nullptr), nullptr);
    pump();
    for (const auto& [c, r] : places) {
        expect(c->holder && SUCCEEDED(get_control(c->holder, &c->unknown)) && c->unknown,
               "AtlAxWin made velMonthPicker.velmonth by its ProgID");
        if (!c->unknown) return nullptr;
        c->unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&c->dispatch));
        c->unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&c->ole));
        c->unknown->QueryInterface(IID_IOleInPlaceActiveObject,
                                   reinterpret_cast<void**>(&c->active));
        expect(c->dispatch && c->ole && c->active,
               "IDispatch, IOleObject, IOleInPlaceActiveObject");
        if (!c->dispatch || !c->ole || !c->active) return nullptr;
        controls.push_back(c);
    }
    return form;
}

void call(const Control& c, const wchar_t* method) {
    DISPPARAMS none{};
    const HRESULT s = c.dispatch->Invoke(dispid(c.dispatch, method), IID_NULL, 0, DISPATCH_METHOD,
                                         &none, nullptr, nullptr, nullptr);
    expect(s == S_OK, narrow(method));
}

void release_all(HWND form) {
    for (Control* c : controls) {
        c->active->Release();
        c->ole->Release();
        c->dispatch->Release();
        c->unknown->Release();
    }
    controls.clear();
    DestroyWindow(form);
    pump();
    OleUninitialize();
}

}  // namespace

int check_density(int dpi);

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"--dpi") return check_density(_wtoi(argv[2]));
    if (argc < 2) {
        std::printf("usage: container_test PICTURES_DIR [--actual DIR | --write]\n");
        return 2;
    }
    const std::string pictures = narrow(argv[1]);
    const bool write = argc > 2 && std::wstring(argv[2]) == L"--write";
    if (argc > 3 && std::wstring(argv[2]) == L"--actual") actual_dir = narrow(argv[3]);
    Control first, second;
    // The first with room for the open calendar (2500 twips: 167 pixels), the second beside it.
    HWND form = make_form(first, second);
    if (!form) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    DWORD misc = 0;
    first.ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
    expect_equal<long>(misc, 0x00020191, "GetMiscStatus");

    // In place: the control's own window inside the container's, at the container's width and
    // its own closed height (285 twips), although the container sized it 180 x 180.
    expect(first.window() && GetParent(first.window()) == first.holder,
           "the control's window is a child of the container's");
    expect(IsWindowVisible(first.window()) != FALSE, "the control's window is shown");
    expect_equal(size_of(first.window()), std::string("180x19"), "closed size in the container");
    SIZEL extent{};
    first.ole->GetExtent(DVASPECT_CONTENT, &extent);
    expect_equal<long>(extent.cy, 503, "closed height in HIMETRIC");

    expect(put(first.dispatch, L"Value", date(2009, 5, 17)) == S_OK, "Value = 2009-05-17");
    expect_equal(state(first), std::string("05 2009 | dropped 0 | 180x19 | 2009-05-01"),
                 "after setting Value");

    // Clicking into the month field gives it the focus with its text selected; typing replaces
    // it, a full field moves on, the separator right after that is absorbed.
    const std::vector<HWND> f = fields(first);
    expect_equal<int>(static_cast<int>(f.size()), 2, "two visible fields");
    if (f.size() != 2) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    RECT month_rect;
    GetWindowRect(f[0], &month_rect);
    MapWindowPoints(nullptr, first.window(), reinterpret_cast<POINT*>(&month_rect), 2);
    click(first, POINT{month_rect.left + 3, month_rect.top + 3});
    expect(GetFocus() == f[0], "a click on the month field gives it the focus");
    DWORD start = 0, end = 0;
    SendMessageW(f[0], EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    expect(start == 0 && end == 2, "the month field's text is selected");
    type("12/");
    expect(GetFocus() == f[1], "a full month field moves the focus to the year field");
    type("11");
    expect_equal(fields_text(first), std::string("12 11"), "typed 12/11");

    // The arrow keys reach the control before the container's own handling: Right moves on to
    // the year field, Left back to the month field; Tab past the control's last stop is left to
    // the container.
    click(first, POINT{month_rect.left + 3, month_rect.top + 3});
    auto offer = [&](WPARAM vk) {
        MSG m{};
        m.hwnd = GetFocus();
        m.message = WM_KEYDOWN;
        m.wParam = vk;
        return first.active->TranslateAccelerator(&m);
    };
    expect(offer(VK_RIGHT) == S_OK && GetFocus() == f[1], "Right, offered first: the year field");
    expect(offer(VK_TAB) == S_FALSE && GetFocus() == f[1],
           "Tab from the year field, offered first: left to the container");
    expect(offer(VK_LEFT) == S_OK && GetFocus() == f[0], "Left, offered first: the month field");
    pump();

    // Tab inside the control goes round its own stops; past its last one, to the next control.
    click(first, POINT{month_rect.left + 3, month_rect.top + 3});
    key(VK_TAB);
    expect(GetFocus() == first.window(), "Tab from the month field: the drop button");
    key(VK_TAB);
    expect(GetFocus() == f[1], "Tab from the drop button: the year field");
    key(VK_TAB);
    expect(second.has_focus(), "Tab from the year field: the second control");
    expect(!first.has_focus(), "the first control has lost the focus");
    // The focus leaving ran the exit handling: the year field was completed.
    expect_equal(state(first), std::string("12 2011 | dropped 0 | 180x19 | 2011-12-01"),
                 "after the focus left");
    key(VK_TAB);
    key(VK_TAB);
    key(VK_TAB);
    expect(first.has_focus(), "Tab round the second control comes back to the first");

    compare(pictures, "closed", draw(first), write, 1 << 30);

    // The container taking the control out of UI activation is the focus leaving it: the field
    // is validated (a one-digit year completed) and the exit handling runs.
    RECT year_rect;
    GetWindowRect(f[1], &year_rect);
    MapWindowPoints(nullptr, first.window(), reinterpret_cast<POINT*>(&year_rect), 2);
    click(first, POINT{year_rect.left + 3, year_rect.top + 3});
    type("9");
    expect_equal(fields_text(first), std::string("12 9"), "typed 9 into the year field");
    IOleInPlaceObject* in_place = nullptr;
    first.unknown->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place));
    expect(in_place && in_place->UIDeactivate() == S_OK, "IOleInPlaceObject::UIDeactivate");
    if (in_place) in_place->Release();
    expect_equal(state(first), std::string("12 2009 | dropped 0 | 180x19 | 2009-12-01"),
                 "after UIDeactivate");
    click(first, POINT{year_rect.left + 3, year_rect.top + 3});
    type("11");
    key(VK_TAB);
    expect(second.has_focus(), "Tab from the year field: the second control again");

    // The drop button opens the calendar: the control's window grows to 2500 x 2500 twips in
    // the container's window, although the container refuses OnPosRectChange.
    const int width = 180;
    click(first, POINT{width - 10, 9});
    expect_equal(state(first, false), std::string("12 2011 | dropped -1 | 167x167"),
                 "after a click on the drop button");
    first.ole->GetExtent(DVASPECT_CONTENT, &extent);
    expect_equal<long>(extent.cx, 4410, "open width in HIMETRIC");
    compare(pictures, "open", draw(first), write, 2240 / 15);

    // The next-month button: January 2012 is shown; the fields and Value stay.
    click(first, POINT{2120 / 15, 450 / 15});
    expect_equal(state(first, false), std::string("12 2011 | dropped -1 | 167x167"),
                 "after a click on the next-month button");
    // Day 12 of January 2012 (a Thursday, second row): picked, the calendar closes.
    click(first, POINT{1600 / 15, 1160 / 15});
    expect_equal(state(first), std::string("01 2012 | dropped 0 | 180x19 | 2012-01-01"),
                 "after a click on day 12");

    // DropDown and CloseUp through IDispatch move the window too.
    call(first, L"DropDown");
    expect_equal(size_of(first.window()), std::string("167x167"), "DropDown");
    call(first, L"CloseUp");
    expect_equal(size_of(first.window()), std::string("180x19"), "CloseUp");

    // Hide and show again by the container's verbs.
    first.ole->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, 0, first.holder, nullptr);
    expect(!IsWindowVisible(first.window()), "OLEIVERB_HIDE hides the control's window");
    first.ole->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, first.holder, nullptr);
    expect(IsWindowVisible(first.window()) != FALSE, "OLEIVERB_SHOW shows it again");

    // Enabled through a property bag: only "Enabled" is stored; it comes back into the second
    // control, whose fields are then disabled windows.
    expect(put(first.dispatch, L"enabled", vbool(false)) == S_OK, "enabled = False");
    IPersistPropertyBag* bag_of_first = nullptr;
    IPersistPropertyBag* bag_of_second = nullptr;
    first.unknown->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&bag_of_first));
    second.unknown->QueryInterface(IID_IPersistPropertyBag,
                                   reinterpret_cast<void**>(&bag_of_second));
    expect(bag_of_first && bag_of_second, "IPersistPropertyBag");
    if (bag_of_first && bag_of_second) {
        MemoryBag bag;
        expect(bag_of_first->Save(&bag, TRUE, TRUE) == S_OK, "Save into a property bag");
        expect_equal<int>(static_cast<int>(bag.values.size()), 1, "properties saved");
        const auto stored = bag.values.find(L"Enabled");
        expect(stored != bag.values.end() && stored->second.vt == VT_BOOL &&
                   stored->second.boolVal == VARIANT_FALSE,
               "Enabled=False saved as a Boolean");
        expect(bag_of_second->Load(&bag, nullptr) == S_OK, "Load from the property bag");
        expect_equal(boolean_of(second, L"enabled"), 0, "the second control's enabled");
        const std::vector<HWND> second_fields = fields(second);
        expect(!second_fields.empty() && !IsWindowEnabled(second_fields[0]),
               "its month field's window is disabled");

        MemoryBag empty;
        expect(bag_of_second->Load(&empty, nullptr) == S_OK, "Load from an empty bag");
        expect_equal(boolean_of(second, L"enabled"), -1, "Enabled's default is True");

        MemoryBag odd;
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(L"maybe");
        odd.Write(L"Enabled", &text);
        VariantClear(&text);
        expect(bag_of_second->Load(&odd, nullptr) == static_cast<HRESULT>(0x800A000D),
               "a text that is no Boolean: error 13");
        expect_equal(boolean_of(second, L"enabled"), -1, "and enabled is as it was");
    }
    if (bag_of_first) bag_of_first->Release();
    if (bag_of_second) bag_of_second->Release();

    // The same through a stream; a stream that holds no record of ours changes nothing.
    IPersistStreamInit* stream_of_first = nullptr;
    IPersistStreamInit* stream_of_second = nullptr;
    first.unknown->QueryInterface(IID_IPersistStreamInit,
                                  reinterpret_cast<void**>(&stream_of_first));
    second.unknown->QueryInterface(IID_IPersistStreamInit,
                                   reinterpret_cast<void**>(&stream_of_second));
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (stream_of_first && stream_of_second && stream) {
        expect(stream_of_first->Save(stream, TRUE) == S_OK, "Save into a stream");
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        expect(stream_of_second->Load(stream) == S_OK, "Load from the stream");
        expect_equal(boolean_of(second, L"enabled"), 0, "enabled from the stream");
        expect(put(second.dispatch, L"enabled", vbool(true)) == S_OK, "enabled = True");
        IStream* junk = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &junk);
        junk->Write("junk", 4, nullptr);
        junk->Seek(zero, STREAM_SEEK_SET, nullptr);
        expect(FAILED(stream_of_second->Load(junk)), "a stream of junk is refused");
        expect_equal(boolean_of(second, L"enabled"), -1, "and enabled is as it was");
        junk->Release();
    } else {
        expect(false, "IPersistStreamInit");
    }
    if (stream) stream->Release();
    if (stream_of_first) stream_of_first->Release();
    if (stream_of_second) stream_of_second->Release();

    release_all(form);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int check_density(int dpi) {
    Control first, second;
    HWND form = make_form(first, second);
    if (form) {
        HDC screen = GetDC(nullptr);
        expect_equal(GetDeviceCaps(screen, LOGPIXELSY), dpi, "the screen's dots per inch");
        ReleaseDC(nullptr, screen);
        // The closed height and the open size are twips at the screen's density.
        auto pixels = [&](int twips) {
            return static_cast<int>(std::lround(twips * dpi / 1440.0));
        };
        RECT r{};
        GetClientRect(first.window(), &r);
        expect_equal<int>(r.bottom, pixels(285), "closed height in pixels");
        call(first, L"DropDown");
        GetClientRect(first.window(), &r);
        expect_equal<int>(r.right, pixels(2500), "open width in pixels");
        expect_equal<int>(r.bottom, pixels(2500), "open height in pixels");
        release_all(form);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
