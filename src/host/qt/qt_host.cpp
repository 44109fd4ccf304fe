// velmonth-host's Qt side: the application object, the Qt backend and the demo window.
#include "host/qt/qt_host.hpp"

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "host/qt/demo_window.hpp"
#include "qt/qt_form.hpp"

namespace velmonth::host {

namespace {

bool is_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

class QtApplicationSession final : public QtSession {
  public:
    QtApplicationSession(int& argc, char** argv) : app_(argc, argv) {}
    bool has_display() const override {
        const QString platform = QGuiApplication::platformName();
        return platform != "offscreen" && platform != "minimal";
    }

  private:
    QApplication app_;
};

class QtBackend final : public Backend {
  public:
    std::unique_ptr<Form> make_form(const DateFacility& dates) override {
        return std::make_unique<qt::QtForm>(dates, Recording::On);  // for `ops`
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

std::unique_ptr<QtSession> start_qt(int& argc, char** argv) {
    if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !is_set("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return std::make_unique<QtApplicationSession>(argc, argv);
}

std::unique_ptr<Backend> make_qt_backend() {
    return std::make_unique<QtBackend>();
}

int run_window(ScriptRunner& runner) {
    if (!runner.connection()) runner.run_line("create");
    auto* form = dynamic_cast<qt::QtForm*>(runner.form());
    if (!form || !runner.connection()) {
        std::cerr << "velmonth-host: no control to show\n";
        return 2;
    }
    qt::DemoWindow window(*form, *runner.connection());
    window.show();
    return QApplication::exec();
}

}  // namespace velmonth::host
