// Running velmonth-host scripts in process, for the tests that compare what scripts print.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/script.hpp"
#include "support/files.hpp"

namespace velmonth::testing {

// The names of the scripts (*.vmh) in a folder, without their extension, sorted.
inline std::vector<std::string> script_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".vmh") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a script prints, with today fixed to 12 December 2026.
inline std::string run_script(host::Backend& backend, host::ControlFactory& factory,
                              const std::string& text) {
    host::ScriptOptions options;
    options.today = std::chrono::year{2026} / std::chrono::December / 12;
    std::ostringstream out;
    host::ScriptRunner runner(backend, factory, options, out);
    std::istringstream in(text);
    runner.run(in);
    return out.str();
}

}  // namespace velmonth::testing
