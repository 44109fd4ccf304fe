// Shared by the Qt tests: a control on a Qt form, placed on the demo form and shown, so that
// real Qt events reach real widgets.
#pragma once

#include <QApplication>
#include <QTest>
#include <chrono>
#include <memory>

#include "connection.hpp"
#include "demo_window.hpp"
#include "qt_form.hpp"

namespace velmonth::qt::testing {

inline constexpr std::chrono::year_month_day kToday{std::chrono::year{2026}, std::chrono::December,
                                                    std::chrono::day{12}};

// A control created as the host creates one: sized 1575 x 285 twips and shown.
struct QtControl {
    explicit QtControl(std::chrono::year_month_day today = kToday) {
        DateFacility dates("C");
        dates.set_today(today);
        form = std::make_unique<QtForm>(dates);
        connection = host::make_direct_factory()->create(*form);
        form->resize(1575, 285);
        form->show();
    }

    velmonth& control() { return connection->object(); }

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

}  // namespace velmonth::qt::testing
