// The Qt form: the children's models mirrored on the control's window, and a person's keys,
// presses, clicks and focus changes there turned into the shared Form's calls, so that the
// control's handlers run exactly as in the headless form.
//
// Only the text fields are widgets of their own (a person types into them). The labels and the
// picture buttons are items the control's window paints over its picture, in their stacking
// order: they cost no widget each, and a press finds them as the Form's hit testing does.
#include "qt_form.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <algorithm>
#include <deque>
#include <iostream>
#include <utility>
#include <vector>

#include "velmonth/errors.hpp"

namespace velmonth::qt {

// The control's own window: the kept picture with the painted children on it.
class ControlWidget final : public QWidget {
  public:
    explicit ControlWidget(QtForm& form) : form_(form) {
        setFocusPolicy(Qt::TabFocus);  // Tab from the host's other controls enters the control
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);  // a button under the mouse shows it, as a push button does
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        form_.paint(p, event->rect());
    }

  private:
    QtForm& form_;
};

class InputFilter final : public QObject {
  public:
    explicit InputFilter(QtForm& form) : form_(form) {}

    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget) return false;
        const bool is_container = widget == form_.container_.data();
        const bool is_field = !is_container && qobject_cast<QLineEdit*>(widget) != nullptr;
        switch (event->type()) {
            case QEvent::KeyPress:
                return form_.key_event(*static_cast<QKeyEvent*>(event));
            case QEvent::KeyRelease:
                return true;
            case QEvent::ShortcutOverride:
                // Every key reaches the control as a key press, never as a shortcut.
                event->accept();
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (is_container)
                    form_.container_press(mouse->position(), mouse->button());
                else if (is_field)
                    form_.mouse_press(*widget, mouse->position(), mouse->button());
                return is_container || is_field;
            }
            case QEvent::MouseMove:
                if (is_container) {
                    form_.container_move(static_cast<QMouseEvent*>(event)->position());
                    return true;
                }
                // A field is edited only by the control's keys, never by dragging or an input
                // method behind the model's back.
                return is_field;
            case QEvent::MouseButtonRelease:
                if (is_container) {
                    const auto* mouse = static_cast<QMouseEvent*>(event);
                    form_.container_release(mouse->position(), mouse->button());
                    return true;
                }
                return is_field;
            case QEvent::InputMethod:
                return is_field;
            case QEvent::Enter:
                if (is_container)
                    form_.container_hover(static_cast<QEnterEvent*>(event)->position());
                return false;
            case QEvent::Leave:
                if (is_container) form_.container_hover(std::nullopt);
                return false;
            case QEvent::FocusIn:
                form_.focus_entered(*widget, static_cast<QFocusEvent*>(event)->reason());
                return false;
            default:
                return false;
        }
    }

  private:
    QtForm& form_;
};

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

QRect pixel_rect(const Widget& w) {
    const int left = to_pixels(w.Left());
    const int top = to_pixels(w.Top());
    const int right = to_pixels(static_cast<double>(w.Left()) + w.Width());
    const int bottom = to_pixels(static_cast<double>(w.Top()) + w.Height());
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

bool contains(const Widget& w, double x, double y) {
    return w.Left() <= x && x < w.Left() + w.Width() && w.Top() <= y && y < w.Top() + w.Height();
}

// A button's two-colour picture as an image: `ink` where the picture is black, transparent
// elsewhere. Made once for each picture and ink.
const QImage& picture_image(const Picture& picture, QRgb ink) {
    struct Made {
        const Picture* picture;
        QRgb ink;
        QImage image;
    };
    static std::deque<Made> made;  // stays where it is as it grows
    for (const Made& m : made)
        if (m.picture == &picture && m.ink == ink) return m.image;
    QImage image(picture.width, picture.height, QImage::Format_ARGB32);
    const QRgb transparent = qRgba(214, 214, 206, 0);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.setPixel(x, y, picture.rows[y][x] == 'X' ? ink : transparent);
    made.push_back({&picture, ink, std::move(image)});
    return made.back().image;
}

void report_to_stderr(const std::string& message) {
    std::cerr << "velmonth: " << message << '\n';
}

// Sets a flag for the length of a scope.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
    bool old_;
};

}  // namespace

QtForm::QtForm(DateFacility dates)
    : Form(std::make_unique<QtSurface>(control_font(), QApplication::palette()), std::move(dates)),
      report_(report_to_stderr) {
    surface_ = static_cast<QtSurface*>(&surface());
    // Nobody lists what a form on screen drew; a host that does turns the recording back on.
    surface_->set_recording(false);
    filter_ = std::make_unique<InputFilter>(*this);
    container_ = new ControlWidget(*this);
    // The fields inherit the font and palette: disabled, a field keeps the window background of
    // the strip; only its text greys.
    container_->setFont(surface_->font());
    QPalette palette = container_->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     palette.color(QPalette::Active, QPalette::Base));
    container_->setPalette(palette);
    container_->installEventFilter(filter_.get());
    QObject::connect(qApp, &QApplication::focusChanged, filter_.get(),
                     [this](QWidget* old, QWidget* now) { application_focus_changed(old, now); });
    surface_->set_changed_callback([this] {
        if (container_) container_->update();
    });
    set_observer(this);
    size_changed();
}

QtForm::~QtForm() {
    set_observer(nullptr);
    for (const auto& child : children()) child->set_observer(nullptr);
    surface_->set_changed_callback({});
    filter_.reset();  // no more input, not even the focus changes of the teardown
    delete container_.data();
}

QWidget* QtForm::widget() const {
    return container_.data();
}

QLineEdit* QtForm::line_edit(ChildId id) const {
    return edits_[static_cast<std::size_t>(id)];
}

QRect QtForm::child_rect(ChildId id) const {
    return pixel_rect(model(id));
}

Widget& QtForm::model(ChildId id) const {
    Widget* w = models_[static_cast<std::size_t>(id)];
    if (!w) throw InputError("the control has not created that child");
    return *w;
}

void QtForm::set_error_reporter(std::function<void(const std::string&)> report) {
    report_ = report ? std::move(report) : report_to_stderr;
}

QImage QtForm::grab() const {
    return container_ ? container_->grab().toImage() : QImage();
}

// --- Mirroring the models --------------------------------------------------------------------

void QtForm::size_changed() {
    if (!container_) return;
    surface_->resize(Width(), Height(), container_->devicePixelRatioF());
    const int w = std::clamp(to_pixels(Width()), 0, kMaxPixels);
    const int h = std::clamp(to_pixels(Height()), 0, kMaxPixels);
    container_->resize(w, h);
    // Grown open, the control lies over its neighbours on the host's form.
    if (QWidget* parent = container_->parentWidget();
        parent && parent->children().last() != container_.data())
        container_->raise();
}

void QtForm::focus_changed() {
    sync_focus();
}

void QtForm::child_added(Widget& widget) {
    models_[static_cast<std::size_t>(widget.id())] = &widget;
    widget.set_observer(this);
    sync_child(widget);
}

void QtForm::widget_changed(Widget& widget) {
    sync_child(widget);
}

QLineEdit* QtForm::make_line_edit(const Widget& field) {
    const ChildDesign& design = field.design();
    auto* edit = new QLineEdit(container_);
    edit->setFrame(false);
    // The design's fields are narrow: the text uses the whole width of the field.
    edit->setTextMargins(-2, 0, -2, 0);
    edit->setContextMenuPolicy(Qt::PreventContextMenu);
    edit->setAcceptDrops(false);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->setObjectName(
        QString::fromUtf8(design.name.data(), static_cast<qsizetype>(design.name.size())));
    // The focus moves only as the Form moves it; Qt's own Tab chain stops at the container.
    edit->setFocusPolicy(Qt::NoFocus);
    edit->installEventFilter(filter_.get());
    edits_[static_cast<std::size_t>(design.id)] = edit;
    return edit;
}

void QtForm::repaint_item(ChildId id) {
    const Widget& w = model(id);
    QRect& painted = painted_[static_cast<std::size_t>(id)];
    const QRect now = w.Visible() ? pixel_rect(w) : QRect();
    container_->update(painted | now);
    painted = now;
}

void QtForm::sync_child(Widget& widget) {
    if (!container_) return;
    if (widget.design().kind != WidgetKind::TextField) {
        repaint_item(widget.id());
        return;
    }
    QLineEdit* edit = line_edit(widget.id());
    if (!edit) {
        // A field nobody has seen needs no widget yet.
        if (!widget.Visible()) return;
        edit = make_line_edit(widget);
    }
    edit->setGeometry(pixel_rect(widget));
    if (edit->isEnabled() != widget.Enabled()) {
        if (!widget.Enabled() && edit->hasFocus()) {
            // Qt would pass the focus along its own chain, perhaps out of the control.
            FlagScope scope(syncing_focus_);
            container_->setFocus(Qt::OtherFocusReason);
        }
        edit->setEnabled(widget.Enabled());
    }
    if (edit->isHidden() == widget.Visible()) edit->setVisible(widget.Visible());
    auto& field = static_cast<TextField&>(widget);
    const QString text =
        QString::fromLatin1(field.Text().data(), static_cast<qsizetype>(field.Text().size()));
    if (edit->text() != text) edit->setText(text);
    if (field.SelLength() > 0) {
        edit->setSelection(field.SelStart(), field.SelLength());
    } else {
        edit->deselect();
        edit->setCursorPosition(field.SelStart());
    }
}

void QtForm::sync_focus() {
    if (!container_) return;
    FlagScope scope(syncing_focus_);
    Widget* focused_child = focused();
    // A focused button is painted with its focus; the keys go to the container.
    QWidget* target = nullptr;
    if (focused_child)
        target = focused_child->design().kind == WidgetKind::TextField
                     ? static_cast<QWidget*>(line_edit(focused_child->id()))
                     : container_.data();
    if (target) {
        if (!target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
    } else {
        QWidget* current = QApplication::focusWidget();
        if (current && current != container_ && inside(current))
            container_->setFocus(Qt::OtherFocusReason);
    }
    for (const auto& child : children())
        if (child->design().kind == WidgetKind::Button) repaint_item(child->id());
}

bool QtForm::inside(const QWidget* w) const {
    return w && container_ && (w == container_ || container_->isAncestorOf(w));
}

Widget* QtForm::model_of(const QWidget* w) const {
    for (std::size_t i = 0; i < edits_.size(); ++i)
        if (edits_[i] && edits_[i] == w) return models_[i];
    return nullptr;
}

// --- Painting the labels and buttons ---------------------------------------------------------

void QtForm::paint(QPainter& p, const QRect& area) {
    surface_->paint(p, area);
    const auto& kids = children();
    // Labels lie beneath every field and button, the border label beneath the other labels.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if ((*it)->design().kind == WidgetKind::Label && (*it)->Visible() &&
            pixel_rect(**it).intersects(area))
            paint_label(p, **it);
    for (const auto& child : kids)
        if (child->design().kind == WidgetKind::Button && child->Visible() &&
            pixel_rect(*child).intersects(area))
            paint_button(p, *child);
}

namespace {

// The colours a child is drawn in, as a widget of its own would have them.
QPalette child_palette(const QWidget& container, bool enabled) {
    QPalette palette = container.palette();
    if (!enabled)
        palette.setCurrentColorGroup(QPalette::Disabled);
    else if (!container.isVisible() || container.isActiveWindow())
        palette.setCurrentColorGroup(QPalette::Active);
    else
        palette.setCurrentColorGroup(QPalette::Inactive);
    return palette;
}

}  // namespace

// As a label with its own background colour draws itself: the background, the sunken edge of a
// bordered label, the text at the top left.
void QtForm::paint_label(QPainter& p, const Widget& label) const {
    const ChildDesign& design = label.design();
    const QRect r = pixel_rect(label);
    if (r.isEmpty()) return;
    QPalette palette = child_palette(*container_, label.Enabled());
    palette.setColor(QPalette::Window, to_qcolor(design.back_colour, palette));
    const QRect local(QPoint(0, 0), r.size());
    p.save();
    p.translate(r.topLeft());
    p.setPen(QPen(palette.brush(QPalette::WindowText), 1));
    p.setBackground(palette.brush(QPalette::Window));
    p.fillRect(local, palette.brush(QPalette::Window));
    QStyle* style = container_->style();
    if (design.border) {
        QStyleOptionFrame frame;
        frame.initFrom(container_);
        frame.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        frame.state.setFlag(QStyle::State_Enabled, label.Enabled());
        frame.state |= QStyle::State_Sunken;
        frame.rect = local;
        frame.palette = palette;
        frame.frameShape = QFrame::WinPanel;
        frame.lineWidth = 2;
        frame.midLineWidth = 0;
        frame.styleObject = nullptr;
        style->drawControl(QStyle::CE_ShapedFrame, &frame, &p, nullptr);
    }
    if (!design.text.empty())
        style->drawItemText(
            &p, local, Qt::AlignLeft | Qt::AlignTop | Qt::TextForceLeftToRight, palette,
            label.Enabled(),
            QString::fromUtf8(design.text.data(), static_cast<qsizetype>(design.text.size())),
            QPalette::WindowText);
    p.restore();
}

// As a push button draws itself: the style's bevel, raised or held down, with the focus when it
// has it, and the picture centred on it (greyed when disabled, shifted while held down).
void QtForm::paint_button(QPainter& p, const Widget& button) const {
    const QRect r = pixel_rect(button);
    if (r.isEmpty()) return;
    const bool down = pressed_ == button.id() && pressed_inside_;
    const QPalette palette = child_palette(*container_, button.Enabled());
    QStyleOptionButton option;
    option.initFrom(container_);
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.state.setFlag(QStyle::State_Enabled, button.Enabled());
    option.state.setFlag(QStyle::State_HasFocus, container_->hasFocus() && focused() == &button);
    option.state.setFlag(QStyle::State_MouseOver, hovered_ == button.id());
    option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    option.rect = QRect(QPoint(0, 0), r.size());
    option.palette = palette;
    option.features = QStyleOptionButton::None;
    option.styleObject = nullptr;
    p.save();
    p.translate(r.topLeft());
    p.setPen(QPen(palette.brush(QPalette::ButtonText), 1));
    p.setBackground(palette.brush(QPalette::Button));
    container_->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, nullptr);
    if (const Picture* picture = button.design().picture) {
        // Disabled, the arrow is drawn in the palette's disabled text colour.
        const QRgb ink = button.Enabled()
                             ? qRgb(0, 0, 0)
                             : palette.color(QPalette::Disabled, QPalette::ButtonText).rgb();
        // Pixel art: a dense screen enlarges it without smoothing, so it stays sharp.
        int x = (r.width() - picture->width) / 2;
        int y = (r.height() - picture->height) / 2;
        if (down) ++x, ++y;
        p.drawImage(QPoint(x, y), picture_image(*picture, ink));
    }
    p.restore();
}

// --- A person's input ------------------------------------------------------------------------

void QtForm::guarded(const std::function<void()>& input) {
    try {
        input();
    } catch (const Error& e) {
        report_("error " + std::to_string(e.number()) + ": " + e.what());
    } catch (const InputError&) {
        // Input that cannot reach its target does nothing, as it would for a person.
    } catch (const std::exception& e) {
        report_(std::string("error: ") + e.what());
    }
}

bool QtForm::key_event(QKeyEvent& event) {
    const std::int16_t shift = shift_mask(event.modifiers());
    const int key = event.key();
    std::int16_t code = keycode_for_qt_key(key);
    if (key == Qt::Key_Backtab) {
        guarded([&] { this->key(code, static_cast<std::int16_t>(shift | kShiftMask)); });
        return true;
    }
    if (code != 0) {
        guarded([&] { this->key(code, shift); });
        return true;
    }
    const QString text = event.text();
    const bool command = (shift & (kCtrlMask | kAltMask)) != 0;
    if (!command && !text.isEmpty() && text.front().unicode() >= 32) {
        // Each character is one keystroke: key-down, key-press, then the field's own handling.
        // A character the control's 8-bit text cannot hold arrives as '?'.
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            if (u < 32) continue;
            guarded([&] { type(u <= 0xFF ? static_cast<unsigned char>(u) : '?'); });
        }
        return true;
    }
    // A combination such as Ctrl+V: a key-down only, with the letter's or digit's code.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        code = static_cast<std::int16_t>(key);
    if (code != 0) guarded([&] { this->key(code, shift); });
    return true;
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
    const double x = position.x() * kTwipsPerPixel;
    const double y = position.y() * kTwipsPerPixel;
    if (!(x >= 0 && x < Width() && y >= 0 && y < Height())) return nullptr;
    for (const auto& w : children())
        if (w->Visible() && contains(*w, x, y)) return w.get();
    return nullptr;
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
    if (pressed_) return;
    std::optional<ChildId> now;
    if (position)
        if (Widget* hit = child_at(*position); hit && hit->design().kind == WidgetKind::Button)
            now = hit->id();
    if (now == hovered_) return;
    const std::optional<ChildId> before = std::exchange(hovered_, now);
    if (before) repaint_item(*before);
    if (now) repaint_item(*now);
}

void QtForm::focus_entered(QWidget& target, Qt::FocusReason reason) {
    if (syncing_focus_) return;
    if (&target == container_) {
        // Tabbing into the control from the host's other controls: the first (or, backwards, the
        // last) field a person can reach, in tab order.
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return;
        std::vector<Widget*> fields;
        for (const auto& child : children())
            if (child->design().kind == WidgetKind::TextField && reachable(*child))
                fields.push_back(child.get());
        if (fields.empty()) return;
        const auto by_tab = [](const Widget* a, const Widget* b) {
            return a->design().tab_index < b->design().tab_index;
        };
        Widget* first = reason == Qt::TabFocusReason
                            ? *std::min_element(fields.begin(), fields.end(), by_tab)
                            : *std::max_element(fields.begin(), fields.end(), by_tab);
        guarded([&] { focus(first->id()); });
        return;
    }
    // Window activation gives back the focus that the Form already holds.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    Widget* model = model_of(&target);
    if (model && model->design().kind == WidgetKind::TextField)
        guarded([&] { focus(model->id()); });
}

void QtForm::application_focus_changed(QWidget* old, QWidget* now) {
    if (syncing_focus_) return;
    // The focus moved from the control to another control of the host's form.
    if (inside(old) && now && !inside(now)) guarded([&] { leave(); });
}

void QtForm::button_clicked(ChildId id) {
    const Widget* clicked = models_[static_cast<std::size_t>(id)];
    if (clicked) guarded([&] { click(clicked->design().name); });
}

}  // namespace velmonth::qt
