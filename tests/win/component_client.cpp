// velMonthPicker.ocx as a C++ program reaches it: the entry points of the file it is given
// (DllGetClassObject refusing other classes, DllCanUnloadNow counting objects and factory
// locks), and an object made by CoCreateInstance from the registry: late binding refusing what
// it must with the platform's statuses, a control error through EXCEPINFO and through the dual
// interface with its error information, class information, the event connection point (an
// advise is kept and never called) and the version record. Ends with "N passed, N failed".
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <cmath>
#include <iostream>
#include <string>

#include "win/binding.hpp"
#include "win/dual_interface.hpp"

namespace {

using namespace velmonth;
using win::kClassId;
using win::kDefaultInterfaceId;
using win::kEventInterfaceId;

// Counts kept over every check in the run; wmain prints them at the end and derives its exit code
// from the failures.
int passed = 0, failed = 0;

// Both values must be comparable with == and printable with <<, since a failure prints what was
// got beside what was expected.
template <class A, class B>
void check(const char* name, const A& actual, const B& expected) {
    if (actual == expected) {
        ++passed;
    } else {
        ++failed;
        // A failed check only prints a line and carries on, so one run reports every failing check
        // rather than stopping at the first.
        std::cout << "FAIL " << name << ": got " << actual << ", expected " << expected << '\n';
    }
}

void check_status(const char* name, HRESULT actual, HRESULT expected) {
    // Both statuses are cast to unsigned long so a failure prints them as unsigned numbers rather
    // than as negative ones.
    check(name, static_cast<unsigned long>(actual), static_cast<unsigned long>(expected));
}

std::string narrow(const wchar_t* text) {
    std::string s;
    // Each wide character is cut to a single char, which leaves ASCII texts unchanged; a null
    // pointer gives an empty string, as does a null BSTR.
    for (; text && *text; ++text) s += static_cast<char>(*text);
    return s;
}

// 17 May 2009, and a day past 31 December 9999.
constexpr DATE kMay17 = 39950;
// The first of 17 May's month: the control keeps only month and year, so a date put in as kMay17
// reads back as this.
constexpr DATE kMay1 = 39934;
constexpr DATE kPast9999 = 2958466;

HRESULT invoke(IDispatch* d, DISPID id, WORD flags, VARIANT* arg, VARIANT* result,
               EXCEPINFO* error = nullptr, UINT* arg_error = nullptr) {
    DISPID put = DISPID_PROPERTYPUT;
    // One positional argument when one is given; a property put must also name its argument
    // DISPID_PROPERTYPUT, as IDispatch::Invoke requires, or the server may refuse it.
    DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
    if (arg && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    return d->Invoke(id, IID_NULL, 0, flags, &params, result, error, arg_error);
}

// A listener that counts every call it gets.
class Sink final : public IDispatch {
  public:
    // Incremented by each IDispatch method below, so any call from the control's connection point
    // shows up here.
    int calls = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kEventInterfaceId) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // The comma operator counts the call first and then returns the status.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return ++calls, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
        return ++calls, E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return ++calls, E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return ++calls, S_OK;
    }
    // Starts at 1 for the stack object's own reference; Release never deletes, so an advise's
    // AddRef and its unadvise's Release must bring this back to 1.
    ULONG refs = 1;
};

void entry_points(const wchar_t* path) {
    HMODULE dll = LoadLibraryW(path);
    check("LoadLibrary", dll != nullptr, true);
    if (!dll) return;
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    const auto get_class_object = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, "DllGetClassObject")));
    const auto can_unload = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, "DllCanUnloadNow")));
    // Both exports are needed for the checks below; without either, the rest of this function is
    // skipped.
    check("the entry points", get_class_object && can_unload, true);
    if (!get_class_object || !can_unload) return;

    // Preset to a non-null value so the next check proves DllGetClassObject cleared the pointer
    // when it refused.
    void* out = reinterpret_cast<void*>(1);
    check_status("another class", get_class_object(IID_IDispatch, IID_IClassFactory, &out),
                 CLASS_E_CLASSNOTAVAILABLE);
    check("another class: nothing handed out", out == nullptr, true);
    // A refused request must leave nothing alive, so the file may still unload.
    check_status("nothing made for it", can_unload(), S_OK);

    IClassFactory* factory = nullptr;
    check_status("the class factory",
                 get_class_object(kClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                 S_OK);
    if (!factory) return;
    // A class factory held by the caller counts as use, so unloading is refused with S_FALSE.
    check_status("in use while a factory is held", can_unload(), S_FALSE);
    IUnknown* inner = nullptr;
    // Any non-null outer pointer asks for aggregation; the factory pointer serves only as that
    // non-null value.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
    check_status("aggregation",
                 factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
                 CLASS_E_NOAGGREGATION);
    // A hundred objects made and released before the counted checks, so the later unload answers
    // show the object count returns to its starting point after many creations.
    for (int i = 0; i < 100; ++i) {
        IDispatch* d = nullptr;
        factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d));
        if (d) d->Release();
    }
    IDispatch* live = nullptr;
    check_status("an object",
                 factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&live)),
                 S_OK);
    // From here each condition is removed in turn: the factory is released, then the object, then
    // the lock, and can_unload must say S_FALSE until the last is gone.
    check_status("a lock", factory->LockServer(TRUE), S_OK);
    factory->Release();
    check_status("in use while an object lives", can_unload(), S_FALSE);
    if (live) live->Release();
    check_status("in use while a lock is held", can_unload(), S_FALSE);
    // A fresh factory, needed only to undo the lock; it is released again below.
    get_class_object(kClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    check_status("unlocked", factory->LockServer(FALSE), S_OK);
    // Each unlock must match a lock: with the count already back at zero a second unlock is
    // refused.
    check_status("an unlock without a lock", factory->LockServer(FALSE), E_UNEXPECTED);
    factory->Release();
    check_status("may unload when all are gone", can_unload(), S_OK);
    FreeLibrary(dll);
}

void late_binding(IDispatch* d) {
    const wchar_t* names[][2] = {{L"VALUE", nullptr}, {L"enabled", nullptr}};
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(names[0][0]);
    // The name is spelt in capitals, so success shows names are matched in any case.
    check_status("a name in any case", d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    check("Value's identifier", id, 0x68030000L);
    name = const_cast<LPOLESTR>(L"NoSuchMember");
    check_status("an unknown name", d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id),
                 DISP_E_UNKNOWNNAME);
    // After a failed lookup the identifier must have been overwritten with DISPID_UNKNOWN, not
    // left at Value's.
    check("an unknown name's identifier", id, static_cast<DISPID>(DISPID_UNKNOWN));

    VARIANT result;
    VariantInit(&result);
    // DISPID_VALUE asks for a default member; the control has none to give.
    check_status("no default member",
                 invoke(d, DISPID_VALUE, DISPATCH_PROPERTYGET, nullptr, &result),
                 DISP_E_MEMBERNOTFOUND);
    VARIANT date;
    VariantInit(&date);
    V_VT(&date) = VT_DATE;
    V_DATE(&date) = kMay17;
    // Value takes a put, not a put by reference.
    check_status("a reference put", invoke(d, 0x68030000, DISPATCH_PROPERTYPUTREF, &date, nullptr),
                 DISP_E_MEMBERNOTFOUND);
    // This member is called with one argument it does not take, so the argument count is refused.
    check_status("a method with an argument",
                 invoke(d, 0x60030002, DISPATCH_METHOD, &date, nullptr), DISP_E_BADPARAMCOUNT);
    // Any interface identifier other than IID_NULL is refused, even IID_IDispatch.
    check_status("another interface",
                 d->Invoke(0x68030000, IID_IDispatch, 0, DISPATCH_PROPERTYGET, nullptr, &result,
                           nullptr, nullptr),
                 DISP_E_UNKNOWNINTERFACE);
    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"tomorrow");
    // Preset to 99 so the check below proves the server named argument 0, the only one, as the one
    // it could not convert.
    UINT arg_error = 99;
    check_status("a text for a date",
                 invoke(d, 0x68030000, DISPATCH_PROPERTYPUT, &text, nullptr, nullptr, &arg_error),
                 DISP_E_TYPEMISMATCH);
    check("the argument refused", arg_error, 0u);
    VariantClear(&text);

    check_status("a date", invoke(d, 0x68030000, DISPATCH_PROPERTYPUT, &date, nullptr), S_OK);
    check_status("read back", invoke(d, 0x68030000, DISPATCH_PROPERTYGET, nullptr, &result), S_OK);
    check("read back: a date", V_VT(&result), VT_DATE);
    check("read back: the first of the month", V_DATE(&result), kMay1);

    // Zeroed so the description and source are null if the server leaves them unset; SysFreeString
    // accepts null.
    EXCEPINFO error{};
    // A date past 9999 makes the control raise an error, which late binding returns as
    // DISP_E_EXCEPTION with the details in EXCEPINFO.
    V_DATE(&date) = kPast9999;
    check_status("a control error",
                 invoke(d, 0x68030000, DISPATCH_PROPERTYPUT, &date, nullptr, &error),
                 DISP_E_EXCEPTION);
    check_status("its number", error.scode, static_cast<HRESULT>(0x800A0005));
    check("its text", narrow(error.bstrDescription),
          std::string("Invalid procedure call or argument"));
    check("its source", narrow(error.bstrSource), std::string("velMonthPicker"));
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrSource);
}

void dual_interface(IDispatch* d) {
    win::DualInterface* dual = nullptr;
    check_status("the dual interface",
                 d->QueryInterface(kDefaultInterfaceId, reinterpret_cast<void**>(&dual)), S_OK);
    if (!dual) return;
    DATE value = kMay17;
    check_status("put_Value", dual->put_Value(&value), S_OK);
    DATE read = 0;
    check_status("get_Value", dual->get_Value(&read), S_OK);
    check("get_Value: the first of the month", read, kMay1);
    check_status("put_DroppedDown", dual->put_DroppedDown(VARIANT_TRUE), S_OK);
    VARIANT_BOOL dropped = 0;
    dual->get_DroppedDown(&dropped);
    check("DroppedDown written", dropped, VARIANT_TRUE);
    value = kPast9999;
    // Through the dual interface the same error comes back as the call's own status instead of
    // DISP_E_EXCEPTION.
    check_status("a control error through a slot", dual->put_Value(&value),
                 static_cast<HRESULT>(0x800A0005));
    ISupportErrorInfo* supports = nullptr;
    d->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&supports));
    check("ISupportErrorInfo", supports != nullptr, true);
    if (supports) {
        check_status("error information for _velmonth",
                     supports->InterfaceSupportsErrorInfo(kDefaultInterfaceId), S_OK);
        supports->Release();
    }
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the thread's current error object and clears it, so the description
    // left by the failed put_Value is read once here.
    check_status("the error information", GetErrorInfo(0, &info), S_OK);
    if (info) {
        BSTR text = nullptr;
        info->GetDescription(&text);
        check("its text", narrow(text), std::string("Invalid procedure call or argument"));
        SysFreeString(text);
        info->Release();
    }
    // A null out pointer must be refused before anything is written through it.
    check_status("a null pointer", dual->get_Value(nullptr), E_INVALIDARG);
    dual->Release();
}

void class_information(IDispatch* d) {
    IProvideClassInfo2* provide = nullptr;
    check_status("IProvideClassInfo2",
                 d->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&provide)),
                 S_OK);
    if (!provide) return;
    GUID source{};
    // The default source interface is the one a host connects its event sink to.
    check_status("the default source", provide->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source),
                 S_OK);
    check("the default source is __velmonth", source == kEventInterfaceId, true);
    ITypeInfo* info = nullptr;
    check_status("the class's type information", provide->GetClassInfo(&info), S_OK);
    if (info) {
        TYPEATTR* attr = nullptr;
        info->GetTypeAttr(&attr);
        // The type information's GUID must be the class identifier that CoCreateInstance was
        // given.
        check("it is the class velmonth", attr && attr->guid == kClassId, true);
        if (attr) info->ReleaseTypeAttr(attr);
        info->Release();
    }
    provide->Release();
}

void events(IDispatch* d) {
    IConnectionPointContainer* container = nullptr;
    check_status(
        "IConnectionPointContainer",
        d->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
        S_OK);
    if (!container) return;
    IEnumConnectionPoints* list = nullptr;
    check_status("the list of points", container->EnumConnectionPoints(&list), S_OK);
    if (list) {
        IConnectionPoint* listed[2] = {};
        ULONG fetched = 0;
        // Two points are asked for and one exists, so the enumerator reports S_FALSE with a
        // fetched count of 1.
        check_status("one point listed", list->Next(2, listed, &fetched), S_FALSE);
        check("one point listed: the count", fetched, 1ul);
        IID listed_iid{};
        if (listed[0]) {
            listed[0]->GetConnectionInterface(&listed_iid);
            listed[0]->Release();
        }
        check("the listed point is __velmonth's", listed_iid == kEventInterfaceId, true);
        // The enumerator is now at its end; Reset must rewind it so the same point can be fetched
        // again.
        check_status("no more", list->Next(1, listed, nullptr), S_FALSE);
        list->Reset();
        check_status("again after Reset", list->Next(1, listed, nullptr), S_OK);
        if (listed[0]) listed[0]->Release();
        list->Release();
    }
    IConnectionPoint* point = nullptr;
    // Only the event interface has a connection point; asking with IID_IDispatch must fail.
    check_status("no point for IDispatch", container->FindConnectionPoint(IID_IDispatch, &point),
                 CONNECT_E_NOCONNECTION);
    check_status("the point for __velmonth",
                 container->FindConnectionPoint(kEventInterfaceId, &point), S_OK);
    // The container can go now: the point holds its own reference and is released at the end.
    container->Release();
    if (!point) return;
    IID iid{};
    point->GetConnectionInterface(&iid);
    check("its interface", iid == kEventInterfaceId, true);
    Sink sink;
    DWORD cookie = 0;
    // Advise takes a reference on the sink, raising refs to 2 until the unadvise.
    check_status("an advise", point->Advise(&sink, &cookie), S_OK);
    check("a cookie", cookie != 0, true);
    VARIANT date;
    VariantInit(&date);
    V_VT(&date) = VT_DATE;
    V_DATE(&date) = kMay17;
    // A property put and two method calls; the check below expects the sink to get no call from
    // any of them.
    invoke(d, 0x68030000, DISPATCH_PROPERTYPUT, &date, nullptr);
    invoke(d, 0x60030002, DISPATCH_METHOD, nullptr, nullptr);
    invoke(d, 0x60030003, DISPATCH_METHOD, nullptr, nullptr);
    check("the listener is never called", sink.calls, 0);
    check_status("unadvise", point->Unadvise(cookie), S_OK);
    // The cookie is spent after the first unadvise, so a second one finds no connection.
    check_status("unadvise again", point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    // Back to 1: the point released the reference it took when advising.
    check("the listener let go", sink.refs, 1ul);
    point->Release();
}

void version_record(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    check("a version record", size > 0, true);
    std::string data(size, '\0');
    // The string serves as a byte buffer of the size Windows asked for; with no record, or a
    // failed read, the remaining checks are skipped.
    if (!size || !GetFileVersionInfoW(path, 0, size, data.data())) return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\\" yields the fixed-size part of the record.
    VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
    check("its fixed part", fixed != nullptr, true);
    if (fixed) {
        check("file version", fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 10,
              true);
        check("product version",
              fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 10, true);
        check("a DLL", fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
        check("for 32-bit Windows", fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    }
    WORD* translation = nullptr;
    VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                   reinterpret_cast<void**>(&translation), &length);
    check("the translation",
          translation && length >= 4 && translation[0] == 0x0409 && translation[1] == 1200, true);
    const std::pair<const wchar_t*, const char*> strings[] = {
        {L"FileVersion", "1.00.0010"},
        {L"ProductVersion", "1.00.0010"},
        {L"ProductName", "velMonthPicker"},
        {L"InternalName", "velMonthPicker"},
        {L"OriginalFilename", "velMonthPicker.ocx"},
        {L"OLESelfRegister", ""}};
    for (const auto& [key, value] : strings) {
        const std::wstring path_in = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        wchar_t* text = nullptr;
        const bool found =
            VerQueryValueW(data.data(), path_in.c_str(), reinterpret_cast<void**>(&text), &length);
        // A key the record lacks shows as "(missing)", so a failure line tells an absent string
        // from a wrong one; OLESelfRegister is expected to be present with an empty value.
        check(narrow(key).c_str(), found ? narrow(text) : std::string("(missing)"),
              std::string(value));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::cerr << "usage: component_client PATH-OF-velMonthPicker.ocx\n";
        // 2 marks a usage or setup failure, apart from 1 for failed checks.
        return 2;
    }
    // These two load the file by the given path; the checks after CoInitialize reach whichever
    // file the registry names for the class.
    entry_points(argv[1]);
    version_record(argv[1]);
    if (FAILED(CoInitialize(nullptr))) return 2;
    IDispatch* d = nullptr;
    check_status("CoCreateInstance",
                 CoCreateInstance(kClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&d)),
                 S_OK);
    // All four take the same object in this order, and each returns without releasing d; its one
    // release follows them.
    if (d) {
        late_binding(d);
        dual_interface(d);
        class_information(d);
        events(d);
        d->Release();
    }
    CoUninitialize();
    std::cout << passed << " passed, " << failed << " failed\n";
    // The process succeeds only when no check failed.
    return failed == 0 ? 0 : 1;
}
