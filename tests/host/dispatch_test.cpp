// velmonth-host as a client of the component library: the host's scripts print the same through
// the library as in process, raw dispatch calls, the printed type information, and the library
// commands of the velmonth-host program (register, unregister, --typelib, --toolbox-bmp).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/library.hpp"
#include "host/library_commands.hpp"
#include "host/script.hpp"
#include "support/script_support.hpp"

namespace velmonth::host {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Makes a fresh headless backend and a factory that loads the control from the library at
// VELMONTH_LIBRARY_PATH, so each script starts with no control and nothing left from an earlier
// run.
std::string run_script(const std::string& text) {
    auto backend = make_headless_backend();
    auto factory = make_dispatch_factory(std::string(VELMONTH_LIBRARY_PATH));
    return testing::run_script(*backend, *factory, text);
}

// The expected output of each script was made in process; the library must print the same.
class ScriptThroughLibrary : public ::testing::TestWithParam<std::string> {};

// NAME.vmh and NAME.out are the same pair the in-process test compares, so any difference here
// comes from going through the library.
TEST_P(ScriptThroughLibrary, PrintsWhatTheInProcessControlPrints) {
    const fs::path dir = VELMONTH_SCRIPT_DIR;
    EXPECT_EQ(run_script(read_file(dir / (GetParam() + ".vmh"))),
              read_file(dir / (GetParam() + ".out")));
}

// The name generator returns the script name itself, so gtest needs each script name to be unique
// and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptThroughLibrary,
                         ::testing::ValuesIn(testing::script_names(VELMONTH_SCRIPT_DIR)),
                         [](const auto& info) { return info.param; });

// All rows run in order as one script after a single create, so state carries from row to row: the
// put of 5 is seen by the next get enabled, and size sees the drop-down opened by the call of
// 0x60030002 a few rows earlier. Moving a row can change what a later row prints.
TEST(HostDispatch, RawCallsByIdentifierAndName) {
    struct Row {
        const char* line;
        const char* output;
    };
    // Names are found in any case, and an identifier is read as hexadecimal with or without 0x
    // (68030001 reaches enabled). A get of the method 0x60030002 or a call of the property
    // 0x68030000 is "Member not found". Lines with "bad argument" are the host's own refusal of
    // the text, as with 2009-02-30, an identifier wider than 32 bits or a negative one. "error 5"
    // comes from the control.
    const Row rows[] = {
        {"dispid Value", "0x68030000\n"},
        {"dispid VALUE", "0x68030000\n"},
        {"dispid droppeddown", "0x40030006\n"},
        {"dispid updatevalueveldate", "0x60030010\n"},
        {"dispid Values", "error: unknown name\n"},
        {"invoke 0x68030000 get", "2026-12-01\n"},
        {"invoke 68030001 get", "True\n"},
        {"invoke 0 get", "error 0x80020003: Member not found\n"},
        {"invoke 0x7fffffff call", "error 0x80020003: Member not found\n"},
        {"invoke 0x60030002 get", "error 0x80020003: Member not found\n"},
        {"invoke 0x68030000 call", "error 0x80020003: Member not found\n"},
        {"invoke 0x60030002 call 1", "error 0x8002000E: Invalid number of parameters\n"},
        {"invoke 0x68030001 get 1", "error 0x8002000E: Invalid number of parameters\n"},
        {"invoke 0x68030001 put", "error 0x8002000E: Invalid number of parameters\n"},
        {"invoke 0x68030001 put 5", "ok\n"},  // a number for a Boolean converts
        {"get enabled", "True\n"},
        {"invoke 0x68030001 put \"False\"", "ok\n"},
        {"get enabled", "False\n"},
        {"invoke 0x68030001 put maybe", "error 0x80020005: Type mismatch\n"},
        {"invoke 0x68030001 put 2009-01-01", "error 0x80020005: Type mismatch\n"},
        {"invoke 0x68030000 put \"2009-01-01\"", "error 0x80020005: Type mismatch\n"},
        {"invoke 0x68030000 put True", "error 0x80020005: Type mismatch\n"},
        {"invoke 0x68030000 put 39887.5", "ok\n"},  // a day count
        {"get Value", "2009-03-01\n"},
        {"invoke 0x68030000 put 2009-02-30", "error: bad argument: 2009-02-30\n"},
        {"invoke 0x68030000 put 1e10", "error 5: Invalid procedure call or argument\n"},
        {"invoke 0x60030002 call", "ok\n"},
        {"invoke 0x40030006 get", "True\n"},
        {"invoke 0x40030006 put False", "ok\n"},
        {"size", "2500x2500\n"},  // the flag alone changed
        {"invoke 0x60030002", "error: bad argument: 0x60030002\n"},
        {"invoke 0x123456789 get", "error: bad argument: 0x123456789 get\n"},
        {"invoke -1 get", "error: bad argument: -1 get\n"},
        {"set enabled 5", ""},
        {"get enabled", "5\n"},  // a Boolean from the host passes unchanged
    };
    // Rows that print nothing, such as set enabled 5, add nothing to expected, so any stray output
    // line breaks the comparison.
    std::string script = "create\n";
    std::string expected;
    for (const Row& row : rows) {
        script += row.line + std::string("\n");
        expected += row.output;
    }
    // invoke put 5 reads back as True because dispatch converts the number, while set enabled 5
    // reads back as 5.
    EXPECT_EQ(run_script(script), expected);
}

// The expected text is built around the GUIDs from com::, so this test fixes layout, names,
// identifiers and slots. Slots begin at 7 because the seven IUnknown and IDispatch methods come
// first. Each property takes two slots with one identifier. enabled and Value take their new value
// by pointer ([in, out]), and DroppedDown takes it by value.
TEST(HostDispatch, TypeLibraryInText) {
    auto id = [](const com::Guid& g) { return com::to_string(g); };
    const std::string expected =
        "library velmonthPicker " + id(com::kLibraryId) +
        " version 1.0 lcid 0x0409 sys win32 flags control helpstring \"velMonthPicker\"\n"
        "  importlib stdole \"STDOLE2.TLB\" version 2.0\n"
        "coclass velmonth " +
        id(com::kClassId) +
        " flags control\n"
        "  [default] _velmonth " +
        id(com::kDefaultInterfaceId) +
        "\n"
        "  [default, source] __velmonth " +
        id(com::kEventInterfaceId) +
        "\n"
        "dispinterface _velmonth " +
        id(com::kDefaultInterfaceId) +
        " flags hidden dual nonextensible oleautomation\n"
        "  inherits IDispatch\n"
        "  slot 7 0x40030006 propget DroppedDown([out, retval] Boolean*)\n"
        "  slot 8 0x40030006 propput DroppedDown([in] Boolean)\n"
        "  slot 9 0x60030002 method DropDown()\n"
        "  slot 10 0x60030003 method CloseUp()\n"
        "  slot 11 0x68030001 propget enabled([out, retval] Boolean*)\n"
        "  slot 12 0x68030001 propput enabled([in, out] Boolean*)\n"
        "  slot 13 0x68030000 propget Value([out, retval] Date*)\n"
        "  slot 14 0x68030000 propput Value([in, out] Date*)\n"
        "  slot 15 0x60030010 method updatevalueveldate()\n"
        "dispinterface __velmonth " +
        id(com::kEventInterfaceId) +
        " flags hidden nonextensible\n"
        "  inherits IDispatch\n"
        "enum DateFormatType " +
        id(com::kDateFormatTypeId) +
        "\n"
        "  0x40000000 DMYFormat = 0 helpstring \"DMYFormat\"\n"
        "  0x40000001 MDYFormat = 1 helpstring \"MDYFormat\"\n";

    // The process id keeps two test processes running at once from writing the same file.
    const std::string temp =
        (fs::temp_directory_path() / ("velmonth-typelib-" + std::to_string(::getpid()) + ".txt"))
            .string();
    const std::string command = std::string("'") + VELMONTH_HOST + "' --library '" +
                                VELMONTH_LIBRARY_PATH + "' --typelib >'" + temp + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(temp), expected);
    fs::remove(temp);
}

// The velmonth-host program, run as a person runs it, with a registry of the test's own.
class HostProgram : public ::testing::Test {
  protected:
    // mkdtemp rewrites XXXXXX in the string's own writable buffer and creates a folder that only
    // this test uses. registry_ is only a path inside it: a register run creates it, and a test
    // that wants a prepared registry makes it itself.
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "velmonth-host-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        registry_ = dir_ / "registry";
    }
    // The error_code overload reports a failed removal through ec instead of throwing during
    // teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // status is the exit status, or -1 when the host did not exit normally, for example when a
    // signal killed it.
    struct Result {
        int status;
        std::string out, err;
    };
    // Runs velmonth-host with `args` (already quoted), standard input from `input`, standard
    // output to a file unless `output` redirects it elsewhere (">/dev/full").
    Result host(const std::string& args, const std::string& input = "",
                const std::string& output = "") {
        std::ofstream(dir_ / "in") << input;
        // Without this, read_file would return the previous call's output whenever output sends
        // standard output elsewhere.
        std::ofstream(dir_ / "out").flush();  // left empty when the output goes elsewhere
        // Standard error always goes to the err file. A non-empty output replaces the whole
        // standard-output redirection (">/dev/full", ">&-"), and it may carry further
        // redirections, such as a later "<".
        const std::string command =
            "'" + std::string(VELMONTH_HOST) + "' --registry '" + registry_.string() + "' " + args +
            " <'" + (dir_ / "in").string() + "' " +
            (output.empty() ? ">'" + (dir_ / "out").string() + "'" : output) + " 2>'" +
            (dir_ / "err").string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir_ / "out"),
                read_file(dir_ / "err")};
    }
    // canonical makes the path absolute with links resolved, and it throws if the library is
    // missing. FindsTheLibraryThroughTheRegistry searches the class entry for this exact text.
    std::string library() const { return fs::canonical(VELMONTH_LIBRARY_PATH).string(); }

    fs::path dir_, registry_;
};

// All three runs share one registry. --today pins the date, so the script between register and
// unregister reads Value as 2026-12-01.
TEST_F(HostProgram, RegistersAndUnregistersLikeARegistrationTool) {
    Result r = host("register '" + library() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DllRegisterServer: 0x00000000 OK\n");
    EXPECT_TRUE(fs::exists(registry_ / "names" / kProgId));

    r = host("--today 2026-12-12 -", "create\nget Value\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2026-12-01\n");

    r = host("unregister '" + library() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DllUnregisterServer: 0x00000000 OK\n");
    EXPECT_FALSE(fs::exists(registry_ / "names" / kProgId));
}

// A names entry holding plain text is corrupt. register ends with status 1, prints 0x8007000D on
// standard output and names the file on standard error. A script run ends with status 2. The last
// check shows that neither run rewrote the entry.
TEST_F(HostProgram, ACorruptEntryIsReportedAndLeftAlone) {
    fs::create_directories(registry_ / "names");
    std::ofstream(registry_ / "names" / kProgId) << "not an entry";

    Result r = host("register '" + library() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "DllRegisterServer: 0x8007000D The data is invalid\n");
    EXPECT_NE(r.err.find((registry_ / "names" / kProgId).string() + " is corrupt"),
              std::string::npos)
        << r.err;

    // A script run cannot find its class through a corrupt entry either, and says why.
    r = host("-", "create\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is corrupt"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(registry_ / "names" / kProgId), "not an entry");
}

// Every copy of the canonical library path in the class entry is replaced by a path that does not
// exist. A run with no --library must then fail to load that path with status 2.
TEST_F(HostProgram, FindsTheLibraryThroughTheRegistry) {
    // The registry names a library that is not there: the host must follow the registry, not
    // fall back to the library beside it.
    Result r = host("register '" + library() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path entry = registry_ / "classes" / "960E5D46-40BA-4DDD-A457-ACDF1B42EBA9";
    std::string text = read_file(entry);
    const std::string lib = library();
    for (std::size_t at; (at = text.find(lib)) != std::string::npos;)
        text.replace(at, lib.size(), "/nonexistent/libvelMonthPicker.so");
    std::ofstream(entry, std::ios::trunc) << text;

    r = host("-", "create\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot load /nonexistent/libvelMonthPicker.so"), std::string::npos)
        << r.err;

    // --library wins over the registry.
    r = host("--library '" + library() + "' --today 2026-12-12 -", "create\nfields\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"12\" \"12\" \"2026\"\n");
}

// registry_ was never created here, so nothing is registered.
TEST_F(HostProgram, WithNothingRegisteredUsesTheLibraryBesideIt) {
    const Result r = host("--today 2026-12-12 -", "create\nget Value\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2026-12-01\n");
}

// The check is the exact size, 14 + 40 + 64 + 8 * 15 = 238 bytes, and the "BM" signature that
// begins a BMP file.
TEST_F(HostProgram, ExportsTheToolboxImage) {
    const fs::path bmp = dir_ / "toolbox.bmp";
    const Result r = host("--toolbox-bmp '" + bmp.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string data = read_file(bmp);
    ASSERT_EQ(data.size(), 14u + 40 + 64 + 8 * 15);
    EXPECT_EQ(data.substr(0, 2), "BM");
}

// Each row runs with "create" on standard input. It must end with status 2, print nothing and name
// the problem on standard error. The accepted range of --today is checked at both ends after the
// rows.
TEST_F(HostProgram, UnusableArgumentsAndScriptsAreClearErrors) {
    const struct {
        std::string args;
        const char* says;
    } rows[] = {
        {"--today 0000-01-01 -", "--today takes a date"},
        {"--today 0099-12-31 -", "--today takes a date"},  // before the first supported day
        {"--today 10000-01-01 -", "--today takes a date"},
        {"--today 2026-02-30 -", "--today takes a date"},
        {"--today '       inf' -", "--today takes a date"},
        {"--today 0000099999 -", "--today takes a date"},  // ten characters, but a number
        {"--today", "--today takes a date"},
        {"'" + dir_.string() + "'", "cannot read"},  // a folder reads as nothing at all
        {"/nonexistent.vmh", "cannot read /nonexistent.vmh"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        const Result r = host(row.args, "create\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    // A standard input that cannot be read (here a folder) is no empty script.
    const std::string command = "'" + std::string(VELMONTH_HOST) + "' - <'" + dir_.string() +
                                "' 2>'" + (dir_ / "err").string() + "'";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2);
    EXPECT_NE(read_file(dir_ / "err").find("cannot read the standard input"), std::string::npos);

    for (const char* first_and_last : {"--today 0100-01-01 -", "--today 9999-12-31 -"}) {
        const Result r = host(first_and_last, "create\nget Value\n");
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// A plain text file with a .so name gets the same "cannot load" as a missing file.
TEST_F(HostProgram, UnusableLibrariesAreClearErrors) {
    std::ofstream(dir_ / "not-a-library.so") << "plain text";
    const struct {
        const char* name;
        std::string args;
        int status;
        const char* says;
    } rows[] = {
        {"missing file", "--library /nonexistent.so -", 2, "cannot load /nonexistent.so"},
        {"not a library", "--library '" + (dir_ / "not-a-library.so").string() + "' -", 2,
         "cannot load"},
        {"register without a file", "register", 2, "register takes the library file"},
        {"register a missing file", "register /nonexistent.so", 2, "cannot load"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Result r = host(row.args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
}

// Output that cannot be written is a failure, said on standard error, whatever printed it.
TEST_F(HostProgram, OutputThatCannotBeWrittenIsAnError) {
    // The script is both a file and, for the "-" rows, standard input, so both ways of reading are
    // covered. "/dev/full" fails every write, and ">&-" starts the host with standard output
    // closed, which it reports with its own message.
    std::ofstream(dir_ / "s.vmh") << "create\nsize\n";
    const std::string script = "'" + (dir_ / "s.vmh").string() + "'";
    const struct {
        std::string args, output;
        const char* says;
    } rows[] = {
        {script, ">/dev/full", "cannot write the standard output"},
        {"-", ">/dev/full", "cannot write the standard output"},
        {script, ">&-", "the standard output is closed"},
        {"--library '" + library() + "' --typelib", ">/dev/full",
         "cannot write the standard output"},
        {"--help", ">/dev/full", "cannot write the standard output"},
        {"register '" + library() + "'", ">/dev/full", "cannot write the standard output"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args + " " + row.output);
        const Result r = host(row.args, "create\nsize\n", row.output);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    // A script printing without end into a full output stops at once rather than run on.
    std::string endless;
    for (int i = 0; i < 2000; ++i) endless += "size\n";
    const Result r = host("-", "create\n" + endless, ">/dev/full");
    EXPECT_EQ(r.status, 2);
}

// An endless input, such as /dev/zero, is one line that never ends: the host refuses it as too
// long, reads on for at most 64 MiB looking for its end, and then stops with an error.
TEST_F(HostProgram, AnEndlessLineEndsTheRunWithAnError) {
    // Both runs name the out file explicitly, because a non-empty output replaces host()'s default
    // redirection.
    const std::string out = ">'" + (dir_ / "out").string() + "'";
    for (const auto& [args, output] :
         {std::pair{"/dev/zero", out}, std::pair{"-", out + " </dev/zero"}}) {  // the later < wins
        SCOPED_TRACE(args);
        const Result r = host(args, "", output);
        EXPECT_EQ(r.status, 2);
        // The long line is refused once on standard output, like any line error, and the stop
        // itself goes to standard error. The file run and the standard-input run must agree.
        EXPECT_EQ(r.out, "error: line too long (over 65536 bytes)\n");
        EXPECT_NE(r.err.find("has a line with no end within 67108864 bytes"), std::string::npos)
            << r.err;
    }
}

}  // namespace
}  // namespace velmonth::host
