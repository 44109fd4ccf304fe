// The invariant checker on states that break each invariant, and a replay of every committed
// fuzz input (the seed corpus and every failure the fuzzer ever found).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "actions.hpp"
#include "invariants.hpp"
#include "velmonth/headless.hpp"

namespace velmonth::fuzz {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    Fixture() {
        DateFacility dates("C");
        dates.set_today(std::chrono::year{2026} / std::chrono::December / 12);
        form = make_headless_form(std::move(dates));
        control = std::make_unique<velmonth>(*form);
        control->UserControl_Initialize();
        form->resize(1575, 285);
        control->DropDown();
        control->CloseUp();
    }
    std::unique_ptr<Form> form;
    std::unique_ptr<velmonth> control;
};

TEST(Invariants, EachBrokenStateIsReported) {
    struct Row {
        const char* name;
        std::function<void(Fixture&)> breaks;
        const char* reported;
    };
    const Row rows[] = {
        {"day field index", [](Fixture& f) { f.control->dayfield = 3; }, "field indices"},
        {"month 13", [](Fixture& f) { f.control->curmonth = 13; }, "curmonth"},
        {"day 0", [](Fixture& f) { f.control->curday = 0; }, "curday"},
        {"NaN date", [](Fixture& f) { f.control->datevalue = std::nan(""); }, "datevalue"},
        {"date past 9999", [](Fixture& f) { f.control->datevalue = 3e6; }, "datevalue"},
        {"insizing left on", [](Fixture& f) { f.control->insizing = True; }, "insizing"},
        {"a day missing", [](Fixture& f) { f.control->daygrid[2][3] = -1; }, "daygrid"},
        {"a stray day", [](Fixture& f) { f.control->daygrid[5][6] = 9; }, "daygrid"},
        {"month without a Sunday break",
         [](Fixture& f) {
             auto& g = f.control->daygrid;
             std::rotate(g[1].begin(), g[1].begin() + 1, g[1].end());
         },
         "daygrid"},
        {"tall while closed",
         [](Fixture& f) {
             f.control->insizing = True;
             f.form->setHeight(900);
             f.control->insizing = False;
         },
         "closed height"},
    };
    {
        Fixture healthy;
        EXPECT_TRUE(check_invariants(*healthy.control, *healthy.form, {}).empty());
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        r.breaks(f);
        const auto broken = check_invariants(*f.control, *f.form, {});
        ASSERT_FALSE(broken.empty());
        EXPECT_NE(broken.front().find(r.reported), std::string::npos) << broken.front();
    }
}

TEST(Invariants, EveryMonthOfA400YearCycleIsALayout) {
    Fixture f;
    for (int y = 2000; y < 2400; ++y)
        for (int m = 1; m <= 12; ++m) {
            f.control->curyear = static_cast<std::int16_t>(y);
            f.control->curmonth = static_cast<std::int16_t>(m);
            f.control->buildmonthgrid();
            ASSERT_TRUE(is_month_layout(f.control->daygrid)) << y << "-" << m;
        }
}

TEST(FuzzInputs, CommittedInputsReplayCleanly) {
    int replayed = 0;
    for (const char* sub : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(VELMONTH_FUZZ_DIR) / sub;
        if (!fs::exists(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (!e.is_regular_file() || e.path().filename().string().front() == '.') continue;
            SCOPED_TRACE(e.path().string());
            std::ifstream in(e.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            run_actions(bytes.data(), bytes.size(),
                        [](const std::string& what) { ADD_FAILURE() << what; });
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace velmonth::fuzz
