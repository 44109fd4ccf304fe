// velmonth-host: a container for velmonth controls that runs scripts of a person's and a
// program's actions and prints what they show.
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "host/arguments.hpp"
#include "host/library_commands.hpp"
#include "host/script.hpp"
#ifdef VELMONTH_HAVE_QT
#include "host/qt/qt_host.hpp"
#endif
#ifdef _WIN32
#include "host/win/win32_host.hpp"
#endif

using namespace velmonth;
using namespace velmonth::host;

namespace {

#ifdef _WIN32
constexpr const char* kBackends = "headless|win32";
constexpr const char* kBackendsRefused = "--backend takes headless or win32";
#else
constexpr const char* kBackends = "headless|qt";
constexpr const char* kBackendsRefused = "--backend takes headless or qt";
#endif

void print_usage(std::ostream& out) {
    out << "usage: velmonth-host [--today YYYY-MM-DD] [--backend " << kBackends
        << "] "
           "[--registry DIR] [--library PATH] [--png-dir DIR] [--window] [--echo] "
           "[SCRIPT | -]\n"
        << "       velmonth-host [--registry DIR] [--library PATH] [--typelib] "
           "[--toolbox-bmp FILE]\n"
        << "       velmonth-host [--registry DIR] register|unregister PATH\n";
}

// The script's commands, from the table the script runner reads.
void print_help(std::ostream& out) {
    print_usage(out);
    out << "\nscript commands, one a line (# starts a comment):\n";
    for (const Verb& verb : script_verbs()) {
        out << "  " << verb.name;
        if (!verb.arguments.empty()) out << ' ' << verb.arguments;
        out << '\n';
    }
}

int usage(const char* why) {
    std::cerr << "velmonth-host: " << why << "\n";
    print_usage(std::cerr);
    return 2;
}

int cannot_read(const std::string& what) {
    std::cerr << "velmonth-host: cannot read " << what << "\n";
    return 2;
}

// Whether everything printed so far has reached the standard output.
bool output_written() {
    std::cout.flush();
    return std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// Output that never arrived is no success: whatever the run did, a failed write ends it with 2.
int finish_output(int status) {
    if (output_written()) return status;
    std::cerr << "velmonth-host: cannot write the standard output\n";
    return status == 0 ? 2 : status;
}

// The exit status of a script that stopped before the end of its input, with the reason on
// standard error; 0 for one that ran to the end.
int ended_early(RunEnd end, const std::string& what) {
    switch (end) {
        case RunEnd::Finished:
            return 0;
        case RunEnd::EndlessLine:
            std::cerr << "velmonth-host: " << what << " has a line with no end within "
                      << kMaxRunOnBytes << " bytes; stopped there\n";
            return 2;
        case RunEnd::OutputFailed:
            return 2;  // reported as the host ends
    }
    return 2;
}

int run_host(int argc, char** argv);

bool standard_output_closed() {
#ifdef _WIN32
    return _get_osfhandle(1) == -1;
#else
    return ::fcntl(STDOUT_FILENO, F_GETFD) == -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard output would be taken by the next file the host opens, and the script's
    // lines would land in it.
    if (standard_output_closed()) {
        std::cerr << "velmonth-host: the standard output is closed\n";
        return 2;
    }
    return finish_output(run_host(argc, argv));
}

namespace {

int run_host(int argc, char** argv) {
    ScriptOptions options;
    std::string backend_name = "headless";
    std::optional<std::string> script;
    bool window = false;
    LibraryOptions library;
    std::string why;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help") {
            print_help(std::cout);
            return 0;
        } else if (arg == "--today") {
            const auto v = value();
            const auto d = v ? parse_today_argument(*v) : std::nullopt;
            if (!d) return usage("--today takes a date YYYY-MM-DD from 0100-01-01 to 9999-12-31");
            options.today = *d;
        } else if (arg == "--backend") {
            const auto v = value();
#ifdef _WIN32
            if (!v || (*v != "headless" && *v != "win32")) return usage(kBackendsRefused);
#else
            if (!v || (*v != "headless" && *v != "qt")) return usage(kBackendsRefused);
#endif
            backend_name = *v;
        } else if (arg == "--png-dir") {
            const auto v = value();
            if (!v) return usage("--png-dir takes a folder");
            options.png_dir = *v;
        } else if (const auto use = take_library_option(arg, value, library, why);
                   use != OptionUse::NotMine) {
            if (use == OptionUse::Bad) return usage(why.c_str());
        } else if (arg == "--window") {
            window = true;
        } else if (arg == "--echo") {
            options.echo = true;
        } else if (arg == "-" || arg.empty() || arg[0] != '-') {
            if (script) return usage("only one script");
            script = arg;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    // --typelib, --toolbox-bmp, register and unregister run instead of a script.
    if (const auto done = run_library_commands(library, std::cout, std::cerr)) {
        return *done;
    }
    // Qt starts before the first widget exists and ends after the last one is gone.
#ifdef VELMONTH_HAVE_QT
    std::unique_ptr<QtSession> qt;
    if (backend_name == "qt" || window) {
        try {
            qt = start_qt(argv[0]);
        } catch (const std::exception& e) {
            std::cerr << "velmonth-host: " << e.what() << "\n";
            return 2;
        }
        if (window && !qt->has_display()) {
            if (qt->unusable_display().empty())
                return usage("--window needs a display ($DISPLAY or $WAYLAND_DISPLAY)");
            std::cerr << "velmonth-host: --window needs a display, and " << qt->unusable_display()
                      << "\n";
            return 2;
        }
        if (!qt->unusable_display().empty())
            std::cerr << "velmonth-host: " << qt->unusable_display()
                      << "; the script runs on Qt's offscreen platform\n";
    }
    auto backend = qt ? make_qt_backend() : make_headless_backend();
#elif defined(_WIN32)
    // The demo form lives on the Win32 backend.
    auto backend =
        backend_name == "win32" || window ? make_win32_backend() : make_headless_backend();
#else
    if (backend_name == "qt" || window) return usage("this build has no Qt backend");
    auto backend = make_headless_backend();
#endif
    // Every control comes from the component library, through its class factory.
    std::unique_ptr<ControlFactory> factory;
    try {
        factory = make_dispatch_factory(library);
    } catch (const std::exception& e) {
        std::cerr << "velmonth-host: " << e.what() << "\n";
        return 2;
    }
    ScriptRunner runner(*backend, *factory, options, std::cout);
    if (!script && window) {
        // The window alone: there is no script to read.
    } else if (!script || *script == "-") {
        const RunEnd end = runner.run(std::cin);
        // Through stdio a read error shows only on the C stream, not as the stream's badbit.
        if (std::cin.bad() || std::ferror(stdin)) return cannot_read("the standard input");
        if (const int status = ended_early(end, "the standard input")) return status;
    } else {
        // A folder opens like a file here and reads as nothing at all.
        std::error_code ec;
        if (std::filesystem::is_directory(*script, ec)) return cannot_read(*script);
        std::ifstream in(*script);
        if (!in) return cannot_read(*script);
        const RunEnd end = runner.run(in);
        if (in.bad()) return cannot_read(*script);
        if (const int status = ended_early(end, *script)) return status;
    }
    // The script's output is all there before a window takes over.
    if (!output_written()) return 2;
#ifdef VELMONTH_HAVE_QT
    if (window) return run_window(runner);
#elif defined(_WIN32)
    if (window) return run_win32_window(runner);
#endif
    return 0;
}

}  // namespace
