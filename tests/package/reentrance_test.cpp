// A site that calls back into the object while the control is resizing itself: the control
// outlives its own call, and what the site tries meanwhile leaves a state the control could have
// reached anyway.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "package/library_client.hpp"
#include "package/members.hpp"

namespace velmonth::testing {
namespace {

// A control sited on a headless form whose site runs `on_resize` (once) the first time the
// control changes its size. The test's one reference to the object is `object`.
struct CallingBackSite final : FormObserver {
    // The form is made first because it is declared first. The observer is set last, so the setup
    // resize does not reach size_changed.
    CallingBackSite() : form(make_headless_form(dates_with_today(kToday))) {
        EXPECT_EQ(class_factory()->CreateInstance(nullptr, com::IVelmonth::iid, object.put_void()),
                  com::kOk);
        EXPECT_EQ(site()->SetClientSite(form.get(), nullptr), com::kOk);
        form->resize(1575, 285);
        form->show();
        form->set_observer(this);
    }
    // The observer is cleared first, so detaching cannot call back. A test that has already
    // dropped `object` skips the detach, because there is no object left to query.
    ~CallingBackSite() override {
        form->set_observer(nullptr);
        if (object) site()->SetClientSite(nullptr, nullptr);
    }
    CallingBackSite(const CallingBackSite&) = delete;
    CallingBackSite& operator=(const CallingBackSite&) = delete;

    void size_changed() override {
        // std::exchange empties on_resize before calling it, so a resize caused by the callback
        // itself finds nothing to run: the callback runs at most once.
        if (auto f = std::exchange(on_resize, nullptr)) f();
    }

    // Each helper queries a fresh interface from `object`, so it must not be used after `object`
    // has been reset.
    com::Ref<com::IObjectWithSite> site() {
        com::Ref<com::IObjectWithSite> s;
        EXPECT_EQ(object.query(s), com::kOk);
        return s;
    }
    com::Ref<com::IPersistPropertyBag> persist() {
        com::Ref<com::IPersistPropertyBag> p;
        EXPECT_EQ(object.query(p), com::kOk);
        return p;
    }
    com::Status get_state(ControlState& s) {
        com::Ref<com::IControlInspection> inspection;
        EXPECT_EQ(object.query(inspection), com::kOk);
        return inspection->GetState(&s);
    }
    com::Status invoke(const char* name, std::uint16_t flags, com::Variant* value = nullptr) {
        com::DispId put = com::kDispIdPropertyPut;
        // With a value, the call passes one argument named as the property-put one. Without a
        // value, it passes no arguments and no names.
        com::DispParams params{value, value ? &put : nullptr, value ? 1u : 0u, value ? 1u : 0u};
        com::Variant result;
        return object->Invoke(package::find_dispid(name), flags, &params, &result, nullptr,
                              nullptr);
    }

    // Members are destroyed in reverse order, so `object` is released while the form still exists.
    std::unique_ptr<Form> form;  // first: outlives the control
    com::Ref<com::IVelmonth> object;
    std::function<void()> on_resize;
};

// What the control shows; equal for two controls that went the same way.
struct Seen {
    Boolean dropped_down, is_enabled;
    OleDate date_value;
    std::int16_t cur_month, cur_year;
    DayGrid grid;
    std::string day_text, month_text, year_text;
    Twips width, height;
    bool operator==(const Seen&) const = default;
};

// Two runs are compared by the state copy, the three field texts of the view made from it and the
// form's size.
Seen seen(CallingBackSite& c) {
    ControlState s;
    EXPECT_EQ(c.get_state(s), com::kOk);
    const ControlView v = make_view(s, *c.form);
    return {s.DroppedDown,    s.isenabled,     s.datevalue,      s.curmonth,
            s.curyear,        s.daygrid,       v.fields[0].text, v.fields[1].text,
            v.fields[2].text, c.form->Width(), c.form->Height()};
}

// The calls during which the control resizes itself, each from the interface or from the host.
struct Trigger {
    const char* name;
    bool open_first;
    std::function<com::Status(CallingBackSite&)> run;
};

// Triggers with open_first need the control dropped down before they run: loading into the open
// control, CloseUp and picking a day.
const Trigger kTriggers[] = {
    {"DropDown through Invoke", false,
     [](CallingBackSite& c) { return c.invoke("DropDown", com::kDispatchMethod); }},
    {"DropDown through its slot", false, [](CallingBackSite& c) { return c.object->DropDown(); }},
    {"stored properties loaded into the open control", true,
     [](CallingBackSite& c) {
         MemoryPropertyBag bag;
         // The Ref returned by persist() dies at the end of this statement, so during Load only
         // `object` keeps the control alive, and a callback that resets it drops the last
         // reference.
         com::IPersistPropertyBag* const persist = c.persist().get();  // held by `object` alone
         return persist->Load(&bag, nullptr);
     }},
    {"CloseUp of the open control", true, [](CallingBackSite& c) { return c.object->CloseUp(); }},
    {"the host clicks the drop button", false,
     [](CallingBackSite& c) {
         c.form->click("cmdOpen");
         return com::kOk;
     }},
    {"a person picks a day", true,
     [](CallingBackSite& c) {
         c.form->mouse(1950, 1160, MouseButton::Left);
         return com::kOk;
     }},
};

// ASSERT_EQ in this helper returns only from prepare, not from the calling test.
void prepare(CallingBackSite& c, const Trigger& t) {
    if (t.open_first) {
        ASSERT_EQ(c.object->DropDown(), com::kOk);
    }
}

TEST(Reentrance, DetachingDuringACallWaitsForItsEnd) {
    for (const Trigger& t : kTriggers) {
        SCOPED_TRACE(t.name);
        CallingBackSite c;
        prepare(c, t);
        com::Status detached = com::kFail;
        // `detached` starts at kFail, so a callback that never ran is caught by the check below.
        c.on_resize = [&] { detached = c.site()->SetClientSite(nullptr, nullptr); };
        EXPECT_EQ(t.run(c), com::kOk);
        EXPECT_EQ(detached, com::kOk);
        ControlState s;
        // Once the call has returned, the detached control reports kFalse from GetState.
        EXPECT_EQ(c.get_state(s), com::kFalse);  // gone once the call returned
        EXPECT_EQ(c.form->attached(), nullptr);
    }
    // Every CallingBackSite has been destroyed by now, so no object of the library may remain.
    EXPECT_EQ(library().can_unload_now(), com::kOk);
}

TEST(Reentrance, ReleasingTheLastReferenceDuringACallWaitsForItsEnd) {
    for (const Trigger& t : kTriggers) {
        SCOPED_TRACE(t.name);
        CallingBackSite c;
        prepare(c, t);
        // This drops the test's only reference mid-call. The control must survive until its own
        // call returns, and the destructor then skips the detach.
        c.on_resize = [&] { c.object.reset(); };
        EXPECT_EQ(t.run(c), com::kOk);
        EXPECT_FALSE(c.object);
        EXPECT_EQ(c.form->attached(), nullptr);
        EXPECT_EQ(library().can_unload_now(), com::kOk);  // the object went after the call
    }
}

TEST(Reentrance, CallsThatWouldRunTheControlMeanwhileAreRefused) {
    struct Action {
        const char* name;
        std::function<com::Status(CallingBackSite&)> run;
        com::Status expected;
    };
    // Every action that would run the control mid-call is expected to be refused with kUnexpected;
    // only copying the state is allowed.
    const Action actions[] = {
        {"enabled written False through its slot",
         [](CallingBackSite& c) {
             std::int16_t no = False;
             return c.object->put_enabled(&no);
         },
         com::kUnexpected},
        {"enabled written False through Invoke",
         [](CallingBackSite& c) {
             com::Variant no = com::make_boolean(False);
             return c.invoke("enabled", com::kDispatchPut, &no);
         },
         com::kUnexpected},
        {"Value read", [](CallingBackSite& c) { return c.invoke("Value", com::kDispatchGet); },
         com::kUnexpected},
        {"CloseUp", [](CallingBackSite& c) { return c.object->CloseUp(); }, com::kUnexpected},
        {"stored properties loaded",
         [](CallingBackSite& c) {
             MemoryPropertyBag bag;
             bag.set("Enabled", VBool{False});
             return c.persist()->Load(&bag, nullptr);
         },
         com::kUnexpected},
        {"sited again",
         [](CallingBackSite& c) { return c.site()->SetClientSite(c.form.get(), nullptr); },
         com::kUnexpected},
        {"state copied",
         [](CallingBackSite& c) {
             ControlState s;
             return c.get_state(s);
         },
         com::kOk},
    };
    for (const Trigger& t : kTriggers)
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(t.name) + ", then " + a.name);
            // This run gives the state the trigger reaches on its own, for comparison with the run
            // that calls back.
            CallingBackSite alone;  // the same call with nobody calling back
            prepare(alone, t);
            ASSERT_EQ(t.run(alone), com::kOk);

            CallingBackSite c;
            prepare(c, t);
            com::Status during = com::kFail;
            // `during` starts at kFail, so an action that never ran shows up as a mismatch.
            c.on_resize = [&] { during = a.run(c); };
            EXPECT_EQ(t.run(c), com::kOk);
            EXPECT_EQ(during, a.expected);
            // The refused action must have left no trace: both controls show the same thing.
            EXPECT_TRUE(seen(c) == seen(alone));
            // Once the call has returned, the control takes calls again.
            std::int16_t no = False;
            // Writing enabled is accepted again once the triggering call is over, so the refusal
            // lasts only for the duration of the call.
            EXPECT_EQ(c.object->put_enabled(&no), com::kOk);
        }
    EXPECT_EQ(library().can_unload_now(), com::kOk);
}

}  // namespace
}  // namespace velmonth::testing
