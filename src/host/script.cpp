// Runs velmonth-host scripts: parses each line, drives the control like a person or a program
// would, and prints what the commands ask for.
#include "script.hpp"

#include <strings.h>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <limits>
#include <ostream>

#include "velmonth/errors.hpp"
#include "velmonth/headless.hpp"

namespace velmonth::host {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits off the first blank-separated word.
std::string_view next_word(std::string_view& s) {
    s = trim(s);
    std::size_t end = 0;
    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
    const std::string_view word = s.substr(0, end);
    s = trim(s.substr(end));
    return word;
}

// Read the same whatever the process locale says: Qt sets it from the environment, and a
// decimal comma must not turn "1950.5" into a bad argument on one backend only.
std::optional<double> parse_number(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || text.size() > 64 || (plus && text.front() == '-')) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ptr != text.data() + text.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Past a double's range is as large as a size can be; below its smallest step is zero.
        const std::size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && text[e + 1] == '-';
        v = std::copysign(tiny ? 0.0 : HUGE_VAL, text.front() == '-' ? -1.0 : 1.0);
    } else if (r.ec != std::errc{}) {
        return std::nullopt;
    }
    return v;
}

// A double beyond float's range made into Twips is undefined; as infinity the control refuses
// it like any other size it cannot take.
Twips to_twips(double v) {
    if (v > std::numeric_limits<Twips>::max()) return std::numeric_limits<Twips>::infinity();
    if (v < std::numeric_limits<Twips>::lowest()) return -std::numeric_limits<Twips>::infinity();
    return static_cast<Twips>(v);
}

std::optional<int> parse_fixed_digits(std::string_view text, std::size_t n) {
    if (text.size() != n) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto y = parse_fixed_digits(text.substr(0, 4), 4);
    const auto m = parse_fixed_digits(text.substr(5, 2), 2);
    const auto d = parse_fixed_digits(text.substr(8, 2), 2);
    if (!y || !m || !d) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{*y},
                                          std::chrono::month{static_cast<unsigned>(*m)},
                                          std::chrono::day{static_cast<unsigned>(*d)}};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

std::string in_quotes(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

}  // namespace

std::string format_date(OleDate d) {
    const DateTime dt = from_ole(d);
    std::string s = format_digits(static_cast<int>(dt.date.year()), 4) + "-" +
                    format_digits(static_cast<unsigned>(dt.date.month()), 2) + "-" +
                    format_digits(static_cast<unsigned>(dt.date.day()), 2);
    const long long secs = dt.time_of_day.count();
    if (secs != 0)
        s += " " + format_digits(secs / 3600, 2) + ":" + format_digits(secs / 60 % 60, 2) + ":" +
             format_digits(secs % 60, 2);
    return s;
}

std::optional<OleDate> parse_date_argument(std::string_view text) {
    text = trim(text);
    if (text.size() >= 10 && text[4] == '-' && text.size() != 10 && text[10] == ' ') {
        const auto date = parse_iso_date(text.substr(0, 10));
        const std::string_view t = trim(text.substr(11));
        if (!date || t.size() != 8 || t[2] != ':' || t[5] != ':') return std::nullopt;
        const auto h = parse_fixed_digits(t.substr(0, 2), 2);
        const auto m = parse_fixed_digits(t.substr(3, 2), 2);
        const auto s = parse_fixed_digits(t.substr(6, 2), 2);
        if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
        return to_ole(*date, std::chrono::seconds{*h * 3600 + *m * 60 + *s});
    }
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        const auto date = parse_iso_date(text);
        if (!date) return std::nullopt;
        return to_ole(*date);
    }
    return parse_number(text);
}

std::optional<std::chrono::year_month_day> parse_today_argument(std::string_view text) {
    const auto date = parse_iso_date(trim(text));
    using std::chrono::year;
    if (!date || date->year() < year{100} || date->year() > year{9999}) return std::nullopt;
    return date;
}

std::optional<Boolean> parse_boolean_argument(std::string_view text) {
    text = trim(text);
    if (iequals(text, "True")) return True;
    if (iequals(text, "False")) return False;
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    if (v < -32768 || v > 32767) return std::nullopt;
    return static_cast<Boolean>(v);
}

std::string format_boolean(Boolean b) {
    if (b == True) return "True";
    if (b == False) return "False";
    return std::to_string(b);
}

ScriptRunner::ScriptRunner(Backend& backend, ControlFactory& factory, ScriptOptions options,
                           std::ostream& out)
    : backend_(backend), factory_(factory), options_(std::move(options)), out_(out) {
    dates_.set_today(options_.today);
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::run(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) run_line(line);
}

void ScriptRunner::run_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view body = trim(line);
    if (body.empty() || body.front() == '#') return;
    if (options_.echo) out_ << "> " << body << '\n';
    std::string_view rest = body;
    const std::string_view verb = next_word(rest);
    try {
        // `type` takes the raw rest of the line, spaces included.
        if (verb == "type") {
            const std::size_t at = line.find("type") + 4;
            std::string_view text = line.substr(at);
            if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            if (!need_control()) return;
            for (char c : text) form_->type(static_cast<unsigned char>(c));
            return;
        }
        dispatch(verb, rest, body);
    } catch (const Error& e) {
        out_ << "error " << e.number() << ": " << e.what() << '\n';
    } catch (const DispatchError& e) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(e.status()));
        out_ << "error " << buf << ": " << e.what() << '\n';
    } catch (const UnknownName&) {
        out_ << "error: unknown name\n";
    } catch (const InputError& e) {
        out_ << "error: " << e.what() << '\n';
    } catch (const std::exception& e) {
        out_ << "error: " << e.what() << '\n';
    }
}

bool ScriptRunner::need_control() {
    if (connection_) return true;
    out_ << "error: no control\n";
    return false;
}

void ScriptRunner::print_value(const HostValue& v) {
    switch (v.kind) {
        case HostValue::Kind::Boolean:
            out_ << format_boolean(v.boolean) << '\n';
            break;
        case HostValue::Kind::Date:
            out_ << format_date(v.number) << '\n';
            break;
        case HostValue::Kind::Number:
            out_ << format_twips(to_twips(v.number)) << '\n';
            break;
        case HostValue::Kind::Empty:
            out_ << "ok\n";
            break;
    }
}

void ScriptRunner::create(std::string_view rest) {
    std::optional<MemoryPropertyBag> store;
    std::string_view words = rest;
    const std::string_view first = next_word(words);
    if (!first.empty()) {
        if (first != "store") throw std::runtime_error("bad argument: " + std::string(rest));
        store.emplace();
        const std::string_view prop = next_word(words);
        if (!words.empty()) throw std::runtime_error("bad argument: " + std::string(rest));
        if (!prop.empty()) {
            const auto eq = prop.find('=');
            if (eq == std::string_view::npos)
                throw std::runtime_error("bad argument: " + std::string(prop));
            const std::string name(prop.substr(0, eq));
            const std::string_view value = prop.substr(eq + 1);
            if (iequals(value, "True"))
                store->set(name, VBool{True});
            else if (iequals(value, "False"))
                store->set(name, VBool{False});
            else if (const auto n = parse_number(value))
                store->set(name, *n);
            else
                store->set(name, std::string(value));
        }
    }
    connection_.reset();
    form_.reset();
    form_ = backend_.make_form(dates_);
    connection_ = factory_.create(*form_);
    // The host reports a failure of each step and goes on: the control is sized and shown
    // whatever its stored properties held.
    auto step = [this](auto&& f) {
        try {
            f();
        } catch (const Error& e) {
            out_ << "error " << e.number() << ": " << e.what() << '\n';
        }
    };
    if (store) step([&] { connection_->read_properties(*store); });
    step([&] { form_->resize(1575, 285); });
    step([&] { form_->show(); });
}

void ScriptRunner::dispatch(std::string_view verb, std::string_view rest, std::string_view line) {
    auto bad = [&](std::string_view what) {
        throw std::runtime_error("bad argument: " + std::string(what));
    };
    if (verb == "create") return create(rest);
    const std::string_view args = trim(rest);

    static constexpr std::string_view kKnown[] = {
        "save",   "resize", "show",       "size",      "click",  "mouse",
        "focus",  "key",    "leave",      "get",       "set",    "call",
        "fields", "cur",    "focused",    "selection", "layout", "enabled-children",
        "grid",   "ops",    "screenshot", "dispid",    "invoke"};
    bool known = false;
    for (auto k : kKnown) known = known || k == verb;
    if (!known) {
        out_ << "error: unknown command: " << line << '\n';
        return;
    }
    if (!need_control()) return;
    Form& form = *form_;
    velmonth& control = connection_->object();

    if (verb == "save") {
        MemoryPropertyBag bag;
        connection_->write_properties(bag);
        auto text = [](const PropertyValue& v) -> std::string {
            if (const auto* b = std::get_if<VBool>(&v)) return format_boolean(b->value);
            if (const auto* d = std::get_if<double>(&v)) return format_twips(to_twips(*d));
            if (const auto* s = std::get_if<std::string>(&v)) return *s;
            return "Empty";
        };
        for (const auto& w : bag.written())
            out_ << w.name << '=' << text(w.value) << " default=" << text(w.default_value) << '\n';
    } else if (verb == "resize") {
        const auto w = parse_number(next_word(rest));
        const auto h = parse_number(next_word(rest));
        if (!w || !h || !rest.empty()) bad(args);
        form.resize(to_twips(*w), to_twips(*h));
    } else if (verb == "show") {
        form.show();
    } else if (verb == "size") {
        out_ << format_twips(form.Width()) << 'x' << format_twips(form.Height()) << '\n';
    } else if (verb == "click") {
        form.click(trim(rest));
    } else if (verb == "mouse") {
        const auto x = parse_number(next_word(rest));
        const auto y = parse_number(next_word(rest));
        const std::string_view b = next_word(rest);
        if (!x || !y || !rest.empty()) bad(args);
        MouseButton button = MouseButton::Left;
        if (b.empty() || iequals(b, "left"))
            button = MouseButton::Left;
        else if (iequals(b, "right"))
            button = MouseButton::Right;
        else if (iequals(b, "middle"))
            button = MouseButton::Middle;
        else
            bad(b);
        form.mouse(*x, *y, button);
    } else if (verb == "focus") {
        const std::string_view which = trim(rest);
        if (iequals(which, "month"))
            form.focus(ChildId::txtDate2);
        else if (iequals(which, "year"))
            form.focus(ChildId::txtDate3);
        else if (iequals(which, "day"))
            form.focus(ChildId::txtDate1);
        else
            bad(which);
    } else if (verb == "key") {
        std::string_view name = trim(rest);
        std::int16_t shift = 0;
        for (;;) {
            if (name.size() > 6 && iequals(name.substr(0, 6), "shift+"))
                shift |= kShiftMask, name.remove_prefix(6);
            else if (name.size() > 5 && iequals(name.substr(0, 5), "ctrl+"))
                shift |= kCtrlMask, name.remove_prefix(5);
            else if (name.size() > 4 && iequals(name.substr(0, 4), "alt+"))
                shift |= kAltMask, name.remove_prefix(4);
            else
                break;
        }
        static constexpr std::pair<std::string_view, std::int16_t> kKeys[] = {
            {"Left", keys::Left},     {"Right", keys::Right}, {"Up", keys::Up},
            {"Down", keys::Down},     {"Home", keys::Home},   {"End", keys::End},
            {"Delete", keys::Delete}, {"F2", keys::F2},       {"Backspace", keys::Backspace},
            {"Tab", keys::Tab},       {"Enter", keys::Enter}, {"Escape", keys::Escape}};
        std::int16_t code = 0;
        for (const auto& [n, c] : kKeys)
            if (iequals(n, name)) code = c;
        if (code == 0) bad(trim(rest));
        form.key(code, shift);
    } else if (verb == "leave") {
        form.leave();
    } else if (verb == "get") {
        print_value(connection_->get(trim(rest)));
    } else if (verb == "set") {
        const std::string_view name = next_word(rest);
        const MemberInfo& m = connection_->member(name);
        HostValue v;
        if (m.type == ValueType::Date) {
            const auto d = parse_date_argument(rest);
            if (!d) bad(rest);
            v = {HostValue::Kind::Date, *d, 0};
        } else if (m.type == ValueType::Boolean) {
            const auto b = parse_boolean_argument(rest);
            if (!b) bad(rest);
            v = {HostValue::Kind::Boolean, 0, *b};
        }
        connection_->set(name, v);
    } else if (verb == "call") {
        connection_->call(trim(rest));
    } else if (verb == "dispid") {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X",
                      static_cast<unsigned>(connection_->member(trim(rest)).dispid));
        out_ << buf << '\n';
    } else if (verb == "invoke") {
        // invoke DISPID get|put|call [VALUE]: DISPID in hex, VALUE the rest of the line.
        std::string_view id_text = next_word(rest);
        const std::string_view how = next_word(rest);
        if (id_text.size() > 2 && (id_text.substr(0, 2) == "0x" || id_text.substr(0, 2) == "0X"))
            id_text.remove_prefix(2);
        std::uint32_t id = 0;
        const auto r = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id, 16);
        if (id_text.empty() || id_text.size() > 8 || r.ec != std::errc{} ||
            r.ptr != id_text.data() + id_text.size())
            bad(args);
        CallKind kind = CallKind::Get;
        if (how == "get")
            kind = CallKind::Get;
        else if (how == "put")
            kind = CallKind::Put;
        else if (how == "call")
            kind = CallKind::Call;
        else
            bad(args);
        std::optional<std::string> value;
        if (!rest.empty()) value = std::string(rest);
        print_value(connection_->invoke(static_cast<std::int32_t>(id), kind, value));
    } else if (verb == "fields") {
        out_ << in_quotes(control.txtDate(1).Text()) << ' ' << in_quotes(control.txtDate(2).Text())
             << ' ' << in_quotes(control.txtDate(3).Text()) << '\n';
    } else if (verb == "cur") {
        out_ << "curday=" << control.curday << " curmonth=" << control.curmonth
             << " curyear=" << control.curyear << '\n';
    } else if (verb == "focused") {
        const Widget* w = form.focused();
        if (!w)
            out_ << "none\n";
        else if (w->design().kind == WidgetKind::TextField)
            out_ << (w->design().index == 1   ? "day"
                     : w->design().index == 2 ? "month"
                                              : "year")
                 << '\n';
        else
            out_ << w->design().name << '\n';
    } else if (verb == "selection") {
        const Widget* w = form.focused();
        if (!w || w->design().kind != WidgetKind::TextField)
            throw InputError("no field has the focus");
        const auto* f = static_cast<const TextField*>(w);
        out_ << "start=" << f->SelStart() << " length=" << f->SelLength() << '\n';
    } else if (verb == "layout") {
        out_ << "lblBorder.Width=" << format_twips(control.lblBorder().Width())
             << " cmdOpen.Left=" << format_twips(control.cmdOpen().Left()) << '\n';
    } else if (verb == "enabled-children") {
        bool first = true;
        for (const auto& w : form.children()) {
            out_ << (first ? "" : " ") << w->design().name << '='
                 << (w->Enabled() ? "True" : "False");
            first = false;
        }
        out_ << '\n';
    } else if (verb == "grid") {
        for (const auto& row : control.daygrid) {
            for (std::size_t c = 0; c < row.size(); ++c)
                out_ << (c ? " " : "")
                     << (row[c] == -1 ? std::string(".") : std::to_string(row[c]));
            out_ << '\n';
        }
    } else if (verb == "ops") {
        for (const std::string& op : backend_.take_ops(form)) out_ << op << '\n';
        out_ << "end\n";
    } else if (verb == "screenshot") {
        std::filesystem::path path{std::string(trim(rest))};
        if (path.empty()) bad(rest);
        if (path.is_relative() && !options_.png_dir.empty())
            path = std::filesystem::path(options_.png_dir) / path;
        backend_.screenshot(form, path.string());
    }
}

// --- The headless backend --------------------------------------------------------------------

namespace {

class HeadlessBackend final : public Backend {
  public:
    std::unique_ptr<Form> make_form(const DateFacility& dates) override {
        return make_headless_form(dates);
    }
    std::vector<std::string> take_ops(Form& form) override {
        std::vector<std::string> lines;
        if (auto* s = dynamic_cast<RecordingSurface*>(&form.surface()))
            for (const DrawOp& op : s->take_ops()) lines.push_back(format_op(op));
        return lines;
    }
    void screenshot(Form&, const std::string&) override {
        throw InputError("screenshot needs the Qt backend (--backend qt)");
    }
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() {
    return std::make_unique<HeadlessBackend>();
}

}  // namespace velmonth::host
