// Registering and unregistering through the entry points into a registry folder of the test's
// own: what is written, that nothing of other classes is touched, corrupt or unreadable
// entries, changes that fail half-way, writers killed mid-write, readers of entries being
// replaced, and where the registry lives by default.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "package/library_client.hpp"
#include "package/other_class.hpp"
#include "package/registration.hpp"
#include "package/registry.hpp"

namespace velmonth::testing {
namespace {

namespace fs = std::filesystem;
using registry::Entry;
using registry::Registry;
using registry::Section;

// Sets an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every file under `root` with its content, folders as "<folder>", anything else by its type
// (never opened: a FIFO would wait); the lock file aside.
std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (rel == ".lock") continue;
        if (e.is_symlink()) {
            out[rel] = "<link to " + fs::read_symlink(e.path()).string() + ">";
        } else if (e.is_directory()) {
            out[rel] = "<folder>";
        } else if (!e.is_regular_file()) {
            out[rel] = "<special file>";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            out[rel] = s.str();
        }
    }
    return out;
}

// The files a reader can see: entries, and temporary files if any, but no folders.
std::map<std::string, std::string> entries_only(std::map<std::string, std::string> files) {
    std::erase_if(files, [](const auto& f) { return f.second == "<folder>"; });
    return files;
}

// A writer's temporary file, never an entry.
bool is_temporary(const fs::path& file) {
    return file.filename().string().front() == '.';
}

// A registry folder of the test's own, named by VELMONTH_REGISTRY while it lives.
class TempRegistry {
  public:
    TempRegistry()
        : base_(make_base()), root_(base_ / "registry"), env_("VELMONTH_REGISTRY", root_.c_str()) {}
    ~TempRegistry() {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    const fs::path& root() const { return root_; }
    const fs::path& base() const { return base_; }
    Registry registry() const { return Registry(root_); }

    void write_file(const std::string& relative, const std::string& content) const {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }

    // Every file under the registry with its content; the lock file aside.
    std::map<std::string, std::string> files() const { return files_under(root_); }

  private:
    static fs::path make_base() {
        std::string templ = (fs::temp_directory_path() / "velmonth-registry-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
        return templ;
    }

    fs::path base_;
    fs::path root_;
    ScopedEnv env_;
};

const std::string kLibrary = fs::canonical(VELMONTH_LIBRARY_PATH).string();
const std::string kClass = registry::file_name(com::kClassId);
const std::string kTypeLib = registry::file_name(com::kLibraryId) + "-1.0";
const std::string kInterface = registry::file_name(com::kDefaultInterfaceId);
const std::string kEvents = registry::file_name(com::kEventInterfaceId);
constexpr const char* kName = "velMonthPicker.velmonth";

TEST(Registration, EntersTheClassFromTheRegistrationRecord) {
    TempRegistry temp;
    ASSERT_EQ(library().register_server(), com::kOk);
    const Registry reg = temp.registry();

    const Entry cls{{"Kind", "Class"},
                    {"Id", com::to_string(com::kClassId)},
                    {"Name", "velmonth"},
                    {"InprocServer32", kLibrary},
                    {"ThreadingModel", "Apartment"},
                    {"Control", ""},
                    {"MiscStatus", "0x00020191"},
                    {"ToolboxBitmap32", kLibrary + ",30000"},
                    {"TypeLib", com::to_string(com::kLibraryId)},
                    {"Version", "1.0"},
                    {"ProgID", kName},
                    {"DefaultInterface", com::to_string(com::kDefaultInterfaceId)},
                    {"SourceInterface", com::to_string(com::kEventInterfaceId)}};
    EXPECT_EQ(reg.read(Section::Classes, kClass), cls);

    const Entry name{{"Kind", "Name"}, {"Name", kName}, {"Class", com::to_string(com::kClassId)}};
    EXPECT_EQ(reg.read(Section::Names, kName), name);

    const Entry typelib{{"Kind", "TypeLib"},
                        {"Id", com::to_string(com::kLibraryId)},
                        {"Version", "1.0"},
                        {"Name", "velmonthPicker"},
                        {"HelpString", "velMonthPicker"},
                        {"HelpDir", ""},
                        {"Locale", "0"},
                        {"Flags", "Control"},
                        {"Path", kLibrary}};
    EXPECT_EQ(reg.read(Section::TypeLibs, kTypeLib), typelib);

    for (const auto& [file, id, label] :
         {std::tuple{kInterface, com::kDefaultInterfaceId, "_velmonth"},
          std::tuple{kEvents, com::kEventInterfaceId, "__velmonth"}}) {
        SCOPED_TRACE(label);
        const Entry iface{{"Kind", "Interface"},
                          {"Id", com::to_string(id)},
                          {"Name", label},
                          {"Dispatch", "TypeLib"},
                          {"TypeLib", com::to_string(com::kLibraryId)},
                          {"Version", "1.0"}};
        EXPECT_EQ(reg.read(Section::Interfaces, file), iface);
    }

    const auto found = registry::find_class(reg, kName);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->clsid, com::kClassId);
    EXPECT_EQ(found->server, kLibrary);
}

TEST(Registration, RegisteringAgainChangesNothing) {
    TempRegistry temp;
    ASSERT_EQ(library().register_server(), com::kOk);
    const auto once = temp.files();
    ASSERT_EQ(library().register_server(), com::kOk);
    EXPECT_EQ(temp.files(), once);
    EXPECT_EQ(once.size(), 9u);  // four folders, five entries
}

TEST(Registration, UnregisterRemovesExactlyWhatWasEntered) {
    TempRegistry temp;
    const std::string header = "velmonth-registry-entry 1\n";
    const std::string other_class = "11111111-2222-3333-4444-555555555555";
    temp.write_file("classes/" + other_class,
                    header + "Kind=Class\nId={" + other_class + "}\nInprocServer32=/x.so\n");
    temp.write_file("names/Other.thing", header + "Kind=Name\nClass={" + other_class + "}\n");
    temp.write_file("interfaces/99999999-2222-3333-4444-555555555555",
                    header + "Kind=Interface\nTypeLib={00000000-0000-0000-0000-000000000009}\n");
    temp.write_file("typelibs/" + registry::file_name(com::kLibraryId) + "-2.0",
                    header + "Kind=TypeLib\nVersion=2.0\n");
    temp.write_file("notes.txt", "not an entry at all");
    const auto before = temp.files();

    ASSERT_EQ(library().register_server(), com::kOk);
    EXPECT_EQ(temp.files().size(), before.size() + 5);
    ASSERT_EQ(library().unregister_server(), com::kOk);
    EXPECT_EQ(temp.files(), before);

    // Unregistering what is not there is no failure.
    EXPECT_EQ(library().unregister_server(), com::kOk);
    EXPECT_EQ(temp.files(), before);
}

// A name or an interface that another registration has taken over since is no longer ours to
// remove; everything else of ours goes.
TEST(Registration, UnregisterLeavesWhatAnotherLibraryHasTakenOver) {
    const std::string header = "velmonth-registry-entry 1\n";
    const std::string other_library = "{00000000-0000-0000-0000-000000000009}";
    auto interface_of_other_library = [&](const com::Guid& id, const char* label) {
        return header + "Kind=Interface\nId=" + com::to_string(id) + "\nName=" + label +
               "\nDispatch=TypeLib\nTypeLib=" + other_library + "\nVersion=1.0\n";
    };
    struct Row {
        const char* name;
        std::string file;
        std::string content;
    };
    const Row rows[] = {
        {"the name, now another class's", std::string("names/") + kName,
         header + "Kind=Name\nName=" + kName + "\nClass={11111111-2222-3333-4444-555555555555}\n"},
        {"the default interface, now another type library's", "interfaces/" + kInterface,
         interface_of_other_library(com::kDefaultInterfaceId, "_velmonth")},
        {"the event interface, now another type library's", "interfaces/" + kEvents,
         interface_of_other_library(com::kEventInterfaceId, "__velmonth")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempRegistry temp;
        ASSERT_EQ(library().register_server(), com::kOk);
        temp.write_file(row.file, row.content);
        ASSERT_EQ(library().unregister_server(), com::kOk);
        EXPECT_EQ(entries_only(temp.files()),
                  (std::map<std::string, std::string>{{row.file, row.content}}));
    }
}

TEST(Registration, UnregisterOfANeverUsedRegistryCreatesNothing) {
    TempRegistry temp;
    EXPECT_EQ(library().unregister_server(), com::kOk);
    EXPECT_FALSE(fs::exists(temp.root()));
}

TEST(Registration, ACorruptEntryStopsEverythingAndIsLeftAlone) {
    const std::string header = "velmonth-registry-entry 1\n";
    struct Row {
        const char* name;
        std::string file;
        std::string content;  // "<folder>": a folder where the entry should be
        com::Status status;
    };
    const Row rows[] = {
        {"no header", "classes/" + kClass, "InprocServer32=/x.so\n", com::kInvalidData},
        {"empty file", "classes/" + kClass, "", com::kInvalidData},
        {"a line without =", "classes/" + kClass, header + "Kind=Class\nwhat\n", com::kInvalidData},
        {"a repeated key", "classes/" + kClass, header + "Kind=Class\nKind=Class\n",
         com::kInvalidData},
        {"an entry of another kind", "classes/" + kClass, header + "Kind=Name\n",
         com::kInvalidData},
        {"binary data", "typelibs/" + kTypeLib, header + std::string("Kind=TypeLib\n\0\x01", 16),
         com::kInvalidData},
        {"a control character", "interfaces/" + kInterface, header + "Kind=Interface\x1b\n",
         com::kInvalidData},
        {"no Kind", "interfaces/" + kEvents, header + "Name=__velmonth\n", com::kInvalidData},
        {"a corrupt name", std::string("names/") + kName, "garbage", com::kInvalidData},
        {"an unreadable entry", "classes/" + kClass, "<folder>", com::kFail},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            TempRegistry temp;
            if (row.content == "<folder>")
                fs::create_directories(temp.root() / row.file);
            else
                temp.write_file(row.file, row.content);
            const auto before = temp.files();
            EXPECT_EQ(library().register_server(), row.status);
            EXPECT_EQ(temp.files(), before);  // nothing written, the bad entry untouched
            const std::string why = last_error_text();
            EXPECT_NE(why.find((temp.root() / row.file).string()), std::string::npos) << why;
        }
        {
            TempRegistry temp;
            ASSERT_EQ(library().register_server(), com::kOk);
            EXPECT_EQ(last_error_text(), "");  // a success leaves no story behind
            std::error_code ec;
            fs::remove(temp.root() / row.file, ec);
            if (row.content == "<folder>")
                fs::create_directories(temp.root() / row.file);
            else
                temp.write_file(row.file, row.content);
            const auto before = temp.files();
            EXPECT_EQ(library().unregister_server(), row.status);
            EXPECT_EQ(temp.files(), before);  // nothing removed
        }
    }
}

// What a call returned, and the library's account of a failure, when it ran in a child.
struct Outcome {
    com::Status status = com::kFail;
    std::string error;
};

constexpr uid_t kNobody = 65534;

// Runs `body` in a child, so that a call that would wait forever ends the child (an alarm),
// not the test run.
Outcome in_child(const std::function<Outcome()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    library();  // loaded before the fork, as a host would have it
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw std::runtime_error("fork");
    }
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::alarm(60);
        const Outcome out = body();
        std::string report(reinterpret_cast<const char*>(&out.status), sizeof out.status);
        report += out.error;
        for (std::string_view rest = report; !rest.empty();) {
            const ssize_t n = ::write(pipe_fds[1], rest.data(), rest.size());
            if (n <= 0) ::_exit(1);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome out;
    if (report.size() < sizeof out.status) {
        out.error = "the child reported nothing: " +
                    (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) +
                                               " (SIGALRM: it waited forever)"
                                         : "status " + std::to_string(status));
        return out;
    }
    std::memcpy(&out.status, report.data(), sizeof out.status);
    out.error = report.substr(sizeof out.status);
    return out;
}

// Runs `call` in a child as an ordinary user, for whom folder permissions count even when the
// tests run as root.
Outcome as_ordinary_user(com::RegisterServerFn call) {
    return in_child([call] {
        Outcome out;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            out.error = "cannot leave root";
        } else {
            out.status = call();
            out.error = last_error_text();
        }
        return out;
    });
}

// A registration or unregistration whose last change fails puts back what the earlier changes
// replaced or removed: no class without its name, no stray entries, no entries lost.
TEST(Registration, AChangeThatFailsHalfWayPutsBackWhatWasThere) {
    enum class Block { LinkToNowhere, FolderNotWritable };
    struct Row {
        const char* name;
        bool registered_before;
        bool unregistering;
        Block block;
        com::Status status;
    };
    const Row rows[] = {
        {"registering into an empty registry", false, false, Block::LinkToNowhere, com::kFail},
        {"registering over an older registration", true, false, Block::LinkToNowhere, com::kFail},
        {"registering into a folder it may not write", true, false, Block::FolderNotWritable,
         com::kAccessDenied},
        {"unregistering from a folder it may not write", true, true, Block::FolderNotWritable,
         com::kAccessDenied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempRegistry temp;
        if (row.registered_before) {
            ASSERT_EQ(library().register_server(), com::kOk);
            // The older registration points elsewhere, so a restore is told from a rewrite.
            auto cls = temp.files().at("classes/" + kClass);
            for (std::size_t at; (at = cls.find(VELMONTH_LIBRARY_PATH)) != std::string::npos;)
                cls.replace(at, std::string(VELMONTH_LIBRARY_PATH).size(), "/old/lib.so");
            temp.write_file("classes/" + kClass, cls);
        }
        // The caller may write everywhere but in the names folder, which comes last: it owns
        // the rest (folders that anyone may write are not trusted).
        ASSERT_EQ(::chmod(temp.base().c_str(), 0755), 0);
        for (const char* folder : {"classes", "interfaces", "typelibs"})
            fs::create_directories(temp.root() / folder);
        std::ofstream(temp.root() / ".lock", std::ios::app).close();
        for (const char* file : {"", "classes", "interfaces", "typelibs", ".lock"}) {
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown((temp.root() / file).c_str(), kNobody, kNobody), 0) << file;
            }
        }
        const fs::path names = temp.root() / "names";
        if (row.block == Block::LinkToNowhere) {
            // A link to nowhere where the names folder should be: refused as any link is.
            fs::remove_all(names);
            fs::create_symlink(temp.base() / "nowhere", names);
        } else {
            fs::create_directories(names);
            ASSERT_EQ(::chmod(names.c_str(), 0555), 0);
        }
        const auto before = entries_only(temp.files());

        const Outcome out = as_ordinary_user(row.unregistering ? library().unregister_server
                                                               : library().register_server);
        EXPECT_EQ(out.status, row.status) << out.error;
        EXPECT_EQ(entries_only(temp.files()), before);
        EXPECT_NE(out.error.find(names.string()), std::string::npos) << out.error;
        ::chmod(names.c_str(), 0755);  // so that it can be cleaned up
    }
}

TEST(Registration, ALibraryPathThatCannotBeStoredIsRefused) {
    TempRegistry temp;
    const fs::path odd = temp.base() / "two\nlines";
    fs::create_directories(odd);
    fs::copy_file(VELMONTH_LIBRARY_PATH, odd / "libvelMonthPicker.so");
    // The copy is loaded in a child: a second instance of the library (with its own thread-local
    // error slot) in this process made LeakSanitizer's exit-time scan crash now and then.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const EntryPoints copy = load_library((odd / "libvelMonthPicker.so").string());
        ::_exit(copy.register_server() == com::kInvalidData ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(temp.files().empty());
}

TEST(Registration, TwoProcessesAtOnceLeaveAWholeRegistry) {
    TempRegistry temp;
    // One process registers over and over while the other unregisters: each call is whole, so
    // whatever the order, the end is either every entry or none, and no temporary file stays.
    auto run = [](bool registering) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < 40; ++i)
                failures += (registering ? library().register_server()
                                         : library().unregister_server()) != com::kOk;
            ::_exit(failures == 0 ? 0 : 1);
        }
        return pid;
    };
    library();  // loaded before the fork, as a host would have it
    const pid_t a = run(true);
    const pid_t b = run(false);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto files = temp.files();
    std::size_t entries = 0;
    for (const auto& [path, content] : files) {
        EXPECT_EQ(fs::path(path).filename().string().front() == '.', false) << path;
        if (content != "<folder>") ++entries;
    }
    EXPECT_TRUE(entries == 0 || entries == 5) << entries;

    // Two registering at once end registered.
    const pid_t c = run(true);
    const pid_t d = run(true);
    for (pid_t pid : {c, d}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto found = registry::find_class(temp.registry(), kName);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->server, kLibrary);
}

// Every published entry of a registry parses, and no entry is half there.
void expect_whole(const Registry& reg) {
    for (Section section :
         {Section::Classes, Section::Names, Section::Interfaces, Section::TypeLibs}) {
        const fs::path folder = reg.path_of(section, "x").parent_path();
        if (!fs::exists(folder)) continue;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string file = e.path().filename().string();
            if (file.front() == '.') continue;  // a writer's temporary file, never published
            EXPECT_NO_THROW(reg.read(section, file)) << e.path();
        }
    }
}

TEST(RegistryUnderLoad, ManyProcessesManyTimesLoseNothingOfAnotherClass) {
    TempRegistry temp;
    const Registry reg = temp.registry();
    enter_other_class(reg);
    std::map<std::string, std::string> other;
    for (const auto& [path, content] : temp.files())
        if (content != "<folder>") other[path] = content;
    ASSERT_EQ(other.size(), 3u);

    library();  // loaded before the fork, as a host would have it
    constexpr int kProcesses = 6;
    constexpr int kRounds = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kRounds; ++i) {
                const bool registering = (i + p) % 2 == 0;
                failures += (registering ? library().register_server()
                                         : library().unregister_server()) != com::kOk;
                // What a reader sees at any moment is whole.
                try {
                    (void)registry::find_class(reg, kName);
                    (void)registry::find_class(reg, "Other.thing");
                } catch (const registry::RegistryError&) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const auto files = temp.files();
    for (const auto& [path, content] : other) {
        ASSERT_TRUE(files.count(path)) << path << " was lost";
        EXPECT_EQ(files.at(path), content) << path;
    }
    std::size_t ours = 0;
    for (const auto& [path, content] : files) {
        EXPECT_NE(fs::path(path).filename().string().front(), '.') << "left behind: " << path;
        if (content != "<folder>" && !other.count(path)) ++ours;
    }
    EXPECT_TRUE(ours == 0 || ours == 5) << ours << " of our five entries";
    expect_whole(reg);
    const auto found = registry::find_class(reg, "Other.thing");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->server, "/opt/other/libother.so");
}

// Whether a writer has a temporary file beside an entry: it is between writing and publishing.
bool has_temporary(const fs::path& root) {
    for (const char* folder : {"classes", "names", "interfaces", "typelibs"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root / folder, ec))
            if (is_temporary(e.path())) return true;
    }
    return false;
}

TEST(RegistryUnderLoad, WritersKilledMidWriteLeaveEveryEntryWholeAndTheNextRegistrationSweeps) {
    TempRegistry temp;
    const Registry reg = temp.registry();
    ASSERT_EQ(library().register_server(), com::kOk);
    const auto registered = temp.files();

    // A writer that died between writing its temporary file and renaming it over the entry.
    const std::string full = registered.at("classes/" + kClass);
    temp.write_file("classes/." + kClass + ".a1b2c3", full.substr(0, full.size() / 2));
    EXPECT_EQ(reg.read(Section::Classes, kClass), registry::parse_entry(full, "the class"));
    EXPECT_EQ(registry::find_class(reg, kName)->server, kLibrary);
    ASSERT_EQ(library().register_server(), com::kOk);
    EXPECT_EQ(temp.files(), registered);

    // Writers that overwrite every entry, with registrations of two library paths in turn, and
    // remove them now and then, are frozen until one is caught with a temporary file beside an
    // entry, then killed there. Each entry a reader finds is then one whole version of it.
    const std::string paths[] = {kLibrary, "/opt/other/libvelMonthPicker.so"};
    std::map<std::string, std::set<std::string>> versions;
    for (const std::string& path : paths) {
        const fs::path scratch = temp.base() / ("scratch" + std::to_string(versions.size()));
        package::register_record(Registry(scratch), package::kRegistration, path);
        for (const auto& [file, content] : entries_only(files_under(scratch)))
            versions[file].insert(content);
    }
    ASSERT_EQ(versions.size(), 5u);

    library();  // loaded before the fork, as a host would have it
    constexpr int kRounds = 5;
    constexpr int kLooks = 500;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                // Killed long before the end; bounded all the same.
                for (int i = 0; i < 100000; ++i) {
                    if (i % 3 == 2)
                        package::unregister_record(reg, package::kRegistration);
                    else
                        package::register_record(reg, package::kRegistration, paths[i % 3]);
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        bool mid_write = false;
        bool writing = true;
        for (int look = 0; look < kLooks && writing && !mid_write; ++look) {
            ::usleep(100 + 50 * (look % 8));  // lets it run on to another point of its loop
            ::kill(pid, SIGSTOP);
            int status = 0;
            ::waitpid(pid, &status, WUNTRACED);
            writing = WIFSTOPPED(status);
            mid_write = writing && has_temporary(temp.root());
            if (writing && !mid_write) ::kill(pid, SIGCONT);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(writing) << "the writer ended by itself, status " << status;
        ASSERT_TRUE(mid_write) << "in " << kLooks
                               << " looks the writer never had a temporary file beside an entry";

        for (const auto& [file, content] : entries_only(temp.files())) {
            if (is_temporary(file)) continue;
            ASSERT_TRUE(versions.count(file)) << file;
            EXPECT_TRUE(versions.at(file).count(content)) << file << " is torn:\n" << content;
        }

        // The next registration goes through, sweeping what the dead writer left.
        ASSERT_EQ(library().register_server(), com::kOk);
        EXPECT_EQ(temp.files(), registered);
    }
}

// One write of a series, its number in every line, so that a read that stops short or mixes two
// writes is told from a whole one. Several pages long: reading it takes several calls.
Entry numbered_write(int n) {
    Entry entry{{"Kind", "Class"}, {"Write", std::to_string(n)}};
    for (int line = 0; line < 48; ++line)
        entry.add("Line" + std::to_string(line),
                  std::string(250, static_cast<char>('a' + n % 26)) + std::to_string(n));
    return entry;
}

bool is_one_whole_write(const Entry& entry) {
    const std::string* text = entry.find("Write");
    int n = -1;
    return text &&
           std::from_chars(text->data(), text->data() + text->size(), n).ec == std::errc{} &&
           entry == numbered_write(n);
}

// Up to `limit` bytes more from `fd`.
std::string read_up_to(int fd, std::size_t limit) {
    std::string text;
    char buf[1024];
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// Readers of an entry that is replaced over and over: some read it as fast as they can, one a
// page at a time with whole replacements in between. Each gets the entry as one write left it.
TEST(RegistryUnderLoad, ReadersOfAnEntryBeingReplacedSeeOneWholeWrite) {
    TempRegistry temp;
    const Registry reg = temp.registry();
    const std::string name = "0000000A-0000-0000-0000-000000000000";
    reg.write(Section::Classes, name, numbered_write(0));

    std::atomic<int> written{0};
    std::atomic<bool> writer_done{false};
    std::atomic<bool> stop{false};
    std::string writer_error;
    std::thread writer([&] {
        try {
            for (int n = 1; n <= 1000 && !stop; ++n) {
                reg.write(Section::Classes, name, numbered_write(n));
                written = n;
            }
        } catch (const registry::RegistryError& e) {
            writer_error = e.what();
        }
        writer_done = true;
    });
    std::atomic<int> torn{0};
    std::atomic<int> changes_seen{0};
    auto fast_reader = [&] {
        int last = 0;
        while (!stop) {
            try {
                const auto entry = reg.read(Section::Classes, name);
                if (!entry || !is_one_whole_write(*entry)) {
                    ++torn;
                    continue;
                }
                const int n = std::stoi(*entry->find("Write"));
                changes_seen += n != last;
                last = n;
            } catch (const registry::RegistryError&) {
                ++torn;
            }
        }
    };
    std::thread readers[] = {std::thread(fast_reader), std::thread(fast_reader)};

    constexpr int kSlowReads = 10;
    int slow_torn = 0;
    const std::string path = reg.path_of(Section::Classes, name).string();
    for (int i = 0; i < kSlowReads && !writer_done; ++i) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ++slow_torn;
            continue;
        }
        std::string text = read_up_to(fd, 4096);
        const int seen = written;
        while (written < seen + 2 && !writer_done) std::this_thread::yield();
        text += read_up_to(fd, 1 << 20);
        ::close(fd);
        try {
            slow_torn += !is_one_whole_write(registry::parse_entry(text, path));
        } catch (const registry::RegistryError&) {
            ++slow_torn;
        }
    }
    stop = true;
    writer.join();
    for (std::thread& reader : readers) reader.join();

    EXPECT_EQ(writer_error, "");
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(slow_torn, 0);
    EXPECT_GT(changes_seen, 0) << "the readers never saw a replacement";
    EXPECT_GE(written, 2 * kSlowReads);
}

TEST(RegistryFolder, FollowsTheEnvironment) {
    struct Row {
        const char* name;
        const char* registry;
        const char* data_home;
        const char* home;
        std::string expected;
    };
    const Row rows[] = {
        {"VELMONTH_REGISTRY first", "/r/reg", "/d", "/h", "/r/reg"},
        {"then XDG_DATA_HOME", nullptr, "/d", "/h", "/d/velmonth/registry"},
        {"a relative XDG_DATA_HOME is ignored", nullptr, "rel", "/h",
         "/h/.local/share/velmonth/registry"},
        {"then the home folder", nullptr, nullptr, "/h", "/h/.local/share/velmonth/registry"},
        {"an empty VELMONTH_REGISTRY is none", "", nullptr, "/h",
         "/h/.local/share/velmonth/registry"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv a("VELMONTH_REGISTRY", row.registry);
        ScopedEnv b("XDG_DATA_HOME", row.data_home);
        ScopedEnv c("HOME", row.home);
        EXPECT_EQ(registry::default_folder().string(), row.expected);
    }
}

TEST(RegistryEntries, RoundTripAndRefuseValuesOnSeveralLines) {
    const Entry entry{{"Kind", "Class"}, {"Path", "/a b/c,30000"}, {"Empty", ""}};
    EXPECT_EQ(registry::parse_entry(registry::format_entry(entry), "here"), entry);
    EXPECT_THROW(registry::format_entry(Entry{{"Kind", "Class"}, {"Path", "a\nb"}}),
                 registry::RegistryError);
    EXPECT_THROW(registry::format_entry(Entry{{"Ki nd", "Class"}}), registry::RegistryError);
    const Registry reg("/nonexistent");
    EXPECT_THROW(reg.path_of(Section::Names, "../escape"), registry::RegistryError);
    EXPECT_THROW(reg.path_of(Section::Names, ".hidden"), registry::RegistryError);
}

// What the registry must not act on, put where an entry, a folder, the lock or the record of an
// unfinished change belongs: registering, unregistering and (when it is on their way) lookups
// refuse it, name it, change nothing and wait for nothing.
TEST(RegistryTrust, RefusesLinksSpecialFilesAndWhatOthersControl) {
    using Plant = std::function<void(const fs::path& file, const fs::path& base)>;
    const Plant link_to_it_elsewhere = [](const fs::path& file, const fs::path& base) {
        fs::rename(file, base / ("moved-" + file.filename().string()));
        fs::create_symlink(base / ("moved-" + file.filename().string()), file);
    };
    const Plant link_to_nothing = [](const fs::path& file, const fs::path& base) {
        fs::remove(file);
        fs::create_symlink(base / "link-target", file);
    };
    const Plant fifo = [](const fs::path& file, const fs::path&) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    };
    const Plant another_owner = [](const fs::path& file, const fs::path&) {
        ASSERT_EQ(::lchown(file.c_str(), kNobody, kNobody), 0);
    };
    const Plant open_to_all = [](const fs::path& file, const fs::path&) {
        ASSERT_EQ(::chmod(file.c_str(), fs::is_directory(file) ? 0777 : 0666), 0);
    };
    struct Row {
        const char* name;
        std::string file;  // in the registry folder; "" for the folder itself
        Plant plant;
        com::Status status;
        bool on_a_lookups_way;
        bool needs_root = false;  // only root can give a file to another user
    };
    const Row rows[] = {
        {"an entry that is a link", "classes/" + kClass, link_to_it_elsewhere, com::kFail, true},
        {"an entry that is a FIFO", std::string("names/") + kName, fifo, com::kFail, true},
        {"an entry of another user", "classes/" + kClass, another_owner, com::kAccessDenied, true,
         true},
        {"an entry others may write", "interfaces/" + kInterface, open_to_all, com::kAccessDenied,
         false},
        {"a folder that is a link", "names", link_to_it_elsewhere, com::kFail, true},
        {"a folder of another user", "typelibs", another_owner, com::kAccessDenied, false, true},
        {"a folder others may write", "classes", open_to_all, com::kAccessDenied, true},
        {"the registry folder, others may write", "", open_to_all, com::kAccessDenied, true},
        {"a lock that is a link", ".lock", link_to_nothing, com::kFail, true},
        {"a lock that is a FIFO", ".lock", fifo, com::kFail, true},
        {"a change record that is a link", ".change", link_to_nothing, com::kFail, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && ::geteuid() != 0) {
            std::cout << "skipped without root (no file of another user can be made): " << row.name
                      << "\n";
            continue;
        }
        TempRegistry temp;
        ASSERT_EQ(library().register_server(), com::kOk);
        const fs::path file = row.file.empty() ? temp.root() : temp.root() / row.file;
        row.plant(file, temp.base());
        const auto before = temp.files();
        const std::string named = "refusing " + file.string() + ":";

        for (const auto& [call, label] :
             {std::pair{library().register_server, "registering"},
              std::pair{library().unregister_server, "unregistering"}}) {
            SCOPED_TRACE(label);
            const Outcome out = in_child([call] { return Outcome{call(), last_error_text()}; });
            EXPECT_EQ(out.status, row.status) << out.error;
            EXPECT_NE(out.error.find(named), std::string::npos) << out.error;
            EXPECT_EQ(temp.files(), before);
            EXPECT_FALSE(fs::exists(temp.base() / "link-target"));  // no link was followed
        }
        const Outcome looked = in_child([&] {
            try {
                const auto found = registry::find_class(temp.registry(), kName);
                return Outcome{found && found->server == kLibrary ? com::kOk : com::kFalse, ""};
            } catch (const registry::RegistryError& e) {
                return Outcome{com::kFail, e.what()};
            }
        });
        if (row.on_a_lookups_way) {
            EXPECT_EQ(looked.status, com::kFail) << looked.error;
            EXPECT_NE(looked.error.find(named), std::string::npos) << looked.error;
        } else {
            EXPECT_EQ(looked.status, com::kOk) << looked.error;
        }
        EXPECT_EQ(temp.files(), before);
    }
}

// A host loads the library a registry entry names only when no one but the user or root can
// change it, or any folder or link on its way.
TEST(RegistryTrust, ALibraryIsLoadedOnlyWhenNoOneElseCanChangeIt) {
    TempRegistry temp;
    // Files of any content: the check comes before anything is loaded.
    auto library_in = [&](const std::string& folder, mode_t folder_mode) {
        const fs::path path = temp.base() / folder / "libvelMonthPicker.so";
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "library";
        ::chmod(path.parent_path().c_str(), folder_mode);
        ::chmod(path.c_str(), 0755);
        return path;
    };
    auto link_to = [&](const fs::path& target, const std::string& name) {
        fs::create_symlink(target, temp.base() / name);
        return temp.base() / name;
    };
    struct Row {
        const char* name;
        std::function<fs::path()> make;
        const char* refusal;  // nullptr: loaded
        bool needs_root;
    };
    const Row rows[] = {
        {"a library of the user", [&] { return library_in("own", 0755); }, nullptr, false},
        {"through a link of the user", [&] { return link_to(library_in("own", 0755), "a.so"); },
         nullptr, false},
        {"in a sticky folder all may write", [&] { return library_in("sticky", 01777); }, nullptr,
         false},
        {"a library others may write",
         [&] {
             const fs::path p = library_in("own", 0755);
             ::chmod(p.c_str(), 0666);
             return p;
         },
         "may be written by others (mode 0666)", false},
        {"in a folder others may write", [&] { return library_in("open", 0777); },
         "open may be written by others (mode 0777)", false},
        {"a library of another user",
         [&] {
             const fs::path p = library_in("own", 0755);
             ::chown(p.c_str(), kNobody, kNobody);
             return p;
         },
         "belongs to another user (uid 65534)", true},
        {"through a link of another user",
         [&] {
             const fs::path p = link_to(library_in("own", 0755), "b.so");
             ::lchown(p.c_str(), kNobody, kNobody);
             return p;
         },
         "belongs to another user (uid 65534)", true},
        {"a FIFO",
         [&] {
             ::mkfifo((temp.base() / "fifo.so").c_str(), 0644);
             return temp.base() / "fifo.so";
         },
         "is a FIFO, not a regular file", false},
        {"a folder", [&] { return temp.base(); }, "not a regular file", false},
        {"no file", [&] { return temp.base() / "none.so"; }, "No such file or directory", false},
        {"a relative path", [] { return fs::path("libvelMonthPicker.so"); }, "not an absolute path",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && ::geteuid() != 0) continue;
        const std::string path = row.make().string();
        try {
            registry::check_library_file(path);
            EXPECT_EQ(row.refusal, nullptr) << "loaded";
        } catch (const registry::RegistryError& e) {
            const std::string why = e.what();
            ASSERT_NE(row.refusal, nullptr) << why;
            EXPECT_EQ(why.rfind("cannot load " + path + ": ", 0), 0u) << why;
            EXPECT_NE(why.find(row.refusal), std::string::npos) << why;
        }
    }
}

// velmonth-host, beside the library in the build, finds a library through the registry: it
// refuses one that others may change, and says why, and loads it once they may not.
TEST(RegistryTrust, TheHostRefusesARegisteredLibraryOthersMayChange) {
    const fs::path host = fs::path(kLibrary).parent_path() / "velmonth-host";
    if (!fs::exists(host)) GTEST_SKIP() << "no velmonth-host beside " << kLibrary;
    TempRegistry temp;
    const fs::path copy = temp.base() / "lib" / "libvelMonthPicker.so";
    fs::create_directories(copy.parent_path());
    fs::copy_file(kLibrary, copy);
    package::register_record(temp.registry(), package::kRegistration, copy.string());
    std::ofstream(temp.base() / "script") << "create\nget Value\n";
    auto run_host = [&](std::string& err) {
        const std::string command =
            "'" + host.string() + "' --registry '" + temp.root().string() +
            "' --today 2026-12-12 - <'" + (temp.base() / "script").string() + "' >'" +
            (temp.base() / "out").string() + "' 2>'" + (temp.base() / "err").string() + "'";
        const int raw = std::system(command.c_str());
        std::ifstream in(temp.base() / "err");
        err.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    std::string err;
    ASSERT_EQ(::chmod(copy.c_str(), 0666), 0);
    EXPECT_EQ(run_host(err), 2);
    EXPECT_NE(err.find("cannot load " + copy.string() + ": " + copy.string() +
                       " may be written by others (mode 0666)"),
              std::string::npos)
        << err;
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    EXPECT_EQ(run_host(err), 0) << err;
}

// A setuid or setgid program must not take the registry's place from its caller's environment.
TEST(RegistryFolder, APrivilegedProcessIgnoresTheEnvironment) {
    if (const char* probe = std::getenv("VELMONTH_TEST_FOLDER_PROBE")) {
        // The privileged child: says which folder it would use.
        std::ofstream(probe) << registry::default_folder().string();
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process with two users";
    TempRegistry temp;
    const fs::path probe = temp.base() / "probe";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Another real user than the effective one: the kernel marks the program as privileged.
        const std::string exe = fs::read_symlink("/proc/self/exe").string();
        const std::string env[] = {"VELMONTH_TEST_FOLDER_PROBE=" + probe.string(),
                                   "VELMONTH_REGISTRY=/caller/registry",
                                   "XDG_DATA_HOME=/caller/data", "HOME=/caller"};
        const char* envp[] = {env[0].c_str(), env[1].c_str(), env[2].c_str(), env[3].c_str(),
                              nullptr};
        const char* argv[] = {
            exe.c_str(), "--gtest_filter=RegistryFolder.APrivilegedProcessIgnoresTheEnvironment",
            nullptr};
        const int output = ::open((temp.base() / "child-output").c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(output, 1);
        ::dup2(output, 2);
        if (::setresuid(kNobody, 0, 0) == 0)
            ::execve(exe.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream output(temp.base() / "child-output");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << "\n"
        << std::string(std::istreambuf_iterator<char>(output), {});
    std::ifstream in(probe);
    const std::string used((std::istreambuf_iterator<char>(in)), {});
    const passwd* root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(used, std::string(root->pw_dir) + "/.local/share/velmonth/registry");
}

}  // namespace
}  // namespace velmonth::testing
