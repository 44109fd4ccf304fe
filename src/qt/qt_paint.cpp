// The control's window painted: the kept picture, then the labels and the picture buttons
// drawn as their own widgets would draw themselves, each look kept as a picture for next time.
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
#include <utility>

#include "qt/qt_form.hpp"
#include "qt/qt_form_parts.hpp"

namespace velmonth::qt {

void ControlWidget::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    form_.paint(p, event->rect());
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
    QPalette palette = container.palette();
    if (!enabled)
        palette.setCurrentColorGroup(QPalette::Disabled);
    else if (!container.isVisible() || container.isActiveWindow())
        palette.setCurrentColorGroup(QPalette::Active);
    else
        palette.setCurrentColorGroup(QPalette::Inactive);
    return palette;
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

void QtForm::paint(QPainter& p, const QRect& area) {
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
    p.setPen(QPen(container_->palette().color(QPalette::Active, QPalette::Highlight), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(ring.adjusted(0, 0, -1, -1));
    p.restore();
}

// The focus moved: the ring and the buttons' own focus are drawn again where they were and
// where they are now.
void QtForm::repaint_focus() {
    if (!container_) return;
    const QRect ring = focus_ring();
    container_->update(shown_ring_ | ring);
    shown_ring_ = ring;
    for (const auto& child : children())
        if (child->design().kind == WidgetKind::Button) repaint_item(child->id());
}

}  // namespace velmonth::qt
