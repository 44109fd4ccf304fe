// velmonth-host's library options and commands: which library to use (--registry, --library),
// and the commands that run instead of a script (--typelib, --toolbox-bmp, register,
// unregister).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "host/connection.hpp"

namespace velmonth::host {

struct LibraryOptions {
    std::string registry;  // --registry DIR: the registry for this process and the library
    std::string library;   // --library PATH: this file, without a registry lookup
    bool print_typelib = false;
    std::string toolbox_bmp;  // --toolbox-bmp FILE
    enum class Registration { None, Register, Unregister };
    Registration registration = Registration::None;
    std::string registration_path;
};

enum class OptionUse { NotMine, Taken, Bad };

// Takes `arg`, and its value through `next`, when it is one of the options above or the
// commands `register PATH` / `unregister PATH`; `why` says what is wrong when Bad.
OptionUse take_library_option(const std::string& arg,
                              const std::function<std::optional<std::string>()>& next,
                              LibraryOptions& options, std::string& why);

// Runs the library commands the options ask for and returns the exit status; nullopt when
// there are none and a script is to run.
std::optional<int> run_library_commands(const LibraryOptions& options, std::ostream& out,
                                        std::ostream& err);

// The controls of the library the options lead to: --library, else the registry's entry for
// velMonthPicker.velmonth, else the library beside velmonth-host. std::runtime_error with a
// text for a person when there is none or it cannot be loaded.
std::unique_ptr<ControlFactory> make_dispatch_factory(const LibraryOptions& options);

}  // namespace velmonth::host
