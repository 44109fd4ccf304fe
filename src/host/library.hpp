// The component library as a file on disk: finding it (an explicit path, the registry, or the
// copy beside velmonth-host) and loading it with its four entry points.
#pragma once

#include <string>

#include "velmonth/com.hpp"

namespace velmonth::host {

// The name hosts look the class up by.
inline constexpr const char* kProgId = "velMonthPicker.velmonth";

class Library {
  public:
    // std::runtime_error when the file cannot be loaded or lacks an entry point.
    explicit Library(const std::string& path);
    // As a container does: unloads only when the library says nothing of it is in use.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }
    com::Status register_server() { return register_(); }
    com::Status unregister_server() { return unregister_(); }
    // The class factory of `clsid`; DispatchError when the library refuses.
    com::Ref<com::IClassFactory> factory(const com::Guid& clsid);

  private:
    void* symbol(const char* name);

    std::string path_;
    void* handle_ = nullptr;
    com::CanUnloadNowFn can_unload_ = nullptr;
    com::GetClassObjectFn get_class_object_ = nullptr;
    com::RegisterServerFn register_ = nullptr;
    com::RegisterServerFn unregister_ = nullptr;
};

struct Located {
    std::string path;
    com::Guid clsid;
};

// `library` when given; else the registry's entry for velMonthPicker.velmonth, when the file
// it names passes registry::check_library_file; else the library beside velmonth-host (or in
// the lib folder beside its bin folder). std::runtime_error with a text for a person when
// there is none, or when the registry's entry or its library is refused (and why).
Located locate_library(const std::string& library);

}  // namespace velmonth::host
