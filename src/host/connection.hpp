// How velmonth-host holds a control: created on a form through a class factory, driven by
// member name like a late-bound program, and read through a copy of its state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velmonth/com.hpp"
#include "velmonth/form.hpp"
#include "velmonth/inspection.hpp"

namespace velmonth::host {

// A value crossing the late-bound boundary.
struct HostValue {
    enum class Kind { Empty, Boolean, Date, Number };
    Kind kind = Kind::Empty;
    double number = 0;    // Date and Number
    Boolean boolean = 0;  // Boolean
};

enum class CallKind { Get, Put, Call };

// What the host knows of a member, from the control's type information.
struct MemberInfo {
    std::string name;
    bool method = false;
    com::VarType type = com::vt::Empty;  // a property's value: Boolean or Date
    com::DispId dispid = com::kDispIdNone;
};

// A call the dispatch layer refused before it reached the control.
class DispatchError : public std::runtime_error {
  public:
    explicit DispatchError(com::Status status)
        : std::runtime_error(com::status_text(status)), status_(status) {}
    std::uint32_t status() const noexcept { return static_cast<std::uint32_t>(status_); }

  private:
    com::Status status_;
};

// The name is no member of the control.
class UnknownName : public std::runtime_error {
  public:
    UnknownName() : std::runtime_error("unknown name") {}
};

class Connection {
  public:
    virtual ~Connection() = default;

    virtual ControlState state() = 0;                                   // a copy, for inspection
    virtual const MemberInfo& member(std::string_view name) const = 0;  // UnknownName
    virtual HostValue get(std::string_view name) = 0;
    virtual void set(std::string_view name, const HostValue& value) = 0;
    virtual void call(std::string_view name) = 0;
    virtual void read_properties(PropertyBag& bag) = 0;
    virtual void write_properties(PropertyBag& bag) = 0;
    // A raw dispatch call by identifier; `argument` is the VALUE text as the host read it.
    virtual HostValue invoke(com::DispId id, CallKind kind,
                             const std::optional<std::string>& argument) = 0;
};

// The control's state for a reader that may ask at any time: nothing when it cannot be read now.
std::optional<ControlState> try_state(Connection& connection) noexcept;

class ControlFactory {
  public:
    virtual ~ControlFactory() = default;
    // Creates a control on the form; its creation handler has run when this returns.
    virtual std::unique_ptr<Connection> create(Form& form) = 0;
};

// Controls made by `factory`, reached by name through dispatch. `keep` holds whatever the
// factory's code lives in (a loaded library) for as long as any of them lives.
std::unique_ptr<ControlFactory> make_factory(std::shared_ptr<void> keep,
                                             com::Ref<com::IClassFactory> factory);

// Controls of the component built into the calling program (the target velmonth_in_process),
// reached through the same class factory and dispatch calls as the library's.
std::unique_ptr<ControlFactory> make_in_process_factory();

// The controls of the library in `path`. std::runtime_error with a text for a person when it
// cannot be loaded.
std::unique_ptr<ControlFactory> make_dispatch_factory(const std::string& path,
                                                      const com::Guid& clsid = com::kClassId);

// A member's failure (kException) becomes the control's Error; any other failure throws
// DispatchError. Frees what `error` holds either way.
void check(com::Status s, com::ExcepInfo& error);
void check(com::Status s);

}  // namespace velmonth::host
