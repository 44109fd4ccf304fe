// Registering and unregistering while file calls fail, once or for good (a full disk), and with
// the caller killed at any call: the registry always ends with the call's whole effect or none.
//
// This program defines the file calls a registry can make (both by path and by folder), so the
// library (loaded with dlopen, as hosts load it) reaches them through it; they go on to the C
// library unless a fault is armed.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "package/library_client.hpp"
#include "package/other_class.hpp"
#include "package/registration.hpp"
#include "package/registry.hpp"
#include "support/files.hpp"

namespace {

// The kinds of file call a fault can hit.
enum Call : unsigned {
    kOpen = 1,
    kWrite = 2,
    kFlush = 4,
    kRename = 8,
    kLink = 16,
    kUnlink = 32,
    kMakeFolder = 64,
    kAnyCall = 127,
};

// While armed, calls of `kinds` are counted from 1: the `from`-th fails with `error` (or kills
// the process), and so does every later one when the fault is `lasting`. `from` 0 only counts.
struct Fault {
    unsigned kinds = 0;
    int from = 0;
    bool lasting = false;
    int error = EIO;
    bool creating_opens_only = false;  // a full disk refuses new files, not opening old ones
    bool kill = false;
};

Fault g_fault;
std::atomic<bool> g_armed{false};
int g_calls = 0;

bool fails(unsigned kind) {
    if (!g_armed.load(std::memory_order_relaxed) || !(g_fault.kinds & kind)) return false;
    const int n = ++g_calls;
    if (g_fault.from == 0 || n < g_fault.from || (n > g_fault.from && !g_fault.lasting))
        return false;
    if (g_fault.kill) ::kill(::getpid(), SIGKILL);
    errno = g_fault.error;
    return true;
}

template <class F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    return fails(kWrite) ? -1 : next(fd, data, size);
}

// Counted and failed like the others, but never sent to the disk: no test here cuts the
// power, so a flush changes nothing a test can see, and the disk's speed stays out of it.
int fsync(int fd) {
    if (fails(kFlush)) return -1;
    struct stat st {};
    return ::fstat(fd, &st);
}

int openat(int dir, const char* path, int flags, ...) {
    static const auto next = next_definition<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    if ((!g_fault.creating_opens_only || (flags & O_CREAT)) && fails(kOpen)) return -1;
    return next(dir, path, flags, mode);
}

// The same as openat from the current folder, fault included.
int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    return openat(AT_FDCWD, path, flags, mode);
}

int rename(const char* from, const char* to) noexcept {
    static const auto next = next_definition<int (*)(const char*, const char*)>("rename");
    return fails(kRename) ? -1 : next(from, to);
}

int link(const char* from, const char* to) noexcept {
    static const auto next = next_definition<int (*)(const char*, const char*)>("link");
    return fails(kLink) ? -1 : next(from, to);
}

int unlink(const char* path) noexcept {
    static const auto next = next_definition<int (*)(const char*)>("unlink");
    return fails(kUnlink) ? -1 : next(path);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
    static const auto next =
        next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    return fails(kRename) ? -1 : next(from_dir, from, to_dir, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) noexcept {
    static const auto next =
        next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
    return fails(kLink) ? -1 : next(from_dir, from, to_dir, to, flags);
}

int unlinkat(int dir, const char* path, int flags) noexcept {
    static const auto next = next_definition<int (*)(int, const char*, int)>("unlinkat");
    return fails(kUnlink) ? -1 : next(dir, path, flags);
}

int mkdirat(int dir, const char* path, mode_t mode) noexcept {
    static const auto next = next_definition<int (*)(int, const char*, mode_t)>("mkdirat");
    return fails(kMakeFolder) ? -1 : next(dir, path, mode);
}

int mkdir(const char* path, mode_t mode) noexcept {
    static const auto next = next_definition<int (*)(const char*, mode_t)>("mkdir");
    return fails(kMakeFolder) ? -1 : next(path, mode);
}

}  // extern "C"

namespace velmonth::testing {
namespace {

namespace fs = std::filesystem;
using registry::Entry;
using registry::Registry;
using registry::Section;

using Files = std::map<std::string, std::string>;

const std::string kLibrary = fs::canonical(VELMONTH_LIBRARY_PATH).string();
constexpr const char* kName = "velMonthPicker.velmonth";

// A registry folder of the test's own, named by VELMONTH_REGISTRY, and the states it is put in.
class Scratch {
  public:
    Scratch() {
        std::string templ = (fs::temp_directory_path() / "velmonth-fault-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
        base_ = templ;
        root_ = base_ / "registry";
        ::setenv("VELMONTH_REGISTRY", root_.c_str(), 1);
    }
    ~Scratch() {
        ::unsetenv("VELMONTH_REGISTRY");
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    const fs::path& root() const { return root_; }
    Registry registry() const { return Registry(root_); }

    // Every file and folder, the lock aside: what put_back() restores.
    Files everything() const {
        Files out;
        if (!fs::exists(root_)) return out;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            const std::string rel = fs::relative(e.path(), root_).string();
            if (rel != ".lock") out[rel] = e.is_directory() ? "<folder>" : read_file(e.path());
        }
        return out;
    }
    void put_back(const Files& files) const {
        fs::remove_all(root_);
        if (!files.empty()) fs::create_directories(root_);
        for (const auto& [rel, content] : files) {
            if (content == "<folder>")
                fs::create_directories(root_ / rel);
            else
                std::ofstream(root_ / rel, std::ios::binary) << content;
        }
    }
    // The published entries: what a reader can find.
    Files entries() const {
        Files out;
        for (const auto& [rel, content] : everything())
            if (content != "<folder>" && rel.find("/.") == std::string::npos && rel.front() != '.')
                out[rel] = content;
        return out;
    }
    // Temporary files, kept copies and change records: none once a writer has swept.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& [rel, content] : everything())
            if (rel.find("/.") != std::string::npos || rel.front() == '.') out.push_back(rel);
        return out;
    }
    bool change_recorded() const { return fs::exists(root_ / ".change"); }

    // What a host finds: the library's path, "none", or "refused".
    std::string looked_up() const {
        try {
            const auto found = registry::find_class(registry(), kName);
            return found ? found->server : "none";
        } catch (const registry::RegistryError&) {
            return "refused";
        }
    }

  private:
    fs::path base_;
    fs::path root_;
};

// A starting state, and the call made from it.
struct Scenario {
    const char* name;
    std::function<void(const Scratch&)> prepare;
    bool registering;
    com::Status call() const {
        return registering ? library().register_server() : library().unregister_server();
    }
};

// Another class's entries, which no call of ours may touch.
void enter_other_class(const Scratch& s) {
    testing::enter_other_class(s.registry());
}

const Scenario kScenarios[] = {
    {"registering over an older registration",
     [](const Scratch& s) {
         enter_other_class(s);
         package::register_record(s.registry(), package::kRegistration, "/old/lib.so");
     },
     true},
    {"registering into no registry at all", [](const Scratch&) {}, true},
    {"unregistering",
     [](const Scratch& s) {
         enter_other_class(s);
         package::register_record(s.registry(), package::kRegistration, kLibrary);
     },
     false},
};

// A scenario's states: before the call, after it, and what a host finds in each.
struct States {
    Files start;  // every file, to put back before each run
    Files before, after;
    std::string found_before, found_after;
    int calls = 0;  // of the kinds counted, in a call that meets no fault
};

States states_of(const Scratch& s, const Scenario& scenario, const Fault& counting) {
    States st;
    fs::remove_all(s.root());
    scenario.prepare(s);
    st.start = s.everything();
    s.put_back(st.start);  // as every run starts: the lock file, say, made anew
    st.before = s.entries();
    st.found_before = s.looked_up();
    g_fault = counting;
    g_fault.from = 0;
    g_calls = 0;
    g_armed = true;
    const com::Status status = scenario.call();
    g_armed = false;
    st.calls = g_calls;
    EXPECT_EQ(status, com::kOk) << last_error_text();
    st.after = s.entries();
    st.found_after = s.looked_up();
    return st;
}

struct Mode {
    const char* name;
    Fault fault;
    // Whether a failed call has put everything back by the time it returns. When the fault also
    // stops putting back (renames fail), the change stays recorded and lookups refuse it until
    // the next call that can undo it does.
    bool undone_at_once;
};

void expect_all_or_nothing(const Mode& mode) {
    library();
    Scratch s;
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        const States st = states_of(s, scenario, mode.fault);
        ASSERT_NE(st.before, st.after);
        for (int at = 1; at <= st.calls; ++at) {
            SCOPED_TRACE("fault at call " + std::to_string(at) + " of " + std::to_string(st.calls));
            s.put_back(st.start);
            g_fault = mode.fault;
            g_fault.from = at;
            g_calls = 0;
            g_armed = true;
            const com::Status status = scenario.call();
            const std::string why = last_error_text();
            const bool made = status == com::kOk;
            // Still under the fault (the disk still full): what a host finds.
            const std::string found_meanwhile = s.looked_up();
            g_armed = false;
            if (made) {
                EXPECT_EQ(s.entries(), st.after);
                EXPECT_FALSE(s.change_recorded());
            } else {
                EXPECT_NE(why.find(s.root().string()), std::string::npos) << why;
                if (mode.undone_at_once) {
                    EXPECT_EQ(s.entries(), st.before);
                    EXPECT_FALSE(s.change_recorded());
                } else if (s.entries() != st.before) {
                    EXPECT_TRUE(s.change_recorded());  // so the next call undoes it
                }
            }
            const std::string& expected = made ? st.found_after : st.found_before;
            if (mode.fault.lasting && !mode.undone_at_once)
                EXPECT_TRUE(found_meanwhile == expected || found_meanwhile == "refused")
                    << found_meanwhile;
            else
                EXPECT_EQ(found_meanwhile, expected);
            // Once the fault is gone, the next lookup finds the whole change or none of it.
            EXPECT_EQ(s.looked_up(), expected);
            EXPECT_EQ(s.entries(), made ? st.after : st.before);
            EXPECT_FALSE(s.change_recorded());
        }
    }
}

TEST(RegistrationUnderFaults, TheDiskFullFromAnyCallOn) {
    expect_all_or_nothing(
        {"disk full", {kOpen | kWrite | kLink | kMakeFolder, 0, true, ENOSPC, true}, true});
}

TEST(RegistrationUnderFaults, AnyOneCallFailingOnce) {
    expect_all_or_nothing({"one call fails", {kAnyCall, 0, false, EIO}, true});
}

TEST(RegistrationUnderFaults, FlushesFailingFromAnyCallOn) {
    expect_all_or_nothing({"flushes fail", {kFlush, 0, true, EIO}, true});
}

TEST(RegistrationUnderFaults, RenamesFailingFromAnyCallOn) {
    expect_all_or_nothing({"renames fail", {kRename, 0, true, EIO}, false});
}

TEST(RegistrationUnderFaults, EveryCallFailingFromAnyCallOn) {
    expect_all_or_nothing({"every call fails", {kAnyCall, 0, true, EIO}, false});
}

// Another component's registration, made by the same code: a next call that leaves ours alone.
package::RegistrationRecord another_component() {
    package::RegistrationRecord r = package::kRegistration;
    r.library_id.data1 = r.class_id.data1 = r.default_interface.data1 = 0x0A0A0A0A;
    r.class_id.data2 = 1;
    r.default_interface.data2 = 2;
    r.has_events = false;
    r.prog_id = "Another.component";
    return r;
}

// Our entries, the other component's aside.
Files ours(Files entries) {
    std::erase_if(entries,
                  [](const auto& e) { return e.second.find("0A0A0A0A") != std::string::npos; });
    return entries;
}

// A caller killed at each file call that changes the disk, in turn (reads change nothing to
// be left half done). The next call on the registry, whichever it is (a lookup, registering
// or unregistering another component), finds the killed one's whole change or none of it, and
// a writer leaves nothing of it behind.
void expect_all_or_nothing_after_a_kill(const Scenario& scenario) {
    library();  // loaded before the fork, as a host would have it
    Scratch s;
    const Fault changing{kAnyCall, 0, false, 0, true, true};
    const States st = states_of(s, scenario, changing);
    const package::RegistrationRecord other = another_component();
    for (int at = 1; at <= st.calls; ++at) {
        SCOPED_TRACE("killed at call " + std::to_string(at) + " of " + std::to_string(st.calls));
        s.put_back(st.start);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_fault = changing;
            g_fault.from = at;
            g_calls = 0;
            g_armed = true;
            scenario.call();
            ::_exit(0);  // not killed: told apart below
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        std::string found;
        switch (at % 3) {
            case 0:
                found = s.looked_up();
                break;
            case 1:
                package::register_record(s.registry(), other, "/opt/another/lib.so");
                break;
            case 2:
                package::unregister_record(s.registry(), other);
                break;
        }
        const Files now = ours(s.entries());
        EXPECT_TRUE(now == st.before || now == st.after);
        if (!found.empty()) {
            EXPECT_EQ(found, now == st.after ? st.found_after : st.found_before);
        }
        EXPECT_FALSE(s.change_recorded());
        if (at % 3 != 0) {
            EXPECT_EQ(s.leftovers(), std::vector<std::string>{});  // swept by the writer
        }
    }
}

TEST(RegistrationKilled, RegisteringOverAnOlderRegistration) {
    expect_all_or_nothing_after_a_kill(kScenarios[0]);
}

TEST(RegistrationKilled, RegisteringIntoNoRegistryAtAll) {
    expect_all_or_nothing_after_a_kill(kScenarios[1]);
}

TEST(RegistrationKilled, Unregistering) {
    expect_all_or_nothing_after_a_kill(kScenarios[2]);
}

}  // namespace
}  // namespace velmonth::testing
