// velmonth-host: a container for velmonth controls that runs scripts of a person's and a
// program's actions and prints what they show.
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "script.hpp"

using namespace velmonth;
using namespace velmonth::host;

namespace {

int usage(const char* why) {
    std::cerr << "velmonth-host: " << why << "\n"
              << "usage: velmonth-host [--today YYYY-MM-DD] [--backend headless|qt] "
                 "[--registry DIR] [--library PATH] [--png-dir DIR] [--window] [--echo] "
                 "[SCRIPT | -]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ScriptOptions options;
    std::string backend_name = "headless";
    std::optional<std::string> script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--today") {
            const auto v = value();
            const auto d = v ? parse_date_argument(*v) : std::nullopt;
            if (!v || !d || v->size() != 10) return usage("--today takes a date YYYY-MM-DD");
            options.today = date_part(*d);
        } else if (arg == "--backend") {
            const auto v = value();
            if (!v || (*v != "headless" && *v != "qt"))
                return usage("--backend takes headless or qt");
            backend_name = *v;
        } else if (arg == "--png-dir") {
            const auto v = value();
            if (!v) return usage("--png-dir takes a folder");
            options.png_dir = *v;
        } else if (arg == "--echo") {
            options.echo = true;
        } else if (arg == "-" || arg.empty() || arg[0] != '-') {
            if (script) return usage("only one script");
            script = arg;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (backend_name == "qt") return usage("this build has no Qt backend");

    auto backend = make_headless_backend();
    auto factory = make_direct_factory();
    ScriptRunner runner(*backend, *factory, options, std::cout);
    if (!script || *script == "-") {
        runner.run(std::cin);
    } else {
        std::ifstream in(*script);
        if (!in) {
            std::cerr << "velmonth-host: cannot read " << *script << "\n";
            return 2;
        }
        runner.run(in);
    }
    std::cout.flush();
    return 0;
}
