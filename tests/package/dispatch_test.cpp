// A late-bound client of the library: the typical use through dispatch calls only, the calls
// the dispatch layer refuses (with the control left as it was), the conversions of arguments,
// the dual slots, the site and stored properties, and the apartment rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "package/library_client.hpp"
#include "package/members.hpp"
#include "velmonth/errors.hpp"

namespace velmonth::testing {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// Converts a calendar date to the OLE day count that Date values carry, so rows can name dates.
OleDate ole(int y, unsigned m, unsigned d) {
    return to_ole(year{y} / month{m} / day{d});
}

// Everything a refused call must leave as it was.
struct Snapshot {
    // Booleans are compared as stored, so 5 and True differ.
    Boolean dropped_down, is_enabled;
    OleDate date_value;
    std::int16_t cur_day, cur_month, cur_year;
    std::string day_text, month_text, year_text;
    Twips width, height;
    int property_changes;
    std::size_t ops;
    // The defaulted == compares every member, so one difference makes two snapshots unequal.
    bool operator==(const Snapshot&) const = default;
};

// Reads state and field texts from the view, and size, property changes and operation count from
// the form. The static_cast relies on the form's surface being a RecordingSurface. The operation
// count catches a call that only redrew.
Snapshot snapshot(LateBoundControl& c) {
    const ControlView v = c.view();
    return {v.state.DroppedDown,
            v.state.isenabled,
            v.state.datevalue,
            v.state.curday,
            v.state.curmonth,
            v.state.curyear,
            v.fields[0].text,
            v.fields[1].text,
            v.fields[2].text,
            c.form().Width(),
            c.form().Height(),
            c.form().property_changes(),
            static_cast<RecordingSurface&>(c.form().surface()).ops().size()};
}

// DropDown grows the form to 2500 by 2500. Two clicks on cmdRightMonth move from December 2026 to
// February 2027, and the click on day 12 closes the drop-down to height 285 with fields 12, 02,
// 2027. Leaving sets the day field to 01, and Value then reads 1 February 2027.
TEST(LateBound, TypicalUseThroughDispatchOnly) {
    LateBoundControl c;  // today: 12 December 2026
    EXPECT_EQ(c.view().fields[1].text, "12");
    EXPECT_EQ(c.view().fields[2].text, "2026");

    c.call("DropDown");
    EXPECT_EQ(c.get("DroppedDown").boolean, True);
    EXPECT_EQ(c.form().Width(), 2500);
    EXPECT_EQ(c.form().Height(), 2500);

    c.form().click("cmdRightMonth");
    c.form().click("cmdRightMonth");
    c.form().mouse(1950, 1160, MouseButton::Left);  // day 12 of February 2027

    EXPECT_EQ(c.get("DroppedDown").boolean, False);
    EXPECT_EQ(c.form().Height(), 285);
    EXPECT_EQ(c.view().fields[0].text, "12");
    EXPECT_EQ(c.view().fields[1].text, "02");
    EXPECT_EQ(c.view().fields[2].text, "2027");

    c.form().leave();
    EXPECT_EQ(c.view().fields[0].text, "01");

    const com::Variant value = c.get("Value");
    EXPECT_EQ(value.type, com::vt::Date);
    EXPECT_EQ(value.real, ole(2027, 2, 1));
}

// Each row gets a fresh, opened control and a snapshot, sends its call straight through Invoke,
// then checks the status, the error number, the untouched result and an equal snapshot. kPutArg is
// the named argument that marks a put's value: a put naming another argument, or a get naming it,
// is kParamNotFound.
TEST(LateBound, RefusedCallsLeaveTheControlAsItWas) {
    constexpr std::uint16_t kGet = com::kDispatchGet, kPut = com::kDispatchPut,
                            kMethod = com::kDispatchMethod, kPutRef = com::kDispatchPutRef;
    constexpr com::DispId kPutArg = com::kDispIdPropertyPut;
    const com::DispId kEnabled = package::find_dispid("enabled"),
                      kValue = package::find_dispid("Value"),
                      kDropDown = package::find_dispid("DropDown"),
                      kDroppedDown = package::find_dispid("DroppedDown");
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Storage that by-reference arguments point at.
    com::Variant inner_date = com::make_date(ole(2009, 3, 15));
    com::Variant ref_to_inner = com::make_ref(com::vt::Variant, &inner_date);
    std::int16_t odd_type_storage = 0;

    // no_params passes no DispParams, and no_result gives no place for the result. no_args keeps
    // the argument count but nulls the array. error_number is non-zero only where the control
    // itself raised an error.
    struct Row {
        const char* name;
        com::DispId id;
        std::uint16_t flags;
        Call call;
        com::Status expected;
        int error_number = 0;
        bool no_params = false;
        bool no_result = false;
        bool no_args = false;
    };
    // Identifier 0, a get or put of a method, a call of a property and a put by reference are
    // kMemberNotFound. No flag, an unknown flag or get with put is kInvalidArg. A null Date
    // reference is kInvalidArg, while a reference to a variant holding a reference, or a reference
    // of type Null, is a mismatch. Only the last two rows reach the control, which raises
    // kInvalidCall for NaN and for 1e10 days.
    const Row rows[] = {
        {"unknown identifier", 0x12345678, kGet, {}, com::kMemberNotFound},
        {"identifier 0 read", 0, kGet, {}, com::kMemberNotFound},
        {"identifier 0 call", 0, kMethod, {}, com::kMemberNotFound},
        {"identifier 0 write",
         0,
         kPut,
         {{com::make_boolean(True)}, {kPutArg}},
         com::kMemberNotFound},
        {"read of a method", kDropDown, kGet, {}, com::kMemberNotFound},
        {"write of a method",
         kDropDown,
         kPut,
         {{com::make_boolean(True)}, {kPutArg}},
         com::kMemberNotFound},
        {"call of a property", kValue, kMethod, {}, com::kMemberNotFound},
        {"write by reference",
         kEnabled,
         kPutRef,
         {{com::make_boolean(False)}, {kPutArg}},
         com::kMemberNotFound},
        {"no flags", kEnabled, 0, {}, com::kInvalidArg},
        {"unknown flag", kEnabled, 0x10, {}, com::kInvalidArg},
        {"read and write at once",
         kEnabled,
         kGet | kPut,
         {{com::make_boolean(False)}, {kPutArg}},
         com::kInvalidArg},
        {"read with an argument",
         kEnabled,
         kGet,
         {{com::make_boolean(False)}, {}},
         com::kBadParamCount},
        {"call with an argument",
         kDropDown,
         kMethod,
         {{com::make_int32(1)}, {}},
         com::kBadParamCount},
        {"write without a value", kEnabled, kPut, {}, com::kBadParamCount},
        {"write with two values",
         kEnabled,
         kPut,
         {{com::make_boolean(False), com::make_boolean(False)}, {kPutArg}},
         com::kBadParamCount},
        {"write with another named argument",
         kEnabled,
         kPut,
         {{com::make_boolean(False)}, {5}},
         com::kParamNotFound},
        {"read with a named argument",
         kEnabled,
         kGet,
         {{com::make_boolean(False)}, {kPutArg}},
         com::kParamNotFound},
        {"Boolean from a word that is no Boolean",
         kEnabled,
         kPut,
         {{com::make_string("yes")}, {kPutArg}},
         com::kTypeMismatch},
        {"Boolean from an empty string",
         kEnabled,
         kPut,
         {{com::make_string("")}, {kPutArg}},
         com::kTypeMismatch},
        {"Boolean from a date",
         kEnabled,
         kPut,
         {{com::make_date(1)}, {kPutArg}},
         com::kTypeMismatch},
        {"Boolean from nothing",
         kDroppedDown,
         kPut,
         {{com::Variant{}}, {kPutArg}},
         com::kTypeMismatch},
        {"date from a string",
         kValue,
         kPut,
         {{com::make_string("2009-03-15")}, {kPutArg}},
         com::kTypeMismatch},
        {"date from a Boolean",
         kValue,
         kPut,
         {{com::make_boolean(True)}, {kPutArg}},
         com::kTypeMismatch},
        {"date from nothing", kValue, kPut, {{com::Variant{}}, {kPutArg}}, com::kTypeMismatch},
        {"date through a null reference",
         kValue,
         kPut,
         {{com::make_ref(com::vt::Date, nullptr)}, {kPutArg}},
         com::kInvalidArg},
        {"reference to a reference to a variant",
         kValue,
         kPut,
         {{com::make_ref(com::vt::Variant, &ref_to_inner)}, {kPutArg}},
         com::kTypeMismatch},
        {"reference to a type we do not take",
         kEnabled,
         kPut,
         {{com::make_ref(com::vt::Null, &odd_type_storage)}, {kPutArg}},
         com::kTypeMismatch},
        {"read with nowhere to put the value", kValue, kGet, {}, com::kInvalidArg, 0, false, true},
        {"no parameters at all", kDropDown, kMethod, {}, com::kInvalidArg, 0, true},
        {"arguments counted but missing",
         kEnabled,
         kPut,
         {{com::make_boolean(False)}, {kPutArg}},
         com::kInvalidArg,
         0,
         false,
         false,
         true},
        {"a date the control refuses",
         kValue,
         kPut,
         {{com::make_double(nan)}, {kPutArg}},
         com::kException,
         kInvalidCall},
        {"a date past the supported years",
         kValue,
         kPut,
         {{com::make_date(1e10)}, {kPutArg}},
         com::kException,
         kInvalidCall},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LateBoundControl c;
        c.call("DropDown");  // refused calls must not close it either
        const Snapshot before = snapshot(c);

        Call call = row.call;
        com::DispParams params = call.params();
        // Nulls the array after params() built it, so the count still says one argument.
        if (row.no_args) params.args = nullptr;
        // Int32 77 shows any write to the result, even a reset to Empty.
        com::Variant result = com::make_int32(77);
        com::ExcepInfo error;
        std::uint32_t arg_error = 0;
        const com::Status s =
            c.dispatch().Invoke(row.id, row.flags, row.no_params ? nullptr : &params,
                                row.no_result ? nullptr : &result, &error, &arg_error);
        EXPECT_EQ(s, row.expected) << std::hex << s;
        EXPECT_EQ(error.number, row.error_number);
        if (row.error_number) {
            ASSERT_NE(error.description, nullptr);
            EXPECT_STREQ(error.description, error_text(row.error_number));
            EXPECT_STREQ(error.source, "velMonthPicker");
        }
        // Releases the strings Invoke put into error.
        com::clear(error);
        EXPECT_EQ(result.type, com::vt::Int32);  // untouched
        EXPECT_TRUE(snapshot(c) == before);
    }
    for (const Row& row : rows)
        for (com::Variant v : row.call.args) com::clear(v);  // the strings the rows own
    com::clear(inner_date);
}

// Each slot is preset to 42 so an untouched slot shows. One unknown name fails the call with
// kUnknownName, and even a found name beside it, Value, is still filled in. A null name list or
// null output is kInvalidArg.
TEST(LateBound, UnknownNamesAreRefused) {
    LateBoundControl c;
    struct Row {
        const char* name;
        std::vector<const char*> names;
        com::Status expected;
        std::vector<com::DispId> ids;
    };
    const Row rows[] = {
        {"no such member", {"Values"}, com::kUnknownName, {com::kDispIdNone}},
        {"empty name", {""}, com::kUnknownName, {com::kDispIdNone}},
        {"a parameter name",
         {"Value", "d"},
         com::kUnknownName,
         {package::find_dispid("Value"), com::kDispIdNone}},
        {"a null name", {nullptr}, com::kUnknownName, {com::kDispIdNone}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<com::DispId> ids(row.names.size(), 42);
        EXPECT_EQ(c.dispatch().GetIDsOfNames(
                      row.names.data(), static_cast<std::uint32_t>(row.names.size()), ids.data()),
                  row.expected);
        EXPECT_EQ(ids, row.ids);
    }
    com::DispId id = 0;
    EXPECT_EQ(c.dispatch().GetIDsOfNames(nullptr, 1, &id), com::kInvalidArg);
    const char* name = "Value";
    EXPECT_EQ(c.dispatch().GetIDsOfNames(&name, 1, nullptr), com::kInvalidArg);
}

TEST(LateBound, ArgumentsConvertAsALateBoundCallerExpects) {
    // 3 is neither True nor False, so a value read through the reference is told apart.
    std::int16_t boolean_storage = 3;
    double date_storage = 39887.25;
    com::Variant inner = com::make_int32(0);

    struct Row {
        const char* name;
        const char* member;
        com::Variant value;
        Boolean enabled;  // for "enabled"
        OleDate date;     // for "Value"
    };
    // A Boolean keeps its number, and other numbers give False for zero and True otherwise. The
    // words "True" and "false" convert, and a reference to a variant holding 0 gives False. For
    // Value, a double or whole number is a day count, so 2 stores 2.
    const Row rows[] = {
        {"a Boolean passes unchanged", "enabled", com::make_boolean(5), 5, 0},
        {"a Boolean True", "enabled", com::make_boolean(True), True, 0},
        {"16-bit zero", "enabled", com::make_int16(0), False, 0},
        {"16-bit non-zero", "enabled", com::make_int16(7), True, 0},
        {"32-bit non-zero", "enabled", com::make_int32(-9), True, 0},
        {"double zero", "enabled", com::make_double(0.0), False, 0},
        {"double non-zero", "enabled", com::make_double(0.5), True, 0},
        {"the word True", "enabled", com::make_string("True"), True, 0},
        {"the word false", "enabled", com::make_string("false"), False, 0},
        {"a Boolean by reference", "enabled", com::make_ref(com::vt::Boolean, &boolean_storage), 3,
         0},
        {"a variant by reference", "enabled", com::make_ref(com::vt::Variant, &inner), False, 0},
        {"a date", "Value", com::make_date(39887.5), 0, 39887.5},
        {"a double is a day count", "Value", com::make_double(39887), 0, 39887},
        {"a whole number is a day count", "Value", com::make_int32(2), 0, 2},
        {"a date by reference", "Value", com::make_ref(com::vt::Date, &date_storage), 0, 39887.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LateBoundControl c;
        ASSERT_EQ(c.put(row.member, row.value), com::kOk);
        if (std::string(row.member) == "enabled")
            EXPECT_EQ(c.state().isenabled, row.enabled);
        else
            EXPECT_EQ(c.state().datevalue, row.date);
    }
    // The values are cleared only after every row has run.
    for (const Row& row : rows) {
        com::Variant v = row.value;
        com::clear(v);
    }
    EXPECT_EQ(boolean_storage, 3);  // by reference, and left as it was
}

TEST(LateBound, ACallerAskingForReadOrCallGetsWhicheverTheMemberIs) {
    // Late-bound callers that cannot tell a property from a method ask for both.
    constexpr std::uint16_t kEither = com::kDispatchMethod | com::kDispatchGet;
    LateBoundControl c;
    com::Variant result;
    // DropDown is a method, so asking for either calls it: the result is Empty and the drop-down
    // opens.
    ASSERT_EQ(c.invoke(c.id("DropDown"), kEither, {}, &result), com::kOk);
    EXPECT_EQ(result.type, com::vt::Empty);
    EXPECT_EQ(c.state().DroppedDown, True);
    // Value is a property, so the same flags read it: the first of the month of today, 12 December
    // 2026.
    ASSERT_EQ(c.invoke(c.id("Value"), kEither, {}, &result), com::kOk);
    EXPECT_EQ(result.type, com::vt::Date);
    EXPECT_EQ(result.real, ole(2026, 12, 1));
    EXPECT_EQ(c.state().DroppedDown, False);  // reading Value closed it
    // A method may be called without a place for a result.
    ASSERT_EQ(c.invoke(c.id("DropDown"), com::kDispatchMethod, {}, nullptr), com::kOk);
}

// With the flag restored, the snapshot matches in size, field texts, changes and drawing
// operations. Unlike DropDown, a put neither grows nor redraws the form.
TEST(LateBound, WritingDroppedDownChangesOnlyTheFlag) {
    LateBoundControl c;
    const Snapshot before = snapshot(c);
    ASSERT_EQ(c.put("DroppedDown", com::make_boolean(True)), com::kOk);
    Snapshot after = snapshot(c);
    EXPECT_EQ(after.dropped_down, True);
    after.dropped_down = before.dropped_down;
    EXPECT_TRUE(after == before);
}

// The control refuses -1e9 days. Dispatch turns this into kException and puts its number and text
// in error, which clear releases.
TEST(LateBound, ControlErrorsCarryTheirNumberAndText) {
    LateBoundControl c;
    com::ExcepInfo error;
    EXPECT_EQ(c.put("Value", com::make_date(-1e9), &error), com::kException);
    EXPECT_EQ(error.number, kInvalidCall);
    EXPECT_STREQ(error.description, "Invalid procedure call or argument");
    com::clear(error);
    // A caller that does not want the details still learns that the member failed.
    EXPECT_EQ(c.put("Value", com::make_date(-1e9), nullptr), com::kException);
}

// The dual interface is the same object, so a put through a slot shows through dispatch and the
// other way. put_enabled and put_Value take pointers, and put_DroppedDown takes a value.
// 2009-03-15 followed by updatevalueveldate reads back as 2009-03-01. A control error comes back
// directly as control_error_status of its number, not kException, and a null pointer gives
// kInvalidArg.
TEST(LateBound, DualSlotsReachTheSameMembers) {
    LateBoundControl c;
    com::Ref<com::IVelmonth> dual;
    ASSERT_EQ(c.dispatch().QueryInterface(com::IVelmonth::iid, dual.put_void()), com::kOk);

    std::int16_t b = 0;
    ASSERT_EQ(dual->DropDown(), com::kOk);
    ASSERT_EQ(dual->get_DroppedDown(&b), com::kOk);
    EXPECT_EQ(b, True);
    ASSERT_EQ(dual->CloseUp(), com::kOk);
    EXPECT_EQ(c.get("DroppedDown").boolean, False);

    std::int16_t five = 5;
    ASSERT_EQ(dual->put_enabled(&five), com::kOk);
    EXPECT_EQ(c.get("enabled").boolean, 5);
    ASSERT_EQ(dual->get_enabled(&b), com::kOk);
    EXPECT_EQ(b, 5);
    ASSERT_EQ(dual->put_DroppedDown(True), com::kOk);
    EXPECT_EQ(c.state().DroppedDown, True);

    double d = ole(2009, 3, 15);
    ASSERT_EQ(dual->put_Value(&d), com::kOk);
    ASSERT_EQ(dual->updatevalueveldate(), com::kOk);
    ASSERT_EQ(dual->get_Value(&d), com::kOk);
    EXPECT_EQ(d, ole(2009, 3, 1));

    double bad = std::numeric_limits<double>::infinity();
    EXPECT_EQ(dual->put_Value(&bad), com::control_error_status(kInvalidCall));
    EXPECT_EQ(dual->put_Value(nullptr), com::kInvalidArg);
    EXPECT_EQ(dual->put_enabled(nullptr), com::kInvalidArg);
    EXPECT_EQ(dual->get_Value(nullptr), com::kInvalidArg);
}

// Without a site, GetState answers kFalse and Invoke and Load answer kUnexpected. A form as site
// sets the year and adds kChildCount children. A second site is refused and the other form is left
// untouched. After a null site the earlier answers return.
TEST(LateBound, TheControlNeedsItsSiteFirst) {
    const auto factory = class_factory();
    com::Ref<com::IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, com::IDispatch::iid, object.put_void()), com::kOk);
    com::Ref<com::IControlInspection> inspection;
    com::Ref<com::IObjectWithSite> site;
    com::Ref<com::IPersistPropertyBag> persist;
    ASSERT_EQ(object.query(inspection), com::kOk);
    ASSERT_EQ(object.query(site), com::kOk);
    ASSERT_EQ(object.query(persist), com::kOk);

    ControlState state;
    // Preset to 1 so that a GetState that wrote anything would show.
    state.curyear = 1;
    EXPECT_EQ(inspection->GetState(&state), com::kFalse);
    EXPECT_EQ(state.curyear, 1) << "nothing is copied before the site is set";
    EXPECT_EQ(inspection->GetState(nullptr), com::kInvalidArg);
    com::Variant result;
    com::DispParams none;
    EXPECT_EQ(object->Invoke(package::find_dispid("DropDown"), com::kDispatchMethod, &none, &result,
                             nullptr, nullptr),
              com::kUnexpected);
    MemoryPropertyBag bag;
    EXPECT_EQ(persist->Load(&bag, nullptr), com::kUnexpected);

    auto form = make_headless_form(dates_with_today(kToday));
    ASSERT_EQ(site->SetClientSite(form.get(), nullptr), com::kOk);
    ASSERT_EQ(inspection->GetState(&state), com::kOk);
    EXPECT_EQ(state.curyear, 2026);  // UserControl_Initialize ran
    EXPECT_EQ(form->children().size(), static_cast<std::size_t>(kChildCount));

    auto other = make_headless_form(dates_with_today(kToday));
    EXPECT_EQ(site->SetClientSite(other.get(), nullptr), com::kUnexpected);
    EXPECT_TRUE(other->children().empty());

    ASSERT_EQ(site->SetClientSite(nullptr, nullptr), com::kOk);  // the control goes
    EXPECT_EQ(inspection->GetState(&state), com::kFalse);
    EXPECT_EQ(object->Invoke(package::find_dispid("DropDown"), com::kDispatchMethod, &none, &result,
                             nullptr, nullptr),
              com::kUnexpected);
}

// Load takes Enabled from the bag. Save writes exactly one entry: Enabled with False and its
// default True. The text "maybe" fails with kException and the type-mismatch error. A null bag is
// kInvalidArg.
TEST(LateBound, StoredPropertiesTravelThroughThePersistenceInterface) {
    {
        LateBoundControl c;
        MemoryPropertyBag bag;
        bag.set("Enabled", VBool{False});
        ASSERT_EQ(c.persist().Load(&bag, nullptr), com::kOk);
        EXPECT_EQ(c.get("enabled").boolean, False);

        MemoryPropertyBag saved;
        ASSERT_EQ(c.persist().Save(&saved, nullptr), com::kOk);
        ASSERT_EQ(saved.written().size(), 1u);
        EXPECT_EQ(saved.written()[0].name, "Enabled");
        EXPECT_EQ(saved.written()[0].value, PropertyValue(VBool{False}));
        EXPECT_EQ(saved.written()[0].default_value, PropertyValue(VBool{True}));
    }
    {
        LateBoundControl c;
        MemoryPropertyBag bag;
        bag.set("Enabled", std::string("maybe"));
        com::ExcepInfo error;
        EXPECT_EQ(c.persist().Load(&bag, &error), com::kException);
        EXPECT_EQ(error.number, kTypeMismatch);
        EXPECT_STREQ(error.description, "Type mismatch");
        com::clear(error);
        EXPECT_EQ(c.persist().Load(nullptr, nullptr), com::kInvalidArg);
    }
}

TEST(LateBound, OnlyTheCreatingThreadMayCallTheControl) {
    LateBoundControl c;
    const Snapshot before = snapshot(c);
    com::Status from_other = com::kOk;
    // The call is made from a second thread. join finishes it before the checks, so from_other
    // holds its status.
    std::thread([&] {
        com::Variant result;
        com::DispParams none;
        from_other = c.dispatch().Invoke(package::find_dispid("DropDown"), com::kDispatchMethod,
                                         &none, &result, nullptr, nullptr);
    }).join();
    EXPECT_EQ(from_other, com::kWrongThread);
    EXPECT_TRUE(snapshot(c) == before);
}

}  // namespace
}  // namespace velmonth::testing
