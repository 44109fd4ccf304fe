// The control on the Qt backend against QDateEdit with many on one form: 1, 10, 100 and 1,000
// of one kind, each count in a fresh process so that no kind inherits another's freed memory or
// warm caches. For each kind and count it prints
//
//   scale/KIND/N create_us=T rss_per_control=B heap_per_control=B focus_us=F
//
// create_us is the time to create, show and paint all N, divided by N, until the last paint;
// rss the growth of the process's resident memory once they are all painted, heap the growth of
// what malloc has handed out, both divided by N; focus_us one focus change between two of the
// host's own line edits on the same form, painted. Before the measured controls one of the kind
// is made, painted and destroyed, so that what a process sets up once (fonts, style, caches) is
// counted against neither side: the cold figures are qt_bench's. Each figure is the least of
// three processes. The kind "QWidget" is bare widgets that paint nothing: what any widget costs
// the form by being on it, the floor of the focus figure.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"
#include "qt_peers.hpp"

namespace {

using namespace velmonth;
using namespace velmonth::bench;

constexpr int kColumns = 40;
constexpr int kRuns = 3;
constexpr int kFocusChanges = 100;

struct Usage {
    long long rss;
    long long heap;
};

Usage usage() {
    long long size = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    const struct mallinfo2 m = mallinfo2();
    return {resident * sysconf(_SC_PAGESIZE), static_cast<long long>(m.uordblks + m.hblkhd)};
}

// One kind of control, made many times on one form.
class Kind {
  public:
    virtual ~Kind() = default;
    virtual QSize cell() const = 0;
    virtual void make(QWidget* host, QPoint at) = 0;
    virtual void clear() = 0;
};

class VelmonthKind final : public Kind {
  public:
    explicit VelmonthKind(bool open_once) : open_once_(open_once) {}
    QSize cell() const override { return {110, 22}; }
    void make(QWidget* host, QPoint at) override {
        controls_.push_back(std::make_unique<QtControl>(dates_, host, at));
        if (open_once_) {
            controls_.back()->control->DropDown();
            settle();
            controls_.back()->control->CloseUp();
        }
    }
    void clear() override { controls_.clear(); }

  private:
    bool open_once_;
    DateFacility dates_ = bench_dates();
    std::vector<std::unique_ptr<QtControl>> controls_;
};

// A kind of Qt's own widgets, each made on the host and deleted by `clear`.
class QtWidgetKind : public Kind {
  public:
    void clear() override {
        for (QWidget* w : widgets_) delete w;
        widgets_.clear();
    }

  protected:
    void keep(QWidget* w) { widgets_.push_back(w); }

  private:
    std::vector<QWidget*> widgets_;
};

class DateEditKind final : public QtWidgetKind {
  public:
    QSize cell() const override { return {110, 30}; }
    void make(QWidget* host, QPoint at) override { keep(make_date_edit(host, at)); }
};

class CalendarKind final : public QtWidgetKind {
  public:
    QSize cell() const override { return {167, 167}; }
    void make(QWidget* host, QPoint at) override {
        auto* calendar = new QCalendarWidget(host);
        calendar->setSelectedDate(QDate(2026, 12, 1));
        calendar->setGeometry(QRect(at, cell()));
        calendar->show();
        keep(calendar);
    }
};

// Bare widgets that paint nothing: what any kind of widget costs the form by being there.
class PlainKind final : public QtWidgetKind {
  public:
    QSize cell() const override { return {110, 22}; }
    void make(QWidget* host, QPoint at) override {
        auto* w = new QWidget(host);
        w->setGeometry(QRect(at, cell()));
        w->show();
        keep(w);
    }
};

std::unique_ptr<Kind> make_kind(const std::string& name) {
    if (name == "velmonth") return std::make_unique<VelmonthKind>(false);
    if (name == "velmonth_opened") return std::make_unique<VelmonthKind>(true);
    if (name == "QDateEdit") return std::make_unique<DateEditKind>();
    if (name == "QCalendarWidget") return std::make_unique<CalendarKind>();
    if (name == "QWidget") return std::make_unique<PlainKind>();
    return nullptr;
}

// In the child process: one kind, `count` times.
int measure(int argc, char** argv, const std::string& name, int count) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    quiet_offscreen_platform();
    std::unique_ptr<Kind> kind = make_kind(name);
    if (!kind || count < 1) {
        std::fprintf(stderr, "qt_scale: unknown kind %s or count %d\n", name.c_str(), count);
        return 2;
    }
    const QSize cell = kind->cell();
    const int rows = (count + kColumns - 1) / kColumns;
    QWidget host;
    host.resize(std::max(cell.width() * std::min(count, kColumns), 240), cell.height() * rows + 30);
    // The host's own two fields, below the controls, between which the focus moves.
    QLineEdit first(&host), second(&host);
    first.setGeometry(0, cell.height() * rows, 100, 24);
    second.setGeometry(110, cell.height() * rows, 100, 24);
    host.show();
    if (!QTest::qWaitForWindowActive(&host) || !settle()) return 1;

    kind->make(&host, {});
    if (!settle()) return 1;
    kind->clear();
    if (!settle()) return 1;
    malloc_trim(0);

    const Usage before = usage();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        kind->make(&host, QPoint(i % kColumns * cell.width(), i / kColumns * cell.height()));
    if (!settle()) return 1;
    const double create = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const Usage after = usage();

    double focus = 1e300;
    for (int i = 0; i < kFocusChanges; ++i) {
        QLineEdit& to = i % 2 ? first : second;
        const double s = settled_seconds([&] { to.setFocus(Qt::TabFocusReason); });
        if (!to.hasFocus()) return 1;
        focus = std::min(focus, s * 1e6);
    }
    std::printf("%.3f %lld %lld %.3f\n", create / count, (after.rss - before.rss) / count,
                (after.heap - before.heap) / count, focus);
    kind->clear();
    return 0;
}

std::string self_path() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

struct Figures {
    double create = 1e300, focus = 1e300;
    long long rss = -1, heap = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0)
        return measure(argc, argv, argv[2], std::atoi(argv[3]));

    struct Point {
        const char* kind;
        int count;
    };
    std::vector<Point> points;
    for (int count : {1, 10, 100, 1000})
        for (const char* kind : {"velmonth", "QDateEdit"}) points.push_back({kind, count});
    points.push_back({"velmonth_opened", 1000});
    points.push_back({"QCalendarWidget", 1000});
    points.push_back({"QWidget", 1});
    points.push_back({"QWidget", 1000});

    const std::string self = self_path();
    std::vector<Figures> figures(points.size());
    int status = 0;
    // Round by round over every point, so that a slow moment of the machine falls on all.
    for (int run = 0; run < kRuns; ++run) {
        for (std::size_t p = 0; p < points.size(); ++p) {
            const std::string command =
                "'" + self + "' --one " + points[p].kind + " " + std::to_string(points[p].count);
            FILE* child = popen(command.c_str(), "r");
            double create = 0, focus = 0;
            long long rss = 0, heap = 0;
            const bool read =
                child && std::fscanf(child, "%lf %lld %lld %lf", &create, &rss, &heap, &focus) == 4;
            const int code = child ? pclose(child) : -1;
            if (!read || code != 0) {
                std::fprintf(stderr, "qt_scale: measuring %s x %d failed\n", points[p].kind,
                             points[p].count);
                status = 1;
                continue;
            }
            Figures& f = figures[p];
            f.create = std::min(f.create, create);
            f.focus = std::min(f.focus, focus);
            f.rss = f.rss < 0 ? rss : std::min(f.rss, rss);
            f.heap = f.heap < 0 ? heap : std::min(f.heap, heap);
        }
    }
    for (std::size_t p = 0; p < points.size(); ++p)
        std::printf(
            "scale/%s/%d create_us=%.3f rss_per_control=%lld heap_per_control=%lld "
            "focus_us=%.3f\n",
            points[p].kind, points[p].count, figures[p].create, figures[p].rss, figures[p].heap,
            figures[p].focus);
    return status;
}
