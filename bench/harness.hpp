// How the Qt benchmarks wait: a timed step ends only when the event loop has delivered
// everything the step left pending (the layout, the repaint, the paint itself and the flush to
// the window), for our control and for Qt's widgets alike. A test of the harness checks that
// nothing is painted after `settle` returns.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <chrono>

namespace velmonth::bench {

// Counts every event the application delivers, and the paint events among them.
class Deliveries final : public QObject {
  public:
    // A child of the application, gone with it.
    explicit Deliveries(QCoreApplication* app) : QObject(app) { app->installEventFilter(this); }
    Deliveries(const Deliveries&) = delete;
    Deliveries& operator=(const Deliveries&) = delete;

    bool eventFilter(QObject*, QEvent* event) override {
        ++events;
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }

    long long events = 0;
    long long paints = 0;
};

// The one counter of the process, made at first use (after the QApplication).
inline Deliveries& deliveries() {
    static Deliveries* counter = new Deliveries(QCoreApplication::instance());
    return *counter;
}

// Runs the event loop until one whole round delivers nothing: events posted while a round runs
// (a repaint asked for by a layout, a paint asked for by a resize) are delivered by the next
// one. Returns false if the loop never came to rest, which the benchmarks treat as a failure.
inline bool settle() {
    Deliveries& d = deliveries();
    for (int round = 0; round < 1000; ++round) {
        const long long before = d.events;
        QApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (d.events == before) return true;
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// Seconds the steps take, with everything they left pending delivered.
template <class F>
double settled_seconds(F&& steps) {
    const auto start = Clock::now();
    steps();
    settle();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace velmonth::bench
