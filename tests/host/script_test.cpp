// Runs the host's script files in process and compares what they print with the expected
// output kept beside them (which changes only on purpose, with scripts/bless).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/script.hpp"
#include "support/script_support.hpp"

namespace velmonth::host {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

std::string run_script(const std::string& text) {
    auto backend = make_headless_backend();
    auto factory = make_in_process_factory();
    return testing::run_script(*backend, *factory, text);
}

class HostScript : public ::testing::TestWithParam<std::string> {};

TEST_P(HostScript, PrintsTheExpectedLines) {
    const fs::path dir = VELMONTH_SCRIPT_DIR;
    const std::string actual = run_script(read_file(dir / (GetParam() + ".vmh")));
    const fs::path expected_file = dir / (GetParam() + ".out");
    ASSERT_TRUE(fs::exists(expected_file)) << expected_file;
    EXPECT_EQ(actual, read_file(expected_file));
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostScript,
                         ::testing::ValuesIn(testing::script_names(VELMONTH_SCRIPT_DIR)),
                         [](const auto& info) { return info.param; });

// Each hostile line gets its own error, exactly, and the host goes on.
TEST(HostScriptInput, HostileLinesGetTheirOwnError) {
    const struct {
        std::string line;
        const char* output;
    } rows[] = {
        {"mouse nan nan", "error: the point is outside the control\n"},
        {"mouse 1e308 -1e308 right", "error: the point is outside the control\n"},
        {"mouse 100", "error: bad argument: 100\n"},
        {"resize 1e40 1e40", "error 380: Invalid property value\n"},
        {"resize -1 -1", "error 380: Invalid property value\n"},
        {"set Value 1e300", "error 5: Invalid procedure call or argument\n"},
        {"set Value -nan", "error 5: Invalid procedure call or argument\n"},
        {"set Value 9999-12-31 23:59:59", ""},
        {"set enabled -32769", "error: bad argument: -32769\n"},
        {"key shift+ctrl+alt+", "error: bad argument: shift+ctrl+alt+\n"},
        {"key", "error: bad argument: \n"},
        {"click", "error: no button named \n"},
        {"focus", "error: bad argument: \n"},
        {"invoke", "error: bad argument: \n"},
        {"get", "error: unknown name\n"},
        {"set", "error: unknown name\n"},
        {"set Value", "error: bad argument: \n"},
        {std::string("type \0\x7f\x80\xff/\\-", 13), ""},  // typed into the month: nothing shows
        {"create store Enabled=", "error 13: Type mismatch\n"},
        {"create store Enabled=\x01\xff", "error 13: Type mismatch\n"},
    };
    std::string script = "create\nfocus month\n", expected;
    for (const auto& row : rows) {
        script += row.line + "\n";
        expected += row.output;
    }
    // Still answers after all of it.
    EXPECT_EQ(run_script(script + "size\n"), expected + "1575x285\n");
}

// Numbers are read the same in every locale; one past what a size can be is refused by the
// control like any other size it cannot take, never cast into nonsense on the way.
TEST(HostScriptInput, NumbersAndSizesBeyondAnyRange) {
    const struct {
        const char* line;
        const char* output;
    } rows[] = {
        {"resize 1e40 1e40", "error 380: Invalid property value\n"},  // past float
        {"resize 1e400 5", "error 380: Invalid property value\n"},    // past double
        {"resize -1e400 5", "error 380: Invalid property value\n"},
        {"resize inf 5", "error 380: Invalid property value\n"},
        {"resize 3000,5 900", "error: bad argument: 3000,5 900\n"},
        {"resize 0x10 5", "error: bad argument: 0x10 5\n"},
        {"resize ++5 5", "error: bad argument: ++5 5\n"},
        {"resize +-5 5", "error: bad argument: +-5 5\n"},
        {"resize 5e 5", "error: bad argument: 5e 5\n"},
        {"resize +3000.5 1e-400", ""},
        {"size", "3000.5x285\n"},
    };
    std::string script = "create\n", expected;
    for (const auto& row : rows) {
        script += std::string(row.line) + "\n";
        expected += row.output;
    }
    EXPECT_EQ(run_script(script), expected);
}

TEST(HostScriptInput, CommandsBeforeCreateNeedAControl) {
    EXPECT_EQ(run_script("get Value\nfields\nclick cmdOpen\n"),
              "error: no control\nerror: no control\nerror: no control\n");
}

// The verb table is what the runner knows: every verb but create is a command that needs a
// control, and a verb is matched as written (no prefix, no other case).
TEST(HostScriptInput, TheVerbTableIsWhatTheRunnerKnows) {
    for (const Verb& verb : script_verbs()) {
        SCOPED_TRACE(std::string(verb.name));
        const std::string line = std::string(verb.name) + " " + std::string(verb.arguments);
        const std::string out = run_script(line + "\n");
        if (verb.name == "create") {
            EXPECT_EQ(out.find("unknown command"), std::string::npos) << out;
            EXPECT_EQ(out.find("no control"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "error: no control\n");
        }
    }
    EXPECT_EQ(run_script("Size\nsiz\n"),
              "error: unknown command: Size\nerror: unknown command: siz\n");
}

}  // namespace
}  // namespace velmonth::host
