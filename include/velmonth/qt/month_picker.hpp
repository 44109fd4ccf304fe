// VelMonthPicker: one velmonth control as a Qt widget, to put in a layout like any other. The
// control comes from the component library; the widget hosts it on the Qt backend, tells what
// changed by signals and keeps the control's errors away from Qt's event loop.
#pragma once

#include <QDate>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

#include <velmonth/com.hpp>

#define VELMONTH_QT_EXPORT __attribute__((visibility("default")))

class VELMONTH_QT_EXPORT VelMonthPicker : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QDate date READ date WRITE setDate NOTIFY dateChanged USER true)
    Q_PROPERTY(bool droppedDown READ isDroppedDown NOTIFY droppedDownChanged)

  public:
    // Needs a QApplication. The control starts on today's date, closed and enabled.
    explicit VelMonthPicker(QWidget* parent = nullptr);
    ~VelMonthPicker() override;

    // The date the control holds, as it stands. Unlike reading the control's `Value`, this does
    // not rebuild the date from what is typed in the fields, does not rewrite the fields and does
    // not close an open calendar: a person typing is never disturbed. What is typed becomes the
    // date when the focus leaves the control (dateChanged tells so), or at setDate.
    // Always the first day of a month once a person has entered one; a date given to setDate is
    // kept as given. Invalid only when the control could not be created.
    QDate date() const;
    // Writes `Value`: the fields show the month and year of `date`, an open calendar that month.
    // A date outside 0100-01-01..9999-12-31, or an invalid one, is refused with error 380
    // (errorOccurred) and changes nothing. False when the write failed.
    bool setDate(QDate date);

    // Whether the calendar is open (the control's `DroppedDown`).
    bool isDroppedDown() const;

    // The closed control's size: the layout's place for it. Opening the calendar does not change
    // it; the open calendar lies over the widgets below and beside the picker, within its parent.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The control's own dispatch interface (a new reference), for a program that calls it by
    // name or through its dual interface as hosts of the component library do. Empty when the
    // control could not be created. Members called through it are seen by the widget's signals
    // at the next input or call.
    velmonth::com::Ref<velmonth::com::IDispatch> dispatch() const;

  public slots:
    // The control's `DropDown` and `CloseUp`. False when the control failed (errorOccurred).
    bool dropDown();
    bool closeUp();

  signals:
    // The stored date changed: a program's write, the focus leaving after typing, a day picked
    // and then the focus leaving. Never for a write that leaves the date as it was.
    void dateChanged(QDate date);
    void droppedDownChanged(bool droppedDown);
    // The control raised error `number` (5, 6, 9, 13, 380) with its text, during a call or a
    // person's input; a failure of the component itself comes with its status code (negative).
    // Do not delete the picker from a slot connected here or to the signals above; use
    // deleteLater().
    void errorOccurred(int number, const QString& text);

  protected:
    // setEnabled reaches the control's `enabled` through here, as does a parent's.
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Private;
    std::unique_ptr<Private> d_;
};
