// What a host platform gives a control: the drawing surface, the child widgets, the property
// store and the site through which the control reads and sets its own size. Widgets are plain
// models here; a backend may attach a view that mirrors them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "velmonth/dates.hpp"

namespace velmonth {

using Boolean = std::int16_t;  // True = -1 (all bits set), False = 0
inline constexpr Boolean True = -1;
inline constexpr Boolean False = 0;

using Twips = float;
using Colour = std::uint32_t;  // 0x00BBGGRR, or 0x80000000 + index for a system colour

inline constexpr Colour kBlack = 0x00000000;
inline constexpr Colour kWhite = 0x00FFFFFF;
inline constexpr Colour kButtonFace = 0x8000000F;
inline constexpr Colour kButtonText = 0x80000012;
inline constexpr Colour kWindowBackground = 0x80000005;
inline constexpr Colour kWindowText = 0x80000008;

// ---------------------------------------------------------------------------------------------
// Drawing surface. Keeps the text position and pen settings itself; a backend draws.

enum class BoxStyle { Outline, Filled };

class Surface {
  public:
    virtual ~Surface() = default;

    // A box from (x1, y1) to (x2, y2), or a straight line when two coordinates agree. Moves the
    // text position to (x2, y2).
    void Line(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour, BoxStyle style);
    // Outline in `colour`; interior in FillColor while FillStyle is 0. Text position := centre.
    void Circle(Twips x, Twips y, Twips radius, Colour colour);
    // Draws at (CurrentX, CurrentY); CurrentX moves on by the text's width, CurrentY stays.
    void Print(std::string_view text);
    Twips TextWidth(std::string_view text) { return measure_width(text, font_bold_); }
    Twips TextHeight(std::string_view text) { return measure_height(text, font_bold_); }

    Twips CurrentX() const { return current_x_; }
    Twips CurrentY() const { return current_y_; }
    void setCurrentX(Twips x) { current_x_ = x; }
    void setCurrentY(Twips y) { current_y_ = y; }
    bool FontBold() const { return font_bold_; }
    void setFontBold(bool bold) { font_bold_ = bold; }
    int FillStyle() const { return fill_style_; }
    void setFillStyle(int style) { fill_style_ = style; }
    Colour FillColor() const { return fill_colour_; }
    void setFillColor(Colour c) { fill_colour_ = c; }

  protected:
    // A recording layer passes each call on to the surface beneath it.
    friend class RecordingSurface;

    virtual void draw_box(Twips x1, Twips y1, Twips x2, Twips y2, Colour colour,
                          BoxStyle style) = 0;
    virtual void draw_circle(Twips x, Twips y, Twips radius, Colour colour, int fill_style,
                             Colour fill_colour) = 0;
    virtual void draw_text(Twips x, Twips y, bool bold, std::string_view text, Twips width,
                           Twips height) = 0;
    virtual Twips measure_width(std::string_view text, bool bold) = 0;
    virtual Twips measure_height(std::string_view text, bool bold) = 0;

  private:
    Twips current_x_ = 0;
    Twips current_y_ = 0;
    bool font_bold_ = false;
    int fill_style_ = 1;           // transparent, as designed
    Colour fill_colour_ = kWhite;  // the design's FillColor
};

// ---------------------------------------------------------------------------------------------
// Child widgets.

enum class ChildId : int {
    txtDate1,
    txtDate2,
    txtDate3,
    cmdOpen,
    cmdLeftMonth,
    cmdRightMonth,
    cmdLeftYear,
    cmdRightYear,
    lblSlash1,
    lblSlash2,
    lblBorder,
};
inline constexpr int kChildCount = 11;

enum class WidgetKind { TextField, Label, Button };

// A two-colour picture: 'X' black, '.' transparent (stored as red 214, green 214, blue 206).
struct Picture {
    int width;
    int height;
    const char* const* rows;
};
inline constexpr Colour kPictureTransparent = 0x00CED6D6;

struct ChildDesign {
    ChildId id;
    std::string_view name;  // "txtDate(2)", "cmdOpen", ...
    WidgetKind kind;
    std::int16_t index;  // 1..3 for txtDate, 0 otherwise
    Twips left, top, width, height;
    std::string_view text;
    int max_length;  // text fields; 0 = none
    bool visible;
    bool border;  // lblBorder's sunken edge
    Colour back_colour;
    int tab_index;
    const Picture* picture;  // buttons
};

class Widget;
class TextField;

// A backend's view of a widget, told after every change of the model.
class WidgetObserver {
  public:
    virtual ~WidgetObserver() = default;
    virtual void widget_changed(Widget& widget) = 0;
};

// Where a text field asks for the focus; the container decides.
class FocusTarget {
  public:
    virtual ~FocusTarget() = default;
    virtual void set_focus(TextField& field) = 0;
};

class Widget {
  public:
    explicit Widget(const ChildDesign& design);
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    const ChildDesign& design() const { return design_; }
    ChildId id() const { return design_.id; }

    Twips Left() const { return left_; }
    Twips Top() const { return top_; }
    Twips Width() const { return width_; }
    Twips Height() const { return height_; }
    void setLeft(Twips v);
    void setWidth(Twips v);
    bool Enabled() const { return enabled_; }
    void setEnabled(Boolean v);  // any non-zero Boolean enables
    bool Visible() const { return visible_; }

    void set_observer(WidgetObserver* observer) { observer_ = observer; }

  protected:
    void changed();

  private:
    const ChildDesign& design_;
    Twips left_, top_, width_, height_;
    bool enabled_ = true;
    bool visible_;
    WidgetObserver* observer_ = nullptr;
};

class Label : public Widget {
  public:
    using Widget::Widget;
};

class PictureButton : public Widget {
  public:
    using Widget::Widget;
};

// A single-line text field. Text longer than MaxLength keeps its first MaxLength characters;
// writing Text leaves the caret at the start with nothing selected.
class TextField : public Widget {
  public:
    TextField(const ChildDesign& design, FocusTarget& focus);

    const std::string& Text() const { return text_; }
    void setText(std::string_view text);
    int SelStart() const { return sel_start_; }
    void setSelStart(long long start);  // clamped to the text; collapses the selection
    int SelLength() const { return sel_length_; }
    void setSelLength(long long length);  // clamped to what follows SelStart
    int MaxLength() const { return max_length_; }
    // Error 5 when the field is hidden or disabled: such a field never takes the focus.
    void SetFocus();

    // The field's own editing, as a text box does it after the key handlers had their say.
    void insert_typed(char c);  // replaces the selection; refused past MaxLength
    void backspace();           // deletes the selection, or the character before the caret
    void move_caret(int delta, bool extend);

  private:
    FocusTarget& focus_;
    std::string text_;
    int sel_start_ = 0;
    int sel_length_ = 0;
    int max_length_;
};

// ---------------------------------------------------------------------------------------------
// Stored properties.

struct VBool {
    Boolean value;
    bool operator==(const VBool&) const = default;
};
using PropertyValue = std::variant<std::monostate, VBool, double, std::string>;

class PropertyBag {
  public:
    virtual ~PropertyBag() = default;
    // The stored value, or `default_value` when the name is not stored.
    virtual PropertyValue ReadProperty(std::string_view name,
                                       const PropertyValue& default_value) = 0;
    virtual void WriteProperty(std::string_view name, const PropertyValue& value,
                               const PropertyValue& default_value) = 0;
};

// Converts as a late-bound caller expects: a Boolean unchanged, a number 0 to False and any
// other to True, the strings "True"/"False" by name; anything else is error 13.
Boolean to_boolean(const PropertyValue& value);

// ---------------------------------------------------------------------------------------------
// The notifications a host and the children raise on a control.

class ControlHandlers {
  public:
    virtual ~ControlHandlers() = default;
    virtual void UserControl_Resize() = 0;
    virtual void UserControl_Show() = 0;
    virtual void UserControl_ExitFocus() = 0;
    virtual void UserControl_MouseDown(std::int16_t button, std::int16_t shift, Twips x,
                                       Twips y) = 0;
    virtual void txtDate_GotFocus(std::int16_t index) = 0;
    virtual void txtDate_KeyDown(std::int16_t index, std::int16_t& keycode, std::int16_t shift) = 0;
    virtual void txtDate_KeyPress(std::int16_t index, std::int16_t& keyascii) = 0;
    virtual void txtDate_Validate(std::int16_t index, Boolean& cancel) = 0;
    virtual void button_Click(ChildId button) = 0;
};

// The control's place in its host: its own size, the host's notifications, the drawing surface,
// the children and the date facilities.
class Site {
  public:
    virtual ~Site() = default;

    virtual Twips Width() const = 0;
    virtual Twips Height() const = 0;
    // Each may raise UserControl_Resize before it returns.
    virtual void setWidth(Twips w) = 0;
    virtual void setHeight(Twips h) = 0;

    virtual void PropertyChanged() = 0;
    virtual Surface& surface() = 0;
    virtual const DateFacility& dates() const = 0;

    // Children are created once, in design order, and live as long as the site.
    virtual TextField& add_text_field(const ChildDesign& design) = 0;
    virtual Label& add_label(const ChildDesign& design) = 0;
    virtual PictureButton& add_button(const ChildDesign& design) = 0;

    // The control that receives the notifications (nullptr detaches it).
    virtual void attach(ControlHandlers* handlers) = 0;
};

}  // namespace velmonth
