// velmonth-host's Qt side, declared without Qt headers: starting Qt, the Qt backend for scripts
// and screenshots, and the demo form in a real window.
#pragma once

#include <memory>
#include <string>

#include "host/script.hpp"

namespace velmonth::host {

// Qt for this process, alive as long as this object.
class QtSession {
  public:
    virtual ~QtSession() = default;
    // False on the offscreen platform, which shows no window to anyone.
    virtual bool has_display() const = 0;
    // Why Qt runs offscreen although the environment names a display ("Qt cannot open the
    // display :99 ($DISPLAY)"); empty when it uses the display or none is named.
    virtual const std::string& unusable_display() const = 0;
};

// Creates the application object on the platform $QT_QPA_PLATFORM names; with none named, on the
// display the environment names ($WAYLAND_DISPLAY, then $DISPLAY), else, or when that display
// cannot be opened, on Qt's offscreen platform. Throws std::runtime_error when the platform
// $QT_QPA_PLATFORM names cannot start, where Qt itself would end the process.
std::unique_ptr<QtSession> start_qt(const char* program);

// Forms on real Qt widgets; `ops` lists what was drawn, `screenshot` writes a PNG.
std::unique_ptr<Backend> make_qt_backend();

// Shows the runner's control (a new one when the script created none) on a form with a
// "Read Value" button, and runs until the window is closed. Returns the exit status.
int run_window(ScriptRunner& runner);

}  // namespace velmonth::host
