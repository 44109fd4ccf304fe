// Headless costs of the control: opening and painting the calendar into the recording surface,
// stepping the shown month (its grid built and painted), and typing a month and a year.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "velmonth/headless.hpp"
#include "velmonth/velmonth.hpp"

namespace {

using namespace velmonth;

struct Control {
    Control() {
        DateFacility dates("C");
        dates.set_today(std::chrono::year{2026} / std::chrono::December / 12);
        form = make_headless_form(std::move(dates));
        control = std::make_unique<velmonth::velmonth>(*form);
        control->UserControl_Initialize();
        form->resize(1575, 285);
        form->show();
    }
    RecordingSurface& surface() { return static_cast<RecordingSurface&>(form->surface()); }
    std::unique_ptr<Form> form;
    std::unique_ptr<velmonth::velmonth> control;
};

void min_statistic(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Only the opening is timed; closing again and emptying the recording are the set-up of the
// next round.
void BM_HeadlessOpenAndPaint(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Control c;
    for (auto _ : state) {
        const auto start = Clock::now();
        c.control->DropDown();
        benchmark::DoNotOptimize(c.surface().ops().data());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        c.control->CloseUp();
        c.surface().clear();
    }
}
BENCHMARK(BM_HeadlessOpenAndPaint)->UseManualTime()->Apply(min_statistic);

// A press on a month button of the open calendar: the month's grid is built and the whole
// calendar painted again. The presses go forward and back in turn, so the shown month stays
// near today's however long the run; emptying the recording is the set-up of the next round.
void BM_StepMonth(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Control c;
    c.control->DropDown();
    bool forward = true;
    for (auto _ : state) {
        c.surface().clear();
        const char* button = forward ? "cmdRightMonth" : "cmdLeftMonth";
        forward = !forward;
        const auto start = Clock::now();
        c.form->click(button);
        benchmark::DoNotOptimize(c.surface().ops().data());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_StepMonth)->UseManualTime()->Apply(min_statistic);

void BM_TypedMonthAndYear(benchmark::State& state) {
    Control c;
    for (auto _ : state) {
        c.form->focus(ChildId::txtDate2);
        for (char ch : {'0', '5', '2', '0', '0', '9'}) c.form->type(static_cast<unsigned char>(ch));
        c.form->leave();
        benchmark::DoNotOptimize(c.control->state().datevalue);
    }
}
BENCHMARK(BM_TypedMonthAndYear)->Apply(min_statistic);

}  // namespace

BENCHMARK_MAIN();
