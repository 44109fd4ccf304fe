// The same host scripts on both backends print the same lines; only the `ops` listings differ,
// where the real font's text widths move the printed texts. And velmonth-host itself runs the Qt
// backend without a display.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/qt/qt_host.hpp"
#include "support.hpp"
#include "support/script_support.hpp"

namespace velmonth::host {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// One command's echo line and what it printed.
struct Block {
    std::string command;
    std::vector<std::string> lines;
};

std::vector<Block> run_blocks(Backend& backend, const std::string& script) {
    auto factory = make_in_process_factory();
    ScriptOptions options;
    options.today = qt::testing::kToday;
    options.echo = true;
    options.png_dir = (fs::temp_directory_path() / "velmonth-qt-test").string();
    std::ostringstream out;
    {
        ScriptRunner runner(backend, *factory, options, out);
        std::istringstream in(script);
        runner.run(in);
    }
    std::vector<Block> blocks;
    std::istringstream lines(out.str());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("> ", 0) == 0)
            blocks.push_back({line.substr(2), {}});
        else if (!blocks.empty())
            blocks.back().lines.push_back(line);
        else
            blocks.push_back({"", {line}});
    }
    return blocks;
}

bool starts_with_word(const std::string& command, std::string_view word) {
    return command.rfind(word, 0) == 0 &&
           (command.size() == word.size() || command[word.size()] == ' ');
}

// An `ops` line without the numbers that come from text measurement: boxes and circles are
// kept whole, a print keeps its boldness and its text.
std::string without_text_metrics(const std::string& op) {
    if (op.rfind("print ", 0) != 0) return op;
    const auto quote = op.find('"');
    const auto end = op.rfind('"');
    const auto bold = op.rfind(' ', quote - 2);
    return "print " + op.substr(bold + 1, end - bold);
}

std::vector<fs::path> scripts() {
    std::vector<fs::path> found{fs::path(VELMONTH_SOURCE_DIR) / "scripts" / "demo.vmh"};
    for (const auto& e : fs::recursive_directory_iterator(fs::path(VELMONTH_SOURCE_DIR) / "tests"))
        if (e.path().extension() == ".vmh") found.push_back(e.path());
    std::sort(found.begin() + 1, found.end());
    return found;
}

class BothBackends : public ::testing::TestWithParam<fs::path> {};

TEST_P(BothBackends, PrintTheSameLines) {
    const std::string script = read_file(GetParam());
    ASSERT_FALSE(script.empty()) << GetParam();
    auto headless = make_headless_backend();
    auto qt = make_qt_backend();
    const std::vector<Block> expected = run_blocks(*headless, script);
    const std::vector<Block> actual = run_blocks(*qt, script);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Block& e = expected[i];
        const Block& a = actual[i];
        SCOPED_TRACE("command " + std::to_string(i + 1) + ": " + e.command);
        ASSERT_EQ(a.command, e.command);
        if (starts_with_word(e.command, "screenshot")) {
            EXPECT_TRUE(a.lines.empty()) << a.lines.front();
            continue;
        }
        if (starts_with_word(e.command, "ops")) {
            ASSERT_EQ(a.lines.size(), e.lines.size());
            for (std::size_t j = 0; j < e.lines.size(); ++j)
                EXPECT_EQ(without_text_metrics(a.lines[j]), without_text_metrics(e.lines[j]));
            continue;
        }
        EXPECT_EQ(a.lines, e.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BothBackends, ::testing::ValuesIn(scripts()), [](const auto& info) {
        std::string name = info.param.stem().string();
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name + "_" + std::to_string(info.index);
    });

// --- velmonth-host as a program ----------------------------------------------------------------

struct HostRun {
    int status;
    std::string output;
};

// Runs the host with no display and no platform chosen, as on a build machine.
HostRun run_host(const std::string& arguments) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                std::string(VELMONTH_HOST) + "' " + arguments + " 2>/dev/null";
    HostRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(QtHostProgram, WritesScreenshotsOffscreenWithoutADisplay) {
    const fs::path dir = fs::temp_directory_path() / "velmonth-qt-host-test" / "shots";
    fs::remove_all(dir.parent_path());
    const fs::path script = fs::temp_directory_path() / "velmonth-qt-host-test.vmh";
    std::ofstream(script) << "create\nscreenshot closed.png\nclick cmdOpen\nscreenshot open.png\n"
                             "size\n";
    const HostRun run = run_host("--backend qt --today 2026-12-12 --png-dir '" + dir.string() +
                                 "' '" + script.string() + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "2500x2500\n");
    EXPECT_EQ(QImage(QString::fromStdString((dir / "closed.png").string())).size(), QSize(105, 19));
    EXPECT_EQ(QImage(QString::fromStdString((dir / "open.png").string())).size(), QSize(167, 167));
    fs::remove(script);
}

TEST(QtHostProgram, RefusesAWindowWithoutADisplay) {
    EXPECT_EQ(run_host("--window").status, 2);
}

TEST(QtHostProgram, AScreenshotThatCannotBeWrittenIsAnError) {
    const fs::path script = fs::temp_directory_path() / "velmonth-qt-host-bad.vmh";
    std::ofstream(script) << "screenshot a.png\ncreate\nscreenshot /proc/no/such/place.png\n"
                             "screenshot\nsize\n";
    const HostRun run = run_host("--backend qt '" + script.string() + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              "error: no control\n"
              "error: cannot write /proc/no/such/place.png\n"
              "error: bad argument: \n"
              "1575x285\n");
    fs::remove(script);
}

}  // namespace
}  // namespace velmonth::host
