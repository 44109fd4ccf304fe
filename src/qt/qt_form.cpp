// The Qt form: the children's models mirrored on the control's window, and a person's keys,
// presses, clicks and focus changes there turned into the shared Form's calls, so that the
// control's handlers run exactly as in the headless form.
//
// Only the text fields are widgets of their own (a person types into them). The labels and the
// picture buttons are items the control's window paints over its picture, in their stacking
// order: they cost no widget each, and a press finds them as the Form's hit testing does.
#include "qt/qt_form.hpp"

#include <QApplication>
#include <QByteArray>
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
#include <cmath>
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

    // Tab at an end of the control's own order: the host's form moves its focus on from the
    // control, as from any widget of its own. False when nothing else there takes the focus.
    bool pass_focus_on(bool next) { return focusNextPrevChild(next); }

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
                // The keys the control types or moves with reach it as key presses; the rest
                // (Ctrl, Alt and Meta combinations above all) go to the host's shortcuts first,
                // never to a field's own editing shortcuts.
                event->setAccepted(form_.owns_key(*static_cast<QKeyEvent*>(event)));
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
            case QEvent::FocusOut:
                // Qt names the widget that takes the focus before it tells it so: the control
                // leaves first, as a form orders it (the old control's validation and exit, then
                // the new one's entry).
                form_.focus_moving_to(QApplication::focusWidget());
                return false;
            case QEvent::ScreenChangeInternal:
            case QEvent::ParentChange:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
            case QEvent::DevicePixelRatioChange:
#endif
                if (is_container) form_.ratio_changed();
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

std::unique_ptr<Surface> make_surface(Recording recording) {
    auto surface = std::make_unique<QtSurface>(control_font(), QApplication::palette());
    if (recording == Recording::Off) return surface;
    return std::make_unique<RecordingSurface>(std::move(surface));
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

QtForm::QtForm(DateFacility dates, Recording recording)
    : Form(make_surface(recording), std::move(dates)), report_(report_to_stderr) {
    auto* recorder = dynamic_cast<RecordingSurface*>(&surface());
    surface_ = static_cast<QtSurface*>(recorder ? &recorder->inner() : &surface());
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
    follow_focus();
}

void QtForm::ratio_changed() {
    // What was drawn stays, scaled, until the control draws again: it has no notification to
    // paint on, and a closed control's picture is all background anyway.
    if (container_) surface_->resize(Width(), Height(), container_->devicePixelRatioF());
}

void QtForm::focus_changed() {
    sync_focus();
}

// A child that becomes unreachable loses the model's focus without a notification, and gets it
// back the same way when it is reachable again before the focus moved on: Qt's focus follows.
void QtForm::follow_focus() {
    if (focused() != shown_focus_ || has_focus() != shown_inside_) sync_focus();
}

void QtForm::child_added(Widget& widget) {
    models_[static_cast<std::size_t>(widget.id())] = &widget;
    widget.set_observer(this);
    sync_child(widget);
}

void QtForm::widget_changed(Widget& widget) {
    sync_child(widget);
    follow_focus();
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
    shown_focus_ = focused_child;
    shown_inside_ = has_focus();
    // A focused field's own widget has Qt's focus. A focused button is painted with its focus,
    // and the keys go to the container, as they do while the focus is on the control itself.
    QWidget* target = nullptr;
    if (focused_child && focused_child->design().kind == WidgetKind::TextField)
        target = line_edit(focused_child->id());
    if (!target && has_focus()) target = container_.data();
    if (qt_left_) {
        // Qt is taking its focus out of the control, and the model follows it out.
    } else if (target) {
        // In a window that is not active this only marks where the focus goes on activation.
        if (!target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* current = QApplication::focusWidget(); current && inside(current)) {
        // The focus left the control without Qt moving it (the host's own leave).
        current->clearFocus();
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
    // Labels lie beneath every field and button, the border label beneath the other labels; of
    // two buttons that overlap, the one a press finds (the first) lies on top.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if ((*it)->design().kind == WidgetKind::Label && (*it)->Visible() &&
            pixel_rect(**it).intersects(area))
            paint_label(p, **it);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if ((*it)->design().kind == WidgetKind::Button && (*it)->Visible() &&
            pixel_rect(**it).intersects(area))
            paint_button(p, **it);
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

// A label or button looks the same from one paint to the next until its size, state, colours
// or the screen's density change: its picture is kept and only copied, so that opening the
// calendar does not run the style's drawing for every child again.
namespace {

// What a label's or button's picture shows. The pictures are shared by every control of the
// process: all of them look alike, so a thousand controls on a form keep one picture of each
// look, not a thousand; looks come and go (hover, held down, focus, colours), so a bounded
// number is kept.
struct PictureKey {
    ChildId id;
    QSize size;
    qreal ratio;
    ItemLook look;
    QPalette palette;
    QFont font;
    // The style that draws it; its class name too, since a replaced style may come back at the
    // same address.
    const QStyle* style;
    QByteArray style_class;
    bool operator==(const PictureKey&) const = default;
};
using KeptPictures = KeptImages<PictureKey, 96>;

}  // namespace

void QtForm::paint_item(QPainter& p, const Widget& item, const ItemLook& look,
                        const std::function<void(QPainter&, QSize)>& draw) const {
    const QRect r = pixel_rect(item);
    if (r.isEmpty()) return;
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    const QStyle* style = container_->style();
    PictureKey key{item.id(),
                   r.size(),
                   ratio,
                   look,
                   container_->palette(),
                   container_->font(),
                   style,
                   QByteArray(style->metaObject()->className())};
    auto& pictures = per_application<KeptPictures>();
    const QImage* picture = pictures.find(key);
    if (!picture) {
        // An item that covers all of its box (a label) gets an opaque picture, on which text is
        // smoothed exactly as on the window; a button's style may leave its corners out.
        QImage image(static_cast<int>(std::ceil(r.width() * ratio)),
                     static_cast<int>(std::ceil(r.height() * ratio)),
                     look.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return;
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter ip(&image);
        ip.setFont(key.font);  // as the window's own painter has it
        draw(ip, r.size());
        ip.end();
        picture = &pictures.keep(std::move(key), std::move(image));
    }
    p.drawImage(r.topLeft(), *picture);
}

// As a label with its own background colour draws itself: the background, the sunken edge of a
// bordered label, the text at the top left.
void QtForm::paint_label(QPainter& p, const Widget& label) const {
    QPalette palette = child_palette(*container_, label.Enabled());
    const ItemLook look{.state = static_cast<int>(palette.currentColorGroup()),
                        .enabled = label.Enabled(),
                        .opaque = true};
    paint_item(p, label, look, [&](QPainter& ip, QSize size) {
        const ChildDesign& design = label.design();
        palette.setColor(QPalette::Window, to_qcolor(design.back_colour, palette));
        const QRect local(QPoint(0, 0), size);
        ip.setPen(QPen(palette.brush(QPalette::WindowText), 1));
        ip.setBackground(palette.brush(QPalette::Window));
        ip.fillRect(local, palette.brush(QPalette::Window));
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
            style->drawControl(QStyle::CE_ShapedFrame, &frame, &ip, nullptr);
        }
        if (!design.text.empty())
            style->drawItemText(
                &ip, local, Qt::AlignLeft | Qt::AlignTop | Qt::TextForceLeftToRight, palette,
                label.Enabled(),
                QString::fromUtf8(design.text.data(), static_cast<qsizetype>(design.text.size())),
                QPalette::WindowText);
    });
}

// As a push button draws itself: the style's bevel, raised or held down, with the focus when it
// has it, and the picture centred on it (greyed when disabled, shifted while held down).
void QtForm::paint_button(QPainter& p, const Widget& button) const {
    const bool down = pressed_ == button.id() && pressed_inside_;
    const QPalette palette = child_palette(*container_, button.Enabled());
    QStyleOptionButton option;
    option.initFrom(container_);
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.state.setFlag(QStyle::State_Enabled, button.Enabled());
    option.state.setFlag(QStyle::State_HasFocus, container_->hasFocus() && focused() == &button);
    option.state.setFlag(QStyle::State_MouseOver, hovered_ == button.id());
    option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    option.palette = palette;
    option.features = QStyleOptionButton::None;
    option.styleObject = nullptr;
    const ItemLook look{.state = static_cast<int>(option.state.toInt()),
                        .enabled = button.Enabled(),
                        .down = down,
                        .hovered = hovered_ == button.id(),
                        .focused = option.state.testFlag(QStyle::State_HasFocus)};
    paint_item(p, button, look, [&](QPainter& ip, QSize size) {
        option.rect = QRect(QPoint(0, 0), size);
        ip.setPen(QPen(palette.brush(QPalette::ButtonText), 1));
        ip.setBackground(palette.brush(QPalette::Button));
        container_->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &ip, nullptr);
        const Picture* picture = button.design().picture;
        if (!picture) return;
        // Disabled, the arrow is drawn in the palette's disabled text colour.
        const QRgb ink = button.Enabled()
                             ? qRgb(0, 0, 0)
                             : palette.color(QPalette::Disabled, QPalette::ButtonText).rgb();
        // Pixel art grows by whole device pixels only, so that every row keeps its shape on a
        // screen of any density; it is centred in device pixels.
        const qreal ratio = ip.device()->devicePixelRatio();
        const int scale = std::max(1, static_cast<int>(std::floor(ratio + 1e-6)));
        int x = (static_cast<int>(std::lround(size.width() * ratio)) - picture->width * scale) / 2;
        int y =
            (static_cast<int>(std::lround(size.height() * ratio)) - picture->height * scale) / 2;
        if (down) x += scale, y += scale;
        ip.drawImage(QRectF(x / ratio, y / ratio, picture->width * scale / ratio,
                            picture->height * scale / ratio),
                     picture_image(*picture, ink));
    });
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

void QtForm::application_focus_changed(QWidget* old, QWidget* now) {
    // The focus moved from the control to another control of the host's form (usually told
    // already by the focus-out event; leaving twice does nothing).
    if (inside(old)) focus_moving_to(now);
}

void QtForm::focus_moving_to(QWidget* now) {
    if (syncing_focus_ || !now || inside(now) || !has_focus()) return;
    FlagScope scope(qt_left_);
    guarded([&] { leave(); });
}

void QtForm::button_clicked(ChildId id) {
    const Widget* clicked = models_[static_cast<std::size_t>(id)];
    if (clicked) guarded([&] { click(clicked->design().name); });
}

}  // namespace velmonth::qt
