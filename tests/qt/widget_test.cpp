// VelMonthPicker as an application uses it, through its public header only: the date and its
// signal, the calendar over the neighbouring widgets of a layout, errors as signals, the
// component's dispatch interface beside it, and the widget made by its Designer plugin.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDesignerCustomWidgetInterface>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <velmonth/qt/month_picker.hpp>

namespace {

using velmonth::com::IVelmonth;
using velmonth::com::Ref;

// A picker above a button in a layout, on a window that is shown and active.
class PickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        picker = new VelMonthPicker;
        below = new QPushButton("Below");
        layout->addWidget(picker);
        layout->addWidget(below);
        layout->addStretch();
        window.resize(300, 250);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    Ref<IVelmonth> dual() const {
        Ref<IVelmonth> control;
        picker->dispatch().query(control);
        return control;
    }

    QWidget window;
    VelMonthPicker* picker = nullptr;
    QPushButton* below = nullptr;
};

TEST_F(PickerTest, SetDateKeepsTheDateAndSignalsOnlyAChange) {
    QSignalSpy changed(picker, &VelMonthPicker::dateChanged);
    EXPECT_EQ(picker->date(), QDate::currentDate());
    ASSERT_TRUE(picker->setDate(QDate(2009, 5, 15)));
    EXPECT_EQ(picker->date(), QDate(2009, 5, 15));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDate(), QDate(2009, 5, 15));
    EXPECT_TRUE(picker->setDate(QDate(2009, 5, 15)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(picker->property("date").toDate(), QDate(2009, 5, 15));
}

TEST_F(PickerTest, ADateOutsideTheControlsRangeIsRefusedAndChangesNothing) {
    ASSERT_TRUE(picker->setDate(QDate(2009, 5, 15)));
    QSignalSpy changed(picker, &VelMonthPicker::dateChanged);
    QSignalSpy errors(picker, &VelMonthPicker::errorOccurred);
    for (const QDate bad : {QDate(), QDate(99, 12, 31), QDate(10000, 1, 1)}) {
        SCOPED_TRACE(bad.toString(Qt::ISODate).toStdString());
        EXPECT_FALSE(picker->setDate(bad));
        EXPECT_EQ(picker->date(), QDate(2009, 5, 15));
    }
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(errors.count(), 3);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 380);
    EXPECT_EQ(errors.at(0).at(1).toString(), "Invalid property value");
    EXPECT_TRUE(picker->setDate(QDate(100, 1, 1)));
    EXPECT_TRUE(picker->setDate(QDate(9999, 12, 31)));
}

// Typing changes the fields; the date follows when the focus leaves, and reading it meanwhile
// neither rebuilds it nor closes the calendar.
TEST_F(PickerTest, TypedDigitsBecomeTheDateWhenTheFocusLeaves) {
    below->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(picker->setDate(QDate(2009, 5, 15)));
    QSignalSpy changed(picker, &VelMonthPicker::dateChanged);
    // Tabbed into, the month field takes the focus with its text selected.
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    EXPECT_EQ(static_cast<QLineEdit*>(QApplication::focusWidget())->selectedText(), "05");
    QTest::keyClicks(QApplication::focusWidget(), "07");
    EXPECT_EQ(picker->date(), QDate(2009, 5, 15));
    ASSERT_TRUE(picker->dropDown());
    EXPECT_EQ(picker->date(), QDate(2009, 5, 15));
    EXPECT_TRUE(picker->isDroppedDown());
    EXPECT_EQ(changed.count(), 0);

    below->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDate(), QDate(2009, 7, 1));
    EXPECT_EQ(picker->date(), QDate(2009, 7, 1));
}

TEST_F(PickerTest, TheOpenCalendarLiesOverItsNeighboursWithoutMovingThem) {
    QSignalSpy dropped(picker, &VelMonthPicker::droppedDownChanged);
    const QSize closed = picker->size();
    EXPECT_EQ(closed, QSize(105, 19));
    EXPECT_EQ(picker->sizeHint(), closed);
    const QRect neighbour = below->geometry();

    ASSERT_TRUE(picker->dropDown());
    QApplication::processEvents();  // a layout would move its widgets now
    EXPECT_TRUE(picker->isDroppedDown());
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_TRUE(dropped.at(0).at(0).toBool());
    EXPECT_EQ(picker->size(), QSize(167, 167));
    EXPECT_EQ(picker->sizeHint(), closed);
    EXPECT_EQ(below->geometry(), neighbour);
    // What lies over the button's place now is the picker's.
    EXPECT_TRUE(picker->isAncestorOf(window.childAt(neighbour.center())));

    // A layout placing its widgets again keeps the calendar open over them.
    window.resize(320, 260);
    QApplication::processEvents();
    EXPECT_EQ(picker->size(), QSize(167, 167));

    ASSERT_TRUE(picker->closeUp());
    EXPECT_FALSE(picker->isDroppedDown());
    ASSERT_EQ(dropped.count(), 2);
    EXPECT_FALSE(dropped.at(1).at(0).toBool());
    EXPECT_EQ(picker->size(), closed);
    EXPECT_EQ(window.childAt(neighbour.center()), below);
    // Closing what is closed changes nothing and says nothing.
    ASSERT_TRUE(picker->closeUp());
    EXPECT_EQ(dropped.count(), 2);
}

// A day picked with the mouse closes the calendar; the date is the picked month's first day
// once the focus leaves.
TEST_F(PickerTest, APickedDayBecomesTheDateWhenTheFocusLeaves) {
    ASSERT_TRUE(picker->setDate(QDate(2009, 5, 15)));
    QSignalSpy changed(picker, &VelMonthPicker::dateChanged);
    QSignalSpy dropped(picker, &VelMonthPicker::droppedDownChanged);
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(picker->dropDown());
    // The second week row, sixth column (1950 x 1160 twips): 8 May 2009.
    const QPoint day(130, 78);
    QWidget* surface = picker->childAt(day);
    ASSERT_TRUE(surface);
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->mapFrom(picker, day));
    EXPECT_FALSE(picker->isDroppedDown());
    EXPECT_EQ(dropped.count(), 2);
    EXPECT_EQ(changed.count(), 0);
    below->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(picker->date(), QDate(2009, 5, 1));
}

TEST_F(PickerTest, SetEnabledSwitchesTheControl) {
    Ref<IVelmonth> control = dual();
    ASSERT_TRUE(control);
    std::int16_t enabled = 0;
    picker->setEnabled(false);
    ASSERT_EQ(control->get_enabled(&enabled), velmonth::com::kOk);
    EXPECT_EQ(enabled, 0);  // False
    picker->setEnabled(true);
    ASSERT_EQ(control->get_enabled(&enabled), velmonth::com::kOk);
    EXPECT_EQ(enabled, -1);  // True
}

// The component's own interface works beside the widget: reading Value there is the control's
// procedure, which rebuilds the date and closes the calendar; the widget tells at its next call.
TEST_F(PickerTest, TheDispatchInterfaceReachesTheSameControl) {
    Ref<IVelmonth> control = dual();
    ASSERT_TRUE(control);
    ASSERT_TRUE(picker->setDate(QDate(2009, 5, 15)));
    ASSERT_TRUE(picker->dropDown());
    QSignalSpy changed(picker, &VelMonthPicker::dateChanged);
    double value = 0;
    ASSERT_EQ(control->get_Value(&value), velmonth::com::kOk);
    EXPECT_EQ(value, 39934);  // 2009-05-01
    EXPECT_FALSE(picker->isDroppedDown());
    EXPECT_EQ(picker->date(), QDate(2009, 5, 1));
    EXPECT_TRUE(picker->closeUp());
    EXPECT_EQ(changed.count(), 1);
}

// A control error during a person's input reaches the signal, never Qt's event loop.
TEST_F(PickerTest, AControlErrorDuringInputIsSignalled) {
    ASSERT_TRUE(picker->setDate(QDate(9999, 12, 15)));
    ASSERT_TRUE(picker->dropDown());
    QSignalSpy errors(picker, &VelMonthPicker::errorOccurred);
    // The next-year button of the open calendar: 2235..2460 x 360..555 twips.
    const QPoint next_year(156, 30);
    QWidget* surface = picker->childAt(next_year);
    ASSERT_TRUE(surface);
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->mapFrom(picker, next_year));
    ASSERT_GE(errors.count(), 1);
    EXPECT_GT(errors.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(errors.at(0).at(1).toString().isEmpty());
    EXPECT_EQ(picker->date(), QDate(9999, 12, 15));
}

// A screen reader finds the open calendar inside the picker: the month it shows, and the day the
// date stands on marked selected.
TEST_F(PickerTest, AScreenReaderFindsTheShownMonthAndTheSelectedDay) {
    ASSERT_TRUE(picker->setDate(QDate(2009, 5, 15)));
    ASSERT_TRUE(picker->dropDown());
    std::function<QAccessibleInterface*(QAccessibleInterface*)> table_in =
        [&](QAccessibleInterface* part) -> QAccessibleInterface* {
        if (part->role() == QAccessible::Table) return part;
        for (int i = 0; i < part->childCount(); ++i)
            if (QAccessibleInterface* found = table_in(part->child(i))) return found;
        return nullptr;
    };
    QAccessibleInterface* month = table_in(QAccessible::queryAccessibleInterface(picker));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(QAccessible::Name), "May 2009");
    QAccessibleTableInterface* grid = month->tableInterface();
    ASSERT_NE(grid, nullptr);
    // 15 May 2009 was a Friday in the third week row.
    ASSERT_EQ(grid->selectedCellCount(), 1);
    EXPECT_EQ(grid->selectedCells().front(), grid->cellAt(2, 5));
    EXPECT_TRUE(grid->cellAt(2, 5)->text(QAccessible::Name).startsWith("15 "));
    ASSERT_TRUE(picker->closeUp());
    EXPECT_EQ(table_in(QAccessible::queryAccessibleInterface(picker)), nullptr);
}

TEST(DesignerPlugin, LoadsAndMakesThePicker) {
    QPluginLoader loader(VELMONTH_DESIGNER_PLUGIN);
    QObject* instance = loader.instance();
    ASSERT_TRUE(instance) << loader.errorString().toStdString();
    auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(instance);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->name(), "VelMonthPicker");
    EXPECT_EQ(plugin->includeFile(), "velmonth/qt/month_picker.hpp");
    EXPECT_FALSE(plugin->isContainer());
    EXPECT_TRUE(plugin->domXml().contains("class=\"VelMonthPicker\""));
    // The toolbox picture: a calendar sheet on light grey, its pencil's black tip top right.
    const QImage icon = plugin->icon().pixmap(QSize(16, 15)).toImage();
    ASSERT_EQ(icon.size(), QSize(16, 15));
    EXPECT_EQ(icon.pixel(0, 0) | 0xFF000000u, qRgb(192, 192, 192));
    EXPECT_EQ(icon.pixel(11, 0) | 0xFF000000u, qRgb(0, 0, 0));
    EXPECT_EQ(icon.pixel(2, 2) | 0xFF000000u, qRgb(0, 0, 255));

    QWidget parent;
    QWidget* made = plugin->createWidget(&parent);
    auto* picker = qobject_cast<VelMonthPicker*>(made);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->parentWidget(), &parent);
    EXPECT_EQ(picker->sizeHint(), QSize(105, 19));
    EXPECT_TRUE(picker->date().isValid());
}

}  // namespace
