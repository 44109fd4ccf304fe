// The Qt form: the children's models mirrored on real widgets, and a person's keys, presses,
// clicks and focus changes on those widgets turned into the shared Form's calls, so that the
// control's handlers run exactly as in the headless form.
#include "qt_form.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <iostream>
#include <vector>

#include "velmonth/errors.hpp"

namespace velmonth::qt {

// The control's own window: shows the kept picture; the children lie on top of it.
class ControlWidget final : public QWidget {
  public:
    explicit ControlWidget(QtForm& form) : form_(form) {
        setFocusPolicy(Qt::TabFocus);  // Tab from the host's other controls enters the control
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage& picture = form_.surface_->image();
        // Beyond the picture (a control larger than any picture is kept for) the background.
        p.fillRect(rect(), to_qcolor(kButtonFace, palette()));
        if (!picture.isNull()) p.drawImage(QPointF(0, 0), picture);
    }

  private:
    QtForm& form_;
};

// A button that shows its two-colour picture centred on the button face.
class PictureButtonView final : public QPushButton {
  public:
    PictureButtonView(const Picture* picture, QWidget* parent) : QPushButton(parent) {
        if (!picture) return;
        picture_ = QImage(picture->width, picture->height, QImage::Format_ARGB32);
        const QRgb transparent = qRgba(214, 214, 206, 0);
        for (int y = 0; y < picture->height; ++y)
            for (int x = 0; x < picture->width; ++x)
                picture_.setPixel(x, y, picture->rows[y][x] == 'X' ? qRgb(0, 0, 0) : transparent);
    }

    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        option.icon = QIcon();
        p.drawControl(QStyle::CE_PushButtonBevel, option);
        if (picture_.isNull()) return;
        QImage picture = picture_;
        if (!isEnabled()) {
            // Disabled, the arrow is drawn in the palette's disabled text colour.
            const QRgb grey = palette().color(QPalette::Disabled, QPalette::ButtonText).rgb();
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (qAlpha(picture.pixel(x, y)) != 0) picture.setPixel(x, y, grey);
        }
        const QPixmap pixmap = QPixmap::fromImage(picture);
        // Pixel art: a dense screen enlarges it without smoothing, so it stays sharp.
        int x = (width() - picture_.width()) / 2;
        int y = (height() - picture_.height()) / 2;
        if (isDown()) ++x, ++y;
        p.drawPixmap(x, y, pixmap);
    }

  private:
    QImage picture_;
};

class InputFilter final : public QObject {
  public:
    explicit InputFilter(QtForm& form) : form_(form) {}

    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget) return false;
        const bool is_field = qobject_cast<QLineEdit*>(widget) != nullptr;
        const bool is_container = widget == form_.container_.data();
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
            case QEvent::MouseButtonDblClick:
                if (!is_field && !is_container) return false;  // buttons click by themselves
                {
                    const auto* mouse = static_cast<QMouseEvent*>(event);
                    form_.mouse_press(*widget, mouse->position(), mouse->button());
                }
                return true;
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
            case QEvent::InputMethod:
                // A field is edited only by the control's keys, never by dragging or an input
                // method behind the model's back.
                return is_field;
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
    filter_ = std::make_unique<InputFilter>(*this);
    container_ = new ControlWidget(*this);
    container_->setFont(surface_->font());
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
    return qobject_cast<QLineEdit*>(view(id));
}

QLabel* QtForm::label(ChildId id) const {
    return qobject_cast<QLabel*>(view(id));
}

QPushButton* QtForm::button(ChildId id) const {
    return qobject_cast<QPushButton*>(view(id));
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
    if (container_->parentWidget()) container_->raise();
    container_->update();
}

void QtForm::focus_changed() {
    sync_focus();
}

void QtForm::child_added(Widget& widget) {
    const ChildDesign& design = widget.design();
    QWidget* view = nullptr;
    switch (design.kind) {
        case WidgetKind::TextField: {
            auto* edit = new QLineEdit(container_);
            edit->setFrame(false);
            // The design's fields are narrow: the text uses the whole width of the field.
            edit->setTextMargins(-2, 0, -2, 0);
            edit->setContextMenuPolicy(Qt::PreventContextMenu);
            edit->setAcceptDrops(false);
            edit->setAttribute(Qt::WA_InputMethodEnabled, false);
            // Disabled, a field keeps the window background of the strip; only its text greys.
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Disabled, QPalette::Base,
                             palette.color(QPalette::Active, QPalette::Base));
            edit->setPalette(palette);
            view = edit;
            break;
        }
        case WidgetKind::Label: {
            auto* label = new QLabel(
                QString::fromUtf8(design.text.data(), static_cast<qsizetype>(design.text.size())),
                container_);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setAutoFillBackground(true);
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, to_qcolor(design.back_colour, palette));
            label->setPalette(palette);
            if (design.border) label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
            // Labels are drawn on the surface: a press there is the surface's.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            view = label;
            break;
        }
        case WidgetKind::Button: {
            auto* button = new PictureButtonView(design.picture, container_);
            const ChildId id = design.id;
            QObject::connect(button, &QPushButton::clicked, filter_.get(),
                             [this, id] { button_clicked(id); });
            view = button;
            break;
        }
    }
    view->setObjectName(
        QString::fromUtf8(design.name.data(), static_cast<qsizetype>(design.name.size())));
    view->setFont(surface_->font());
    // The focus moves only as the Form moves it; Qt's own Tab chain stops at the container.
    view->setFocusPolicy(Qt::NoFocus);
    view->installEventFilter(filter_.get());
    views_[static_cast<std::size_t>(design.id)] = view;
    // Labels lie beneath every field and button, the border label beneath the other labels.
    if (design.kind == WidgetKind::Label) view->lower();
    widget.set_observer(this);
    sync_child(widget);
}

void QtForm::widget_changed(Widget& widget) {
    sync_child(widget);
}

void QtForm::sync_child(Widget& widget) {
    QWidget* v = view(widget.id());
    if (!v) return;
    v->setGeometry(pixel_rect(widget));
    if (v->isEnabled() != widget.Enabled()) {
        if (!widget.Enabled() && v->hasFocus() && container_) {
            // Qt would pass the focus along its own chain, perhaps out of the control.
            FlagScope scope(syncing_focus_);
            container_->setFocus(Qt::OtherFocusReason);
        }
        v->setEnabled(widget.Enabled());
    }
    if (v->isHidden() == widget.Visible()) v->setVisible(widget.Visible());
    if (widget.design().kind == WidgetKind::TextField) {
        auto& field = static_cast<TextField&>(widget);
        auto* edit = static_cast<QLineEdit*>(v);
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
}

void QtForm::sync_focus() {
    if (!container_) return;
    FlagScope scope(syncing_focus_);
    Widget* focused_child = focused();
    QWidget* target = focused_child ? view(focused_child->id()) : nullptr;
    if (target) {
        if (!target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* current = QApplication::focusWidget();
    if (current && current != container_ && inside(current))
        container_->setFocus(Qt::OtherFocusReason);
}

bool QtForm::inside(const QWidget* w) const {
    return w && container_ && (w == container_ || container_->isAncestorOf(w));
}

Widget* QtForm::model_of(const QWidget* w) const {
    for (const auto& child : children())
        if (view(child->id()) == w) return child.get();
    return nullptr;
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
    const Widget* model = model_of(view(id));
    if (model) guarded([&] { click(model->design().name); });
}

}  // namespace velmonth::qt
