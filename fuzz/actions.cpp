// Decodes fuzz input into host, person and program actions on a headless control and checks
// the invariants after each one.
#include "actions.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "invariants.hpp"
#include "velmonth/com.hpp"
#include "velmonth/design.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/headless.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth::fuzz {

namespace {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
    std::uint64_t u64() { return u32() | (static_cast<std::uint64_t>(u32()) << 32); }

    // Coordinates and sizes: mostly the places that matter, sometimes any bit pattern.
    double coordinate() {
        static constexpr double kSpecial[] = {0,    -1,   25,   375,  725,  800,   920,
                                              1160, 2240, 2470, 2475, 2480, 2499,  2500,
                                              285,  1575, 3000, 1e6,  1e30, -1e30, 1950};
        const std::uint8_t k = u8();
        if (k < 200) return kSpecial[k % std::size(kSpecial)] + (k / 21) * 37.0;
        if (k < 230) return static_cast<double>(u16()) - 1000;
        if (k == 230) return std::numeric_limits<double>::quiet_NaN();
        if (k == 231) return std::numeric_limits<double>::infinity();
        if (k == 232) return -std::numeric_limits<double>::infinity();
        float f;
        const std::uint32_t bits = u32();
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    double day_count() {
        const std::uint8_t k = u8();
        if (k < 128) return 39873 + static_cast<double>(i16()) + (k % 4) * 0.25;
        if (k < 160) return -657434 + static_cast<double>(u16() % 64) - 32;
        if (k < 192) return 2958465 + static_cast<double>(u16() % 64) - 32;
        double d;
        const std::uint64_t bits = u64();
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    std::string bytes(std::size_t max) {
        std::string s;
        const std::size_t n = u8() % (max + 1);
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(u8());
        return s;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool documented(int number) {
    return number == kInvalidCall || number == kOverflow || number == kSubscriptOutOfRange ||
           number == kTypeMismatch || number == kInvalidPropertyValue;
}

// One control as a container holds it: created through the library's entry point and class
// factory, given the form as its site first, and reached late-bound through dispatch.
struct Session {
    ~Session() { reset(); }
    void reset() {
        if (sited) site->SetClientSite(nullptr, nullptr);
        sited = false;
        control = nullptr;
        access.reset();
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
    com::Ref<com::IControlAccess> access;
    velmonth* control = nullptr;
    bool sited = false;
    InvariantContext context;
};

// A failure status is fine; a control error behind it must be one of the documented numbers.
void check_status(com::Status s, com::ExcepInfo& error, const FailureHandler& on_failure) {
    if (s == com::kException && !documented(error.number))
        on_failure("undocumented error " + std::to_string(error.number) + " through dispatch");
    com::clear(error);
}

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

void create(Session& s, Reader& in, const FailureHandler& on_failure) {
    s.reset();
    DateFacility dates("C");
    dates.set_today(std::chrono::year{2026} / std::chrono::December / 12);
    s.form = make_headless_form(std::move(dates));
    s.context = {};
    com::Ref<com::IClassFactory> factory;
    auto need = [&](com::Status st, const char* what) {
        if (com::failed(st)) on_failure(std::string("cannot create a control: ") + what);
        return !com::failed(st);
    };
    if (!need(DllGetClassObject(&com::kClassId, &com::IClassFactory::iid, factory.put_void()),
              "factory") ||
        !need(factory->CreateInstance(nullptr, com::IDispatch::iid, s.dispatch.put_void()),
              "object") ||
        !need(s.dispatch.query(s.dual), "dual") || !need(s.dispatch.query(s.site), "site") ||
        !need(s.dispatch.query(s.persist), "persist") ||
        !need(s.dispatch.query(s.access), "access"))
        return;
    com::ExcepInfo error;
    if (!need(s.site->SetClientSite(s.form.get(), &error), "SetClientSite")) return;
    s.sited = true;
    s.access->GetControl(&s.control);
    const std::uint8_t store = in.u8() % 3;
    if (store != 0) {
        MemoryPropertyBag bag;
        if (store == 2) bag.set("Enabled", stored_enabled(in));
        check_status(s.persist->Load(&bag, &error), error, on_failure);
    }
    s.form->resize(1575, 285);
    s.form->show();
}

// A late-bound call with any identifier, flags, argument count and variant type.
constexpr std::uint32_t kMaxArgs = 8;
void invoke(Session& s, Reader& in, const FailureHandler& on_failure) {
    static constexpr com::DispId kIds[] = {0x40030006, 0x60030002, 0x60030003, 0x68030001,
                                           0x68030000, 0x60030010, 0,          -1,
                                           -3,         0x40000000};
    const std::uint8_t pick = in.u8();
    const com::DispId id =
        pick < 240 ? kIds[pick % std::size(kIds)] : static_cast<com::DispId>(in.u32());
    const std::uint16_t flags = in.u8() < 240 ? static_cast<std::uint16_t>(in.u8() % 16) : in.u16();
    const std::uint32_t count = in.u8() % (kMaxArgs + 1);

    // By-reference arguments point at storage that outlives the call, as a caller's would.
    std::int16_t ref16[kMaxArgs]{};
    double refreal[kMaxArgs]{};
    com::Variant refvar[kMaxArgs]{};
    com::Variant args[kMaxArgs]{};
    for (std::uint32_t i = 0; i < count; ++i) {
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
                ref16[i] = in.i16();
                args[i] = com::make_ref(com::vt::Boolean, &ref16[i]);
                break;
            case 8:
                refreal[i] = in.day_count();
                args[i] = com::make_ref(com::vt::Date, &refreal[i]);
                break;
            case 9:
                refvar[i] = com::make_boolean(in.i16());
                args[i] = com::make_ref(com::vt::Variant, &refvar[i]);
                break;
            case 10:
                ref16[i] = in.i16();
                args[i] = com::make_ref(com::vt::Int16, &ref16[i]);
                break;
            default:
                args[i].type = static_cast<com::VarType>(in.u16() & com::vt::TypeMask);
                break;  // any type code, no payload to follow
        }
    }
    com::DispId put_id = com::kDispIdPropertyPut;
    com::DispParams params;
    params.args = count ? args : nullptr;
    params.count = count;
    if (count && in.u8() % 2) {
        params.named_ids = &put_id;
        params.named_count = 1;
    }
    com::Variant result;
    com::ExcepInfo error;
    std::uint32_t arg_error = 0;
    const std::uint8_t nulls = in.u8();
    const com::Status st =
        s.dispatch->Invoke(id, flags, nulls & 1 ? nullptr : &params, nulls & 2 ? nullptr : &result,
                           nulls & 4 ? nullptr : &error, nulls & 8 ? nullptr : &arg_error);
    if (nulls & 4)
        com::clear(error);  // no error information was asked for, so there is none to check
    else
        check_status(st, error, on_failure);
    if ((id == 0x40030006) && (flags & (com::kDispatchPut | com::kDispatchPutRef)) &&
        st == com::kOk)
        s.context.size_set_by_host = true;
    com::clear(result);
    for (auto& a : args) com::clear(a);
    for (auto& v : refvar) com::clear(v);
}

// The dual interface's own slots, as an early-bound program calls them.
void program_call(Session& s, Reader& in, const FailureHandler& on_failure) {
    com::IVelmonth& c = *s.dual.get();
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
        case 4:
            st = c.put_DroppedDown(b);
            if (st == com::kOk) s.context.size_set_by_host = true;
            break;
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
            MemoryPropertyBag bag;
            com::ExcepInfo error;
            check_status(s.persist->Save(&bag, &error), error, on_failure);
            return;
        }
    }
    // Through a slot a control error is its number in a control-facility status.
    if (com::failed(st) && (static_cast<std::uint32_t>(st) & 0xFFFF0000u) == 0x800A0000u &&
        !documented(static_cast<int>(static_cast<std::uint32_t>(st) & 0xFFFFu)))
        on_failure("undocumented error through a slot");
}

void step(Session& s, Reader& in, const FailureHandler& on_failure) {
    const std::uint8_t op = in.u8() % 13;
    if (op == 0 || !s.control) return create(s, in, on_failure);
    Form& form = *s.form;
    velmonth& c = *s.control;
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
            form.click(design_table()[in.u8() % kChildCount].name);
            break;
        case 6: {
            const double w = in.coordinate();
            const double h = in.coordinate();
            form.resize(static_cast<Twips>(w), static_cast<Twips>(h));
            break;
        }
        case 7:
            form.show();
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
            c.txtDate(static_cast<std::int16_t>(in.u8() % 3 + 1)).setText(in.bytes(8));
            break;
        case 11: {  // a notification with any index and code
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

void run_actions(const std::uint8_t* data, std::size_t size, const FailureHandler& on_failure) {
    Reader in(data, size);
    Session s;
    int steps = 0;
    while (!in.empty() && steps++ < 65536) {
        try {
            step(s, in, on_failure);
        } catch (const Error& e) {
            if (!documented(e.number()))
                on_failure("undocumented error " + std::to_string(e.number()) + ": " + e.what());
        } catch (const InputError&) {
            // a person's input that could not reach its target: nothing happened
        } catch (const std::exception& e) {
            on_failure(std::string("unexpected exception: ") + e.what());
        }
        if (!s.control) continue;
        const auto broken = check_invariants(*s.control, *s.form, s.context);
        if (!broken.empty())
            on_failure("invariant broken after step " + std::to_string(steps) + ": " +
                       broken.front());
    }
}

}  // namespace velmonth::fuzz
