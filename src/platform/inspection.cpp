// The inspection view: a control's state copied together with what its form shows.
#include "velmonth/inspection.hpp"

#include "velmonth/form.hpp"

namespace velmonth {

// Maps the focused child to 1, 2 or 3 for the three date fields. No focus, or focus on any other
// child, gives 0.
int ControlView::focused_field() const {
    if (!focused) return 0;
    switch (*focused) {
        case ChildId::txtDate1:
            return 1;
        case ChildId::txtDate2:
            return 2;
        case ChildId::txtDate3:
            return 3;
        default:
            return 0;
    }
}

std::string calendar_title(const ControlState& state) {
    // A month outside 1 to 12 gives an empty title rather than being passed to english_month_name.
    // A valid month gives its name, a space and the year.
    if (state.curmonth < 1 || state.curmonth > 12) return {};
    std::string title(english_month_name(static_cast<unsigned>(state.curmonth)));
    title += ' ';
    title += std::to_string(state.curyear);
    return title;
}

bool fields_show_month(const ControlState& state, std::string_view month_text,
                       std::string_view year_text) {
    // True only when both texts read through numeric_value as exactly the state's year and month.
    return numeric_value(year_text) == state.curyear && numeric_value(month_text) == state.curmonth;
}

ControlView make_view(const ControlState& state, const Form& form) {
    ControlView view;
    view.state = state;
    static constexpr ChildId kFields[] = {ChildId::txtDate1, ChildId::txtDate2, ChildId::txtDate3};
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        // A missing id, or a child that is not a TextField, leaves that field's view as
        // default-constructed. The border and the open button are just as optional.
        if (const auto* f = dynamic_cast<const TextField*>(form.child(kFields[i]))) {
            FieldView& out = view.fields[i];
            out.text = f->Text();
            out.sel_start = f->SelStart();
            out.sel_length = f->SelLength();
            out.max_length = f->MaxLength();
            out.enabled = f->Enabled();
        }
    }
    if (const Widget* border = form.child(ChildId::lblBorder)) {
        view.border_width = border->Width();
        view.border_height = border->Height();
    }
    if (const Widget* open = form.child(ChildId::cmdOpen)) view.open_left = open->Left();
    if (const Widget* w = form.focused()) view.focused = w->id();
    return view;
}

}  // namespace velmonth
