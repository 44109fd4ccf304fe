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

struct Session {
    std::unique_ptr<Form> form;
    std::unique_ptr<velmonth> control;
    InvariantContext context;
};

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

void create(Session& s, Reader& in) {
    s.control.reset();
    s.form.reset();
    DateFacility dates("C");
    dates.set_today(std::chrono::year{2026} / std::chrono::December / 12);
    s.form = make_headless_form(std::move(dates));
    s.control = std::make_unique<velmonth>(*s.form);
    s.context = {};
    s.control->UserControl_Initialize();
    const std::uint8_t store = in.u8() % 3;
    if (store != 0) {
        MemoryPropertyBag bag;
        if (store == 2) bag.set("Enabled", stored_enabled(in));
        try {
            s.control->UserControl_ReadProperties(bag);
        } catch (const Error& e) {
            if (e.number() != kTypeMismatch) throw;
        }
    }
    s.form->resize(1575, 285);
    s.form->show();
}

void program_call(Session& s, Reader& in) {
    velmonth& c = *s.control;
    switch (in.u8() % 9) {
        case 0:
            (void)c.Value();
            break;
        case 1:
            c.Value(in.day_count());
            break;
        case 2:
            (void)c.enabled();
            break;
        case 3:
            c.enabled(in.i16());
            break;
        case 4:
            c.DroppedDown = in.i16();
            s.context.size_set_by_host = true;
            break;
        case 5:
            c.DropDown();
            break;
        case 6:
            c.CloseUp();
            break;
        case 7:
            c.updatevalueveldate();
            break;
        default: {
            MemoryPropertyBag bag;
            c.UserControl_WriteProperties(bag);
            break;
        }
    }
}

void step(Session& s, Reader& in) {
    const std::uint8_t op = in.u8() % 12;
    if (op == 0 || !s.control) return create(s, in);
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
            program_call(s, in);
            break;
        case 10:  // text that reaches a field without the key filter, as a paste does
            c.txtDate(static_cast<std::int16_t>(in.u8() % 3 + 1)).setText(in.bytes(8));
            break;
        default: {  // a notification with any index and code
            const std::int16_t index =
                in.u8() < 240 ? static_cast<std::int16_t>(in.u8() % 4) : in.i16();
            std::int16_t code = in.i16();
            if (in.u8() % 2)
                c.txtDate_KeyDown(index, code, in.i16());
            else
                c.txtDate_KeyPress(index, code);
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
            step(s, in);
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
