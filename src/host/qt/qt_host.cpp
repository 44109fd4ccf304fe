// velmonth-host's Qt side: the application object, the Qt backend and the demo window.
#include "host/qt/qt_host.hpp"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/qt/demo_window.hpp"
#include "qt/qt_form.hpp"

namespace velmonth::host {

namespace {

bool is_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The platform names of a QT_QPA_PLATFORM list ("wayland;xcb:option" names wayland and xcb).
std::vector<std::string> platform_names(const std::string& list) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(start, end - start);
        names.push_back(entry.substr(0, entry.find(':')));
        start = end + 1;
    }
    return names;
}

class QtApplicationSession final : public QtSession {
  public:
    // Qt reads its own options (-platform, -display, ...) from the arguments it is given; a
    // script's name or an option's value must not turn into one, so it gets the program alone.
    explicit QtApplicationSession(const char* program)
        : program_(program ? program : "velmonth-host"), app_(argc_, argv_) {}
    bool has_display() const override {
        const QString platform = QGuiApplication::platformName();
        return platform != "offscreen" && platform != "minimal";
    }
    const std::string& unusable_display() const override { return unusable_display_; }
    void set_unusable_display(std::string why) { unusable_display_ = std::move(why); }

  private:
    std::string program_;
    int argc_ = 1;
    char* argv_[2] = {program_.data(), nullptr};
    QApplication app_;
    std::string unusable_display_;
};

class QtBackend final : public Backend {
  public:
    std::unique_ptr<Form> make_form(const DateFacility& dates) override {
        return std::make_unique<qt::QtForm>(dates, Recording::On);  // for `ops`
    }

    void control_attached(Form& form, Connection* connection) override {
        auto* qt_form = dynamic_cast<qt::QtForm*>(&form);
        if (!qt_form) return;
        if (!connection) {
            qt_form->set_state_source({});
            return;
        }
        qt_form->set_state_source([connection] { return try_state(*connection); });
    }

    void screenshot(Form& form, const std::string& path) override {
        auto* qt_form = dynamic_cast<qt::QtForm*>(&form);
        if (!qt_form) throw std::runtime_error("screenshot needs the Qt backend");
        const QImage picture = qt_form->grab();
        if (picture.isNull()) throw std::runtime_error("the control has no area to show");
        // The folder the host was told to write into is made when it is missing.
        std::error_code ignored;
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
        if (!picture.save(QString::fromStdString(path), "PNG"))
            throw std::runtime_error("cannot write " + path);
    }
};

}  // namespace

// Qt ends the process when none of the platforms it is asked for starts, and a display that is
// named but gone (a stale $DISPLAY) is one that does not. Qt tries the platforms of a
// QT_QPA_PLATFORM list in turn, so the offscreen one always comes last, and what actually started
// tells whether the ones before it could.
std::unique_ptr<QtSession> start_qt(const char* program) {
    std::string list;
    std::string displays;  // the displays the environment names, as a person would say them
    const bool chosen = is_set("QT_QPA_PLATFORM");
    if (chosen) {
        list = std::getenv("QT_QPA_PLATFORM");
    } else {
        for (const auto& [variable, platform] :
             {std::pair{"WAYLAND_DISPLAY", "wayland"}, std::pair{"DISPLAY", "xcb"}}) {
            if (!is_set(variable)) continue;
            list += std::string(platform) + ";";
            displays += std::string(displays.empty() ? "" : " or ") + "the display " +
                        std::getenv(variable) + " ($" + variable + ")";
        }
        list += "offscreen";
    }
    const std::vector<std::string> wanted = platform_names(list);
    const bool has_offscreen = std::find(wanted.begin(), wanted.end(), "offscreen") != wanted.end();
    setenv("QT_QPA_PLATFORM", (has_offscreen ? list : list + ";offscreen").c_str(), 1);
    auto session = std::make_unique<QtApplicationSession>(program);
    const std::string started = QGuiApplication::platformName().toStdString();
    if (std::find(wanted.begin(), wanted.end(), started) == wanted.end())
        throw std::runtime_error("Qt cannot start the platform that $QT_QPA_PLATFORM names (" +
                                 list + ")");
    if (!chosen && started == "offscreen" && !displays.empty())
        session->set_unusable_display("Qt cannot open " + displays);
    return session;
}

std::unique_ptr<Backend> make_qt_backend() {
    return std::make_unique<QtBackend>();
}

int run_window(ScriptRunner& runner) {
    auto* form = runner.form_for_window<qt::QtForm>();
    if (!form) return 2;
    qt::DemoWindow window(*form, *runner.connection());
    window.show();
    return QApplication::exec();
}

}  // namespace velmonth::host
