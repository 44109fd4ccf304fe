// How velmonth-host holds a control: created on a form, driven by member name like a
// late-bound program, and inspected read-only by the host's looking-inside commands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velmonth/form.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth::host {

// A value crossing the late-bound boundary.
struct HostValue {
    enum class Kind { Empty, Boolean, Date, Number };
    Kind kind = Kind::Empty;
    double number = 0;    // Date and Number
    Boolean boolean = 0;  // Boolean
};

enum class MemberKind { Property, Method };
enum class CallKind { Get, Put, Call };
enum class ValueType { None, Boolean, Date };

struct MemberInfo {
    std::string name;
    MemberKind kind;
    ValueType type;
    std::int32_t dispid;
};

// A call the dispatch layer refused before it reached the control.
class DispatchError : public std::runtime_error {
  public:
    DispatchError(std::uint32_t status, const std::string& text)
        : std::runtime_error(text), status_(status) {}
    std::uint32_t status() const noexcept { return status_; }

  private:
    std::uint32_t status_;
};

// The name is no member of the control.
class UnknownName : public std::runtime_error {
  public:
    UnknownName() : std::runtime_error("unknown name") {}
};

inline constexpr std::uint32_t kMemberNotFound = 0x80020003;
inline constexpr std::uint32_t kTypeMismatchStatus = 0x80020005;

class Connection {
  public:
    virtual ~Connection() = default;

    virtual velmonth& object() = 0;                                     // for inspection only
    virtual const MemberInfo& member(std::string_view name) const = 0;  // UnknownName
    virtual HostValue get(std::string_view name) = 0;
    virtual void set(std::string_view name, const HostValue& value) = 0;
    virtual void call(std::string_view name) = 0;
    virtual void read_properties(PropertyBag& bag) = 0;
    virtual void write_properties(PropertyBag& bag) = 0;
    // A raw dispatch call by identifier; `argument` is the VALUE text as the host read it. Only
    // a connection through the component library makes such calls.
    virtual HostValue invoke(std::int32_t, CallKind, const std::optional<std::string>&) {
        throw std::runtime_error("raw dispatch calls need the component library");
    }
};

class ControlFactory {
  public:
    virtual ~ControlFactory() = default;
    // Creates a control on the form; its creation handler has run when this returns.
    virtual std::unique_ptr<Connection> create(Form& form) = 0;
};

// Calls the control's C++ members directly.
std::unique_ptr<ControlFactory> make_direct_factory();

}  // namespace velmonth::host
