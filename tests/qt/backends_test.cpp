// The same host scripts on both backends print the same lines; only the `ops` listings differ,
// where the real font's text widths move the printed texts. And velmonth-host itself runs the Qt
// backend without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

// A `print` line of an `ops` listing: where the text was put, the text, and its size as the
// backend measured it.
struct Printed {
    Twips x = 0, y = 0, width = 0, height = 0;
    std::string bold_and_text;  // as listed: 1 "February 2009"
};

std::optional<Printed> parse_print(const std::string& line) {
    if (line.rfind("print ", 0) != 0) return std::nullopt;
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open == std::string::npos || open < 8 || close == open) return std::nullopt;
    const auto bold = line.rfind(' ', open - 2);  // before the 0 or 1
    auto numbers = [](std::string_view text, std::initializer_list<Twips*> into) {
        for (Twips* v : into) {
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            const auto r = std::from_chars(text.data(), text.data() + text.size(), *v);
            if (r.ec != std::errc{}) return false;
            text.remove_prefix(static_cast<std::size_t>(r.ptr - text.data()));
        }
        return text.empty();
    };
    Printed p;
    p.bold_and_text = line.substr(bold + 1, close - bold);
    if (!numbers(std::string_view(line).substr(6, bold - 6), {&p.x, &p.y}) ||
        !numbers(std::string_view(line).substr(close + 1), {&p.width, &p.height}))
        return std::nullopt;
    return p;
}

// An `ops` line of the Qt backend against the headless one's. Boxes and circles are the same.
// A print has the same text, bold or not, in the same place of the listing; its position may
// differ by what the two text metrics make of it. Every text is centred on its cell, its band or
// the calendar, or put at a fixed place, so it starts at most half the difference of the two
// measured sizes away (widths for x, heights for y); a twip more covers the selected day's row,
// whose position is rounded to a whole twip after its disc.
void expect_same_op(const std::string& qt, const std::string& headless) {
    const std::optional<Printed> h = parse_print(headless);
    if (!h) {
        EXPECT_EQ(qt, headless);
        return;
    }
    const std::optional<Printed> q = parse_print(qt);
    ASSERT_TRUE(q.has_value()) << qt << "\n for " << headless;
    SCOPED_TRACE(qt + " for " + headless);
    EXPECT_EQ(q->bold_and_text, h->bold_and_text);
    EXPECT_GT(q->width, 0);
    EXPECT_GT(q->height, 0);
    EXPECT_LE(std::abs(q->x - h->x), std::abs(q->width - h->width) / 2 + 1);
    EXPECT_LE(std::abs(q->y - h->y), std::abs(q->height - h->height) / 2 + 1);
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
            for (std::size_t j = 0; j < e.lines.size(); ++j) expect_same_op(a.lines[j], e.lines[j]);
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
    std::string errors;  // what it wrote on standard error
};

// Runs the host with no display and no platform chosen, as on a build machine, and in the C
// locale unless `environment` (VAR=value ...) names another.
HostRun run_host(const std::string& arguments, const std::string& environment = "") {
    const fs::path errors =
        fs::temp_directory_path() / ("velmonth-qt-host-" + std::to_string(::getpid()) + ".err");
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANG -u LANGUAGE -u LC_ALL "
        "-u LC_NUMERIC -u LC_TIME " +
        environment + " '" + std::string(VELMONTH_HOST) + "' " + arguments + " 2>'" +
        errors.string() + "'";
    HostRun run{-1, {}, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = read_file(errors);
    fs::remove(errors);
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

// A name with a NUL byte would be cut short at it and written under another name: refused.
TEST(QtHostProgram, AScreenshotNameWithANulByteIsRefused) {
    const fs::path dir = fs::temp_directory_path() / "velmonth-qt-host-nul";
    fs::remove_all(dir);
    const fs::path script = fs::temp_directory_path() / "velmonth-qt-host-nul.vmh";
    const char text[] = "create\nscreenshot a\0b.png\nsize\n";
    std::ofstream(script) << std::string(text, sizeof text - 1);
    const HostRun run =
        run_host("--backend qt --png-dir '" + dir.string() + "' '" + script.string() + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "error: bad argument: a file name cannot hold a NUL byte\n1575x285\n");
    EXPECT_FALSE(fs::exists(dir / "a"));
    fs::remove_all(dir);
    fs::remove(script);
}

// A display that cannot be opened, or a platform Qt cannot start, never ends the host with
// Qt's abort: a script runs offscreen with a note, a window is refused, and a platform the user
// chose that does not start is a clear error.
TEST(QtHostProgram, AnUnusableDisplayOrPlatformIsAClearError) {
    const fs::path script = fs::temp_directory_path() / "velmonth-qt-host-display.vmh";
    std::ofstream(script) << "create\nsize\n";
    const std::string run_script = "--backend qt '" + script.string() + "'";
    const struct {
        const char* environment;
        std::string arguments;
        int status;
        const char* output;
        const char* says;
    } rows[] = {
        // No X server listens on a display this high.
        {"DISPLAY=:65000", run_script, 0, "1575x285\n",
         "Qt cannot open the display :65000 ($DISPLAY); the script runs on Qt's offscreen"},
        {"DISPLAY=:65000", "--window", 2, "", "--window needs a display, and Qt cannot open"},
        {"DISPLAY=:65000", "--window '" + script.string() + "'", 2, "", "--window needs a display"},
        {"QT_QPA_PLATFORM=nonsense", run_script, 2, "",
         "Qt cannot start the platform that $QT_QPA_PLATFORM names (nonsense)"},
        {"QT_QPA_PLATFORM=nonsense", "--window", 2, "", "Qt cannot start the platform"},
        {"DISPLAY=:65000 QT_QPA_PLATFORM=xcb", run_script, 2, "",
         "Qt cannot start the platform that $QT_QPA_PLATFORM names (xcb)"},
        {"QT_QPA_PLATFORM=nonsense\\;offscreen", run_script, 0, "1575x285\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.environment) + " " + row.arguments);
        const HostRun run = run_host(row.arguments, row.environment);
        EXPECT_EQ(run.status, row.status) << run.errors;
        EXPECT_EQ(run.output, row.output);
        EXPECT_NE(run.errors.find(row.says), std::string::npos) << run.errors;
    }
    fs::remove(script);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The host under a German locale (a decimal comma, German month names), which localedef makes
// for the run in a folder of its own that LOCPATH names. glibc leaks its copy of LOCPATH on each
// locale it loads while that variable is set: a sanitized host is told to pass over that leak
// alone.
class QtHostInGerman : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char folder[] = "/tmp/velmonth-qt-locales-XXXXXX";
        if (!::mkdtemp(folder)) return;
        locales_ = folder;
        std::ofstream(fs::path(locales_) / "lsan.supp") << "leak:__argz_add_sep\n";
        made_ = std::system(
                    ("localedef -i de_DE -f UTF-8 '" + locales_ + "/de_DE.UTF-8' >/dev/null 2>&1")
                        .c_str()) == 0;
    }
    static void TearDownTestSuite() {
        if (!locales_.empty()) fs::remove_all(locales_);
    }
    // Never passed over: the project installs the locales package that localedef comes with.
    void SetUp() override { ASSERT_TRUE(made_) << "localedef cannot make de_DE.UTF-8 here"; }

    static inline std::string locales_;
    static inline bool made_ = false;
};

// Qt sets the process locale from the environment; the script's numbers must still read and
// print as in the C locale, and only today's line speaks the locale's language.
TEST_F(QtHostInGerman, NumbersReadAndPrintAsInTheCLocaleAndTodaysLineIsGerman) {
    const fs::path script =
        fs::path(VELMONTH_SOURCE_DIR) / "tests" / "qt" / "scripts" / "decimal_numbers.vmh";
    const std::string arguments = "--backend qt --today 2026-12-12 '" + script.string() + "'";
    const HostRun in_c = run_host(arguments, "LC_ALL=C");
    ASSERT_EQ(in_c.status, 0);
    ASSERT_EQ(in_c.output.find("error"), std::string::npos) << in_c.output;
    const std::vector<std::string> expected = lines_of(in_c.output);
    const auto today = std::find_if(expected.begin(), expected.end(), [](const std::string& l) {
        return l.find("\"12 December 2026\"") != std::string::npos;
    });
    ASSERT_NE(today, expected.end()) << in_c.output;

    for (const char* environment : {
             "LC_ALL=de_DE.UTF-8",   // a decimal comma and German month names
             "LC_TIME=de_DE.UTF-8",  // German month names alone
         }) {
        SCOPED_TRACE(environment);
        const HostRun run = run_host(arguments, "LOCPATH='" + locales_ +
                                                    "' LSAN_OPTIONS='suppressions=" + locales_ +
                                                    "/lsan.supp' " + environment);
        EXPECT_EQ(run.status, 0);
        const std::vector<std::string> lines = lines_of(run.output);
        ASSERT_EQ(lines.size(), expected.size()) << run.output;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (expected.begin() + static_cast<std::ptrdiff_t>(i) != today) {
                EXPECT_EQ(lines[i], expected[i]);
                continue;
            }
            const std::optional<Printed> printed = parse_print(lines[i]);
            ASSERT_TRUE(printed.has_value()) << lines[i];
            EXPECT_EQ(printed->bold_and_text, "0 \"12 Dezember 2026\"");
        }
    }
}

}  // namespace
}  // namespace velmonth::host
