// The velmonth-host script language: one command a line, run against one control at a time.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/connection.hpp"
#include "velmonth/dates.hpp"
#include "velmonth/form.hpp"

namespace velmonth::host {

// Where a host's forms come from: the headless recording surface, or real Qt widgets.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Form> make_form(const DateFacility& dates) = 0;
    // Writes the control as a person sees it; throws std::runtime_error where it cannot.
    virtual void screenshot(Form& form, const std::string& path) = 0;
    // The control on `form` is reached through `connection` from now on; nullptr just before
    // the control goes. A form that describes the control to assistive technology reads its
    // state there.
    virtual void control_attached(Form&, Connection*) {}
};

std::unique_ptr<Backend> make_headless_backend();

struct ScriptOptions {
    std::optional<std::chrono::year_month_day> today;
    std::string png_dir;
    bool echo = false;  // print each command before its output
};

class ScriptRunner;

// The longest line a script may have, not counting its newline; a longer one is refused and
// read away.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// A line still without its newline after this many bytes is taken for an endless input (such as
// /dev/zero) and ends the run.
inline constexpr std::size_t kMaxRunOnBytes = 64 * 1024 * 1024;

// How a run ended: at the end of its input, on a line with no end in sight, or because what it
// printed could not be written.
enum class RunEnd { Finished, EndlessLine, OutputFailed };

// One command of the language: its verb, its arguments as the help shows them, and what runs it
// with the rest of the line.
struct Verb {
    std::string_view name;
    std::string_view arguments;
    void (ScriptRunner::*run)(std::string_view rest);
    bool needs_control = true;  // prints "error: no control" before any create
    bool raw_rest = false;      // takes the rest of the line as it stands, spaces included
};

// Every command, in the order the help lists them.
std::span<const Verb> script_verbs();

class ScriptRunner {
  public:
    ScriptRunner(Backend& backend, ControlFactory& factory, ScriptOptions options,
                 std::ostream& out);
    ~ScriptRunner();

    void run_line(std::string_view line);
    // Runs every line of `in`, holding at most one line of kMaxLineBytes at a time.
    RunEnd run(std::istream& in);

    // The current control and its form (null before the first create).
    Form* form() { return form_.get(); }
    Connection* connection() { return connection_.get(); }
    // The form a host's window shows, as the backend's own type: the script's control, or one
    // made now. Null, having said so on standard error, when there is none.
    template <class BackendForm>
    BackendForm* form_for_window() {
        if (!connection_) run_line("create");
        auto* shown = connection_ ? dynamic_cast<BackendForm*>(form_.get()) : nullptr;
        if (!shown) say_no_control_to_show();
        return shown;
    }

  private:
    friend std::span<const Verb> script_verbs();
    static void say_no_control_to_show();

    // Creating and hosting.
    void create(std::string_view rest);
    void save(std::string_view rest);
    void resize(std::string_view rest);
    void show(std::string_view rest);
    void size(std::string_view rest);
    // A person's input.
    void click(std::string_view rest);
    void mouse(std::string_view rest);
    void focus(std::string_view rest);
    void type(std::string_view rest);
    void key(std::string_view rest);
    void leave(std::string_view rest);
    // A program's calls.
    void get(std::string_view rest);
    void set(std::string_view rest);
    void call(std::string_view rest);
    void dispid(std::string_view rest);
    void invoke(std::string_view rest);
    // Looking inside.
    void fields(std::string_view rest);
    void cur(std::string_view rest);
    void focused(std::string_view rest);
    void selection(std::string_view rest);
    void layout(std::string_view rest);
    void enabled_children(std::string_view rest);
    void grid(std::string_view rest);
    void ops(std::string_view rest);
    void screenshot(std::string_view rest);

    ControlView view();
    void print_value(const HostValue& v);

    Backend& backend_;
    ControlFactory& factory_;
    ScriptOptions options_;
    std::ostream& out_;
    DateFacility dates_;
    std::unique_ptr<Form> form_;
    std::unique_ptr<Connection> connection_;  // declared after its form: destroyed first
};

}  // namespace velmonth::host
