// velmonth-host.exe's Win32 side: the Win32 backend for scripts and screenshots, and the demo
// form in a real window.
#pragma once

#include <memory>

#include "host/script.hpp"

namespace velmonth::host {

// Forms on real windows and GDI; `ops` lists what was drawn, `screenshot` writes a PNG through
// the platform's imaging component.
std::unique_ptr<Backend> make_win32_backend();

// Shows the runner's control (a new one when the script created none) on a form with a
// "Read Value" button, and runs until the window is closed. Returns the exit status.
int run_win32_window(ScriptRunner& runner);

}  // namespace velmonth::host
