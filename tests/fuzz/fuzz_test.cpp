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
#include "package/members.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/headless.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth::fuzz {
namespace {

namespace fs = std::filesystem;

// Builds the common starting point: a headless form whose date facility uses the "C" locale and a
// fixed today of 12 December 2026, and a control on it that is initialized, sized to 1575 by 285,
// then dropped down and closed once. That drop-down fills the day grid, so the context is told by
// hand that the grid was built, as no step_ended call was made to let it find out.
struct Fixture {
    Fixture() {
        DateFacility dates("C");
        // A fixed today keeps every expected date and grid the same from run to run.
        dates.set_today(std::chrono::year{2026} / std::chrono::December / 12);
        form = make_headless_form(std::move(dates));
        control = std::make_unique<velmonth>(*form);
        control->UserControl_Initialize();
        form->resize(1575, 285);
        control->DropDown();
        control->CloseUp();
        // Without this the checker would treat the filled grid as one never built, and the "zeros
        // once the grid was built" row could not fail.
        context.grid_built = true;
    }
    ControlState state() const { return control->state(); }
    std::unique_ptr<Form> form;
    std::unique_ptr<velmonth> control;
    InvariantContext context;
};

// One case for the checker: an optional action on a live fixture, an optional change to the
// observed snapshot, and a text the first report must contain, or nullptr when every invariant
// must hold.
struct StateRow {
    const char* name;
    std::function<void(Fixture&)> live;   // what is done to the control, if anything
    std::function<void(Observed&)> edit;  // what is changed in what was copied, if anything
    const char* reported;                 // nullptr: every invariant holds
};

// A new Fixture per call keeps rows from seeing each other's changes.
std::vector<std::string> check(const StateRow& r) {
    Fixture f;
    if (r.live) r.live(f);
    Observed observed = observe(f.state(), *f.form);
    // The edit runs after observe, so it changes only what the checker is shown and not the
    // control it came from.
    if (r.edit) r.edit(observed);
    return check_invariants(observed, f.context);
}

// A height the control did not set, as a broken size handler would leave it.
void make_tall(Observed& o) {
    // Far above the 285 the fixture sizes the control to.
    o.height = 900;
}

// Each row breaks a single invariant, and the report's first line must name it.
TEST(Invariants, EachBrokenStateIsReported) {
    const StateRow rows[] = {
        {"day field index", {}, [](Observed& o) { o.state.dayfield = 3; }, "field indices"},
        {"month field index alone",
         {},
         [](Observed& o) { o.state.monthfield = 1; },
         "field indices"},
        {"month 13", {}, [](Observed& o) { o.state.curmonth = 13; }, "curmonth"},
        {"day 0", {}, [](Observed& o) { o.state.curday = 0; }, "curday"},
        {"NaN date", {}, [](Observed& o) { o.state.datevalue = std::nan(""); }, "datevalue"},
        {"date past 9999", {}, [](Observed& o) { o.state.datevalue = 3e6; }, "datevalue"},
        {"insizing left on", {}, [](Observed& o) { o.state.insizing = True; }, "insizing"},
        {"a day missing", {}, [](Observed& o) { o.state.daygrid[2][3] = -1; }, "daygrid"},
        {"a stray day", {}, [](Observed& o) { o.state.daygrid[5][6] = 9; }, "daygrid"},
        {"month without a Sunday break",
         {},
         [](Observed& o) {
             // Rotating row 1 left by one moves each of its days a column earlier, so the week no
             // longer breaks where the layout check expects.
             auto& g = o.state.daygrid;
             std::rotate(g[1].begin(), g[1].begin() + 1, g[1].end());
         },
         "daygrid"},
        {"zeros once the grid was built",
         {},
         [](Observed& o) {
             // The fixture marked the grid as built, so an all-zero grid no longer passes.
             for (auto& row : o.state.daygrid) row.fill(0);
         },
         "daygrid"},
        {"tall while closed", {}, make_tall, "closed height"},
        {"month text past MaxLength",
         {},
         [](Observed& s) { s.fields[1].text = "123"; },
         "txtDate(2) within its designed MaxLength"},
        {"year field without its MaxLength",
         {},
         [](Observed& s) { s.fields[2].max_length = 0; },
         "txtDate(3) within its designed MaxLength"},
        {"caret past the text",
         {},
         [](Observed& s) { s.fields[1].sel_start = 3; },
         "txtDate(2) selection"},
        {"selection running past the text",
         {},
         [](Observed& s) {
             // With the four characters of the year "2026", a start of 2 and a length of 3 end at
             // 5, one past the text.
             s.fields[2].sel_start = 2;
             s.fields[2].sel_length = 3;
         },
         "txtDate(3) selection"},
        {"negative selection length",
         {},
         [](Observed& s) { s.fields[0].sel_length = -1; },
         "txtDate(1) selection"},
        {"disabled without disabling its children",
         {},
         [](Observed& o) { o.state.isenabled = False; },
         "enabled as the control is"},
        {"one field disabled on its own",
         [](Fixture& f) { f.form->child(ChildId::txtDate3)->setEnabled(False); },
         {},
         "txtDate(3) enabled as the control is"},
        {"cmdOpen disabled on its own",
         [](Fixture& f) { f.form->child(ChildId::cmdOpen)->setEnabled(False); },
         {},
         "cmdOpen enabled as the control is"},
    };
    for (const StateRow& r : rows) {
        SCOPED_TRACE(r.name);
        const auto broken = check(r);
        // An empty report means the break went unseen; ASSERT stops the test here rather than
        // reading front() of an empty vector.
        ASSERT_FALSE(broken.empty());
        // Only the first line is matched, so the broken invariant must be the first one the
        // checker reports.
        EXPECT_NE(broken.front().find(r.reported), std::string::npos) << broken.front();
    }
}

// Each row leaves every invariant holding, so the report must be empty.
TEST(Invariants, StatesThatHoldAreNotReported) {
    const StateRow rows[] = {
        {"after a drop-down and close", {}, {}, nullptr},
        {"disabled through enabled", [](Fixture& f) { f.control->enabled(False); }, {}, nullptr},
        {"open, at the open size", [](Fixture& f) { f.control->DropDown(); }, {}, nullptr},
        {"a grid never built holds zeros", [](Fixture& f) { f.context.grid_built = false; },
         [](Observed& o) {
             // With grid_built cleared, zeros count as a grid not yet filled and are accepted.
             for (auto& row : o.state.daygrid) row.fill(0);
         },
         nullptr},
        {"a month that cannot be shown is all -1",
         {},
         [](Observed& o) {
             // A grid of -1 in every cell is accepted for a month that cannot be shown.
             for (auto& row : o.state.daygrid) row.fill(-1);
         },
         nullptr},
        {"closed by the host at the open size",
         [](Fixture& f) {
             // The host writes DroppedDown False while the calendar is open; telling the context
             // of the write and ending the step lets the checker accept the open size that is
             // left.
             f.control->DropDown();
             f.control->DroppedDown(False);
             f.context.host_wrote_dropped_down(True, False);
             f.context.step_ended(f.state(), false);
         },
         {},
         nullptr},
    };
    for (const StateRow& r : rows) {
        SCOPED_TRACE(r.name);
        const auto broken = check(r);
        EXPECT_TRUE(broken.empty()) << broken.front();
    }
}

// The closed height is the control's again as soon as it sizes itself: after a host resize, a
// show, or a close through CloseUp (a pick, the button, the method).
TEST(Invariants, ClosedHeightIsCheckedAgainOnceTheControlSizesItself) {
    // Opens the calendar, ends a step with drawing seen, then has the host close it through the
    // flag and reports the flag's value before and after to the context.
    auto host_closes = [](Fixture& f) {
        f.control->DropDown();
        f.context.step_ended(f.state(), true);
        const Boolean before = f.control->DroppedDown();
        f.control->DroppedDown(False);
        f.context.host_wrote_dropped_down(before, f.control->DroppedDown());
        f.context.step_ended(f.state(), false);
    };
    struct Row {
        const char* name;
        std::function<void(Fixture&)> steps;
        // Whether the closed height must be checked once the steps are done.
        bool checked;
    };
    const Row rows[] = {
        {"the host closed the calendar", host_closes, false},
        {"then the host resized it",
         [&](Fixture& f) {
             host_closes(f);
             f.form->resize(1575, 2000);
             // Tells the context the control has sized itself again, which ends the exemption the
             // host's close gave.
             f.context.control_sized_itself();
             f.context.step_ended(f.state(), false);
         },
         true},
        {"then the host showed it",
         [&](Fixture& f) {
             host_closes(f);
             f.form->show();
             f.context.control_sized_itself();
             f.context.step_ended(f.state(), false);
         },
         true},
        {"then a person opened it and picked a day",
         [&](Fixture& f) {
             host_closes(f);
             f.form->click("cmdOpen");
             f.context.step_ended(f.state(), true);
             f.form->mouse(1950, 1160, MouseButton::Left);
             // The pick closes the calendar through CloseUp, which counts as the control sizing
             // itself.
             f.context.step_ended(f.state(), false);
         },
         true},
        {"the host opened it by the flag and CloseUp closed it",
         [](Fixture& f) {
             // Opening through the flag is reported to the context as a write from False to True.
             f.control->DroppedDown(True);
             f.context.host_wrote_dropped_down(False, True);
             f.context.step_ended(f.state(), false);
             f.control->CloseUp();
             f.context.step_ended(f.state(), false);
         },
         true},
        {"the host wrote False while closed",
         [](Fixture& f) {
             // A False written while already closed is no close by the host, so the height stays
             // checked.
             f.control->DroppedDown(False);
             f.context.host_wrote_dropped_down(False, False);
             f.context.step_ended(f.state(), false);
         },
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        r.steps(f);
        // Every row must end with the calendar closed, or the closed-height check would not apply.
        ASSERT_EQ(f.control->DroppedDown(), False);
        Observed observed = observe(f.state(), *f.form);
        // Forces a height of 900 whatever the control set, so any check of the closed height
        // fails.
        make_tall(observed);
        const auto broken = check_invariants(observed, f.context);
        const bool reported =
            std::any_of(broken.begin(), broken.end(), [](const std::string& line) {
                return line.find("closed height") != std::string::npos;
            });
        // The closed-height report must appear exactly when the row says the check applies.
        EXPECT_EQ(reported, r.checked);
    }
}

// step_ended infers grid_built from what it is shown: a grid holding a month, or a step that drew.
TEST(Invariants, TheGridCountsAsBuiltOnceFilledOrDrawn) {
    DateFacility dates("C");
    dates.set_today(std::chrono::year{2026} / std::chrono::December / 12);
    auto form = make_headless_form(std::move(dates));
    velmonth control(*form);
    control.UserControl_Initialize();
    InvariantContext context;
    // Right after UserControl_Initialize the grid holds zeros and nothing was drawn, so it does
    // not count as built.
    context.step_ended(control.state(), false);
    EXPECT_FALSE(context.grid_built);  // zeros, nothing drawn: never built
    // A step that drew counts as built even though the grid in the state has not changed.
    context.step_ended(control.state(), true);
    EXPECT_TRUE(context.grid_built);  // drawing comes after the grid is built

    // A grid that holds a month counts as built even when nothing was seen drawn.
    InvariantContext other;
    form->resize(1575, 285);
    control.DropDown();
    // A fresh context sees a grid filled by DropDown in its first step and counts it as built.
    other.step_ended(control.state(), false);
    EXPECT_TRUE(other.grid_built);
}

// The Gregorian calendar repeats every 400 years, so stepping month by month from January 2000
// through December 2399 shows every pairing of month length and starting weekday.
TEST(Invariants, EveryMonthOfA400YearCycleIsALayout) {
    Fixture f;
    f.control->Value(to_ole(std::chrono::year{2000} / 1 / 1));
    f.control->DropDown();
    for (int y = 2000; y < 2400; ++y)
        for (int m = 1; m <= 12; ++m) {
            // Each cmdRightMonth click must advance curmonth by exactly one, wrapping from 12 to
            // 1.
            ASSERT_EQ(f.state().curmonth, m);
            ASSERT_TRUE(is_month_layout(f.state().daygrid)) << y << "-" << m;
            f.form->click("cmdRightMonth");
        }
    // An all-zero grid is no month layout, so the check above cannot pass on an empty grid.
    DayGrid zeros{};
    EXPECT_FALSE(is_month_layout(zeros));
}

// A string variant that borrows its text: the checker never frees what it is shown.
com::Variant text(const char* s) {
    com::Variant v;
    v.type = com::vt::String;
    // const_cast only fits the literal into the variant's field; the literal must outlive the
    // variant, and nothing may write through the pointer.
    v.string = const_cast<char*>(s);
    return v;
}

// dispatch_fault judges a status against the shape of the call; each row gives a status and
// whether it must pass or the words the fault must contain.
TEST(DispatchStatuses, OnlyTheOnesTheCallEarnsPass) {
    const com::DispId kValue = package::find_dispid("Value");
    const com::DispId kDropDown = package::find_dispid("DropDown");
    constexpr com::DispId kPutName = com::kDispIdPropertyPut;
    constexpr int kNoErrorInfo = -1;
    // A by-reference date with a null pointer, wrapped below inside a by-reference variant.
    com::Variant null_inner = com::make_ref(com::vt::Date, nullptr);

    // What a call passes; the rows below share these.
    struct Shape {
        com::DispId id;
        std::uint16_t flags;
        std::vector<com::Variant> args;
        std::vector<com::DispId> named;
    };
    const Shape read{kValue, com::kDispatchGet, {}, {}};
    const Shape unknown_read{0x12345678, com::kDispatchGet, {}, {}};
    const Shape read_with_argument{kValue, com::kDispatchGet, {com::make_int16(1)}, {}};
    const Shape method{kDropDown, com::kDispatchMethod, {}, {}};
    const Shape method_with_argument{kDropDown, com::kDispatchMethod, {com::make_int16(1)}, {}};
    const Shape put_date{kValue, com::kDispatchPut, {com::make_date(1)}, {kPutName}};
    const Shape put_text{kValue, com::kDispatchPut, {text("x")}, {kPutName}};
    const Shape put_null_reference{
        kValue, com::kDispatchPut, {com::make_ref(com::vt::Date, nullptr)}, {kPutName}};
    const Shape put_null_inside_variant{
        kValue, com::kDispatchPut, {com::make_ref(com::vt::Variant, &null_inner)}, {kPutName}};
    const Shape put_other_name{kValue, com::kDispatchPut, {com::make_date(1)}, {5}};

    // Unset fields give a call with error information, no argument named, an Empty result, a site
    // and parameters.
    struct Row {
        const char* name;
        const Shape& shape;
        com::Status status;
        const char* fault;  // nullptr: the status is one the call may get
        int error_number = 0;
        // The argument index the status blames; 0 names the first argument, kNoArgument none.
        std::uint32_t arg_error = kNoArgument;
        com::VarType result = com::vt::Empty;
        bool sited = true;
        bool no_params = false;
    };
    const Row rows[] = {
        {"a read", read, com::kOk, nullptr, 0, kNoArgument, com::vt::Date},
        {"a method", method, com::kOk, nullptr},
        {"a documented error", put_date, com::kException, nullptr, kInvalidCall},
        {"an error without error information", put_date, com::kException, nullptr, kNoErrorInfo},
        {"an unknown member", unknown_read, com::kMemberNotFound, nullptr},
        {"a read with an argument", read_with_argument, com::kBadParamCount, nullptr},
        {"a value that does not convert", put_text, com::kTypeMismatch, nullptr, 0, 0},
        {"a null reference", put_null_reference, com::kInvalidArg, nullptr, 0, 0},
        {"a null reference inside a variant", put_null_inside_variant, com::kInvalidArg, nullptr, 0,
         0},
        {"another named argument", put_other_name, com::kParamNotFound, nullptr, 0, 0},
        {"no parameters", method, com::kInvalidArg, nullptr, 0, kNoArgument, com::vt::Empty, true,
         true},
        {"no control yet", method, com::kUnexpected, nullptr, 0, kNoArgument, com::vt::Empty,
         false},

        {"a failure turned into kFail", put_date, com::kFail, "undocumented status 0x80004005"},
        {"out of memory", method, com::kOutOfMemory, "undocumented status 0x8007000E"},
        {"a slot's status through dispatch", put_date,
         com::control_error_status(kInvalidPropertyValue), "undocumented status 0x800A017C"},
        {"wrong thread", method, com::kWrongThread, "undocumented status"},
        {"an undocumented error number", put_date, com::kException, "undocumented error 7", 7},
        {"an error without a number", put_date, com::kException, "undocumented error 0", 0},
        {"an existing member not found", read, com::kMemberNotFound, "member not found for"},
        {"success for an unknown member", unknown_read, com::kOk, "malformed call"},
        {"success with an argument too many", method_with_argument, com::kOk, "malformed call"},
        {"success for another named argument", put_other_name, com::kOk, "malformed call"},
        {"a read that returns the wrong type", read, com::kOk, "instead of 7", 0, kNoArgument,
         com::vt::Int32},
        {"a count refused that is right", read, com::kBadParamCount, "bad parameter count"},
        {"a type mismatch on a read", read, com::kTypeMismatch, "type mismatch for"},
        {"a type mismatch that names no argument", put_text, com::kTypeMismatch, "without naming"},
        {"an invalid argument for a sound call", put_date, com::kInvalidArg, "invalid argument"},
        {"the property-put name refused", put_date, com::kParamNotFound, "parameter not found"},
        {"a catastrophic failure with a control", method, com::kUnexpected, "catastrophic failure"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Local copies give params pointers into storage this iteration owns.
        std::vector<com::Variant> args = r.shape.args;
        std::vector<com::DispId> named = r.shape.named;
        com::DispParams params;
        // Empty lists are passed as null pointers, as a caller with no arguments would pass them.
        params.args = args.empty() ? nullptr : args.data();
        params.count = static_cast<std::uint32_t>(args.size());
        params.named_ids = named.empty() ? nullptr : named.data();
        params.named_count = static_cast<std::uint32_t>(named.size());
        com::Variant result;
        result.type = r.result;
        com::ExcepInfo error;
        error.number = r.error_number;
        DispatchCall call;
        call.id = r.shape.id;
        call.flags = r.shape.flags;
        // no_params passes no DispParams at all, which the "no parameters" row expects to be
        // answered with kInvalidArg.
        call.params = r.no_params ? nullptr : &params;
        call.result = &result;
        // kNoErrorInfo makes the call carry no ExcepInfo, so a kException must be judged without
        // an error number.
        call.error = r.error_number == kNoErrorInfo ? nullptr : &error;
        call.arg_error = &r.arg_error;
        call.sited = r.sited;
        const auto fault = dispatch_fault(call, r.status);
        if (!r.fault) {
            // The fault text is printed when a status that should pass is refused.
            EXPECT_FALSE(fault) << *fault;
        } else {
            ASSERT_TRUE(fault);
            EXPECT_NE(fault->find(r.fault), std::string::npos) << *fault;
        }
    }
}

// slot_fault passes only kOk and the control errors for invalid property value and overflow;
// persist_fault passes kOk and kException when the error number is the type-mismatch one.
TEST(DispatchStatuses, SlotsAndStoredPropertiesGetOnlyDocumentedErrors) {
    EXPECT_FALSE(slot_fault(com::kOk));
    EXPECT_FALSE(slot_fault(com::control_error_status(kInvalidPropertyValue)));
    EXPECT_FALSE(slot_fault(com::control_error_status(kOverflow)));
    // Error number 7 and generic failures are outside what a slot may return.
    for (com::Status s : {com::control_error_status(7), com::kFail, com::kOutOfMemory,
                          com::kInvalidArg, com::kUnexpected, com::kException}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(slot_fault(s));
    }

    com::ExcepInfo error;
    EXPECT_FALSE(persist_fault(com::kOk, error));
    error.number = kTypeMismatch;
    EXPECT_FALSE(persist_fault(com::kException, error));
    // The same type-mismatch number does not excuse a status other than kException.
    EXPECT_TRUE(persist_fault(com::kFail, error));
    EXPECT_TRUE(persist_fault(com::kOutOfMemory, error));
    error.number = 7;
    EXPECT_TRUE(persist_fault(com::kException, error));
}

// Feeds each regular, non-hidden file under the corpus and regressions folders to run_actions,
// reporting each problem through ADD_FAILURE so one bad input does not stop the replay of the
// rest.
TEST(FuzzInputs, CommittedInputsReplayCleanly) {
    int replayed = 0;
    for (const char* sub : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(VELMONTH_FUZZ_DIR) / sub;
        // A missing folder is skipped, but the count below still needs at least one input from
        // either folder.
        if (!fs::exists(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (!e.is_regular_file() || e.path().filename().string().front() == '.') continue;
            SCOPED_TRACE(e.path().string());
            // Binary mode keeps the bytes as stored, with no newline translation.
            std::ifstream in(e.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            run_actions(bytes.data(), bytes.size(),
                        [](const std::string& what) { ADD_FAILURE() << what; });
            ++replayed;
        }
    }
    // Replaying nothing would pass silently, so at least one input must have been found.
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace velmonth::fuzz
