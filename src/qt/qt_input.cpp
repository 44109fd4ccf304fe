// A person's input on the control's window and its fields: Qt's key, mouse and focus events
// turned into the shared Form's calls, so that the control's handlers run as in the headless form.
#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <utility>

#include "qt/qt_form.hpp"
#include "qt/qt_form_parts.hpp"
#include "velmonth/errors.hpp"

namespace velmonth::qt {

bool ControlWidget::event(QEvent* event) {
    // Activated or not, the children show the colour group of the control's own colours (Qt
    // repaints by the window's palette, which the control does not use).
    const QEvent::Type type = event->type();
    if ((type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) &&
        !window_palette().isEqual(QPalette::Active, QPalette::Inactive))
        update();
    if (form_ && per_application<InputFilter>().eventFilter(this, event)) return true;
    return QWidget::event(event);
}

bool InputFilter::eventFilter(QObject* object, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return false;
    // The control's window, or one of its fields' editors.
    auto* control = dynamic_cast<ControlWidget*>(widget);
    if (!control) control = dynamic_cast<ControlWidget*>(widget->parentWidget());
    QtForm* form = control ? control->form() : nullptr;
    if (!form) return false;  // no more input once the form is going
    const bool is_container = widget == control;
    const bool is_field = !is_container && qobject_cast<QLineEdit*>(widget) != nullptr;
    switch (event->type()) {
        case QEvent::KeyPress:
            return form->key_event(*static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease:
            return true;
        case QEvent::ShortcutOverride:
            // The keys the control types or moves with reach it as key presses; the rest
            // (Ctrl, Alt and Meta combinations above all) go to the host's shortcuts first,
            // never to a field's own editing shortcuts.
            event->setAccepted(form->owns_key(*static_cast<QKeyEvent*>(event)));
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (is_container)
                form->container_press(mouse->position(), mouse->button());
            else if (is_field)
                form->mouse_press(*widget, mouse->position(), mouse->button());
            return is_container || is_field;
        }
        case QEvent::MouseMove:
            if (is_container) {
                form->container_move(static_cast<QMouseEvent*>(event)->position());
                return true;
            }
            // A field is edited only by the control's keys, never by dragging or an input
            // method behind the model's back.
            return is_field;
        case QEvent::MouseButtonRelease:
            if (is_container) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                form->container_release(mouse->position(), mouse->button());
                return true;
            }
            return is_field;
        case QEvent::InputMethod:
            return is_field;
        case QEvent::Enter:
            if (is_container) form->container_hover(static_cast<QEnterEvent*>(event)->position());
            return false;
        case QEvent::Leave:
            if (is_container) form->container_hover(std::nullopt);
            return false;
        case QEvent::FocusIn:
            form->focus_entered(*widget, static_cast<QFocusEvent*>(event)->reason());
            form->repaint_focus();
            return false;
        case QEvent::FocusOut:
            form->repaint_focus();
            // Qt names the widget that takes the focus before it tells it so: the control
            // leaves first, as a form orders it (the old control's validation and exit, then
            // the new one's entry).
            form->focus_moving_to(QApplication::focusWidget());
            return false;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            if (is_field) QtForm::update_editor_opacity(*static_cast<QLineEdit*>(widget));
            return false;
        case QEvent::ScreenChangeInternal:
        case QEvent::ParentChange:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        case QEvent::DevicePixelRatioChange:
#endif
            if (is_container) form->ratio_changed();
            return false;
        default:
            return false;
    }
}

namespace {

// Key codes with no character of their own, as a keyboard sends them on key-down.
std::int16_t keycode_for_qt_key(int key) {
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return keys::Tab;
        case Qt::Key_Backspace:
            return keys::Backspace;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return keys::Enter;
        case Qt::Key_Escape:
            return keys::Escape;
        case Qt::Key_Left:
            return keys::Left;
        case Qt::Key_Right:
            return keys::Right;
        case Qt::Key_Up:
            return keys::Up;
        case Qt::Key_Down:
            return keys::Down;
        case Qt::Key_Home:
            return keys::Home;
        case Qt::Key_End:
            return keys::End;
        case Qt::Key_Delete:
            return keys::Delete;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        default:
            break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<std::int16_t>(keys::F2 - 1 + (key - Qt::Key_F1));
    return 0;
}

std::int16_t shift_mask(Qt::KeyboardModifiers modifiers) {
    std::int16_t mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= kShiftMask;
    if (modifiers & Qt::ControlModifier) mask |= kCtrlMask;
    if (modifiers & Qt::AltModifier) mask |= kAltMask;
    return mask;
}

// The key-down code of a character typed on the numeric keypad, which differs from the main
// keyboard's (nothing for keys the keypad does not have).
std::optional<std::int16_t> keypad_keycode(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<std::int16_t>(96 + key - Qt::Key_0);
    switch (key) {
        case Qt::Key_Asterisk:
            return 106;
        case Qt::Key_Plus:
            return 107;
        case Qt::Key_Minus:
            return 109;
        case Qt::Key_Period:
        case Qt::Key_Comma:  // the decimal key of a locale that writes a comma
            return 110;
        case Qt::Key_Slash:
            return 111;
        default:
            return std::nullopt;
    }
}

}  // namespace

void QtForm::guarded(const std::function<void()>& input) {
    const std::optional<Error> failure = run_input(input, report_);
    if (input_listener_) input_listener_(failure ? &*failure : nullptr);
}

bool QtForm::key_event(QKeyEvent& event) {
    const std::int16_t shift = shift_mask(event.modifiers());
    const int key = event.key();
    std::int16_t code = keycode_for_qt_key(key);
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        const bool backwards = key == Qt::Key_Backtab || (shift & kShiftMask) != 0;
        // Past either end of the control's tab order the host's form takes the focus on; a
        // control alone on its window goes round inside.
        if (tab_leaves(backwards) && pass_focus_on(backwards)) return true;
        guarded([&] {
            this->key(code, static_cast<std::int16_t>(backwards ? shift | kShiftMask : shift));
        });
        return true;
    }
    if (code != 0) {
        guarded([&] { this->key(code, shift); });
        return true;
    }
    const QString text = event.text();
    const bool command = (shift & (kCtrlMask | kAltMask)) != 0;
    const std::optional<std::int16_t> keypad =
        event.modifiers() & Qt::KeypadModifier ? keypad_keycode(key) : std::nullopt;
    if (!command && !text.isEmpty() && text.front().unicode() >= 32) {
        // Each character is one keystroke: key-down (with Shift if it was held, and the
        // keypad's own code for a keypad key), key-press, then the field's own handling.
        // A character the control's 8-bit text cannot hold arrives as '?'.
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            if (u < 32) continue;
            guarded([&] { type(u <= 0xFF ? static_cast<unsigned char>(u) : '?', shift, keypad); });
        }
        return true;
    }
    // A combination such as Ctrl+V: a key-down only, with the letter's or digit's code.
    if (keypad)
        code = *keypad;
    else if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        code = static_cast<std::int16_t>(key);
    if (code != 0) guarded([&] { this->key(code, shift); });
    return true;
}

bool QtForm::owns_key(const QKeyEvent& event) const {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int key = event.key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return has_focus();
    const Widget* now = focused();
    if (!now) return false;
    if (now->design().kind != WidgetKind::TextField)
        return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_F2:
            return true;
        default:
            break;
    }
    const QString text = event.text();
    return !text.isEmpty() && text.front().unicode() >= 32;
}

bool QtForm::pass_focus_on(bool backwards) {
    if (!container_) return false;
    {
        // The host's order is walked from the control itself, never from one of its fields.
        FlagScope scope(syncing_focus_);
        if (!container_->hasFocus()) container_->setFocus(Qt::OtherFocusReason);
    }
    // The focus moving to the host's widget leaves the control (application_focus_changed).
    if (container_->pass_focus_on(!backwards)) return true;
    sync_focus();
    return false;
}

void QtForm::mouse_press(QWidget& source, QPointF position, Qt::MouseButton button) {
    MouseButton which;
    switch (button) {
        case Qt::LeftButton:
            which = MouseButton::Left;
            break;
        case Qt::RightButton:
            which = MouseButton::Right;
            break;
        case Qt::MiddleButton:
            which = MouseButton::Middle;
            break;
        default:
            return;
    }
    if (!container_) return;
    const QPointF at = &source == container_ ? position : source.mapTo(container_, position);
    guarded([&] { mouse(at.x() * kTwipsPerPixel, at.y() * kTwipsPerPixel, which); });
}

Widget* QtForm::child_at(QPointF position) const {
    return Form::child_at(position.x() * kTwipsPerPixel, position.y() * kTwipsPerPixel);
}

// A press on a painted button holds it down; the click comes when the button is let go over it,
// as a push button's does. Any other press is the Form's.
void QtForm::container_press(QPointF position, Qt::MouseButton button) {
    Widget* hit = child_at(position);
    if (hit && hit->design().kind == WidgetKind::Button && hit->Enabled() &&
        button == Qt::LeftButton) {
        pressed_ = hit->id();
        pressed_inside_ = true;
        repaint_item(hit->id());
        return;
    }
    mouse_press(*container_, position, button);
}

void QtForm::container_move(QPointF position) {
    if (!pressed_) {
        container_hover(position);
        return;
    }
    const bool now_inside = child_at(position) == &model(*pressed_);
    if (now_inside == pressed_inside_) return;
    pressed_inside_ = now_inside;
    repaint_item(*pressed_);
}

void QtForm::container_release(QPointF position, Qt::MouseButton button) {
    if (!pressed_ || button != Qt::LeftButton) return;
    const ChildId id = *pressed_;
    const bool over = child_at(position) == &model(id);
    pressed_.reset();
    pressed_inside_ = false;
    repaint_item(id);
    container_hover(position);
    if (over) button_clicked(id);
}

// While a button is held down it keeps the mouse, as a push button keeps its hover then.
void QtForm::container_hover(std::optional<QPointF> position) {
    Widget* hit = position ? child_at(*position) : nullptr;
    // Over a field the pointer is a text cursor, as over the field's editor.
    const bool over_field = hit && hit->design().kind == WidgetKind::TextField;
    if (over_field != (container_->cursor().shape() == Qt::IBeamCursor)) {
        if (over_field)
            container_->setCursor(Qt::IBeamCursor);
        else
            container_->unsetCursor();
    }
    if (pressed_) return;
    std::optional<ChildId> now;
    if (hit && hit->design().kind == WidgetKind::Button) now = hit->id();
    if (now == hovered_) return;
    const std::optional<ChildId> before = std::exchange(hovered_, now);
    if (before) repaint_item(*before);
    if (now) repaint_item(*now);
}

void QtForm::focus_entered(QWidget& target, Qt::FocusReason reason) {
    if (syncing_focus_) return;
    if (&target == container_) {
        // The focus comes into the control from the host's form (Tab, Shift+Tab, the window's
        // activation, the host's own setFocus): the first (backwards, the last) stop a person
        // can reach takes it. Focus the control already holds stays where the model has it.
        if (has_focus())
            sync_focus();
        else
            guarded([&] { enter(reason == Qt::BacktabFocusReason); });
        follow_focus();
        return;
    }
    // Window activation gives back the focus that the Form already holds; a field that gets it
    // back after the focus had left with the window gets its focus again, as a click gives it.
    if ((reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) && has_focus())
        return;
    Widget* model = model_of(&target);
    if (model && model->design().kind == WidgetKind::TextField)
        guarded([&] { focus(model->id()); });
}

namespace {

struct FocusListener {
    QObject context;  // the connection's, gone with the application
    bool connected = false;
};

}  // namespace

// One connection for every control of the application: a focus change costs the same with a
// thousand controls on the form as with one.
void QtForm::listen_to_focus_changes() {
    FocusListener& listener = per_application<FocusListener>();
    if (listener.connected) return;
    QObject::connect(qApp, &QApplication::focusChanged, &listener.context,
                     &QtForm::application_focus_changed);
    listener.connected = true;
}

void QtForm::application_focus_changed(QWidget* old, QWidget* now) {
    // The focus moved from a control to another widget (usually told already by the focus-out
    // event; leaving twice does nothing). The control is the window the old widget lies in.
    for (QWidget* w = old; w; w = w->parentWidget())
        if (auto* control = dynamic_cast<ControlWidget*>(w))
            if (QtForm* form = control->form()) form->focus_moving_to(now);
}

void QtForm::focus_moving_to(QWidget* now) {
    if (syncing_focus_ || !now || inside(now) || !has_focus()) return;
    FlagScope scope(qt_left_);
    guarded([&] { leave(); });
}

void QtForm::button_clicked(ChildId id) {
    const Widget* clicked = child(id);
    if (clicked) guarded([&] { click(clicked->design().name); });
}

}  // namespace velmonth::qt
