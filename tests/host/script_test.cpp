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

// A verb that takes nothing, followed by more words, is not a command: it is reported as one
// and does nothing, before a control exists and after.
TEST(HostScriptInput, ExtraWordsAfterAVerbThatTakesNothingAreNoCommand) {
    std::string before, after, expected;
    for (const Verb& verb : script_verbs()) {
        if (!verb.arguments.empty()) continue;
        const std::string line = std::string(verb.name) + " extra";
        before += line + "\n";
        after += line + "\n";
        expected += "error: unknown command: " + line + "\n";
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run_script(before + "create\n" + after + "size\n"),
              expected + expected + "1575x285\n");
}

// A line is at most 65536 bytes, not counting its newline; a longer one is refused, read away
// whole, and the script goes on with the next line.
TEST(HostScriptInput, LinesOverTheLimitAreRefusedAndTheScriptGoesOn) {
    const std::string refused = "error: line too long (over 65536 bytes)\n";
    const std::string longest = "size" + std::string(65536 - 4, ' ');
    const struct {
        std::string lines;
        std::string output;
    } rows[] = {
        {longest + "\n", "1575x285\n"},
        {longest + " \n", refused},
        {longest + "\r\n", refused},  // the carriage return is the line's
        {"size" + std::string(200000, 'x') + "\nsize\n", refused + "1575x285\n"},
        {std::string(65537, '\0') + "\n", refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines.size());
        EXPECT_EQ(run_script("create\n" + row.lines + "size\n"), row.output + "1575x285\n");
    }
    // A last line with no newline is held to the same limit.
    EXPECT_EQ(run_script("create\nsize\n" + longest + "x"), "1575x285\n" + refused);
}

// The headless form keeps the last 100000 drawing operations since the last `ops`; the listing
// says first how many earlier ones it dropped, and the next listing starts afresh.
TEST(HostScriptInput, OpsKeepsTheLastHundredThousandOperations) {
    const std::string one_open = run_script("create\nops\nclick cmdOpen\nops\n");
    ASSERT_GT(one_open.size(), 4u);
    const std::size_t per_open =
        static_cast<std::size_t>(std::count(one_open.begin(), one_open.end(), '\n')) - 2;
    const std::size_t opens = 100000 / per_open + 10;
    std::string script = "create\nops\n";
    for (std::size_t i = 0; i < opens; ++i) script += "click cmdOpen\nclick cmdOpen\n";
    const std::string out = run_script(script + "ops\nops\n");

    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1 + 1 + 100000 + 1 + 1);  // the first `ops`, then the two
    EXPECT_EQ(lines[0], "end");
    EXPECT_EQ(lines[1],
              "dropped " + std::to_string(opens * per_open - 100000) + " earlier operations");
    // The ones kept are the last ones drawn: the listing ends with the last opening's.
    std::string last_open;
    for (std::size_t i = lines.size() - 2 - per_open; i < lines.size() - 2; ++i)
        last_open += lines[i] + "\n";
    EXPECT_EQ("end\n" + last_open + "end\n", one_open);
    EXPECT_EQ(lines[lines.size() - 2], "end");
    EXPECT_EQ(lines.back(), "end");
}

}  // namespace
}  // namespace velmonth::host
