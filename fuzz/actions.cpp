// Decodes fuzz input into host, person and program actions on a headless control and checks
// the invariants after each one.
#include "actions.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "invariants.hpp"
#include "package/members.hpp"
#include "platform/text.hpp"
#include "velmonth/com.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/headless.hpp"

namespace velmonth::fuzz {

namespace {

// Reads the fuzz input as a stream of bytes and numbers; once the input runs out, every read
// yields zero instead of failing, so a short input still drives whole actions to the end.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    // The only reader that touches the buffer; the wider readers are built from it, so they also
    // see zeros past the end.
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
    std::uint64_t u64() { return u32() | (static_cast<std::uint64_t>(u32()) << 32); }

    // Coordinates and sizes: mostly the places that matter, sometimes any bit pattern.
    double coordinate() {
        // Has 21 entries, so k % 21 picks one and k / 21 (0 to 9 for k below 200) adds multiples
        // of 37; for example k = 22 gives -1 + 37 = 36.
        static constexpr double kSpecial[] = {0,    -1,   25,   375,  725,  800,   920,
                                              1160, 2240, 2470, 2475, 2480, 2499,  2500,
                                              285,  1575, 3000, 1e6,  1e30, -1e30, 1950};
        const std::uint8_t k = u8();
        if (k < 200) return kSpecial[k % std::size(kSpecial)] + (k / 21) * 37.0;
        // Bytes 200 to 229 give any whole number from -1000 to 64535.
        if (k < 230) return static_cast<double>(u16()) - 1000;
        if (k == 230) return std::numeric_limits<double>::quiet_NaN();
        if (k == 231) return std::numeric_limits<double>::infinity();
        if (k == 232) return -std::numeric_limits<double>::infinity();
        // Bytes 233 to 255 reinterpret four input bytes as a float, which can be any float value,
        // including denormals and NaNs with payloads.
        float f;
        const std::uint32_t bits = u32();
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    // Day counts in four bands chosen by the first byte, as traced in the lines below.
    double day_count() {
        const std::uint8_t k = u8();
        // Below 128: within 32768 of 39873 with a fraction of 0, .25, .5 or .75 from k % 4; for
        // example k = 5 and i16 = -3 give 39870.25.
        if (k < 128) return 39873 + static_cast<double>(i16()) + (k % 4) * 0.25;
        // 128 to 159 and 160 to 191: 32 below to 31 above -657434 or 2958465 respectively.
        if (k < 160) return -657434 + static_cast<double>(u16() % 64) - 32;
        if (k < 192) return 2958465 + static_cast<double>(u16() % 64) - 32;
        // 192 to 255: any 64-bit pattern, so NaNs, infinities and huge values all appear.
        double d;
        const std::uint64_t bits = u64();
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    std::string bytes(std::size_t max) {
        std::string s;
        // Length is 0 to max inclusive; for max = 8 a length byte of 20 gives 20 % 9 = 2 bytes.
        const std::size_t n = u8() % (max + 1);
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(u8());
        return s;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

using package::kMembers;
using package::row_index;

// Looked up once, at compile time, from the member table, so the identifiers follow the table if
// it changes.
constexpr com::DispId kDroppedDownId =
    kMembers[row_index("DroppedDown", com::InvokeKind::PropertyGet)].id;
constexpr com::DispId kValueId = kMembers[row_index("Value", com::InvokeKind::PropertyGet)].id;

// The row a call reaches, as the table has it.
const package::MemberRow* member_for(com::DispId id, std::uint16_t flags) {
    // InvokeKind values are used as bits of the call's flags, so a call flagged for several kinds
    // reaches the first row that matches any of them.
    for (const package::MemberRow& row : kMembers)
        if (row.id == id && (flags & static_cast<std::uint16_t>(row.kind))) return &row;
    return nullptr;
}

// What a read of the row returns; nothing for a write or a method.
com::VarType result_type(const package::MemberRow& row) {
    // Only a property read produces a value; writes and methods are expected to leave the result
    // Empty.
    return row.kind == com::InvokeKind::PropertyGet ? package::var_type(row.type) : com::vt::Empty;
}

// The identifiers a call may name: each member's once, in table order, then some that name
// nothing (the type itself, the property-put name, an unused one).
constexpr std::size_t kMemberIdCount = [] {
    // Counts a new identifier whenever a row's id differs from the row before, so rows that share
    // an id count once when they sit next to each other in the table.
    std::size_t n = 0;
    for (std::size_t i = 0; i < kMembers.size(); ++i)
        if (i == 0 || kMembers[i].id != kMembers[i - 1].id) ++n;
    return n;
}();
constexpr auto kCallIds = [] {
    // Four extra slots hold the identifiers that name no member.
    std::array<com::DispId, kMemberIdCount + 4> ids{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kMembers.size(); ++i)
        if (i == 0 || kMembers[i].id != kMembers[i - 1].id) ids[n++] = kMembers[i].id;
    ids[n++] = 0;
    ids[n++] = -1;
    ids[n++] = -3;
    ids[n++] = 0x40000000;
    return ids;
}();

// A null reference is refused before the value's type is looked at; a reference to a variant
// is followed one level.
bool has_null_reference(const com::Variant& v, bool outer = true) {
    // Anything passed by value has no reference to be null.
    if ((v.type & com::vt::ByRef) == 0) return false;
    if (!v.ref) return true;
    // The recursion passes outer = false, so at most one level of variant is followed; a reference
    // inside the inner variant is not looked at.
    return outer && v.type == (com::vt::Variant | com::vt::ByRef) &&
           has_null_reference(*static_cast<const com::Variant*>(v.ref), false);
}

}  // namespace

// The five error numbers the control may raise; any other number reaching the harness is reported.
bool documented_error(int number) {
    return number == kInvalidCall || number == kOverflow || number == kSubscriptOutOfRange ||
           number == kTypeMismatch || number == kInvalidPropertyValue;
}

// Works out from the call's shape alone which refusals it deserves, then checks that the status
// the control gave matches one of them; returns a description of the mismatch, or nothing when the
// status is acceptable.
std::optional<std::string> dispatch_fault(const DispatchCall& call, com::Status status) {
    const com::DispParams* p = call.params;
    const bool writes = (call.flags & (com::kDispatchPut | com::kDispatchPutRef)) != 0;
    const bool reads = (call.flags & (com::kDispatchMethod | com::kDispatchGet)) != 0;
    // Parameters are bad when missing, when a count is non-zero but its array is null, or when
    // there are more names than arguments.
    const bool bad_params = !p || (p->count > 0 && !p->args) ||
                            (p->named_count > 0 && !p->named_ids) || p->named_count > p->count;
    // Flags must be non-zero, use only the low four bits, and not ask to write and read at once.
    const bool bad_flags = call.flags == 0 || (call.flags & ~0xFu) != 0 || (writes && reads);
    const package::MemberRow* member = member_for(call.id, call.flags);
    bool bad_names = false;
    // Names are only inspected when the parameter block was well formed, so p and named_ids are
    // known to be usable inside the loop.
    if (!bad_params)
        for (std::uint32_t i = 0; i < p->named_count; ++i)
            bad_names = bad_names || !writes || p->named_ids[i] != com::kDispIdPropertyPut;
    // A write takes exactly one argument, the value; every read or method call here takes none.
    const bool bad_count = !bad_params && p->count != (writes ? 1u : 0u);
    const bool no_result = member && member->kind == com::InvokeKind::PropertyGet && !call.result;
    // Only a well-formed one-argument write carries a value whose type the control should check.
    const bool value_checked = writes && !bad_params && p->count == 1;
    const bool null_reference = value_checked && has_null_reference(p->args[0]);
    const bool malformed =
        bad_params || bad_flags || !member || bad_names || bad_count || no_result;

    // Builds the message for a refusal the call's shape does not justify.
    auto refused_without_cause = [&](const char* what) {
        return std::optional<std::string>(std::string(what) + " for a call that does not earn it");
    };
    switch (status) {
        case com::kOk:
        case com::kException:
            // A call that ran, or raised an error, must have been well formed in every respect.
            if (malformed)
                return "a malformed call ran (status " + hex32(static_cast<std::uint32_t>(status)) +
                       ")";
            if (!call.sited) return "a call ran without a control";
            if (status == com::kException) {
                // A raised error is only judged when the caller supplied somewhere to put it.
                if (call.error && !documented_error(call.error->number))
                    return "undocumented error " + std::to_string(call.error->number) +
                           " through dispatch";
            } else if (call.result && call.result->type != result_type(*member)) {
                // A successful call's result must have exactly the type its row declares, Empty
                // for writes and methods.
                return "a call returned a variant of type " + std::to_string(call.result->type) +
                       " instead of " + std::to_string(result_type(*member));
            }
            return std::nullopt;
        case com::kInvalidArg:
            // Invalid argument is accepted for bad parameters or flags, a property read with no
            // result slot, or a null reference as the value.
            if (bad_params || bad_flags || no_result || null_reference) return std::nullopt;
            return refused_without_cause("invalid argument");
        case com::kMemberNotFound:
            // Member not found is only right when no row matches both identifier and flags.
            if (!member) return std::nullopt;
            return refused_without_cause("member not found");
        case com::kParamNotFound:
            if (!bad_names) return refused_without_cause("parameter not found");
            // bad_names implies the parameters were well formed, so p is not null; the named index
            // must fall among the named arguments.
            if (call.arg_error && *call.arg_error >= p->named_count)
                return "parameter not found, naming argument " + std::to_string(*call.arg_error);
            return std::nullopt;
        case com::kBadParamCount:
            if (bad_count) return std::nullopt;
            return refused_without_cause("bad parameter count");
        case com::kTypeMismatch:
            // Type mismatch only fits a write whose value was checked, and if an argument index is
            // returned it must be 0, the value.
            if (!value_checked) return refused_without_cause("type mismatch");
            if (call.arg_error && *call.arg_error != 0)
                return std::string("type mismatch without naming the value as the argument");
            return std::nullopt;
        case com::kUnexpected:
            // Catastrophic failure is only accepted while the control has no site.
            if (!call.sited) return std::nullopt;
            return refused_without_cause("catastrophic failure");
        default:
            return "undocumented status " + hex32(static_cast<std::uint32_t>(status)) +
                   " through dispatch";
    }
}

// Early-bound slots return error numbers folded into a status whose high 16 bits are 0x800A and
// whose low 16 bits are the number; that number must be one of the documented five.
std::optional<std::string> slot_fault(com::Status status) {
    if (status == com::kOk) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(status);
    if ((bits & 0xFFFF0000u) == 0x800A0000u && documented_error(static_cast<int>(bits & 0xFFFFu)))
        return std::nullopt;
    return "undocumented status " + hex32(bits) + " through a slot";
}

// Loading or saving stored properties may only fail by raising a documented error.
std::optional<std::string> persist_fault(com::Status status, const com::ExcepInfo& error) {
    if (status == com::kOk) return std::nullopt;
    if (status == com::kException && documented_error(error.number)) return std::nullopt;
    if (status == com::kException)
        return "undocumented error " + std::to_string(error.number) + " from stored properties";
    return "undocumented status " + hex32(static_cast<std::uint32_t>(status)) +
           " from stored properties";
}

namespace {

// One control as a container holds it: created through the library's entry point and class
// factory, given the form as its site first, and reached late-bound through dispatch.
struct Session {
    ~Session() { reset(); }
    // Unsites the control first, while the site interface is still held, then releases every
    // interface and only then the form the control was given as its site.
    void reset() {
        if (sited) site->SetClientSite(nullptr, nullptr);
        sited = false;
        inspection.reset();
        persist.reset();
        site.reset();
        dual.reset();
        dispatch.reset();
        form.reset();
    }

    std::unique_ptr<Form> form;
    com::Ref<com::IDispatch> dispatch;
    com::Ref<com::IVelmonth> dual;
    com::Ref<com::IObjectWithSite> site;
    com::Ref<com::IPersistPropertyBag> persist;
    com::Ref<com::IControlInspection> inspection;
    bool sited = false;

    // A copy of the control's state; all zeros when there is none to copy.
    ControlState state() const {
        ControlState s;
        // Without an inspection interface the default ControlState is returned.
        if (inspection) inspection->GetState(&s);
        return s;
    }
    // Tracks what the host and control did across steps for check_invariants; cleared on each new
    // control.
    InvariantContext context;
};

void report(const std::optional<std::string>& fault, const FailureHandler& on_failure) {
    if (fault) on_failure(*fault);
}

// The stored Enabled value in each of seven forms: any 16-bit boolean, a number, a day count, one
// of two strings, arbitrary short bytes, an empty value, or a well-formed True or False.
PropertyValue stored_enabled(Reader& in) {
    switch (in.u8() % 7) {
        case 0:
            return VBool{in.i16()};
        case 1:
            return static_cast<double>(in.i16());
        case 2:
            return in.day_count();
        case 3:
            return std::string(in.u8() % 2 ? "True" : "false");
        case 4:
            return in.bytes(8);
        case 5:
            return PropertyValue{};
        default:
            return VBool{in.u8() % 2 ? True : False};
    }
}

// Replaces any current control with a new one; if any stage fails, sited stays false, so the next
// step creates again.
void create(Session& s, Reader& in, const FailureHandler& on_failure) {
    s.reset();
    // A fixed date facility and today's date keep runs with the same input reproducible.
    DateFacility dates("C");
    dates.set_today(std::chrono::year{2026} / std::chrono::December / 12);
    s.form = make_headless_form(std::move(dates));
    s.context = {};
    com::Ref<com::IClassFactory> factory;
    auto need = [&](com::Status st, const char* what) {
        if (com::failed(st)) on_failure(std::string("cannot create a control: ") + what);
        return !com::failed(st);
    };
    // The || chain stops at the first failing stage, so no later interface is used after a
    // failure.
    if (!need(DllGetClassObject(&com::kClassId, &com::IClassFactory::iid, factory.put_void()),
              "factory") ||
        !need(factory->CreateInstance(nullptr, com::IDispatch::iid, s.dispatch.put_void()),
              "object") ||
        !need(s.dispatch.query(s.dual), "dual") || !need(s.dispatch.query(s.site), "site") ||
        !need(s.dispatch.query(s.persist), "persist") ||
        !need(s.dispatch.query(s.inspection), "inspection"))
        return;
    com::ExcepInfo error;
    if (!need(s.site->SetClientSite(s.form.get(), &error), "SetClientSite")) return;
    // Set only once the site is accepted; reset() unsites only controls marked here.
    s.sited = true;
    // 0 loads nothing, 1 loads an empty bag, 2 loads a bag holding only Enabled.
    const std::uint8_t store = in.u8() % 3;
    if (store != 0) {
        MemoryPropertyBag bag;
        if (store == 2) bag.set("Enabled", stored_enabled(in));
        report(persist_fault(s.persist->Load(&bag, &error), error), on_failure);
        com::clear(error);
    }
    // The control starts at a fixed size and shown, as a form would place it.
    s.form->resize(1575, 285);
    s.form->show();
}

// What by-reference arguments point at, as a caller's storage outlives its call.
struct ArgStorage {
    // Not copyable, because variants built from it point into its own fields; it must stay in
    // place until the call has returned.
    ArgStorage() = default;
    ArgStorage(const ArgStorage&) = delete;
    ArgStorage& operator=(const ArgStorage&) = delete;
    ~ArgStorage() {
        std::free(text);
        com::clear(outer);
        com::clear(inner);
    }
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    double real = 0;
    char* text = nullptr;  // std::malloc'ed, or null
    com::Variant outer;    // what a reference to a variant points at
    com::Variant inner;    // what that variant may refer to in turn
    com::Variant zeros;    // all zero: safe to read as any type
};

// The base types a reference or an odd type code is built on; nine entries.
constexpr com::VarType kBaseTypes[] = {com::vt::Empty,  com::vt::Null,    com::vt::Int16,
                                       com::vt::Int32,  com::vt::Double,  com::vt::Date,
                                       com::vt::String, com::vt::Boolean, com::vt::Variant};

// A reference to a variant that itself holds a reference, or a null one.
com::Variant reference_in_variant(Reader& in, ArgStorage& st) {
    // Each case stores the payload in st and points st.outer at it; the returned variant refers to
    // st.outer, giving two levels of reference.
    switch (in.u8() % 7) {
        case 0:
            st.i16 = in.i16();
            st.outer = com::make_ref(com::vt::Int16, &st.i16);
            break;
        case 1:
            st.i16 = in.i16();
            st.outer = com::make_ref(com::vt::Boolean, &st.i16);
            break;
        case 2:
            st.real = in.day_count();
            st.outer = com::make_ref(in.u8() % 2 ? com::vt::Date : com::vt::Double, &st.real);
            break;
        case 3:
            st.text = in.u8() % 4 ? com::copy_string(in.bytes(12)) : nullptr;
            st.outer = com::make_ref(com::vt::String, &st.text);
            break;
        case 4:
            st.inner = com::make_boolean(in.i16());
            // Here st.outer refers to yet another variant, so the value sits three levels from the
            // argument.
            st.outer = com::make_ref(com::vt::Variant, &st.inner);
            break;
        case 5:
            st.i32 = static_cast<std::int32_t>(in.u32());
            st.outer = com::make_ref(com::vt::Int32, &st.i32);
            break;
        default:
            // A reference with no target, of any base type.
            st.outer = com::make_ref(kBaseTypes[in.u8() % std::size(kBaseTypes)], nullptr);
            break;
    }
    return com::make_ref(com::vt::Variant, &st.outer);
}

// The rarer arguments: other references, null pointers and strings, type codes with bits that
// mean nothing here.
com::Variant unusual_argument(Reader& in, ArgStorage& st) {
    com::Variant v;
    switch (in.u8() % 8) {
        // A reference type chosen this way has a null ref, since v is otherwise left as
        // constructed.
        case 0:  // any type code, no payload (a reference among them is a null one)
            v.type = in.u16();
            break;
        case 1:
            st.i32 = static_cast<std::int32_t>(in.u32());
            v = com::make_ref(com::vt::Int32, &st.i32);
            break;
        case 2:
            st.real = in.day_count();
            v = com::make_ref(com::vt::Double, &st.real);
            break;
        case 3:
            st.text = in.u8() % 4 ? com::copy_string(in.bytes(12)) : nullptr;
            v = com::make_ref(com::vt::String, &st.text);
            break;
        case 4:
            v = com::make_ref(kBaseTypes[in.u8() % std::size(kBaseTypes)], nullptr);
            break;
        case 5:
            v = reference_in_variant(in, st);
            break;
        case 6:
            v.type = com::vt::String;  // a null string
            break;
        default: {
            // A base type with array, vector or reserved bits, by value or by reference; the
            // payload is zeros, which read as no string and no pointer whatever the type.
            static constexpr com::VarType kOddBits[] = {0x1000, 0x2000, 0x8000, 0x3000,
                                                        0x9000, 0xA000, 0xB000};
            // k % 9 picks the base type and (k / 16) % 7 the odd bits; for example k = 37 gives
            // Null with 0x8000.
            const std::uint8_t k = in.u8();
            v.type = static_cast<com::VarType>(kBaseTypes[k % std::size(kBaseTypes)] |
                                               kOddBits[(k / 16) % std::size(kOddBits)]);
            if (in.u8() % 2) {
                v.type = static_cast<com::VarType>(v.type | com::vt::ByRef);
                // Points at the all-zero variant, so reading it as any of these types finds zeros.
                v.ref = &st.zeros;
            }
            break;
        }
    }
    return v;
}

// A late-bound call with any identifier, flags, argument count, variant type and naming.
constexpr std::uint32_t kMaxArgs = 8;
void invoke(Session& s, Reader& in, const FailureHandler& on_failure) {
    const std::uint8_t pick = in.u8();
    // Bytes below 240 choose from kCallIds, otherwise four more bytes give any identifier.
    const com::DispId id =
        pick < 240 ? kCallIds[pick % kCallIds.size()] : static_cast<com::DispId>(in.u32());
    // Mostly flags 0 to 15; rarely any 16-bit value, which may set bits dispatch_fault treats as
    // bad.
    const std::uint16_t flags = in.u8() < 240 ? static_cast<std::uint16_t>(in.u8() % 16) : in.u16();
    const std::uint32_t count = in.u8() % (kMaxArgs + 1);

    // One storage per argument, declared before args and alive until the call returns, since
    // by-reference arguments point into it.
    ArgStorage store[kMaxArgs];
    com::Variant args[kMaxArgs]{};
    for (std::uint32_t i = 0; i < count; ++i) {
        ArgStorage& st = store[i];
        switch (in.u8() % 12) {
            case 0:
                break;  // Empty
            case 1:
                args[i] = com::make_int16(in.i16());
                break;
            case 2:
                args[i] = com::make_int32(static_cast<std::int32_t>(in.u32()));
                break;
            case 3:
                args[i] = com::make_double(in.day_count());
                break;
            case 4:
                args[i] = com::make_date(in.day_count());
                break;
            case 5:
                args[i] = com::make_string(in.bytes(12));
                break;
            case 6:
                args[i] = com::make_boolean(in.i16());
                break;
            case 7:
                st.i16 = in.i16();
                args[i] = com::make_ref(com::vt::Boolean, &st.i16);
                break;
            case 8:
                st.real = in.day_count();
                args[i] = com::make_ref(com::vt::Date, &st.real);
                break;
            case 9:
                st.outer = com::make_boolean(in.i16());
                args[i] = com::make_ref(com::vt::Variant, &st.outer);
                break;
            case 10:
                st.i16 = in.i16();
                args[i] = com::make_ref(com::vt::Int16, &st.i16);
                break;
            default:
                args[i] = unusual_argument(in, st);
                break;
        }
    }
    // Named arguments: mostly the one a property write names, sometimes several, other
    // identifiers, more names than arguments, or names counted but missing.
    com::DispId names[kMaxArgs + 2];
    // Every name slot defaults to the property-put name; the array has two spare slots so up to
    // count + 2 names stay within it.
    std::fill(std::begin(names), std::end(names), com::kDispIdPropertyPut);
    com::DispParams params;
    params.args = count ? args : nullptr;
    params.count = count;
    // With no arguments no naming byte is read and no names are set.
    const std::uint8_t naming = count ? in.u8() : 0;
    if (naming % 2) {
        params.named_ids = names;
        params.named_count = 1;
    } else if (naming % 4 == 2) {
        static constexpr com::DispId kNames[] = {com::kDispIdPropertyPut, 0, 1, -1, kValueId};
        params.named_ids = names;
        switch (in.u8() % 4) {
            case 0:
                // Between 1 and count names, each drawn from kNames or, for bytes 250 and up, any
                // identifier.
                params.named_count = 1 + in.u8() % count;
                for (std::uint32_t i = 0; i < params.named_count; ++i) {
                    const std::uint8_t k = in.u8();
                    names[i] = k < 250 ? kNames[k % std::size(kNames)]
                                       : static_cast<com::DispId>(in.u32());
                }
                break;
            case 1:
                // As many property-put names as arguments, which is more than one whenever count
                // exceeds 1.
                params.named_count = count;
                break;
            case 2:
                // One or two more names than arguments.
                params.named_count = count + 1 + in.u8() % 2;
                break;
            default:
                params.named_count = 1 + in.u8() % count;
                // A non-zero name count with no array to read them from.
                params.named_ids = nullptr;
                break;
        }
    }
    com::Variant result;
    com::ExcepInfo error;
    std::uint32_t arg_error = kNoArgument;
    const std::uint8_t nulls = in.u8();
    // Bit 16 drops the argument array while keeping the count; bits 1, 2, 4 and 8 drop the
    // parameter block, result, error and argument-index slots.
    if (nulls & 16) params.args = nullptr;
    // Taken before the call, so a successful write of DroppedDown can be judged against the state
    // it changed.
    const Boolean before = s.state().DroppedDown;
    // Mirrors exactly the pointers passed to Invoke, so dispatch_fault judges the call as the
    // control received it.
    DispatchCall call;
    call.id = id;
    call.flags = flags;
    call.params = nulls & 1 ? nullptr : &params;
    call.result = nulls & 2 ? nullptr : &result;
    call.error = nulls & 4 ? nullptr : &error;
    call.arg_error = nulls & 8 ? nullptr : &arg_error;
    const com::Status st =
        s.dispatch->Invoke(id, flags, nulls & 1 ? nullptr : &params, nulls & 2 ? nullptr : &result,
                           nulls & 4 ? nullptr : &error, nulls & 8 ? nullptr : &arg_error);
    report(dispatch_fault(call, st), on_failure);
    if (id == kDroppedDownId && (flags & (com::kDispatchPut | com::kDispatchPutRef)) &&
        st == com::kOk)
        s.context.host_wrote_dropped_down(before, s.state().DroppedDown);
    com::clear(result);
    com::clear(error);
    // All eight slots are cleared, including ones never filled.
    for (auto& a : args) com::clear(a);
}

// The dual interface's own slots, as an early-bound program calls them.
void program_call(Session& s, Reader& in, const FailureHandler& on_failure) {
    com::IVelmonth& c = *s.dual.get();
    // Both values are read before the slot is chosen, and are handed to slots that read or write
    // them.
    std::int16_t b = in.i16();
    double d = in.day_count();
    com::Status st = com::kOk;
    switch (in.u8() % 9) {
        case 0:
            st = c.get_Value(&d);
            break;
        case 1:
            st = c.put_Value(&d);
            break;
        case 2:
            st = c.get_enabled(&b);
            break;
        case 3:
            st = c.put_enabled(&b);
            break;
        case 4: {
            // Taken before the write so the context can compare before and after.
            const Boolean before = s.state().DroppedDown;
            st = c.put_DroppedDown(b);
            if (st == com::kOk) s.context.host_wrote_dropped_down(before, s.state().DroppedDown);
            break;
        }
        case 5:
            st = c.DropDown();
            break;
        case 6:
            st = c.CloseUp();
            break;
        case 7:
            st = c.updatevalueveldate();
            break;
        default: {
            // Saving reports through persist_fault and returns early, so slot_fault is not also
            // applied.
            MemoryPropertyBag bag;
            com::ExcepInfo error;
            report(persist_fault(s.persist->Save(&bag, &error), error), on_failure);
            com::clear(error);
            return;
        }
    }
    report(slot_fault(st), on_failure);
}

void step(Session& s, Reader& in, const FailureHandler& on_failure) {
    const std::uint8_t op = in.u8() % 13;
    // The first step always creates a control, since a new session is unsited.
    if (op == 0 || !s.sited) return create(s, in, on_failure);
    Form& form = *s.form;
    // The notifications go to the control as its form would raise them, with any argument.
    ControlHandlers& c = *form.attached();
    switch (op) {
        case 1:
            form.type(in.u8());
            break;
        case 2:
            form.key(in.u8() < 200 ? static_cast<std::int16_t>(in.u8() % 128) : in.i16(),
                     static_cast<std::int16_t>(in.u8() % 8));
            break;
        case 3: {
            static constexpr ChildId kFields[] = {ChildId::txtDate1, ChildId::txtDate2,
                                                  ChildId::txtDate3};
            form.focus(kFields[in.u8() % 3]);
            break;
        }
        case 4: {
            static constexpr MouseButton kButtons[] = {MouseButton::Left, MouseButton::Right,
                                                       MouseButton::Middle};
            const double x = in.coordinate();
            const double y = in.coordinate();
            form.mouse(x, y, kButtons[in.u8() % 3]);
            break;
        }
        case 5:
            form.click(form.children()[in.u8() % kChildCount]->design().name);
            break;
        case 6: {
            const double w = in.coordinate();
            const double h = in.coordinate();
            // The coordinates may be NaN, infinite or huge before the cast to Twips.
            form.resize(static_cast<Twips>(w), static_cast<Twips>(h));
            // Told to the context so a size the control sets for itself is not counted against it.
            s.context.control_sized_itself();
            break;
        }
        case 7:
            form.show();
            s.context.control_sized_itself();
            break;
        case 8:
            form.leave();
            break;
        case 9:
            program_call(s, in, on_failure);
            break;
        case 12:
            invoke(s, in, on_failure);
            break;
        case 10:  // text that reaches a field without the key filter, as a paste does
            // The three text fields have consecutive ChildId values starting at txtDate1.
            static_cast<TextField*>(
                form.child(static_cast<ChildId>(static_cast<int>(ChildId::txtDate1) + in.u8() % 3)))
                ->setText(in.bytes(8));
            break;
        case 11: {  // a notification with any index and code
            // Mostly indexes 0 to 3; rarely any 16-bit index.
            const std::int16_t index =
                in.u8() < 240 ? static_cast<std::int16_t>(in.u8() % 4) : in.i16();
            std::int16_t code = in.i16();
            switch (in.u8() % 3) {
                case 0:
                    c.txtDate_KeyDown(index, code, in.i16());
                    break;
                case 1:
                    c.txtDate_KeyPress(index, code);
                    break;
                default: {  // a press on the surface with any button and shift state
                    const double x = in.coordinate();
                    const double y = in.coordinate();
                    c.UserControl_MouseDown(index, code, static_cast<Twips>(x),
                                            static_cast<Twips>(y));
                    break;
                }
            }
            break;
        }
    }
}

}  // namespace

// Runs steps until the input is used up or 65536 steps have run, then checks the invariants after
// each step.
void run_actions(const std::uint8_t* data, std::size_t size, const FailureHandler& on_failure) {
    Reader in(data, size);
    Session s;
    int steps = 0;
    while (!in.empty() && steps++ < 65536) {
        try {
            step(s, in, on_failure);
        } catch (const Error& e) {
            // A documented error escaping a step is an allowed outcome; any other number is a
            // failure.
            if (!documented_error(e.number()))
                on_failure("undocumented error " + std::to_string(e.number()) + ": " + e.what());
        } catch (const InputError&) {
            // a person's input that could not reach its target: nothing happened
        } catch (const std::exception& e) {
            on_failure(std::string("unexpected exception: ") + e.what());
        }
        // Without a sited control there is no state or form to check.
        if (!s.sited) continue;
        // The harness keeps no drawing history: it only needs to know that drawing happened.
        auto& surface = static_cast<RecordingSurface&>(s.form->surface());
        const ControlState state = s.state();
        // The context learns whether any drawing happened in this step; the surface is then
        // emptied so the next step starts fresh.
        s.context.step_ended(state, !surface.ops().empty());
        surface.clear();
        const auto broken = check_invariants(state, *s.form, s.context);
        // Only the first broken invariant is reported for each step.
        if (!broken.empty())
            on_failure("invariant broken after step " + std::to_string(steps) + ": " +
                       broken.front());
    }
}

}  // namespace velmonth::fuzz
