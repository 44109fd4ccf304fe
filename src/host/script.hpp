// The velmonth-host script language: one command a line, run against one control at a time.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection.hpp"
#include "velmonth/dates.hpp"
#include "velmonth/form.hpp"

namespace velmonth::host {

// Where a host's forms come from: the headless recording surface, or real Qt widgets.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Form> make_form(const DateFacility& dates) = 0;
    // Every drawing operation since the last call, one line each.
    virtual std::vector<std::string> take_ops(Form& form) = 0;
    // Writes the control as a person sees it; throws std::runtime_error where it cannot.
    virtual void screenshot(Form& form, const std::string& path) = 0;
};

std::unique_ptr<Backend> make_headless_backend();

struct ScriptOptions {
    std::optional<std::chrono::year_month_day> today;
    std::string png_dir;
    bool echo = false;  // print each command before its output
};

class ScriptRunner {
  public:
    ScriptRunner(Backend& backend, ControlFactory& factory, ScriptOptions options,
                 std::ostream& out);
    ~ScriptRunner();

    void run_line(std::string_view line);
    void run(std::istream& in);

    // The current control and its form (null before the first create).
    Form* form() { return form_.get(); }
    Connection* connection() { return connection_.get(); }

  private:
    void dispatch(std::string_view verb, std::string_view rest, std::string_view line);
    void create(std::string_view rest);
    bool need_control();
    void print_value(const HostValue& v);

    Backend& backend_;
    ControlFactory& factory_;
    ScriptOptions options_;
    std::ostream& out_;
    DateFacility dates_;
    std::unique_ptr<Form> form_;
    std::unique_ptr<Connection> connection_;  // declared after its form: destroyed first
};

// Text forms shared by the host's commands.
std::string format_date(OleDate d);
std::optional<OleDate> parse_date_argument(std::string_view text);
// YYYY-MM-DD only, within the years the control supports.
std::optional<std::chrono::year_month_day> parse_today_argument(std::string_view text);
std::optional<Boolean> parse_boolean_argument(std::string_view text);
std::string format_boolean(Boolean b);

}  // namespace velmonth::host
