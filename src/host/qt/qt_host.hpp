// velmonth-host's Qt side, declared without Qt headers: starting Qt, the Qt backend for scripts
// and screenshots, and the demo form in a real window.
#pragma once

#include <memory>

#include "host/script.hpp"

namespace velmonth::host {

// Qt for this process, alive as long as this object.
class QtSession {
  public:
    virtual ~QtSession() = default;
    // False on the offscreen platform, which shows no window to anyone.
    virtual bool has_display() const = 0;
};

// Creates the application object. Without a display ($DISPLAY or $WAYLAND_DISPLAY) and with no
// platform chosen in $QT_QPA_PLATFORM, Qt runs on its offscreen platform.
std::unique_ptr<QtSession> start_qt(int& argc, char** argv);

// Forms on real Qt widgets; `ops` lists what was drawn, `screenshot` writes a PNG.
std::unique_ptr<Backend> make_qt_backend();

// Shows the runner's control (a new one when the script created none) on a form with a
// "Read Value" button, and runs until the window is closed. Returns the exit status.
int run_window(ScriptRunner& runner);

}  // namespace velmonth::host
