// The control on the Qt backend side by side with Qt's own date widgets, in one process, so that
// a run compares like with like on the same machine at the same moment. Each pair is named
// "<case>/velmonth" and "<case>/<peer>"; scripts/bench turns the pairs into ratios.
//
// Where a case needs set-up or tear-down around the measured steps (a fresh widget, a reset
// field) the time is taken by hand around those steps alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qt_peers.hpp"

namespace {

using namespace velmonth;
using namespace velmonth::bench;
using Clock = std::chrono::steady_clock;

// The form every control and peer is placed on, shown and active for the whole run.
QWidget* g_host = nullptr;

template <class F>
double seconds(F&& steps) {
    const auto start = Clock::now();
    steps();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Delivers what the steps left pending (repaints, the popup's exposure), so that a case's paint
// is part of it and nothing spills into the next iteration.
void settle() {
    QApplication::processEvents();
}

// (a) Opening the calendar and painting the whole open control (the month, the labels, the
// buttons and the fields) into an image, against rendering a QCalendarWidget of the same size
// into an image.
void open_paint_velmonth(benchmark::State& state) {
    QtControl c(bench_dates(), g_host);
    settle();
    QImage image(167, 167, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.SetIterationTime(seconds([&] {
            c.control->DropDown();
            c.form->widget()->render(&image);
        }));
        c.control->CloseUp();
        settle();
    }
}

void open_paint_calendar(benchmark::State& state) {
    QCalendarWidget calendar(g_host);
    calendar.setSelectedDate(QDate(2026, 12, 1));
    calendar.setGeometry(0, 0, 167, 167);
    calendar.show();
    settle();
    QImage image(167, 167, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) state.SetIterationTime(seconds([&] { calendar.render(&image); }));
}

// (b) A fresh control created, shown and opened once, painted; against a fresh QDateEdit created,
// shown, its popup opened the first time (which makes the popup and its calendar), painted.
void create_open_velmonth(benchmark::State& state) {
    const DateFacility dates = bench_dates();
    for (auto _ : state) {
        std::unique_ptr<QtControl> c;
        state.SetIterationTime(seconds([&] {
            c = std::make_unique<QtControl>(dates, g_host);
            c->control->DropDown();
            settle();
        }));
        c.reset();
        settle();
    }
}

void create_open_date_edit(benchmark::State& state) {
    for (auto _ : state) {
        QDateEdit* edit = nullptr;
        state.SetIterationTime(seconds([&] {
            edit = make_date_edit(g_host);
            open_popup(edit);
            settle();
        }));
        close_popup(edit);
        delete edit;
        settle();
    }
}

// (c) Created and shown (and painted) alone.
void create_show_velmonth(benchmark::State& state) {
    const DateFacility dates = bench_dates();
    for (auto _ : state) {
        std::unique_ptr<QtControl> c;
        state.SetIterationTime(seconds([&] {
            c = std::make_unique<QtControl>(dates, g_host);
            settle();
        }));
        c.reset();
        settle();
    }
}

void create_show_date_edit(benchmark::State& state) {
    for (auto _ : state) {
        QDateEdit* edit = nullptr;
        state.SetIterationTime(seconds([&] {
            edit = make_date_edit(g_host);
            settle();
        }));
        delete edit;
        settle();
    }
}

// (d) One digit typed into the month field with its whole text selected, as a key press and
// release through QApplication to the widget that has the keyboard focus.
QWidget* focused_in(QWidget* host) {
    return host->window()->focusWidget();
}

void typed_digit_velmonth(benchmark::State& state) {
    QtControl c(bench_dates(), g_host);
    c.form->focus(ChildId::txtDate2);
    QWidget* target = focused_in(g_host);
    TextField& month = c.month();
    settle();
    for (auto _ : state) {
        month.setText("12");
        month.setSelStart(0);
        month.setSelLength(2);
        state.SetIterationTime(seconds([&] { QTest::keyClick(target, Qt::Key_1); }));
        QCoreApplication::sendPostedEvents();
    }
    settle();
}

void typed_digit_date_edit(benchmark::State& state) {
    QDateEdit* edit = make_date_edit(g_host);
    edit->setFocus();
    settle();
    for (auto _ : state) {
        edit->setDate(QDate(2026, 12, 1));
        edit->setSelectedSection(QDateTimeEdit::MonthSection);
        state.SetIterationTime(seconds([&] { QTest::keyClick(edit, Qt::Key_1); }));
        QCoreApplication::sendPostedEvents();
    }
    delete edit;
    settle();
}

// The cases measure what they claim: the popup really opens, the digit really lands in the month
// field. Checked once before any timing.
bool check_cases() {
    bool ok = true;
    auto fail = [&ok](const char* what) {
        std::fprintf(stderr, "qt_bench: %s\n", what);
        ok = false;
    };
    {
        QtControl c(bench_dates(), g_host);
        c.control->DropDown();
        if (c.control->DroppedDown() != True || c.form->widget()->size() != QSize(167, 167))
            fail("the control did not open at 167 x 167");
        c.control->CloseUp();
        c.form->focus(ChildId::txtDate2);
        TextField& month = c.month();
        month.setSelStart(0);
        month.setSelLength(2);
        QTest::keyClick(focused_in(g_host), Qt::Key_1);
        if (month.Text() != "1" || c.form->focused() != &month)
            fail("a typed digit did not replace the month");
        if (c.form->line_edit(ChildId::txtDate2)->text() != "1")
            fail("the month field does not show the typed digit");
    }
    {
        QDateEdit* edit = make_date_edit(g_host);
        if (edit->findChild<QCalendarWidget*>()) fail("QDateEdit made its popup before it opened");
        if (!open_popup(edit)) fail("QDateEdit's popup did not open");
        close_popup(edit);
        edit->setFocus();
        edit->setSelectedSection(QDateTimeEdit::MonthSection);
        QTest::keyClick(edit, Qt::Key_1);
        if (!edit->text().startsWith("1") || edit->currentSection() != QDateTimeEdit::MonthSection)
            fail("a typed digit did not land in QDateEdit's month");
        delete edit;
    }
    settle();
    return ok;
}

void min_and_median(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    quiet_offscreen_platform();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    QWidget host;
    host.setWindowTitle("velmonth benchmark form");
    host.resize(480, 360);
    host.show();
    if (!QTest::qWaitForWindowActive(&host)) {
        std::fprintf(stderr, "qt_bench: the host form did not become active\n");
        return 1;
    }
    g_host = &host;
    if (!check_cases()) return 1;

    struct Case {
        const char* name;
        void (*run)(benchmark::State&);
    };
    const Case cases[] = {
        {"a_open_paint/velmonth", open_paint_velmonth},
        {"a_open_paint/QCalendarWidget_render", open_paint_calendar},
        {"b_create_show_open/velmonth", create_open_velmonth},
        {"b_create_show_open/QDateEdit", create_open_date_edit},
        {"c_create_show/velmonth", create_show_velmonth},
        {"c_create_show/QDateEdit", create_show_date_edit},
        {"d_typed_digit/velmonth", typed_digit_velmonth},
        {"d_typed_digit/QDateEdit", typed_digit_date_edit},
    };
    for (const Case& c : cases) min_and_median(benchmark::RegisterBenchmark(c.name, c.run));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_host = nullptr;
    return 0;
}
