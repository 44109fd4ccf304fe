// The control's look whatever the host does to it: the same light colours under a dark
// application palette, every text readable against what lies behind it, and the focus visible on
// every child the keyboard reaches.
#include <gtest/gtest.h>

#include <QPalette>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/design.hpp"
#include "support.hpp"

namespace velmonth::qt::testing {
namespace {

// The relative luminance and contrast ratio of two colours, as the web's accessibility
// guidelines define them (4.5:1 is their floor for text).
double luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// In an area holding text: the most frequent colour (what the text stands on) and the contrast
// of the text's strongest ink against it.
struct TextOnGround {
    QRgb ground = 0;
    double contrast = 0;
};

TextOnGround text_on_ground(const QImage& image, QRect area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    const QRgb ground =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    double best = 1;
    for (const auto& [colour, n] : counts) best = std::max(best, contrast(colour, ground));
    return {ground, best};
}

// A dark palette such as applications set on Fusion for a dark look.
QPalette dark_palette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(220, 220, 220);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(70, 70, 70));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(25, 25, 25));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 110));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 110));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 110));
    return p;
}

// The application's palette for the length of a scope.
class ApplicationPalette {
  public:
    explicit ApplicationPalette(const QPalette& palette) : old_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~ApplicationPalette() { QApplication::setPalette(old_); }

  private:
    QPalette old_;
};

// The closed strip and the open calendar of February 2009, today 12 December 2026.
std::pair<QImage, QImage> closed_and_open(QtControl& c) {
    c.connection->set("Value", {host::HostValue::Kind::Date, 39845, 0});  // 2009-02-01
    const QImage closed = c.form->grab();
    c.connection->call("DropDown");
    const QImage open = c.form->grab();
    c.connection->call("CloseUp");
    return {closed, open};
}

TEST(QtLook, ADarkApplicationPaletteLeavesTheControlAsItIs) {
    QtControl light;
    const auto [closed, open] = closed_and_open(light);
    ApplicationPalette dark(dark_palette());
    QtControl made_under_dark;
    // A control made before the palette changed, and one made after, look as on a light one.
    for (QtControl* c : {&light, &made_under_dark}) {
        const auto [closed_now, open_now] = closed_and_open(*c);
        EXPECT_EQ(closed_now, closed);
        EXPECT_EQ(open_now, open);
    }
}

TEST(QtLook, EveryTextStandsOutFromWhatIsBehindIt) {
    ApplicationPalette dark(dark_palette());
    QtControl c;
    const auto [closed, open] = closed_and_open(c);
    const QRgb white = qRgb(255, 255, 255);
    struct Row {
        const char* name;
        const QImage* image;
        QRect area;
        std::optional<QRgb> ground;  // when the design fixes it
    };
    const Row rows[] = {
        {"the month field", &closed, c.form->child_rect(ChildId::txtDate2), white},
        {"the year field", &closed, c.form->child_rect(ChildId::txtDate3), white},
        {"the \"/\"", &closed, c.form->child_rect(ChildId::lblSlash2), white},
        {"the title", &open, QRect(40, 23, 87, 14), {}},
        {"the weekday names", &open, QRect(1, 38, 164, 14), {}},
        {"the week of the 1st", &open, QRect(1, 70, 164, 14), white},
        {"today's line", &open, QRect(20, 150, 127, 14), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TextOnGround seen = text_on_ground(*row.image, row.area);
        EXPECT_GE(seen.contrast, 4.5);
        if (row.ground) {
            EXPECT_EQ(seen.ground, *row.ground);
        }
    }
}

class QtFocusLook : public ShownControlTest {};

// Tab goes through every stop of the open control; at each, the child with the focus shows it:
// a field by the ring around it, a button by a look it has only then.
TEST_F(QtFocusLook, EveryChildTheKeyboardReachesShowsItsFocus) {
    QPushButton* host_button = shown.window.read_button();
    host_button->setFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(form().has_focus());
    shown.connection->call("DropDown");  // the focus leaving closed it

    // Clicked into first: the keys inside the control are the control's, never Qt's own focus
    // chain, and the buttons must show their focus all the same.
    std::vector<std::pair<ChildId, QImage>> stops;
    QTest::mouseClick(month(), Qt::LeftButton, {}, QPoint(3, 3));
    while (form().has_focus() && stops.size() < 20) {
        const Widget* now = form().focused();
        ASSERT_TRUE(now);
        stops.emplace_back(now->id(), form().grab());
        press(Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), host_button);
    const std::vector<ChildId> order = {
        ChildId::txtDate2,     ChildId::cmdRightYear, ChildId::cmdLeftYear, ChildId::cmdRightMonth,
        ChildId::cmdLeftMonth, ChildId::cmdOpen,      ChildId::txtDate3};
    std::vector<ChildId> visited;
    for (const auto& stop : stops) visited.push_back(stop.first);
    EXPECT_EQ(visited, order);

    const QRgb ring = control_palette().color(QPalette::Active, QPalette::Highlight).rgb();
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const auto& [id, shot] = stops[i];
        SCOPED_TRACE(std::string(child_design(id).name));
        const QRect r = form().child_rect(id);
        if (child_design(id).kind == WidgetKind::TextField) {
            const QRect around = r.adjusted(-1, -1, 1, 1);
            int off = 0;
            for (int x = around.left(); x <= around.right(); ++x)
                for (int y : {around.top(), around.bottom()})
                    off += (shot.pixel(x, y) | 0xFF000000u) != ring;
            for (int y = around.top(); y <= around.bottom(); ++y)
                for (int x : {around.left(), around.right()})
                    off += (shot.pixel(x, y) | 0xFF000000u) != ring;
            EXPECT_EQ(off, 0);
        } else {
            // The same button with the focus on the next stop.
            ASSERT_LT(i + 1, stops.size());
            EXPECT_NE(shot.copy(r), stops[i + 1].second.copy(r));
        }
    }
}

// The ring goes with the focus: gone once the focus left the control, the strip is as before.
TEST_F(QtFocusLook, TheRingLeavesWithTheFocus) {
    QPushButton* host_button = shown.window.read_button();
    host_button->setFocus(Qt::TabFocusReason);
    const QImage unfocused = form().grab();
    press(Qt::Key_Tab);
    ASSERT_EQ(form().focused()->id(), ChildId::txtDate2);
    EXPECT_NE(form().grab(), unfocused);
    host_button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(form().grab(), unfocused);
}

}  // namespace
}  // namespace velmonth::qt::testing
