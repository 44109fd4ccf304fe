// The Qt form: the children's models, the control's size and the focus mirrored on the control's
// window and the real text fields on it.
//
// The labels, the picture buttons and the text fields are items the control's window paints over
// its picture, in their stacking order: they cost no widget each, and a press finds them as the
// Form's hit testing does. Only a text field a person types into needs a widget of its own: it
// gets its editor when it first takes the focus, and keeps it.
#include "qt/qt_form.hpp"

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <iostream>
#include <utility>

#include "qt/qt_accessible.hpp"
#include "qt/qt_form_parts.hpp"

namespace velmonth::qt {

const QPalette& window_palette() {
    struct Colours {
        QPalette palette = control_palette();
        // Disabled, a field keeps the window background of the strip; only its text greys.
        Colours() {
            palette.setBrush(QPalette::Disabled, QPalette::Base,
                             palette.brush(QPalette::Active, QPalette::Base));
        }
    };
    return per_application<Colours>().palette;
}

QRect pixel_rect(const Widget& w) {
    const int left = to_pixels(w.Left());
    const int top = to_pixels(w.Top());
    const int right = to_pixels(static_cast<double>(w.Left()) + w.Width());
    const int bottom = to_pixels(static_cast<double>(w.Top()) + w.Height());
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

namespace {

std::unique_ptr<Surface> make_surface(Recording recording) {
    auto surface = std::make_unique<QtSurface>(control_font(), control_palette());
    if (recording == Recording::Off) return surface;
    return std::make_unique<RecordingSurface>(std::move(surface));
}

void report_to_stderr(const std::string& message) {
    std::cerr << "velmonth: " << message << '\n';
}

}  // namespace

QtForm::QtForm(DateFacility dates, Recording recording)
    : Form(make_surface(recording), std::move(dates)), report_(report_to_stderr) {
    auto* recorder = dynamic_cast<RecordingSurface*>(&surface());
    surface_ = static_cast<QtSurface*>(recorder ? &recorder->inner() : &surface());
    container_ = new ControlWidget(*this);
    // The control's colours are its own (window_palette), whatever the application's: its window
    // takes no palette (a copy for each control), its editors get them when they are made.
    container_->setFont(surface_->font());  // the fields' too
    listen_to_focus_changes();
    surface_->set_changed_callback([this] {
        if (container_) container_->update();
        tell_accessibility();
    });
    accessibility_ = std::make_unique<Accessibility>(*this);
    set_observer(this);
    size_changed();
}

QtForm::~QtForm() {
    accessibility_.reset();
    // No more input, not even the focus changes of the teardown.
    if (container_) container_->detach();
    set_observer(nullptr);
    for (const auto& child : children()) child->set_observer(nullptr);
    surface_->set_changed_callback({});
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
    Widget* w = child(id);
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
    container_->resize(side_pixels(Width()), side_pixels(Height()));
    // Grown open, the control lies over its neighbours on the host's form.
    if (QWidget* parent = container_->parentWidget();
        parent && parent->children().last() != container_.data())
        container_->raise();
    follow_focus();
    tell_accessibility();
}

void QtForm::ratio_changed() {
    // What was drawn stays, scaled, until the control draws again: it has no notification to
    // paint on, and a closed control's picture is all background anyway.
    if (container_) surface_->resize(Width(), Height(), container_->devicePixelRatioF());
}

void QtForm::focus_changed() {
    sync_focus();
    tell_accessibility();
}

// A child that becomes unreachable loses the model's focus without a notification, and gets it
// back the same way when it is reachable again before the focus moved on: Qt's focus follows.
void QtForm::follow_focus() {
    if (focused() != shown_focus_ || has_focus() != shown_inside_) sync_focus();
}

void QtForm::child_added(Widget& widget) {
    widget.set_observer(this);
    sync_child(widget);
}

void QtForm::widget_changed(Widget& widget) {
    sync_child(widget);
    follow_focus();
    tell_accessibility();
}

QLineEdit* QtForm::make_line_edit(const Widget& field) {
    const ChildDesign& design = field.design();
    auto* edit = new QLineEdit(container_);
    // The control's own colours, whatever the application's (the window takes none itself).
    edit->setPalette(window_palette());
    edit->setFrame(false);
    // The design's fields are narrow: the text uses the whole width of the field.
    edit->setTextMargins(-2, 0, -2, 0);
    edit->setContextMenuPolicy(Qt::PreventContextMenu);
    edit->setAcceptDrops(false);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->setObjectName(to_qstring(design.name));
    // The focus moves only as the Form moves it; Qt's own Tab chain stops at the container.
    edit->setFocusPolicy(Qt::NoFocus);
    update_editor_opacity(*edit);
    edit->installEventFilter(&per_application<InputFilter>());
    edits_[static_cast<std::size_t>(design.id)] = edit;
    return edit;
}

QLineEdit* QtForm::editor_for(Widget& field) {
    if (QLineEdit* edit = line_edit(field.id())) return edit;
    make_line_edit(field);
    sync_child(field);
    // The window no longer paints the field; what lies beneath the editor's edges shows again.
    repaint_item(field.id());
    return line_edit(field.id());
}

bool QtForm::needs_editor(const Widget& field) const {
    const auto& model = static_cast<const TextField&>(field);
    // How a selection looks depends on the editor's own past (whether it ever had the focus),
    // which a shared painter cannot have.
    if (model.SelLength() > 0) return true;
    const std::string& text = model.Text();
    if (text.empty()) return false;
    // The editor's text margins are taken off the field's width again (make_line_edit).
    const int room = pixel_rect(field).width();
    return field_text_width(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                            container_->font()) >= room;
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
        // A field that never had the focus is painted by the window, unless it shows what only
        // an editor can (a selection, text too long to show without scrolling).
        if (!widget.Visible() || !needs_editor(widget)) {
            repaint_item(widget.id());
            return;
        }
        edit = make_line_edit(widget);
        repaint_item(widget.id());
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
    // Each of these tells the editor's listeners and repaints it: only what changed is set (a
    // key changes the model several times).
    const int start = static_cast<int>(field.SelStart());
    const int length = static_cast<int>(field.SelLength());
    if (length > 0) {
        if (edit->selectionStart() != start || edit->selectionLength() != length ||
            edit->cursorPosition() != start + length)
            edit->setSelection(start, length);
    } else {
        if (edit->hasSelectedText()) edit->deselect();
        if (edit->cursorPosition() != start) edit->setCursorPosition(start);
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
        target = editor_for(*focused_child);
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
    repaint_focus();
}

bool QtForm::inside(const QWidget* w) const {
    return w && container_ && (w == container_ || container_->isAncestorOf(w));
}

Widget* QtForm::model_of(const QWidget* w) const {
    for (std::size_t i = 0; i < edits_.size(); ++i)
        if (edits_[i] && edits_[i] == w) return child(static_cast<ChildId>(i));
    return nullptr;
}

}  // namespace velmonth::qt
