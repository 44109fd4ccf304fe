// The control on the Qt backend side by side with Qt's own date widgets, in one process, so that
// a run compares like with like on the same machine at the same moment. Each pair is named
// "<case>/velmonth" and "<case>/<peer>"; scripts/bench turns the pairs into ratios.
//
// Every timed step ends when the event loop has delivered all it left pending, the last paint
// included (harness.hpp), on both sides. What a case does between timed steps (a fresh widget,
// a reset field) is settled too before the next step starts, so that nothing of it is paid
// inside the timing.
//
// `qt_bench --cold` measures the first instance instead: each case once in a fresh process
// (after the host form is up), seven processes a case, interleaved; it prints
//
//   cold/<case>/<side> min_us=T median_us=T
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStaticText>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.hpp"
#include "qt_peers.hpp"

namespace {

using namespace velmonth;
using namespace velmonth::bench;

// The form every control and peer is placed on, shown and active for the whole run.
QWidget* g_host = nullptr;

// A month and a year as a person types them: six keys.
constexpr Qt::Key kEntry[] = {Qt::Key_0, Qt::Key_5, Qt::Key_2, Qt::Key_0, Qt::Key_0, Qt::Key_9};
constexpr int kEntryKeys = static_cast<int>(std::size(kEntry));

// --- The steps of each case, each side ----------------------------------------------------------

// (a) Opening the calendar until the open control is painted on the form, against showing a
// hidden QCalendarWidget of the same size on the form until it is painted; and the floor of any
// such paint on the form: a 167 x 167 widget that repaints itself with one fill and 40 texts
// laid out beforehand. All three end with the flush to the window, as a person sees them.
struct OpenPaintVelmonth {
    QtControl c{bench_dates(), g_host};
    void step() { c.control->DropDown(); }
    void reset() { c.control->CloseUp(); }
    bool opened() const { return c.control->DroppedDown() == True; }
};

struct OpenPaintCalendar {
    OpenPaintCalendar() {
        calendar.setSelectedDate(QDate(2026, 12, 1));
        calendar.setGeometry(0, 0, 167, 167);
    }
    void step() { calendar.show(); }
    void reset() { calendar.hide(); }
    QCalendarWidget calendar{g_host};
};

class FloorWidget final : public QWidget {
  public:
    explicit FloorWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, 167, 167);
        const QFont font = QApplication::font();
        for (int i = 0; i < 40; ++i) {
            texts_.emplace_back(QString::number(i % 31 + 1));
            texts_.back().prepare(QTransform(), font);
        }
        show();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        for (int i = 0; i < 40; ++i) p.drawStaticText(i % 7 * 23 + 4, i / 7 * 20 + 30, texts_[i]);
    }

  private:
    std::vector<QStaticText> texts_;
};

struct OpenPaintFloor {
    void step() { floor.update(); }
    void reset() {}
    FloorWidget floor{g_host};
};

// (b) A fresh control created, shown and opened once; against a fresh QDateEdit created, shown,
// its popup opened the first time (which makes the popup and its calendar).
struct CreateOpenVelmonth {
    DateFacility dates = bench_dates();
    std::unique_ptr<QtControl> c;
    void step() {
        c = std::make_unique<QtControl>(dates, g_host);
        c->control->DropDown();
    }
    void reset() { c.reset(); }
};

struct CreateOpenDateEdit {
    QDateEdit* edit = nullptr;
    void step() {
        edit = make_date_edit(g_host);
        open_popup(edit);
    }
    void reset() {
        close_popup(edit);
        delete edit;
        edit = nullptr;
    }
    ~CreateOpenDateEdit() { delete edit; }
};

// (c) Created, shown and painted, closed; and the floor of any such control in the control's
// face.
struct CreateShowVelmonth {
    DateFacility dates = bench_dates();
    std::unique_ptr<QtControl> c;
    void step() { c = std::make_unique<QtControl>(dates, g_host); }
    void reset() { c.reset(); }
};

// The least any control showing the closed strip's texts in the control's own face can cost: a
// bare widget that paints one fill and "12", "/" and "2026" in that face. Cold, it loads the
// face as the control's first instance does; the form's own font is loaded already.
class StripFloor final : public QWidget {
  public:
    explicit StripFloor(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFont(qt::control_font());
        setGeometry(0, 0, 105, 19);
        show();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawText(QRect(4, 2, 20, 15), Qt::AlignLeft, QStringLiteral("12"));
        p.drawText(QRect(24, 2, 8, 15), Qt::AlignLeft, QStringLiteral("/"));
        p.drawText(QRect(32, 2, 36, 15), Qt::AlignLeft, QStringLiteral("2026"));
    }
};

struct CreateShowFloor {
    std::unique_ptr<StripFloor> floor;
    void step() { floor = std::make_unique<StripFloor>(g_host); }
    void reset() { floor.reset(); }
};

struct CreateShowDateEdit {
    QDateEdit* edit = nullptr;
    void step() { edit = make_date_edit(g_host); }
    void reset() {
        delete edit;
        edit = nullptr;
    }
    ~CreateShowDateEdit() { delete edit; }
};

// (d) A month and a year typed (six keys) into a date with the month selected, each key pressed
// and released through QApplication to the widget with the keyboard focus and painted before
// the next; the figure is per key.
QWidget* focused_in(QWidget* host) {
    return host->window()->focusWidget();
}

struct TypedVelmonth {
    TypedVelmonth() { reset(); }
    void step() {
        for (Qt::Key key : kEntry) {
            QTest::keyClick(focused_in(g_host), key);
            settle();
        }
    }
    void reset() {
        field(ChildId::txtDate3).setText("2026");
        field(ChildId::txtDate2).setText("12");
        c.form->focus(ChildId::txtDate2);
        field(ChildId::txtDate2).setSelStart(0);
        field(ChildId::txtDate2).setSelLength(2);
    }
    TextField& field(ChildId id) { return static_cast<TextField&>(*c.form->child(id)); }
    QtControl c{bench_dates(), g_host};
};

struct TypedDateEdit {
    TypedDateEdit() { reset(); }
    void step() {
        for (Qt::Key key : kEntry) {
            QTest::keyClick(edit, key);
            settle();
        }
    }
    void reset() {
        edit->setFocus();
        edit->setDate(QDate(2026, 12, 1));
        edit->setSelectedSection(QDateTimeEdit::MonthSection);
    }
    ~TypedDateEdit() { delete edit; }
    QDateEdit* edit = make_date_edit(g_host);
};

// --- Warm: Google Benchmark, interleaved ----------------------------------------------------

template <class Case, int kDivisor = 1>
void warm(benchmark::State& state) {
    Case c;
    if (!settle()) state.SkipWithError("the event loop did not come to rest");
    for (auto _ : state) {
        state.SetIterationTime(settled_seconds([&] { c.step(); }) / kDivisor);
        c.reset();
        if (!settle()) state.SkipWithError("the event loop did not come to rest");
    }
}

// The cases measure what they claim: the control opens at its full size, six keys give the
// month and year typed, on both sides, and every step leaves the loop at rest. Checked once
// before any timing.
bool check_cases() {
    bool ok = settle();
    auto fail = [&ok](const char* what) {
        std::fprintf(stderr, "qt_bench: %s\n", what);
        ok = false;
    };
    {
        OpenPaintVelmonth open;
        open.step();
        if (!settle() || !open.opened() || open.c.form->widget()->size() != QSize(167, 167))
            fail("the control did not open at 167 x 167");
    }
    {
        TypedVelmonth typed;
        settle();
        typed.step();
        if (typed.field(ChildId::txtDate2).Text() != "05" ||
            typed.field(ChildId::txtDate3).Text() != "2009")
            fail("six keys did not type 05 and 2009 into the control");
        typed.reset();
        settle();
        typed.step();
        if (typed.field(ChildId::txtDate3).Text() != "2009")
            fail("the control's typing does not repeat after its reset");
    }
    {
        QDateEdit* edit = make_date_edit(g_host);
        if (edit->findChild<QCalendarWidget*>()) fail("QDateEdit made its popup before it opened");
        if (!open_popup(edit)) fail("QDateEdit's popup did not open");
        close_popup(edit);
        delete edit;
        TypedDateEdit typed;
        settle();
        typed.step();
        if (typed.edit->date() != QDate(2009, 5, 1))
            fail("six keys did not type 05/2009 into QDateEdit");
    }
    if (!settle()) fail("the event loop did not come to rest");
    return ok;
}

void min_and_median(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

struct NamedCase {
    const char* name;
    void (*warm)(benchmark::State&);
    double (*cold)();  // the first step of the case in this process, in seconds
};

template <class Case, int kDivisor = 1>
double cold() {
    Case c;
    settle();
    return settled_seconds([&] { c.step(); }) / kDivisor;
}

template <class Case, int kDivisor = 1>
constexpr NamedCase named(const char* name) {
    return {name, warm<Case, kDivisor>, cold<Case, kDivisor>};
}

const NamedCase kCases[] = {
    named<OpenPaintVelmonth>("a_open_paint/velmonth"),
    named<OpenPaintCalendar>("a_open_paint/QCalendarWidget"),
    named<OpenPaintFloor>("a_open_paint/floor"),
    named<CreateOpenVelmonth>("b_create_show_open/velmonth"),
    named<CreateOpenDateEdit>("b_create_show_open/QDateEdit"),
    named<CreateShowVelmonth>("c_create_show/velmonth"),
    named<CreateShowDateEdit>("c_create_show/QDateEdit"),
    named<CreateShowFloor>("c_create_show/floor"),
    named<TypedVelmonth, kEntryKeys>("d_typed_entry_per_key/velmonth"),
    named<TypedDateEdit, kEntryKeys>("d_typed_entry_per_key/QDateEdit"),
};

// --- Cold: one case in a fresh process each time --------------------------------------------

constexpr int kColdRuns = 7;

std::string self_path() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

int run_cold_cases() {
    const std::string self = self_path();
    std::vector<std::vector<double>> times(std::size(kCases));
    for (int run = 0; run < kColdRuns; ++run) {
        for (std::size_t i = 0; i < std::size(kCases); ++i) {
            const std::string command = "'" + self + "' --cold-one " + kCases[i].name;
            FILE* child = popen(command.c_str(), "r");
            double us = 0;
            const bool read = child && std::fscanf(child, "%lf", &us) == 1;
            if ((child ? pclose(child) : -1) != 0 || !read) {
                std::fprintf(stderr, "qt_bench: the cold run of %s failed\n", kCases[i].name);
                return 1;
            }
            times[i].push_back(us);
        }
    }
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        std::vector<double>& t = times[i];
        std::sort(t.begin(), t.end());
        std::printf("cold/%s min_us=%.3f median_us=%.3f\n", kCases[i].name, t.front(),
                    t[t.size() / 2]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 2 && std::strcmp(argv[1], "--cold") == 0) return run_cold_cases();
    const char* cold_case =
        argc == 3 && std::strcmp(argv[1], "--cold-one") == 0 ? argv[2] : nullptr;

    QApplication app(argc, argv);
    quiet_offscreen_platform();
    if (!cold_case) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    }

    // A form as a host has one: with a button of its own, as the demo form has, so that what
    // any text on a form sets up once (the font database) is up before the first case.
    QWidget host;
    host.setWindowTitle("velmonth benchmark form");
    host.resize(480, 360);
    QPushButton read("Read Value", &host);
    read.move(200, 300);
    host.show();
    if (!QTest::qWaitForWindowActive(&host) || !settle()) {
        std::fprintf(stderr, "qt_bench: the host form did not become active\n");
        return 1;
    }
    g_host = &host;

    if (cold_case) {
        for (const NamedCase& c : kCases)
            if (std::strcmp(c.name, cold_case) == 0) {
                std::printf("%.3f\n", c.cold() * 1e6);
                return 0;
            }
        std::fprintf(stderr, "qt_bench: no case %s\n", cold_case);
        return 2;
    }

    if (!check_cases()) return 1;
    for (const NamedCase& c : kCases) min_and_median(benchmark::RegisterBenchmark(c.name, c.warm));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_host = nullptr;
    return 0;
}
