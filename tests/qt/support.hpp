// Shared by the Qt tests: a control on a Qt form, placed on the demo form and shown, so that
// real Qt events reach real widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <memory>

#include "control/design.hpp"
#include "host/connection.hpp"
#include "host/qt/demo_window.hpp"
#include "qt/qt_form.hpp"
#include "velmonth/inspection.hpp"

namespace velmonth::qt::testing {

inline constexpr std::chrono::year_month_day kToday{std::chrono::year{2026}, std::chrono::December,
                                                    std::chrono::day{12}};

// A control created as the host creates one: sized 1575 x 285 twips and shown.
struct QtControl {
    explicit QtControl(std::chrono::year_month_day today = kToday) {
        DateFacility dates("C");
        dates.set_today(today);
        form = std::make_unique<QtForm>(dates);
        connection = host::make_in_process_factory()->create(*form);
        form->set_state_source([c = connection.get()] { return host::try_state(*c); });
        form->resize(1575, 285);
        form->show();
    }
    ~QtControl() { form->set_state_source({}); }
    QtControl(const QtControl&) = delete;
    QtControl& operator=(const QtControl&) = delete;

    // What the control holds and what its form shows of it, read afresh at each call.
    ControlView view() const { return make_view(connection->state(), *form); }

    std::unique_ptr<QtForm> form;
    std::unique_ptr<host::Connection> connection;  // destroyed before its form
};

// The control on the demo form, shown and active.
struct ShownControl : QtControl {
    ShownControl() : window(*form, *connection) {
        window.show();
        activated = QTest::qWaitForWindowActive(&window);
    }

    DemoWindow window;
    bool activated = false;
};

// A test on a shown control whose window became active.
class ShownControlTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(shown.activated); }

    QtForm& form() { return *shown.form; }
    QLineEdit* month() { return form().line_edit(ChildId::txtDate2); }
    QLineEdit* year() { return form().line_edit(ChildId::txtDate3); }

    ShownControl shown;
};

// Qt's focus is where the model has it: a focused field's own widget; the control's window for a
// focused button (which that window paints) or for the control itself; and while the control
// has no focus, none of its widgets.
inline void expect_focus_agrees(const QtForm& form) {
    QWidget* now = QApplication::focusWidget();
    const Widget* model = form.focused();
    if (model && model->design().kind == WidgetKind::TextField) {
        EXPECT_EQ(now, form.line_edit(model->id()));
    } else if (model || form.has_focus()) {
        EXPECT_EQ(now, form.widget());
    } else {
        EXPECT_NE(now, form.widget());
        for (const ChildDesign& d : design_table()) {
            const QWidget* field = form.line_edit(d.id);  // none for a field never shown
            EXPECT_FALSE(field && now == field) << d.name << " has Qt's focus";
        }
    }
}

// What a person sees of a text field: its editor once it has one; before, what the control's
// window paints there, the model's text in the field's colours (QtView's
// APaintedFieldLooksExactlyAsItsEditor shows that the two look alike).
inline std::string shown_text(const QtForm& form, ChildId id) {
    if (const QLineEdit* edit = form.line_edit(id)) return edit->text().toStdString();
    return static_cast<const TextField&>(*form.child(id)).Text();
}

inline bool shown_enabled(const QtForm& form, ChildId id) {
    if (const QLineEdit* edit = form.line_edit(id)) return edit->isEnabled();
    return form.child(id)->Enabled();
}

// A person's click in the middle of a text field, on its editor or where the window paints it.
inline void click_field(QtForm& form, ChildId id) {
    if (QLineEdit* edit = form.line_edit(id))
        QTest::mouseClick(edit, Qt::LeftButton);
    else
        QTest::mouseClick(form.widget(), Qt::LeftButton, {}, form.child_rect(id).center());
}

// Keys go where a keyboard sends them: to the widget that has the focus. A key given `text`
// types that text.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  const QString& text = {}) {
    if (text.isEmpty())
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    else
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, text, modifiers);
}

inline void type_keys(const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
}

}  // namespace velmonth::qt::testing
