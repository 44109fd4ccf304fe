// The control's window painted: the kept picture, then the labels and the picture buttons
// drawn as their own widgets would draw themselves, each look kept as a picture for next time,
// then the text fields that have no editor yet, drawn by one editor the application shares.
#include <QByteArray>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <utility>

#include "qt/qt_form.hpp"
#include "qt/qt_form_parts.hpp"

namespace velmonth::qt {

void ControlWidget::paintEvent(QPaintEvent* event) {
    if (!form_) return;
    QPainter p(this);
    form_->paint(p, event->rect());
}

namespace {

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

// The colours a child is drawn in, as a widget of its own would have them.
QPalette child_palette(const QWidget& container, bool enabled) {
    QPalette palette = window_palette();
    if (!enabled)
        palette.setCurrentColorGroup(QPalette::Disabled);
    else if (!container.isVisible() || container.isActiveWindow())
        palette.setCurrentColorGroup(QPalette::Active);
    else
        palette.setCurrentColorGroup(QPalette::Inactive);
    return palette;
}

// What draws a kept picture: the style (its class name too, since a replaced style may come back
// at the same address), the colours and the font. A picture is reused only by the same drawer.
struct Drawer {
    Drawer(const QStyle* s, QPalette colours, QFont f)
        : style(s),
          style_class(s->metaObject()->className()),
          palette(std::move(colours)),
          font(std::move(f)) {}
    const QStyle* style;
    QByteArray style_class;
    QPalette palette;
    QFont font;
    bool operator==(const Drawer&) const = default;
};

// A picture of a box of `size` pixels at a screen density, in device pixels; null when it cannot
// be made.
QImage device_image(QSize size, qreal ratio, QImage::Format format) {
    QImage image(static_cast<int>(std::ceil(size.width() * ratio)),
                 static_cast<int>(std::ceil(size.height() * ratio)), format);
    if (!image.isNull()) image.setDevicePixelRatio(ratio);
    return image;
}

// What a label's or button's picture shows. The pictures are shared by every control of the
// process: all of them look alike, so a thousand controls on a form keep one picture of each
// look, not a thousand; looks come and go (hover, held down, focus, colours), so a bounded
// number is kept.
struct PictureKey {
    ChildId id;
    QSize size;
    qreal ratio;
    ItemLook look;
    Drawer drawer;
    bool operator==(const PictureKey&) const = default;
};
using KeptPictures = KeptImages<PictureKey, 96>;

// The editors every field without one of its own is drawn by, one for each text and font, set
// up as a field's own editor is (make_line_edit) and never shown: their own painting is what a
// person would see. Each keeps its text laid out from paint to paint, so that a thousand controls
// showing "12" and "2026" shape those texts once; a bounded number is kept.
class FieldPainters {
  public:
    struct Painter {
        QString text;
        QFont font;
        QLineEdit edit;
        QPalette palette;  // what it was last set up with
        int width = 0;     // of the text, in pixels

        // Set up as a field of this size and look would have its editor.
        void set_up(const QPalette& colours, QStyle* style, bool enabled, QSize size) {
            if (!palette.isCopyOf(colours) && palette != colours) {
                palette = colours;
                edit.setPalette(colours);
            }
            if (edit.style() != style) edit.setStyle(style);
            edit.setEnabled(enabled);
            edit.resize(size);
        }
    };

    Painter& find(const QString& text, const QFont& font) {
        for (const auto& p : painters_)
            if (p->text == text && p->font == font) return *p;
        if (painters_.size() >= kMax) painters_.pop_front();
        auto p = std::make_unique<Painter>();
        p->text = text;
        p->font = font;
        p->edit.setFrame(false);
        p->edit.setTextMargins(-2, 0, -2, 0);
        p->edit.setAttribute(Qt::WA_InputMethodEnabled, false);
        p->edit.setFont(font);
        p->edit.setText(text);
        p->width = p->edit.fontMetrics().horizontalAdvance(text);
        painters_.push_back(std::move(p));
        return *painters_.back();
    }

  private:
    static constexpr std::size_t kMax = 16;
    std::deque<std::unique_ptr<Painter>> painters_;
};

// What a field's picture shows: what lies beneath the field, its text and look.
struct FieldKey {
    QImage beneath;  // null when the field covers all of its box
    QSize size;
    qreal ratio;
    QString text;
    int cursor;
    bool enabled;
    Drawer drawer;
    bool operator==(const FieldKey&) const = default;
};
using KeptFieldPictures = KeptImages<FieldKey, 32>;

// The palette a child of the window paints with, in the colour group it would have there, as
// the active group of an editor that is never shown (which always paints with that group).
QPalette in_active_group(const QPalette& palette, QPalette::ColorGroup group) {
    if (group == QPalette::Active) return palette;
    QPalette out = palette;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        out.setBrush(QPalette::Active, r, palette.brush(group, r));
    }
    return out;
}

}  // namespace

void QtForm::paint(QPainter& p, const QRect& area) {
    paint_beneath_fields(p, area);
    // Fields lie above everything the window paints, as widgets of their own would; their
    // editors above them all.
    for (const auto& w : children())
        if (w->design().kind == WidgetKind::TextField && w->Visible() && !line_edit(w->id()) &&
            pixel_rect(*w).intersects(area))
            paint_field(p, *w);
}

void QtForm::paint_beneath_fields(QPainter& p, const QRect& area) const {
    surface_->paint(p, area);
    const auto& kids = children();
    // Labels lie beneath every field and button, the border label beneath the other labels; of
    // two buttons that overlap, the one a press finds (the first) lies on top.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if ((*it)->design().kind == WidgetKind::Label && (*it)->Visible() &&
            pixel_rect(**it).intersects(area))
            paint_label(p, **it);
    if (const QRect ring = focus_ring(); ring.intersects(area)) paint_focus_ring(p, ring);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if ((*it)->design().kind == WidgetKind::Button && (*it)->Visible() &&
            pixel_rect(**it).intersects(area))
            paint_button(p, **it);
}

// A label or button looks the same from one paint to the next until its size, state, colours
// or the screen's density change: its picture is kept and only copied, so that opening the
// calendar does not run the style's drawing for every child again.
void QtForm::paint_item(QPainter& p, const Widget& item, const ItemLook& look,
                        const std::function<void(QPainter&, QSize)>& draw) const {
    const QRect r = pixel_rect(item);
    if (r.isEmpty()) return;
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    PictureKey key{item.id(), r.size(), ratio, look,
                   Drawer(container_->style(), window_palette(), container_->font())};
    auto& pictures = per_application<KeptPictures>();
    const QImage* picture = pictures.find(key);
    if (!picture) {
        // An item that covers all of its box (a label) gets an opaque picture, on which text is
        // smoothed exactly as on the window; a button's style may leave its corners out.
        QImage image =
            device_image(r.size(), ratio,
                         look.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return;
        image.fill(Qt::transparent);
        QPainter ip(&image);
        ip.setFont(key.drawer.font);  // as the window's own painter has it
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
            style->drawItemText(&ip, local, Qt::AlignLeft | Qt::AlignTop | Qt::TextForceLeftToRight,
                                palette, label.Enabled(), to_qstring(design.text),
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
    // The focus reaches a button by the keyboard only (a click never moves it there), so it
    // shows as the keyboard's focus: a style such as Fusion draws its ring only then.
    const bool has_focus = container_->hasFocus() && focused() == &button;
    option.state.setFlag(QStyle::State_HasFocus, has_focus);
    option.state.setFlag(QStyle::State_KeyboardFocusChange, has_focus);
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
        // screen of any density: by the whole factor nearest the density (1.5 draws each pixel
        // two by two), centred in device pixels.
        const qreal ratio = ip.device()->devicePixelRatio();
        const int scale = std::max(1, static_cast<int>(std::floor(ratio + 0.5)));
        int x = (static_cast<int>(std::lround(size.width() * ratio)) - picture->width * scale) / 2;
        int y =
            (static_cast<int>(std::lround(size.height() * ratio)) - picture->height * scale) / 2;
        if (down) x += scale, y += scale;
        ip.drawImage(QRectF(x / ratio, y / ratio, picture->width * scale / ratio,
                            picture->height * scale / ratio),
                     picture_image(*picture, ink));
    });
}

// A text field shows its focus by its caret, which blinks, and by its selection, which typing
// takes away: a ring in the highlight colour around the field keeps it visible all the time.
QRect QtForm::focus_ring() const {
    const Widget* now = focused();
    if (!now || now->design().kind != WidgetKind::TextField) return {};
    const QLineEdit* edit = line_edit(now->id());
    if (!edit || !edit->hasFocus()) return {};
    return pixel_rect(*now).adjusted(-1, -1, 1, 1);
}

void QtForm::paint_focus_ring(QPainter& p, const QRect& ring) const {
    p.save();
    p.setPen(QPen(window_palette().color(QPalette::Active, QPalette::Highlight), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(ring.adjusted(0, 0, -1, -1));
    p.restore();
}

// The focus moved: the ring and a button's own focus are drawn again where they were and where
// they are now (the other buttons look as they did).
void QtForm::repaint_focus() {
    if (!container_) return;
    const QRect ring = focus_ring();
    container_->update(shown_ring_ | ring);
    shown_ring_ = ring;
    const Widget* now = focused();
    if (!now || now->design().kind != WidgetKind::Button || !container_->hasFocus()) now = nullptr;
    if (now == shown_focused_button_) return;
    for (const Widget* w : {shown_focused_button_, now})
        if (w) repaint_item(w->id());
    shown_focused_button_ = now;
}

int field_text_width(const QString& text, const QFont& font) {
    return per_application<FieldPainters>().find(text, font).width;
}

// Whether a field's editor in this style and these colours paints every pixel of its box (the
// common styles fill a frameless line edit with its base colour): then nothing beneath it need
// be painted, whether the editor repaints or the field is painted by the window. Found out
// once for each style and palette, by drawing a field.
bool editor_covers_its_box(QStyle* style, const QPalette& palette, const QFont& font) {
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        if (!palette.brush(group, QPalette::Base).isOpaque()) return false;
    struct Known {
        Drawer drawer;
        bool covers;
    };
    auto& known = per_application<std::deque<Known>>();
    Drawer drawer(style, palette, font);
    for (const Known& k : known)
        if (k.drawer == drawer) return k.covers;
    FieldPainters::Painter& painter =
        per_application<FieldPainters>().find(QStringLiteral("0"), font);
    painter.set_up(palette, style, true, QSize(16, 12));
    QImage probe(painter.edit.size(), QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    painter.edit.render(&probe, QPoint(), QRegion(), QWidget::RenderFlags());
    bool covers = true;
    for (int y = 0; y < probe.height() && covers; ++y)
        for (int x = 0; x < probe.width() && covers; ++x) covers = qAlpha(probe.pixel(x, y)) == 255;
    if (known.size() >= 16) known.pop_front();
    known.push_back({std::move(drawer), covers});
    return covers;
}

void QtForm::update_editor_opacity(QLineEdit& edit) {
    edit.setAttribute(Qt::WA_OpaquePaintEvent,
                      editor_covers_its_box(edit.style(), edit.palette(), edit.font()));
}

// A field is drawn by the painter of its text as its own editor would be drawn there, onto what
// lies beneath it unless it covers all of its box, and the result kept as a picture: the next
// paint of a field with the same text, look and background (the other fields of a form, the
// same field again) copies it.
void QtForm::paint_field(QPainter& p, const Widget& field) const {
    const QRect r = pixel_rect(field);
    if (r.isEmpty()) return;
    const auto& model = static_cast<const TextField&>(field);
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    QPalette palette =
        in_active_group(window_palette(), child_palette(*container_, true).currentColorGroup());
    QImage beneath;
    if (!editor_covers_its_box(container_->style(), palette, container_->font())) {
        beneath = device_image(r.size(), ratio, QImage::Format_RGB32);
        if (beneath.isNull()) return;
        QPainter bp(&beneath);
        bp.translate(-r.topLeft());
        paint_beneath_fields(bp, r);
    }
    FieldKey key{
        std::move(beneath),
        r.size(),
        ratio,
        QString::fromLatin1(model.Text().data(), static_cast<qsizetype>(model.Text().size())),
        static_cast<int>(model.SelStart()),
        field.Enabled(),
        Drawer(container_->style(), std::move(palette), container_->font())};
    auto& pictures = per_application<KeptFieldPictures>();
    const QImage* picture = pictures.find(key);
    if (!picture) {
        FieldPainters::Painter& painter =
            per_application<FieldPainters>().find(key.text, key.drawer.font);
        painter.set_up(key.drawer.palette, container_->style(), key.enabled, r.size());
        painter.edit.deselect();  // a field with a selection has its own editor (needs_editor)
        painter.edit.setCursorPosition(key.cursor);
        QImage image = key.beneath;
        if (image.isNull()) {
            image = device_image(r.size(), ratio, QImage::Format_RGB32);
            if (image.isNull()) return;
        }
        image.detach();
        {
            QPainter ip(&image);
            painter.edit.render(&ip, QPoint(), QRegion(), QWidget::RenderFlags());
        }
        picture = &pictures.keep(std::move(key), std::move(image));
    }
    p.drawImage(r.topLeft(), *picture);
}

}  // namespace velmonth::qt
