// The host side of one control: size changes with their re-entrant resize notification, focus
// and validation, hit testing, the keyboard, and the in-memory property store.
#include "velmonth/form.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/text.hpp"
#include "velmonth/errors.hpp"

namespace velmonth {

namespace {

// Sizes beyond this are no size a window can have; refusing them keeps every later computation
// finite.
constexpr Twips kMaxSize = 1.0e6f;

TextField* as_field(Widget* w) {
    return w && w->design().kind == WidgetKind::TextField ? static_cast<TextField*>(w) : nullptr;
}

bool contains(const Widget& w, double x, double y) {
    return w.Left() <= x && x < w.Left() + w.Width() && w.Top() <= y && y < w.Top() + w.Height();
}

}  // namespace

Form::Form(std::unique_ptr<Surface> surface, DateFacility dates)
    : surface_(std::move(surface)), dates_(std::move(dates)) {}

Form::~Form() = default;

void Form::check_size(Twips v) const {
    if (!std::isfinite(v) || v < 0 || v > kMaxSize) throw Error(kInvalidPropertyValue);
}

void Form::setWidth(Twips w) {
    check_size(w);
    if (w == width_) return;
    width_ = w;
    if (observer_) observer_->size_changed();
    if (handlers_) handlers_->UserControl_Resize();
}

void Form::setHeight(Twips h) {
    check_size(h);
    if (h == height_) return;
    height_ = h;
    if (observer_) observer_->size_changed();
    if (handlers_) handlers_->UserControl_Resize();
}

void Form::resize(Twips w, Twips h) {
    check_size(w);
    check_size(h);
    width_ = w;
    height_ = h;
    if (observer_) observer_->size_changed();
    if (handlers_) handlers_->UserControl_Resize();
}

void Form::show() {
    if (handlers_) handlers_->UserControl_Show();
}

template <class W>
W& Form::add(const ChildDesign& design, std::unique_ptr<W> widget) {
    (void)design;
    W& ref = *widget;
    const auto i = static_cast<std::size_t>(ref.id());
    if (i < by_id_.size() && !by_id_[i]) by_id_[i] = &ref;  // the first of an id is the one found
    children_.push_back(std::move(widget));
    if (observer_) observer_->child_added(ref);
    return ref;
}

TextField& Form::add_text_field(const ChildDesign& design) {
    return add(design, std::make_unique<TextField>(design, *this));
}

Label& Form::add_label(const ChildDesign& design) {
    return add(design, std::make_unique<Label>(design));
}

PictureButton& Form::add_button(const ChildDesign& design) {
    return add(design, std::make_unique<PictureButton>(design));
}

Widget* Form::child(ChildId id) const {
    const auto i = static_cast<std::size_t>(id);
    return i < by_id_.size() ? by_id_[i] : nullptr;
}

Widget* Form::child_at(double x, double y) const {
    if (!(x >= 0 && x < width_ && y >= 0 && y < height_)) return nullptr;
    for (const auto& w : children_)
        if (w->Visible() && contains(*w, x, y)) return w.get();
    return nullptr;
}

Widget* Form::find(std::string_view name) const {
    for (const auto& w : children_) {
        const auto& n = w->design().name;
        if (iequals(n, name)) return w.get();
    }
    return nullptr;
}

// Some part of the child must lie in the control's area: a field the host's size cuts short
// still takes the focus and keys, a button half shown can still be clicked.
bool Form::reachable(const Widget& w) const {
    return w.Visible() && w.Enabled() && w.Left() < width_ && w.Top() < height_ &&
           w.Left() + w.Width() > 0 && w.Top() + w.Height() > 0;
}

void Form::set_focus(TextField& field) {
    move_focus(&field);
}

// A child disabled or hidden while it had the focus loses it quietly, as a window system drops
// the focus of a window that can no longer take input: it gets no keys and no validation.
void Form::drop_dead_focus() {
    if (focused_ && !focused()) {
        focused_ = nullptr;
        if (observer_) observer_->focus_changed();
    }
}

void Form::move_focus(Widget* target) {
    drop_dead_focus();
    if (focused_ == target) return;
    // The field that loses the focus is validated first, whatever takes the focus; the cancel
    // flag is not honoured, so validation never keeps the focus in a field.
    if (TextField* old = as_field(focused_); old && handlers_) {
        Boolean cancel = False;
        handlers_->txtDate_Validate(old->design().index, cancel);
    }
    focused_ = target;
    if (target) focus_inside_ = true;
    if (observer_) observer_->focus_changed();
    if (TextField* now = as_field(target); now && handlers_)
        handlers_->txtDate_GotFocus(now->design().index);
}

void Form::press_button(Widget& button) {
    move_focus(&button);
    if (handlers_) handlers_->button_Click(button.id());
}

void Form::click(std::string_view name) {
    Widget* w = find(name);
    if (!w || w->design().kind != WidgetKind::Button)
        throw InputError("no button named " + std::string(name));
    if (!reachable(*w)) throw InputError(std::string(w->design().name) + " cannot be clicked");
    press_button(*w);
}

void Form::mouse(double x, double y, MouseButton button) {
    if (!(x >= 0 && x < width_ && y >= 0 && y < height_))
        throw InputError("the point is outside the control");
    for (const auto& w : children_) {
        if (!w->Visible() || !contains(*w, x, y)) continue;
        if (!w->Enabled()) return;  // a press on a disabled child does nothing
        switch (w->design().kind) {
            case WidgetKind::TextField:
                if (button == MouseButton::Left) move_focus(w.get());
                return;
            case WidgetKind::Button:
                if (button == MouseButton::Left) press_button(*w);
                return;
            case WidgetKind::Label:
                return;  // labels report nothing the control handles
        }
    }
    if (handlers_)
        handlers_->UserControl_MouseDown(static_cast<std::int16_t>(button), 0,
                                         static_cast<Twips>(x), static_cast<Twips>(y));
}

void Form::focus(ChildId id) {
    Widget* w = nullptr;
    for (const auto& c : children_)
        if (c->id() == id) w = c.get();
    TextField* field = as_field(w);
    if (!field) throw InputError("no such field");
    if (!field->Visible()) throw InputError(std::string(field->design().name) + " is hidden");
    if (!field->Enabled()) throw InputError(std::string(field->design().name) + " is disabled");
    if (!reachable(*field))
        throw InputError(std::string(field->design().name) + " is outside the control");
    move_focus(field);
}

void Form::type(unsigned char c, std::int16_t shift, std::optional<std::int16_t> keycode) {
    drop_dead_focus();
    if (!focused_) return;
    TextField* field = as_field(focused_);
    if (!field) {
        if (c == ' ') press_button(*focused_);  // Space presses a focused button
        return;
    }
    const std::int16_t index = field->design().index;
    std::int16_t code = keycode ? *keycode : keycode_for_char(c);
    std::int16_t ascii = c;
    if (handlers_) {
        handlers_->txtDate_KeyDown(index, code, shift);
        handlers_->txtDate_KeyPress(index, ascii);
    }
    // The field's own handling, for the character the handler left (0: nothing).
    if (ascii == keys::Backspace)
        field->backspace();
    else if (ascii >= 32 && ascii <= 255)
        field->insert_typed(static_cast<char>(ascii));
}

void Form::key(std::int16_t keycode, std::int16_t shift) {
    drop_dead_focus();
    // With the focus on the control itself (its child lost it), Tab still finds the next stop.
    if (keycode == keys::Tab && focus_inside_) {
        tab((shift & kShiftMask) != 0);
        return;
    }
    if (!focused_) return;
    TextField* field = as_field(focused_);
    if (!field) {
        if (keycode == keys::Enter) press_button(*focused_);
        return;
    }
    const std::int16_t index = field->design().index;
    std::int16_t code = keycode;
    if (handlers_) handlers_->txtDate_KeyDown(index, code, shift);
    // The field moves its caret after the handler, even if the handler moved the focus on.
    const bool extend = (shift & kShiftMask) != 0;
    switch (code) {
        case keys::Left:
            field->move_caret(-1, extend);
            break;
        case keys::Right:
            field->move_caret(1, extend);
            break;
        case keys::Home:
            field->move_caret(-field->SelStart() - field->SelLength(), extend);
            break;
        case keys::End:
            field->move_caret(static_cast<int>(field->Text().size()), extend);
            break;
        default:
            break;
    }
    // Keys that also produce a character get their key-press.
    if (keycode == keys::Backspace || keycode == keys::Enter || keycode == keys::Escape) {
        std::int16_t ascii = keycode;
        if (handlers_) handlers_->txtDate_KeyPress(index, ascii);
        if (ascii == keys::Backspace) field->backspace();
    }
}

std::vector<Widget*> Form::tab_stops() const {
    std::vector<Widget*> order;
    for (const auto& w : children_)
        if (w->design().kind != WidgetKind::Label && reachable(*w)) order.push_back(w.get());
    std::stable_sort(order.begin(), order.end(), [](const Widget* a, const Widget* b) {
        return a->design().tab_index < b->design().tab_index;
    });
    return order;
}

void Form::tab(bool backwards) {
    const std::vector<Widget*> order = tab_stops();
    if (order.empty()) return;
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    auto at = std::find(order.begin(), order.end(), focused_) - order.begin();
    if (at == n) at = backwards ? n : -1;  // from no stop: the first (or last) one
    move_focus(order[static_cast<std::size_t>(((at + (backwards ? -1 : 1)) % n + n) % n)]);
}

void Form::enter(bool backwards) {
    drop_dead_focus();
    focus_inside_ = true;
    if (focused_) return;
    tab(backwards);
}

bool Form::tab_leaves(bool backwards) const {
    const std::vector<Widget*> order = tab_stops();
    Widget* const now = focused();
    if (order.empty()) return true;
    if (!now) return false;  // the focus is on the control itself: Tab enters its first stop
    return (backwards ? order.front() : order.back()) == now;
}

void Form::leave() {
    drop_dead_focus();
    // The focus may be on the control itself, its child gone: it still leaves the control.
    if (!focus_inside_) return;
    if (TextField* old = as_field(focused_); old && handlers_) {
        Boolean cancel = False;
        handlers_->txtDate_Validate(old->design().index, cancel);
    }
    focused_ = nullptr;
    focus_inside_ = false;
    if (observer_) observer_->focus_changed();
    if (handlers_) handlers_->UserControl_ExitFocus();
}

std::optional<Error> run_input(const std::function<void()>& input,
                               const std::function<void(const std::string&)>& report) {
    try {
        input();
    } catch (const Error& e) {
        report("error " + std::to_string(e.number()) + ": " + e.what());
        return e;
    } catch (const InputError&) {
    } catch (const std::exception& e) {
        report(std::string("error: ") + e.what());
    }
    return std::nullopt;
}

// --- MemoryPropertyBag -----------------------------------------------------------------------

PropertyValue MemoryPropertyBag::ReadProperty(std::string_view name,
                                              const PropertyValue& default_value) {
    const auto it = values_.find(name);
    return it == values_.end() ? default_value : it->second;
}

void MemoryPropertyBag::WriteProperty(std::string_view name, const PropertyValue& value,
                                      const PropertyValue& default_value) {
    values_[std::string(name)] = value;
    written_.push_back({std::string(name), value, default_value});
}

}  // namespace velmonth
