// Memory of the control on the Qt backend against Qt's own date widgets: a thousand of one kind,
// shown on one form, each measurement in a fresh process so that no kind inherits another's
// freed memory. Prints one line per kind:
//
//   memory/KIND rss_per_control=BYTES heap_per_control=BYTES
//
// rss is the growth of the process's resident memory, heap the growth of what malloc has handed
// out; both divided by the number of controls. Each kind is measured three times; the least
// counts. One instance of the kind is made (and opened) first and destroyed, so that what a
// process sets up once (fonts, style, caches) is not counted against either side.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qt_peers.hpp"

namespace {

using namespace velmonth;
using namespace velmonth::bench;

constexpr int kControls = 1000;
constexpr int kColumns = 40;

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

void settle() {
    QApplication::processEvents();
}

// One kind of control, made a thousand times on one form.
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

class DateEditKind final : public Kind {
  public:
    explicit DateEditKind(bool open_once) : open_once_(open_once) {}
    QSize cell() const override { return {110, 30}; }
    void make(QWidget* host, QPoint at) override {
        QDateEdit* edit = make_date_edit(host, at);
        edits_.push_back(edit);
        if (open_once_) {
            open_popup(edit);
            settle();
            close_popup(edit);
        }
    }
    void clear() override {
        for (QDateEdit* e : edits_) delete e;
        edits_.clear();
    }

  private:
    bool open_once_;
    std::vector<QDateEdit*> edits_;
};

class CalendarKind final : public Kind {
  public:
    QSize cell() const override { return {167, 167}; }
    void make(QWidget* host, QPoint at) override {
        auto* calendar = new QCalendarWidget(host);
        calendar->setSelectedDate(QDate(2026, 12, 1));
        calendar->setGeometry(QRect(at, cell()));
        calendar->show();
        calendars_.push_back(calendar);
    }
    void clear() override {
        for (QCalendarWidget* c : calendars_) delete c;
        calendars_.clear();
    }

  private:
    std::vector<QCalendarWidget*> calendars_;
};

std::unique_ptr<Kind> make_kind(const std::string& name) {
    if (name == "velmonth") return std::make_unique<VelmonthKind>(false);
    if (name == "velmonth_opened") return std::make_unique<VelmonthKind>(true);
    if (name == "QDateEdit") return std::make_unique<DateEditKind>(false);
    if (name == "QDateEdit_opened") return std::make_unique<DateEditKind>(true);
    if (name == "QCalendarWidget") return std::make_unique<CalendarKind>();
    return nullptr;
}

// In the child process: one kind, a thousand times.
int measure(int argc, char** argv, const std::string& name) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    quiet_offscreen_platform();
    std::unique_ptr<Kind> kind = make_kind(name);
    if (!kind) {
        std::fprintf(stderr, "qt_memory: unknown kind %s\n", name.c_str());
        return 2;
    }
    const QSize cell = kind->cell();
    QWidget host;
    host.resize(cell.width() * kColumns, cell.height() * ((kControls + kColumns - 1) / kColumns));
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) return 1;
    settle();

    kind->make(&host, {});
    settle();
    kind->clear();
    settle();
    malloc_trim(0);

    const Usage before = usage();
    for (int i = 0; i < kControls; ++i)
        kind->make(&host, QPoint(i % kColumns * cell.width(), i / kColumns * cell.height()));
    settle();
    const Usage after = usage();
    std::printf("%lld %lld\n", (after.rss - before.rss) / kControls,
                (after.heap - before.heap) / kControls);
    kind->clear();
    return 0;
}

std::string self_path() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0) return measure(argc, argv, argv[2]);

    const std::string self = self_path();
    int status = 0;
    for (const char* name :
         {"velmonth", "QDateEdit", "velmonth_opened", "QDateEdit_opened", "QCalendarWidget"}) {
        long long rss = -1, heap = -1;
        for (int run = 0; run < 3; ++run) {
            const std::string command = "'" + self + "' --one " + name;
            FILE* child = popen(command.c_str(), "r");
            long long r = 0, h = 0;
            const bool read = child && std::fscanf(child, "%lld %lld", &r, &h) == 2;
            const int code = child ? pclose(child) : -1;
            if (!read || code != 0) {
                std::fprintf(stderr, "qt_memory: measuring %s failed\n", name);
                status = 1;
                break;
            }
            rss = rss < 0 ? r : std::min(rss, r);
            heap = heap < 0 ? h : std::min(heap, h);
        }
        std::printf("memory/%s rss_per_control=%lld heap_per_control=%lld\n", name, rss, heap);
        std::fflush(stdout);
    }
    return status;
}
