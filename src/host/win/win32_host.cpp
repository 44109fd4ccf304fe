// velmonth-host.exe's Win32 side: forms on the Win32 backend, their pictures as PNG files through
// the Windows Imaging Component, and the demo form: the control and "Read Value" in one window,
// Tab going between them as in a dialog.
#include "host/win/win32_host.hpp"

#include <wincodec.h>
#include <windows.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/arguments.hpp"
#include "host/connection.hpp"
#include "win32/win32_form.hpp"

namespace velmonth::host {

namespace {

// A COM interface pointer released at the end of its scope.
template <class I>
class Held {
  public:
    // Owns one reference, not copyable, so Release runs exactly once per acquired pointer.
    Held() = default;
    ~Held() {
        if (p_) p_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Hands out the slot without releasing what it holds, so it is filled once, on an empty Held.
    I** put() { return &p_; }
    I* operator->() const { return p_; }
    I* get() const { return p_; }

  private:
    I* p_ = nullptr;
};

// Any failing HRESULT becomes a runtime_error carrying only the given text; the code itself is
// dropped.
void check(HRESULT s, const std::string& what) {
    if (FAILED(s)) throw std::runtime_error(what);
}

// The first call measures the UTF-16 length and the second fills the string; an empty input gives
// an empty string.
std::wstring wide(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// The control as a person sees it, as rows of blue, green and red.
std::vector<BYTE> picture(win32::Win32Form& form, SIZE size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size.cx;
    // A negative height makes the DIB top-down, so the first row in memory is the top row, the
    // order write_png hands to the encoder.
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap) {
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
        throw std::runtime_error("no memory for the picture");
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    form.render(dc, POINT{0, 0});
    // Flushing makes GDI finish drawing before the bits are read.
    GdiFlush();
    // 24-bit rows are padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, stored as
    // 304.
    const std::size_t stride = (static_cast<std::size_t>(size.cx) * 3 + 3) & ~std::size_t{3};
    const auto* data = static_cast<const BYTE*>(bits);
    // The rows are copied out before the bitmap is deleted.
    std::vector<BYTE> rows(data, data + stride * static_cast<std::size_t>(size.cy));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return rows;
}

void write_png(const std::string& path, SIZE size, std::vector<BYTE>& rows) {
    Held<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put())),
          "no imaging component to write PNG files");
    Held<IWICStream> stream;
    check(factory->CreateStream(stream.put()), "cannot write " + path);
    check(stream->InitializeFromFilename(wide(path).c_str(), GENERIC_WRITE),
          "cannot write " + path);
    Held<IWICBitmapEncoder> encoder;
    check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()),
          "no PNG encoder");
    check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "cannot write " + path);
    Held<IWICBitmapFrameEncode> frame;
    Held<IPropertyBag2> options;
    check(encoder->CreateNewFrame(frame.put(), options.put()), "cannot write " + path);
    check(frame->Initialize(options.get()), "cannot write " + path);
    check(frame->SetSize(static_cast<UINT>(size.cx), static_cast<UINT>(size.cy)),
          "cannot write " + path);
    // SetPixelFormat may replace the requested format with one the encoder prefers, so it is
    // compared afterwards.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    check(frame->SetPixelFormat(&format), "cannot write " + path);
    if (format != GUID_WICPixelFormat24bppBGR)
        throw std::runtime_error("the PNG encoder takes no 24-bit pictures");
    // Same stride as picture, so WritePixels reads the rows exactly as they were copied.
    const UINT stride = (static_cast<UINT>(size.cx) * 3 + 3) & ~3u;
    check(frame->WritePixels(static_cast<UINT>(size.cy), stride, static_cast<UINT>(rows.size()),
                             rows.data()),
          "cannot write " + path);
    // The frame is committed before the encoder; only then is the file complete.
    check(frame->Commit(), "cannot write " + path);
    check(encoder->Commit(), "cannot write " + path);
}

class Win32Backend final : public Backend {
  public:
    std::unique_ptr<Form> make_form(const DateFacility& dates) override {
        // Recorded too, for `ops`.
        return std::make_unique<win32::Win32Form>(GetModuleHandleW(nullptr), dates, Recording::On);
    }

    void screenshot(Form& form, const std::string& path) override {
        auto* win32_form = dynamic_cast<win32::Win32Form*>(&form);
        if (!win32_form) throw std::runtime_error("screenshot needs a window backend");
        const SIZE size = win32_form->pixel_size();
        // An empty size is refused before any bitmap is made.
        if (size.cx <= 0 || size.cy <= 0)
            throw std::runtime_error("the control has no area to show");
        std::vector<BYTE> rows = picture(*win32_form, size);
        // The folder the host was told to write into is made when it is missing.
        std::error_code ignored;
        // The path goes through wide so UTF-8 folder names survive; a failed create_directories is
        // ignored, and write_png then reports that the file cannot be written.
        const std::filesystem::path parent = std::filesystem::path(wide(path)).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
        write_png(path, size, rows);
    }
};

// --- The demo form -------------------------------------------------------------------------------

constexpr wchar_t kDemoClass[] = L"velMonthPicker.demo";
// Used as the button's control id and compared in window_proc's WM_COMMAND.
constexpr int kReadButton = 1;

class DemoForm final : private win32::Win32Form::Listener {
  public:
    // this goes in as the creation parameter, which window_proc stores at WM_NCCREATE.
    // WS_EX_CONTROLPARENT lets the dialog manager tab into the children.
    DemoForm(win32::Win32Form& form, Connection& connection)
        : form_(form), connection_(connection) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW c{};
        c.lpfnWndProc = window_proc;
        c.hInstance = instance;
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        c.lpszClassName = kDemoClass;
        RegisterClassW(&c);
        window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kDemoClass, L"velMonthPicker",
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 340, 240, nullptr, nullptr, instance, this);
        if (!window_) throw std::runtime_error("cannot create the demo window");
        HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        HWND control = form_.create_window(window_, POINT{10, 10}, true);
        // The control is one stop of the form's Tab order; inside it, its own order runs.
        SetWindowLongW(control, GWL_STYLE, GetWindowLongW(control, GWL_STYLE) | WS_TABSTOP);
        read_ = CreateWindowExW(
            0, L"BUTTON", L"Read Value", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 200,
            10, 110, 24, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kReadButton)),
            instance, nullptr);
        value_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 200, 42, 120, 20,
                                 window_, nullptr, instance, nullptr);
        message_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 185, 310, 20,
                                   window_, nullptr, instance, nullptr);
        for (HWND w : {read_, value_, message_})
            SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The open calendar lies over the button and the texts, as over any neighbour.
        SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The listener and the error reporter are set only after every window they touch exists.
        form_.set_listener(this);
        form_.set_error_reporter([this](const std::string& m) { show_message(m); });
        ShowWindow(window_, SW_SHOWNORMAL);
    }
    ~DemoForm() override {
        // Callbacks are cleared before any window is destroyed, so none reaches a half-destroyed
        // DemoForm. window_ is null after WM_DESTROY, so it is not destroyed twice.
        form_.set_listener(nullptr);
        form_.set_error_reporter({});
        form_.destroy_window();
        if (window_) DestroyWindow(window_);
    }
    DemoForm(const DemoForm&) = delete;
    DemoForm& operator=(const DemoForm&) = delete;

    int run() {
        MSG m;
        // The loop ends once WM_DESTROY has cleared window_ or WM_QUIT arrives, and the exit
        // status is then 0.
        while (window_ && GetMessageW(&m, nullptr, 0, 0) > 0) {
            // The control's keys first (Tab and the arrows inside it), then the dialog's.
            if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST && form_.translate_key(m))
                continue;
            if (IsDialogMessageW(window_, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        return 0;
    }

  private:
    static LRESULT CALLBACK window_proc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(w, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  reinterpret_cast<const CREATESTRUCTW*>(lp)->lpCreateParams));
        // Messages that arrive before WM_NCCREATE find no pointer and go to the default procedure.
        auto* self = reinterpret_cast<DemoForm*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (self) {
            if (message == WM_COMMAND && LOWORD(wp) == kReadButton) {
                self->read_value();
                return 0;
            }
            if (message == WM_DESTROY) {
                self->window_ = nullptr;
                PostQuitMessage(0);
                return 0;
            }
        }
        return DefWindowProcW(w, message, wp, lp);
    }

    bool pass_focus_on(bool backwards) override {
        // Asks the dialog manager for the next tab stop after the control. When that is the
        // control itself or none, it returns false and focus stays with the control.
        HWND next = GetNextDlgTabItem(window_, form_.window(), backwards);
        if (!next || next == form_.window()) return false;
        SetFocus(next);
        return true;
    }

    void read_value() {
        // The old message is cleared first, so a message shown afterwards belongs to this read.
        show_message("");
        try {
            const HostValue v = connection_.get("Value");
            // The Value is taken as a date number and shown through format_date; a failure goes to
            // the message line instead.
            SetWindowTextW(value_, wide("Value: " + format_date(v.number)).c_str());
        } catch (const std::exception& e) {
            show_message(error_line(e));
        }
    }

    void show_message(const std::string& text) {
        // Does nothing while there is no message window.
        if (message_) SetWindowTextW(message_, wide(text).c_str());
    }

    win32::Win32Form& form_;
    Connection& connection_;
    HWND window_ = nullptr;
    HWND read_ = nullptr;
    HWND value_ = nullptr;
    HWND message_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> make_win32_backend() {
    // Forms from this backend are Win32Form, which screenshot and run_win32_window expect.
    return std::make_unique<Win32Backend>();
}

int run_win32_window(ScriptRunner& runner) {
    auto* form = runner.form_for_window<win32::Win32Form>();
    // Status 2 when there is no control to show; form_for_window has already said why on standard
    // error.
    if (!form) return 2;
    try {
        DemoForm demo(*form, *runner.connection());
        return demo.run();
    } catch (const std::exception& e) {
        // A failure to build the window prints on standard error and also gives status 2.
        std::cerr << "velmonth-host: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace velmonth::host
