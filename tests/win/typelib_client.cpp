// Reads the registered type library of velMonthPicker (LoadRegTypeLib) and prints it as the
// Linux library's `velmonth-host --typelib` does, through the very printer the host uses: the
// platform's ITypeLib is shown to it as our own interface. The Wine tests compare the two.
#include <oaidl.h>
#include <windows.h>

#include <cwctype>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "host/type_library_text.hpp"
#include "velmonth/com.hpp"
#include "win/guid.hpp"

namespace {

using namespace velmonth;
using win::from_guid;
using win::to_guid;

// The type flags our printer names; the platform adds others of its own making (a dispatch
// interface is dispatchable, a class creatable).
constexpr WORD kPublishedTypeFlags = com::kTypeFlagHidden | com::kTypeFlagControl |
                                     com::kTypeFlagDual | com::kTypeFlagNonExtensible |
                                     com::kTypeFlagOleAutomation;

// Texts handed to the printer: kept while the adapter lives.
class Texts {
  public:
    // Lets the project's type-library printer read a type library the platform has registered, by
    // wrapping the platform's ITypeLib and ITypeInfo in adapters that implement the project's own
    // com interfaces. main loads version 1.0 of the library, wraps it in a TypeLibAdapter and
    // hands that to the printer. The library adapter finds its referenced libraries when it is
    // built, and creates a TypeInfoAdapter each time the printer asks for a type. Every text is
    // converted to UTF-8 and kept in a Texts store, so the char pointers the printer receives stay
    // valid while their adapter lives. The adapters' AddRef and Release do nothing: their lifetime
    // is the enclosing stack frame or deque.
    const char* keep(BSTR text) {
        if (!text) return nullptr;
        // Length -1 makes the count include the terminating null, so "Ab" gives 3; if conversion
        // fails the size is 0 and the one-byte buffer ends up as an empty string.
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), size, nullptr, nullptr);
        // Drops the terminator that the conversion wrote, taking "Ab" from 3 bytes to 2.
        s.resize(s.size() - 1);
        // keep takes ownership of the BSTR, so callers pass strings they received and never free
        // them.
        SysFreeString(text);
        // A deque does not move existing elements on emplace_back, so pointers returned earlier
        // stay valid.
        return texts_.emplace_back(std::move(s)).c_str();
    }
    const char* keep(std::string s) { return texts_.emplace_back(std::move(s)).c_str(); }

  private:
    std::deque<std::string> texts_;
};

// A platform object held by the adapters (they live on the stack of one print).
template <class I>
class Held {
  public:
    Held() = default;
    // Adopts an existing reference without AddRef; the destructor gives it back with Release.
    explicit Held(I* p) : p_(p) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p_) p_->Release();
    }
    I* operator->() const { return p_; }
    I* get() const { return p_; }
    // put hands out the slot for an out-parameter without releasing what it holds, so it is used
    // on an empty Held.
    I** put() { return &p_; }

  private:
    I* p_ = nullptr;
};

// Our ITypeInfo over the platform's. The members of a dual interface come from its interface
// side, which lists only its own slots.
class TypeInfoAdapter final : public com::ITypeInfo {
  public:
    // Held adopts the pointer, so this AddRef balances the Release in its destructor. If
    // GetTypeAttr fails or the type is not a dual dispatch interface, members_ stays empty and
    // every call goes to info_.
    explicit TypeInfoAdapter(::ITypeInfo* info) : info_(info) {
        info_->AddRef();
        TYPEATTR* attr = nullptr;
        if (FAILED(info_->GetTypeAttr(&attr))) return;
        const bool dual = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL);
        info_->ReleaseTypeAttr(attr);
        HREFTYPE ref = 0;
        // Index -1 asks a dual dispatch type for its interface half, whose functions are the
        // type's own slots.
        if (dual && SUCCEEDED(info_->GetRefTypeOfImplType(-1, &ref)))
            info_->GetRefTypeInfo(ref, members_.put());
    }
    TypeInfoAdapter(const TypeInfoAdapter&) = delete;
    TypeInfoAdapter& operator=(const TypeInfoAdapter&) = delete;

    com::Status QueryInterface(const com::Guid&, void**) override { return com::kNoInterface; }
    // Fixed counts, because nothing here is freed through Release.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

    com::Status GetTypeAttr(com::TypeAttr* out) override {
        TYPEATTR* attr = nullptr;
        if (const HRESULT s = info_->GetTypeAttr(&attr); FAILED(s)) return s;
        *out = com::TypeAttr{};
        out->id = from_guid(attr->guid);
        out->kind = static_cast<com::TypeKind>(attr->typekind);
        // The mask drops flags the printer does not name, such as the dispatchable flag the
        // platform sets on dispatch interfaces.
        out->flags = attr->wTypeFlags & kPublishedTypeFlags;
        out->function_count = attr->cFuncs;
        out->variable_count = attr->cVars;
        out->impl_count = attr->cImplTypes;
        out->major = attr->wMajorVerNum;
        out->minor = attr->wMinorVerNum;
        out->lcid = attr->lcid;
        info_->ReleaseTypeAttr(attr);
        // The dispatch side lists inherited dispatch functions too, so the function count comes
        // from the interface side alone.
        if (members_.get()) {
            // One type in the source, two sides here: the flags are those of either.
            TYPEATTR* own = nullptr;
            if (const HRESULT s = members_->GetTypeAttr(&own); FAILED(s)) return s;
            out->function_count = own->cFuncs;
            out->flags |= own->wTypeFlags & kPublishedTypeFlags;
            members_->ReleaseTypeAttr(own);
        }
        return com::kOk;
    }

    com::Status GetFuncDesc(std::uint32_t index, com::FuncDesc* out) override {
        ::ITypeInfo* from = members_.get() ? members_.get() : info_.get();
        FUNCDESC* f = nullptr;
        if (const HRESULT s = from->GetFuncDesc(index, &f); FAILED(s)) return s;
        *out = com::FuncDesc{};
        out->id = f->memid;
        out->invoke_kind = static_cast<com::InvokeKind>(f->invkind);
        // oVft is a byte offset into the vtable; on a 64-bit build an offset of 56 becomes slot 7.
        out->slot = static_cast<std::uint16_t>(f->oVft / static_cast<int>(sizeof(void*)));
        out->result = f->elemdescFunc.tdesc.vt;
        out->param_count = static_cast<std::uint16_t>(f->cParams);
        out->flags = f->wFuncFlags;
        // Only the first parameter is described, since FuncDesc holds a single param.
        if (f->cParams > 0) {
            const ELEMDESC& p = f->lprgelemdescParam[0];
            const USHORT flags = p.paramdesc.wParamFlags;
            const bool pointer = p.tdesc.vt == VT_PTR;
            // A pointer parameter reports the type it points to: VT_PTR to VT_BSTR gives VT_BSTR
            // and ByReference.
            out->param.type = pointer ? p.tdesc.lptdesc->vt : p.tdesc.vt;
            out->param.flags = flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
            // A retval flag wins over the pointer test, so an out pointer marked retval is a
            // Result.
            out->param.passing = (flags & PARAMFLAG_FRETVAL) ? com::Passing::Result
                                 : pointer                   ? com::Passing::ByReference
                                                             : com::Passing::ByValue;
        }
        from->ReleaseFuncDesc(f);
        return com::kOk;
    }

    com::Status GetVarDesc(std::uint32_t index, com::VarDesc* out) override {
        VARDESC* v = nullptr;
        if (const HRESULT s = info_->GetVarDesc(index, &v); FAILED(s)) return s;
        *out = com::VarDesc{};
        out->id = v->memid;
        out->type = v->elemdescVar.tdesc.vt;
        // Only constants with a value are converted, to a 4-byte integer; if conversion fails,
        // value keeps its default from VarDesc{}.
        if (v->varkind == VAR_CONST && v->lpvarValue) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(VariantChangeType(&value, v->lpvarValue, 0, VT_I4)))
                out->value = V_I4(&value);
        }
        info_->ReleaseVarDesc(v);
        return com::kOk;
    }

    com::Status GetImplType(std::uint32_t index, com::ImplType* out) override {
        ::ITypeInfo* from = members_.get() ? members_.get() : info_.get();
        HREFTYPE ref = 0;
        if (const HRESULT s = from->GetRefTypeOfImplType(index, &ref); FAILED(s)) return s;
        Held<::ITypeInfo> other;
        if (const HRESULT s = from->GetRefTypeInfo(ref, other.put()); FAILED(s)) return s;
        TYPEATTR* attr = nullptr;
        if (const HRESULT s = other->GetTypeAttr(&attr); FAILED(s)) return s;
        out->id = from_guid(attr->guid);
        other->ReleaseTypeAttr(attr);
        BSTR name = nullptr;
        other->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        out->name = texts_.keep(name);
        INT flags = 0;
        info_->GetImplTypeFlags(index, &flags);
        // Flags are read from info_ at the same index, and reported as 0 whenever the interface
        // side supplied the type.
        out->flags = members_.get() ? 0 : flags;
        return com::kOk;
    }

    com::Status GetDocumentation(com::DispId id, com::Documentation* out) override {
        BSTR name = nullptr, help = nullptr;
        DWORD context = 0;
        if (const HRESULT s = info_->GetDocumentation(id, &name, &help, &context, nullptr);
            FAILED(s))
            return s;
        out->name = texts_.keep(name);
        out->help_string = texts_.keep(help);
        out->help_context = context;
        return com::kOk;
    }

    com::Status GetIDsOfNames(const char* const*, std::uint32_t, com::DispId*) override {
        return com::kNotImplemented;
    }
    com::Status GetContainingTypeLib(com::ITypeLib**, std::uint32_t*) override {
        return com::kNotImplemented;
    }

  private:
    Held<::ITypeInfo> info_;
    Held<::ITypeInfo> members_;  // a dual interface's own slots
    Texts texts_;
};

// Our ITypeLib over the platform's. The libraries it refers to are those that hold the types
// its types derive from.
class TypeLibAdapter final : public com::ITypeLib {
  public:
    // References are collected up front, so GetReferenceCount and GetReference only read the
    // stored list.
    explicit TypeLibAdapter(::ITypeLib* library) : library_(library) {
        library_->AddRef();
        find_references();
    }

    com::Status QueryInterface(const com::Guid&, void**) override { return com::kNoInterface; }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

    com::Status GetLibAttr(com::LibAttr* out) override {
        TLIBATTR* attr = nullptr;
        if (const HRESULT s = library_->GetLibAttr(&attr); FAILED(s)) return s;
        out->id = from_guid(attr->guid);
        out->lcid = attr->lcid;
        out->syskind = attr->syskind;
        out->major = attr->wMajorVerNum;
        out->minor = attr->wMinorVerNum;
        out->flags = attr->wLibFlags;
        library_->ReleaseTLibAttr(attr);
        return com::kOk;
    }
    com::Status GetTypeInfoCount(std::uint32_t* out) override {
        *out = library_->GetTypeInfoCount();
        return com::kOk;
    }
    com::Status GetTypeInfo(std::uint32_t index, com::ITypeInfo** out) override {
        ::ITypeInfo* info = nullptr;
        if (const HRESULT s = library_->GetTypeInfo(index, &info); FAILED(s)) return s;
        *out = &infos_.emplace_back(info);
        info->Release();
        return com::kOk;
    }
    com::Status GetTypeInfoOfGuid(const com::Guid&, com::ITypeInfo**) override {
        return com::kNotImplemented;
    }
    // Index -1 asks for the library's own name and help string, as in the platform's ITypeLib.
    com::Status GetDocumentation(std::int32_t index, com::Documentation* out) override {
        BSTR name = nullptr, help = nullptr;
        if (const HRESULT s = library_->GetDocumentation(index, &name, &help, nullptr, nullptr);
            FAILED(s))
            return s;
        out->name = texts_.keep(name);
        out->help_string = texts_.keep(help);
        return com::kOk;
    }
    com::Status GetReferenceCount(std::uint32_t* out) override {
        *out = static_cast<std::uint32_t>(references_.size());
        return com::kOk;
    }
    com::Status GetReference(std::uint32_t index, com::LibraryReference* out) override {
        // Out-of-range indices are reported rather than read past the end.
        if (index >= references_.size()) return com::kElementNotFound;
        *out = references_[index];
        return com::kOk;
    }

  private:
    // For each type, follows its first implemented type to the library that holds it. Types with
    // nothing implemented, or whose lookups fail, are skipped. Each other library is recorded
    // once, in the order first met, with its name, version and upper-cased file name.
    void find_references() {
        TLIBATTR* own = nullptr;
        if (FAILED(library_->GetLibAttr(&own))) return;
        const GUID self = own->guid;
        library_->ReleaseTLibAttr(own);
        std::vector<GUID> seen;
        for (UINT i = 0; i < library_->GetTypeInfoCount(); ++i) {
            Held<::ITypeInfo> info;
            if (FAILED(library_->GetTypeInfo(i, info.put()))) continue;
            HREFTYPE ref = 0;
            Held<::ITypeInfo> base;
            Held<::ITypeLib> holder;
            UINT at = 0;
            if (FAILED(info->GetRefTypeOfImplType(0, &ref)) ||
                FAILED(info->GetRefTypeInfo(ref, base.put())) ||
                FAILED(base->GetContainingTypeLib(holder.put(), &at)))
                continue;
            TLIBATTR* attr = nullptr;
            if (FAILED(holder->GetLibAttr(&attr))) continue;
            const TLIBATTR a = *attr;
            holder->ReleaseTLibAttr(attr);
            // Own library and earlier ones are skipped by a linear search, so repeated bases add
            // one reference.
            bool known = a.guid == self;
            for (const GUID& g : seen) known = known || g == a.guid;
            if (known) continue;
            seen.push_back(a.guid);
            BSTR name = nullptr;
            holder->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
            BSTR path = nullptr;
            std::string file;
            // If the registered path cannot be found, the file name stays empty.
            if (SUCCEEDED(
                    QueryPathOfRegTypeLib(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, &path))) {
                std::wstring p(path, SysStringLen(path));
                SysFreeString(path);
                // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole
                // path is kept; "C:\\Windows\\System32\\stdole2.tlb" becomes "STDOLE2.TLB" below.
                p = p.substr(p.find_last_of(L"\\/") + 1);
                for (wchar_t c : p) file += static_cast<char>(std::towupper(c));
            }
            references_.push_back(
                {texts_.keep(name), texts_.keep(file), a.wMajorVerNum, a.wMinorVerNum});
        }
    }

    Held<::ITypeLib> library_;
    // A deque, so the TypeInfoAdapter pointers handed out do not move as more are added.
    std::deque<TypeInfoAdapter> infos_;
    std::vector<com::LibraryReference> references_;
    Texts texts_;
};

}  // namespace

int main() {
    // COM must be initialised before LoadRegTypeLib; any failure here ends with status 2.
    if (FAILED(CoInitialize(nullptr))) return 2;
    int status = 0;
    {
        Held<::ITypeLib> library;
        // Asks the registry for version 1.0 with locale 0.
        const HRESULT s = LoadRegTypeLib(to_guid(com::kLibraryId), 1, 0, 0, library.put());
        if (FAILED(s)) {
            std::cerr << "LoadRegTypeLib: 0x" << std::hex << static_cast<unsigned long>(s) << '\n';
            status = 1;
        } else {
            TypeLibAdapter adapter(library.get());
            // Exceptions from the printer become a message and status 1 instead of ending the
            // program, so CoUninitialize still runs.
            try {
                host::print_type_library(adapter, std::cout);
            } catch (const std::exception& e) {
                std::cerr << "typelib_client: " << e.what() << '\n';
                status = 1;
            }
        }
    }
    CoUninitialize();
    return status;
}
