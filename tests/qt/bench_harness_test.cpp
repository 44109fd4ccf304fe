// The benchmarks' harness: a timed step ends only when everything it left pending has been
// painted, for the control and for Qt's own widgets alike; nothing paints after `settle`.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "harness.hpp"
#include "support.hpp"

namespace velmonth::qt::testing {
namespace {

// Counts the paint events one widget gets.
struct PaintsOf final : QObject {
    explicit PaintsOf(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

TEST(BenchHarness, SettleReturnsOnlyAfterTheLastPaint) {
    QWidget host;
    host.resize(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_TRUE(bench::settle());

    struct Row {
        const char* name;
        // Makes the widget, placed and shown on the host; returns what is painted.
        std::function<QWidget*(std::unique_ptr<QtControl>&, std::unique_ptr<QDateEdit>&)> make;
        std::function<void(QtControl*, QDateEdit*)> step;
    };
    const Row rows[] = {
        {"a control created and shown",
         [&](auto& c, auto&) {
             c = std::make_unique<QtControl>();
             c->form->widget()->setParent(&host);
             c->form->widget()->show();
             return c->form->widget();
         },
         {}},
        {"a control opened",
         [&](auto& c, auto&) {
             c = std::make_unique<QtControl>();
             c->form->widget()->setParent(&host);
             c->form->widget()->show();
             return c->form->widget();
         },
         [](QtControl* c, QDateEdit*) { c->connection->call("DropDown"); }},
        {"a QDateEdit created and shown",
         [&](auto&, auto& e) {
             e = std::make_unique<QDateEdit>(&host);
             e->show();
             return static_cast<QWidget*>(e.get());
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QtControl> control;
        std::unique_ptr<QDateEdit> edit;
        QWidget* shown = row.make(control, edit);
        PaintsOf counted(shown);
        const long long before = bench::deliveries().paints;
        ASSERT_TRUE(bench::settle());
        if (row.step) {
            counted.paints = 0;
            row.step(control.get(), edit.get());
            ASSERT_TRUE(bench::settle());
        }
        EXPECT_GT(counted.paints, 0) << "settle returned before the widget was painted";
        EXPECT_GT(bench::deliveries().paints, before);
        const int painted = counted.paints;
        QTest::qWait(50);  // whatever was still pending would be delivered now
        EXPECT_EQ(counted.paints, painted) << "a paint came after settle returned";
        if (control) control->form->widget()->setParent(nullptr);
    }
}

}  // namespace
}  // namespace velmonth::qt::testing
