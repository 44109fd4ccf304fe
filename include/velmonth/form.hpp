// The host side of one control: its size, its children, the focus, the property store, and
// what a person can do to it (presses, clicks, keys). Both backends share this logic; a backend
// supplies the drawing surface and may observe the form to mirror it on screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "velmonth/dates.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/keys.hpp"
#include "velmonth/platform.hpp"

namespace velmonth {

// A person's input that cannot reach its target ("cmdLeftMonth cannot be clicked").
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class MouseButton : std::int16_t { Left = 1, Right = 2, Middle = 4 };

class FormObserver {
  public:
    virtual ~FormObserver() = default;
    virtual void size_changed() {}
    virtual void focus_changed() {}
    virtual void child_added(Widget&) {}
};

// The size a host gives a new control before it has one of its own, in twips: the control's
// closed strip, as a container places it.
inline constexpr Twips kPlacedWidth = 1575;
inline constexpr Twips kPlacedHeight = 285;

class Form : public Site, public FocusTarget {
  public:
    Form(std::unique_ptr<Surface> surface, DateFacility dates);
    ~Form() override;

    // --- Site
    Twips Width() const override { return width_; }
    Twips Height() const override { return height_; }
    void setWidth(Twips w) override;   // error 380 for a size that is not finite and >= 0
    void setHeight(Twips h) override;  // raises UserControl_Resize when the value changes
    void PropertyChanged() override { ++property_changes_; }
    Surface& surface() override { return *surface_; }
    const DateFacility& dates() const override { return dates_; }
    DateFacility& dates() { return dates_; }
    TextField& add_text_field(const ChildDesign& design) override;
    Label& add_label(const ChildDesign& design) override;
    PictureButton& add_button(const ChildDesign& design) override;
    void attach(ControlHandlers* handlers) override { handlers_ = handlers; }

    // --- FocusTarget
    void set_focus(TextField& field) override;

    // --- What the host does
    void resize(Twips w, Twips h);  // both at once, then one resize notification
    void show();

    // --- What a person does. Errors of the control's handlers propagate as velmonth::Error;
    // input that cannot reach its target throws InputError.
    void click(std::string_view name);
    void mouse(double x, double y, MouseButton button);
    void focus(ChildId field);
    // One typed character: key-down (with `shift`'s modifier bits, and `keycode`, or the code
    // the main keyboard sends for the character when none is given), key-press, then the field's
    // own handling.
    void type(unsigned char c, std::int16_t shift = 0,
              std::optional<std::int16_t> keycode = std::nullopt);
    void key(std::int16_t keycode, std::int16_t shift);
    void leave();

    // --- Looking inside
    const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }
    Widget* find(std::string_view name) const;  // by design name, case-insensitive
    // The child a press at (x, y) twips finds: the first visible one in design order whose box
    // holds the point, inside the control's area; nullptr for none.
    Widget* child_at(double x, double y) const;
    Widget* child(ChildId id) const;  // nullptr before the control made it
    // The control that receives the notifications, for a host that raises one itself.
    ControlHandlers* attached() const { return handlers_; }
    // The focused child. A child that was disabled, hidden or left outside the control's area
    // (a navigation button once the calendar closed) while it had the focus has lost it; the
    // focus stays inside the control until it leaves.
    Widget* focused() const { return focused_ && reachable(*focused_) ? focused_ : nullptr; }
    // Whether the focus is inside the control, on a child or on the control itself.
    bool has_focus() const { return focus_inside_; }
    // The focus comes into the control from the host's form: the first child in tab order
    // that a person can reach (the last one when `backwards`) takes it.
    void enter(bool backwards);
    // Whether Tab (Shift+Tab when `backwards`) from the focused child would wrap round to the
    // other end of the control's tab order: a host with other widgets moves on to them instead.
    bool tab_leaves(bool backwards) const;
    int property_changes() const { return property_changes_; }
    void set_observer(FormObserver* observer) { observer_ = observer; }
    // A child a person can reach: visible, enabled and at least partly inside the control.
    bool reachable(const Widget& w) const;

  private:
    template <class W>
    W& add(const ChildDesign& design, std::unique_ptr<W> widget);
    void move_focus(Widget* target);  // validates a text field that loses the focus first
    void press_button(Widget& button);
    void tab(bool backwards);
    std::vector<Widget*> tab_stops() const;  // reachable children in tab order
    void check_size(Twips v) const;
    void drop_dead_focus();

    std::unique_ptr<Surface> surface_;
    DateFacility dates_;
    ControlHandlers* handlers_ = nullptr;
    FormObserver* observer_ = nullptr;
    std::vector<std::unique_ptr<Widget>> children_;
    std::array<Widget*, kChildCount> by_id_{};  // the children by id, for the backends' lookups
    Widget* focused_ = nullptr;
    bool focus_inside_ = false;
    Twips width_ = kInitialWidth;
    Twips height_ = kInitialHeight;
    int property_changes_ = 0;

    static constexpr Twips kInitialWidth = 2490;
    static constexpr Twips kInitialHeight = 795;
};

// Runs a piece of a person's input on a real window, where nothing may unwind: a failure of the
// control's handlers is told to `report` ("error N: TEXT") and returned, input that cannot reach
// its target does nothing, as it would for a person.
std::optional<Error> run_input(const std::function<void()>& input,
                               const std::function<void(const std::string&)>& report);

// A property store in memory, as a host keeps it between sessions.
class MemoryPropertyBag : public PropertyBag {
  public:
    struct Written {
        std::string name;
        PropertyValue value;
        PropertyValue default_value;
    };

    PropertyValue ReadProperty(std::string_view name, const PropertyValue& default_value) override;
    void WriteProperty(std::string_view name, const PropertyValue& value,
                       const PropertyValue& default_value) override;

    void set(std::string name, PropertyValue value) { values_[std::move(name)] = std::move(value); }
    const std::vector<Written>& written() const { return written_; }

  private:
    std::map<std::string, PropertyValue, std::less<>> values_;
    std::vector<Written> written_;
};

}  // namespace velmonth
