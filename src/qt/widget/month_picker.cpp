// VelMonthPicker: a control made by the component library's class factory, hosted on a Qt form
// whose window is the picker's child. The picker follows the control's state after each call and
// each piece of a person's input, and takes the size of the control's window.
#include "velmonth/qt/month_picker.hpp"

#include <QEvent>
#include <QResizeEvent>
#include <QtGlobal>
#include <chrono>
#include <optional>
#include <string>

#include "qt/qt_form.hpp"
#include "qt/qt_form_parts.hpp"
#include "velmonth/dates.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/inspection.hpp"

using namespace velmonth;

namespace {

std::optional<std::chrono::year_month_day> to_ymd(QDate date) {
    if (!date.isValid()) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{date.year()},
                                          std::chrono::month{static_cast<unsigned>(date.month())},
                                          std::chrono::day{static_cast<unsigned>(date.day())}};
    if (!ymd.ok() || ymd < kFirstDate || ymd > kLastDate) return std::nullopt;
    return ymd;
}

}  // namespace

class VelMonthPicker::Private final : public QObject {
  public:
    explicit Private(VelMonthPicker& q) : q_(q) {}

    // Creates the control through the library's class factory on a new Qt form. A failure
    // leaves the picker without a control: every call then fails with the status.
    void create() {
        form_ = std::make_unique<qt::QtForm>(DateFacility());
        // The picker's signals tell of failures; standard error hears of none.
        form_->set_error_reporter([](const std::string&) {});
        com::Ref<com::IClassFactory> factory;
        com::Status s =
            DllGetClassObject(&com::kClassId, &com::IClassFactory::iid, factory.put_void());
        if (s == com::kOk)
            s = factory->CreateInstance(nullptr, com::IVelmonth::iid, control_.put_void());
        if (s == com::kOk) s = control_.query(site_);
        if (s == com::kOk) s = control_.query(inspection_);
        if (s == com::kOk) {
            com::ExcepInfo error;
            s = site_->SetClientSite(form_.get(), &error);
            com::clear(error);
        }
        if (s == com::kOk) {
            try {
                form_->resize(kPlacedWidth, kPlacedHeight);
                form_->show();
            } catch (const std::exception&) {
                s = com::kFail;
            }
        }
        if (s != com::kOk) {
            creation_failure_ = s;
            qWarning("VelMonthPicker: the control could not be created: %s", com::status_text(s));
            release();
            return;
        }
        QWidget* window = form_->widget();
        closed_size_ = window->size();
        window->setParent(&q_);
        window->move(0, 0);
        window->show();
        window->installEventFilter(this);
        q_.setFocusProxy(window);
        form_->set_input_listener([this](const Error* failure) {
            if (failure) q_.errorOccurred(failure->number(), QString::fromUtf8(failure->what()));
            follow_state();
        });
        // Assistive technology reads the shown month, the grid and the field order there.
        form_->set_state_source([this] { return read_state(); });
        const ControlState now = state();
        date_ = now.datevalue;
        dropped_ = now.DroppedDown != False;
    }

    ~Private() override {
        if (form_) {
            // The control's window tells nothing more while it and its form go.
            form_->set_input_listener({});
            form_->set_state_source({});
            form_->widget()->removeEventFilter(this);
        }
        release();
        form_.reset();
    }

    // Lets go of the control before its form: a null site destroys the control's insides.
    void release() {
        if (site_) site_->SetClientSite(nullptr, nullptr);
        inspection_.reset();
        site_.reset();
        control_.reset();
    }

    std::optional<ControlState> read_state() const {
        ControlState s;
        if (!inspection_ || inspection_->GetState(&s) != com::kOk) return std::nullopt;
        return s;
    }
    ControlState state() const { return read_state().value_or(ControlState{}); }

    // Runs one call of the control's dual interface; a failure is told, never thrown.
    template <class Call>
    bool call(Call&& member) {
        const com::Status s = control_ ? member(*control_.get()) : creation_failure_;
        follow_state();
        if (s == com::kOk) return true;
        fail(s);
        return false;
    }

    void fail(com::Status s) {
        // A control error comes through the dual interface as its number in the low 16 bits.
        if ((static_cast<std::uint32_t>(s) & 0xFFFF0000u) == 0x800A0000u) {
            const int number = static_cast<int>(static_cast<std::uint32_t>(s) & 0xFFFFu);
            q_.errorOccurred(number, QString::fromUtf8(error_text(number)));
        } else {
            q_.errorOccurred(static_cast<int>(s), QString::fromUtf8(com::status_text(s)));
        }
    }

    // Tells what changed since the last look: the stored date, the calendar open or closed.
    void follow_state() {
        if (!control_) return;
        follow_size();
        const ControlState now = state();
        if (now.datevalue != date_) {
            date_ = now.datevalue;
            q_.dateChanged(date_of(date_));
        }
        if (const bool dropped = now.DroppedDown != False; dropped != dropped_) {
            dropped_ = dropped;
            q_.droppedDownChanged(dropped);
        }
    }

    // The picker is as large as the control's window, at the place its layout gave it: open, it
    // lies over its neighbours instead of asking the layout for room.
    void follow_size() {
        if (!form_ || !control_ || resizing_) return;
        const QSize want = form_->widget()->size();
        if (q_.size() != want) {
            qt::FlagScope scope(resizing_);
            q_.resize(want);
        }
        if (want.height() > closed_size_.height()) q_.raise();
    }

    static QDate date_of(OleDate value) {
        if (!is_valid_ole_date(value)) return {};
        const std::chrono::year_month_day ymd = date_part(value);
        return QDate(static_cast<int>(ymd.year()), static_cast<int>(unsigned{ymd.month()}),
                     static_cast<int>(unsigned{ymd.day()}));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (form_ && watched == form_->widget() && event->type() == QEvent::Resize) follow_size();
        return false;
    }

    VelMonthPicker& q_;
    std::unique_ptr<qt::QtForm> form_;
    com::Ref<com::IVelmonth> control_;
    com::Ref<com::IObjectWithSite> site_;
    com::Ref<com::IControlInspection> inspection_;
    com::Status creation_failure_ = com::kUnexpected;
    QSize closed_size_{105, 19};
    OleDate date_ = 0;
    bool dropped_ = false;
    bool resizing_ = false;
};

VelMonthPicker::VelMonthPicker(QWidget* parent)
    : QWidget(parent), d_(std::make_unique<Private>(*this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    d_->create();
    resize(d_->closed_size_);
}

VelMonthPicker::~VelMonthPicker() = default;

QDate VelMonthPicker::date() const {
    if (!d_->control_) return {};
    return Private::date_of(d_->state().datevalue);
}

bool VelMonthPicker::setDate(QDate date) {
    const std::optional<std::chrono::year_month_day> ymd = to_ymd(date);
    if (!ymd) {
        emit errorOccurred(kInvalidPropertyValue,
                           QString::fromUtf8(error_text(kInvalidPropertyValue)));
        return false;
    }
    double value = to_ole(*ymd);
    return d_->call([&](com::IVelmonth& c) { return c.put_Value(&value); });
}

bool VelMonthPicker::isDroppedDown() const {
    return d_->control_ && d_->state().DroppedDown != False;
}

bool VelMonthPicker::dropDown() {
    return d_->call([](com::IVelmonth& c) { return c.DropDown(); });
}

bool VelMonthPicker::closeUp() {
    return d_->call([](com::IVelmonth& c) { return c.CloseUp(); });
}

QSize VelMonthPicker::sizeHint() const {
    return d_->closed_size_;
}

QSize VelMonthPicker::minimumSizeHint() const {
    return d_->closed_size_;
}

velmonth::com::Ref<velmonth::com::IDispatch> VelMonthPicker::dispatch() const {
    if (!d_->control_) return {};
    d_->control_->AddRef();
    return com::Ref<com::IDispatch>(d_->control_.get());
}

void VelMonthPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || !d_->control_) return;
    Boolean enabled = isEnabled() ? True : False;
    d_->call([&](com::IVelmonth& c) { return c.put_enabled(&enabled); });
}

void VelMonthPicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A layout places the picker at its closed size; the control's window keeps its own.
    d_->follow_size();
}
