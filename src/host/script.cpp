// Runs velmonth-host scripts: looks each line's verb up in the table of commands, drives the
// control like a person or a program would, and prints what the commands ask for.
#include "host/script.hpp"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <istream>
#include <ostream>

#include "host/arguments.hpp"
#include "platform/text.hpp"
#include "velmonth/display_list.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/headless.hpp"

namespace velmonth::host {

namespace {

// Throws the error that run_line catches and prints as one line, so a bad argument ends only its
// own command and the script goes on with the next line.
[[noreturn]] void bad(std::string_view what) {
    throw std::runtime_error("bad argument: " + std::string(what));
}

// Adds no escaping, so a text that holds a quote is printed with it as it stands.
std::string in_quotes(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Looked up case-insensitively by key(), which takes a code of 0 to mean that no name matched.
constexpr std::pair<std::string_view, std::int16_t> kKeyNames[] = {
    {"Left", keys::Left},     {"Right", keys::Right}, {"Up", keys::Up},
    {"Down", keys::Down},     {"Home", keys::Home},   {"End", keys::End},
    {"Delete", keys::Delete}, {"F2", keys::F2},       {"Backspace", keys::Backspace},
    {"Tab", keys::Tab},       {"Enter", keys::Enter}, {"Escape", keys::Escape}};

// Each prefix ends in '+' and may come more than once and in any order, as in "ctrl+shift+Home".
constexpr std::pair<std::string_view, std::int16_t> kModifiers[] = {
    {"shift+", kShiftMask}, {"ctrl+", kCtrlMask}, {"alt+", kAltMask}};

// Used by save for both the written value and its default: a double goes through to_twips before
// it is formatted, and any alternative not handled here prints "Empty".
std::string property_text(const PropertyValue& v) {
    if (const auto* b = std::get_if<VBool>(&v)) return format_boolean(b->value);
    if (const auto* d = std::get_if<double>(&v)) return format_twips(to_twips(*d));
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return "Empty";
}

}  // namespace

// run_line scans the whole table and keeps the last entry whose name matches. Only create runs
// without a control, and only type takes the raw rest of its line.
std::span<const Verb> script_verbs() {
    using R = ScriptRunner;
    static constexpr Verb kVerbs[] = {
        {"create", "[store [NAME=VALUE]]", &R::create, false},
        {"save", "", &R::save},
        {"resize", "W H", &R::resize},
        {"show", "", &R::show},
        {"size", "", &R::size},
        {"click", "NAME", &R::click},
        {"mouse", "X Y [left|right|middle]", &R::mouse},
        {"focus", "day|month|year", &R::focus},
        {"type", "TEXT", &R::type, true, true},
        {"key", "[shift+|ctrl+|alt+]NAME", &R::key},
        {"leave", "", &R::leave},
        {"get", "MEMBER", &R::get},
        {"set", "MEMBER VALUE", &R::set},
        {"call", "METHOD", &R::call},
        {"dispid", "NAME", &R::dispid},
        {"invoke", "DISPID get|put|call [VALUE]", &R::invoke},
        {"fields", "", &R::fields},
        {"cur", "", &R::cur},
        {"focused", "", &R::focused},
        {"selection", "", &R::selection},
        {"layout", "", &R::layout},
        {"enabled-children", "", &R::enabled_children},
        {"grid", "", &R::grid},
        {"ops", "", &R::ops},
        {"screenshot", "FILE.png", &R::screenshot},
    };
    // The span views a static array, so it stays valid for the life of the program.
    return kVerbs;
}

// The date facility gets the options' day before any form exists, because create hands dates_ to
// each new form.
ScriptRunner::ScriptRunner(Backend& backend, ControlFactory& factory, ScriptOptions options,
                           std::ostream& out)
    : backend_(backend), factory_(factory), options_(std::move(options)), out_(out) {
    dates_.set_today(options_.today);
}

// The backend hears that the control goes while form_ and connection_ are still alive; the members
// are destroyed after this body runs.
ScriptRunner::~ScriptRunner() {
    if (form_) backend_.control_attached(*form_, nullptr);
}

namespace {

// TooLong means the kept part was cut and the rest read away; Endless means the run-on limit was
// passed before any newline.
enum class LineRead { Line, TooLong, Endless, End };

// Reads one line without its newline into `line`, keeping at most kMaxLineBytes of it: the rest
// of a longer line is read and thrown away, up to kMaxRunOnBytes.
LineRead read_line(std::istream& in, std::string& line) {
    line.clear();
    // The sentry with noskipws set keeps leading spaces, which raw_rest verbs such as type pass on
    // unchanged.
    const std::istream::sentry ok(in, true);
    if (!ok) return LineRead::End;
    std::streambuf& buffer = *in.rdbuf();
    std::size_t length = 0;
    try {
        for (;;) {
            // Reading bytes straight from the stream buffer avoids formatted input and lets the
            // loop count bytes it does not keep.
            const int c = buffer.sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in.setstate(std::ios::eofbit);
                // End of input with nothing read ends the script. A last line without a newline
                // still counts as a line.
                if (length == 0) return LineRead::End;
                break;
            }
            if (c == '\n') break;
            // length counts every byte, but only the first kMaxLineBytes are kept. A 70000-byte
            // line keeps 65536 bytes, reads the other 4464 and is reported as TooLong.
            if (++length <= kMaxLineBytes)
                line.push_back(static_cast<char>(c));
            else if (length > kMaxRunOnBytes)
                return LineRead::Endless;
        }
    } catch (...) {
        // A throwing buffer is taken as the end of the input, with badbit set on the stream.
        in.setstate(std::ios::badbit);
        return LineRead::End;
    }
    return length > kMaxLineBytes ? LineRead::TooLong : LineRead::Line;
}

}  // namespace

RunEnd ScriptRunner::run(std::istream& in) {
    std::string line;
    // Reserving once means no line needs a new allocation, since none keeps more than
    // kMaxLineBytes.
    line.reserve(kMaxLineBytes);
    // Once the output is lost, running on would only do what nobody sees.
    while (out_) {
        const LineRead result = read_line(in, line);
        switch (result) {
            case LineRead::Line:
                run_line(line);
                break;
            case LineRead::TooLong:
            case LineRead::Endless:
                // Both kinds print the same error. A too-long line is skipped and the run goes on;
                // an endless one stops it.
                out_ << "error: line too long (over " << kMaxLineBytes << " bytes)\n";
                if (result == LineRead::Endless) return RunEnd::EndlessLine;
                break;
            case LineRead::End:
                // Finished only when the output is still good at the end of the input.
                return out_ ? RunEnd::Finished : RunEnd::OutputFailed;
        }
    }
    // The loop is left only when out_ has failed.
    return RunEnd::OutputFailed;
}

void ScriptRunner::say_no_control_to_show() {
    // Writes to standard error rather than out_, because form_for_window serves a window host and
    // not the script's output.
    std::cerr << "velmonth-host: no control to show\n";
}

void ScriptRunner::run_line(std::string_view line) {
    // Drops one trailing CR, so scripts with CRLF line ends read the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view body = trim(line);
    // Blank lines and '#' comments print nothing, even with echo on.
    if (body.empty() || body.front() == '#') return;
    if (options_.echo) out_ << "> " << body << '\n';
    std::string_view rest = body;
    const std::string_view name = next_word(rest);
    const Verb* verb = nullptr;
    for (const Verb& v : script_verbs())
        if (v.name == name) verb = &v;
    // A verb that takes nothing followed by more words is no command either.
    if (!verb || (verb->arguments.empty() && !rest.empty())) {
        out_ << "error: unknown command: " << body << '\n';
        return;
    }
    if (verb->raw_rest) {
        // After the verb and the one space that ends it, as the line has it.
        rest = line.substr(line.find(name) + name.size());
        if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    // Checked before the verb runs, so every verb but create can use connection_ and form_ without
    // a null check.
    if (verb->needs_control && !connection_) {
        out_ << "error: no control\n";
        return;
    }
    // Any std::exception from a verb becomes one printed line, and the script goes on.
    try {
        (this->*verb->run)(rest);
    } catch (const std::exception& e) {
        out_ << error_line(e) << '\n';
    }
}

ControlView ScriptRunner::view() {
    // Callers have a connection, because needs_control guards every verb that reaches here.
    return make_view(connection_->state(), *form_);
}

void ScriptRunner::print_value(const HostValue& v) {
    // Numbers go through to_twips like the other printed sizes. An Empty result prints "ok", so a
    // command with nothing to report still answers one line.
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

// --- Creating and hosting --------------------------------------------------------------------

void ScriptRunner::create(std::string_view rest) {
    std::optional<MemoryPropertyBag> store;
    std::string_view words = rest;
    const std::string_view first = next_word(words);
    if (!first.empty()) {
        // Accepted forms are no words, "store", or "store NAME=VALUE"; anything more is refused
        // before the old control is touched.
        if (first != "store") bad(rest);
        store.emplace();
        const std::string_view prop = next_word(words);
        if (!words.empty()) bad(rest);
        if (!prop.empty()) {
            const auto eq = prop.find('=');
            if (eq == std::string_view::npos) bad(prop);
            const std::string name(prop.substr(0, eq));
            const std::string_view value = prop.substr(eq + 1);
            // The value's type is tried in order: a boolean name first, then a number; anything
            // else is stored as its text.
            if (const auto b = boolean_from_name(value))
                store->set(name, VBool{*b});
            else if (const auto n = parse_number(value))
                store->set(name, *n);
            else
                store->set(name, std::string(value));
        }
    }
    // The old control is detached from the backend before it goes. The connection is reset before
    // its form, matching the members' order of destruction.
    if (form_) backend_.control_attached(*form_, nullptr);
    connection_.reset();
    form_.reset();
    // The backend makes the new form, sharing dates_, and the factory then creates the control on
    // it.
    form_ = backend_.make_form(dates_);
    connection_ = factory_.create(*form_);
    backend_.control_attached(*form_, connection_.get());
    // The host reports a failure of each step and goes on: the control is sized and shown
    // whatever its stored properties held.
    auto step = [this](auto&& f) {
        try {
            f();
        } catch (const Error& e) {
            out_ << error_line(e) << '\n';
        }
    };
    // Stored properties are read before the control is sized and shown.
    if (store) step([&] { connection_->read_properties(*store); });
    step([&] { form_->resize(kPlacedWidth, kPlacedHeight); });
    step([&] { form_->show(); });
}

void ScriptRunner::save(std::string_view) {
    // A fresh bag each time, so only what this save writes is printed, one line per property with
    // its default.
    MemoryPropertyBag bag;
    connection_->write_properties(bag);
    for (const auto& w : bag.written())
        out_ << w.name << '=' << property_text(w.value)
             << " default=" << property_text(w.default_value) << '\n';
}

void ScriptRunner::resize(std::string_view rest) {
    // args keeps the whole text for the error message, because next_word consumes rest.
    const std::string_view args = rest;
    const auto w = parse_number(next_word(rest));
    const auto h = parse_number(next_word(rest));
    if (!w || !h || !rest.empty()) bad(args);
    // Script sizes are converted to twips before the form sees them.
    form_->resize(to_twips(*w), to_twips(*h));
}

void ScriptRunner::show(std::string_view) {
    form_->show();
}

void ScriptRunner::size(std::string_view) {
    out_ << format_twips(form_->Width()) << 'x' << format_twips(form_->Height()) << '\n';
}

// --- A person's input ------------------------------------------------------------------------

void ScriptRunner::click(std::string_view rest) {
    form_->click(rest);
}

void ScriptRunner::mouse(std::string_view rest) {
    const std::string_view args = rest;
    // Unlike resize, x and y reach the form as parsed, with no twips conversion; a fourth word is
    // refused.
    const auto x = parse_number(next_word(rest));
    const auto y = parse_number(next_word(rest));
    const std::string_view b = next_word(rest);
    if (!x || !y || !rest.empty()) bad(args);
    MouseButton button = MouseButton::Left;
    // The button word is optional and case-insensitive; with none given, the left button is used.
    if (b.empty() || iequals(b, "left"))
        button = MouseButton::Left;
    else if (iequals(b, "right"))
        button = MouseButton::Right;
    else if (iequals(b, "middle"))
        button = MouseButton::Middle;
    else
        bad(b);
    form_->mouse(*x, *y, button);
}

void ScriptRunner::focus(std::string_view rest) {
    // day, month and year map to txtDate1, txtDate2 and txtDate3; the whole rest must be one of
    // these words.
    if (iequals(rest, "month"))
        form_->focus(ChildId::txtDate2);
    else if (iequals(rest, "year"))
        form_->focus(ChildId::txtDate3);
    else if (iequals(rest, "day"))
        form_->focus(ChildId::txtDate1);
    else
        bad(rest);
}

void ScriptRunner::type(std::string_view text) {
    // Each byte is sent separately and widened through unsigned char, so bytes above 127 stay
    // positive and a UTF-8 character arrives as several calls.
    for (char c : text) form_->type(static_cast<unsigned char>(c));
}

void ScriptRunner::key(std::string_view rest) {
    std::string_view name = rest;
    std::int16_t shift = 0;
    // Prefixes are stripped until none matches. For "ctrl+shift+Home", shift collects both masks
    // and name ends as "Home".
    for (bool more = true; more;) {
        more = false;
        for (const auto& [prefix, mask] : kModifiers)
            if (name.size() > prefix.size() && iequals(name.substr(0, prefix.size()), prefix)) {
                shift |= mask;
                name.remove_prefix(prefix.size());
                more = true;
            }
    }
    std::int16_t code = 0;
    for (const auto& [n, c] : kKeyNames)
        if (iequals(n, name)) code = c;
    if (code == 0) bad(rest);
    form_->key(code, shift);
}

void ScriptRunner::leave(std::string_view) {
    form_->leave();
}

// --- A program's calls -----------------------------------------------------------------------

void ScriptRunner::get(std::string_view rest) {
    print_value(connection_->get(rest));
}

void ScriptRunner::set(std::string_view rest) {
    const std::string_view name = next_word(rest);
    // The member's declared type chooses the parser: Date members take a date argument, Boolean
    // members a boolean.
    const MemberInfo& m = connection_->member(name);
    HostValue v;
    if (m.type == com::vt::Date) {
        const auto d = parse_date_argument(rest);
        if (!d) bad(rest);
        v = {HostValue::Kind::Date, *d, 0};
    } else if (m.type == com::vt::Boolean) {
        const auto b = parse_boolean_argument(rest);
        if (!b) bad(rest);
        v = {HostValue::Kind::Boolean, 0, *b};
    }
    connection_->set(name, v);
}

void ScriptRunner::call(std::string_view rest) {
    connection_->call(rest);
}

void ScriptRunner::dispid(std::string_view rest) {
    // The cast prints a negative dispid as its unsigned 32-bit pattern.
    out_ << hex32(static_cast<std::uint32_t>(connection_->member(rest).dispid)) << '\n';
}

void ScriptRunner::invoke(std::string_view rest) {
    // DISPID in hex, VALUE the rest of the line.
    const std::string_view args = rest;
    std::string_view id_text = next_word(rest);
    const std::string_view how = next_word(rest);
    // A 0x prefix is dropped only when more follows, so "0x" alone is parsed as it stands and
    // refused.
    if (id_text.size() > 2 && (id_text.substr(0, 2) == "0x" || id_text.substr(0, 2) == "0X"))
        id_text.remove_prefix(2);
    std::uint32_t id = 0;
    const auto r = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id, 16);
    // Accepts one to eight hex digits that make up the whole word. "0x1F get" gives id 31 and a
    // Get.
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
    // The value is whatever follows the kind word; with nothing there the control receives no
    // value.
    if (!rest.empty()) value = std::string(rest);
    print_value(connection_->invoke(static_cast<com::DispId>(id), kind, value));
}

// --- Looking inside --------------------------------------------------------------------------

void ScriptRunner::fields(std::string_view) {
    const ControlView v = view();
    // Printed day, month, year: focused_field's 1 to 3 index these fields from 0 in that order.
    out_ << in_quotes(v.fields[0].text) << ' ' << in_quotes(v.fields[1].text) << ' '
         << in_quotes(v.fields[2].text) << '\n';
}

void ScriptRunner::cur(std::string_view) {
    const ControlState s = connection_->state();
    out_ << "curday=" << s.curday << " curmonth=" << s.curmonth << " curyear=" << s.curyear << '\n';
}

void ScriptRunner::focused(std::string_view) {
    const ControlView v = view();
    static constexpr const char* kFieldNames[] = {"none", "day", "month", "year"};
    // focused_field gives 0 when the focus is on a child that is not a date field, and that
    // child's design name is printed instead.
    if (!v.focused)
        out_ << "none\n";
    else if (const int field = v.focused_field())
        out_ << kFieldNames[field] << '\n';
    else
        out_ << form_->child(*v.focused)->design().name << '\n';
}

void ScriptRunner::selection(std::string_view) {
    const ControlView v = view();
    const int field = v.focused_field();
    // Reported by run_line as an error line, like any other failure.
    if (field == 0) throw InputError("no field has the focus");
    const FieldView& f = v.fields[static_cast<std::size_t>(field - 1)];
    out_ << "start=" << f.sel_start << " length=" << f.sel_length << '\n';
}

void ScriptRunner::layout(std::string_view) {
    const ControlView v = view();
    out_ << "lblBorder.Width=" << format_twips(v.border_width)
         << " cmdOpen.Left=" << format_twips(v.open_left) << '\n';
}

void ScriptRunner::enabled_children(std::string_view) {
    bool first = true;
    for (const auto& w : form_->children()) {
        // One line of NAME=True or NAME=False pairs, in the form's child order.
        out_ << (first ? "" : " ") << w->design().name << '=' << (w->Enabled() ? "True" : "False");
        first = false;
    }
    out_ << '\n';
}

void ScriptRunner::grid(std::string_view) {
    for (const auto& row : connection_->state().daygrid) {
        for (std::size_t c = 0; c < row.size(); ++c)
            out_ << (c ? " " : "") << (row[c] == -1 ? std::string(".") : std::to_string(row[c]));
        out_ << '\n';
    }
}

void ScriptRunner::ops(std::string_view) {
    for (const std::string& op : take_op_lines(form_->surface())) out_ << op << '\n';
    // The closing "end" line marks where the list stops, even when it is empty.
    out_ << "end\n";
}

void ScriptRunner::screenshot(std::string_view rest) {
    // The file system would end the name at a NUL and write somewhere else.
    if (rest.find('\0') != std::string_view::npos) bad("a file name cannot hold a NUL byte");
    std::filesystem::path path{std::string(rest)};
    if (path.empty()) bad(rest);
    // Relative names go under png_dir when one is set; absolute names are kept as given.
    if (path.is_relative() && !options_.png_dir.empty())
        path = std::filesystem::path(options_.png_dir) / path;
    backend_.screenshot(*form_, path.string());
}

// --- The headless backend --------------------------------------------------------------------

namespace {

// Forms record their drawing for ops, but there are no pixels, so screenshot always throws and
// run_line reports it.
class HeadlessBackend final : public Backend {
  public:
    std::unique_ptr<Form> make_form(const DateFacility& dates) override {
        return make_headless_form(dates);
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
