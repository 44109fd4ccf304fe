// A connection that reaches the control's members in process, by name.
#include <strings.h>
#include <array>

#include "connection.hpp"

namespace velmonth::host {

namespace {

// The members this connection knows, each with its kind, value type and dispid. member() finds
// names here, and get, set and call branch on the dispid.
const std::array<MemberInfo, 6> kMembers{{
    {"DroppedDown", MemberKind::Property, ValueType::Boolean, 0x40030006},
    {"DropDown", MemberKind::Method, ValueType::None, 0x60030002},
    {"CloseUp", MemberKind::Method, ValueType::None, 0x60030003},
    {"enabled", MemberKind::Property, ValueType::Boolean, 0x68030001},
    {"Value", MemberKind::Property, ValueType::Date, 0x68030000},
    {"updatevalueveldate", MemberKind::Method, ValueType::None, 0x60030010},
}};

// The control is held by value, so it is created with the connection and UserControl_Initialize
// runs at once, as ControlFactory::create requires.
class DirectConnection final : public Connection {
  public:
    explicit DirectConnection(Form& form) : control_(form) { control_.UserControl_Initialize(); }

    velmonth& object() override { return control_; }

    // Names match case-insensitively and only at full length. "VALUE" finds Value, but "Val"
    // throws UnknownName.
    const MemberInfo& member(std::string_view name) const override {
        for (const MemberInfo& m : kMembers)
            if (m.name.size() == name.size() &&
                strncasecmp(m.name.c_str(), name.data(), name.size()) == 0)
                return m;
        throw UnknownName();
    }

    HostValue get(std::string_view name) override {
        const MemberInfo& m = member(name);
        if (m.kind != MemberKind::Property)
            throw DispatchError(kMemberNotFound, "Member not found");
        if (m.dispid == 0x40030006) return {HostValue::Kind::Boolean, 0, control_.DroppedDown};
        if (m.dispid == 0x68030001) return {HostValue::Kind::Boolean, 0, control_.enabled()};
        // Any property other than DroppedDown and enabled is Value.
        return {HostValue::Kind::Date, control_.Value(), 0};
    }

    void set(std::string_view name, const HostValue& value) override {
        const MemberInfo& m = member(name);
        if (m.kind != MemberKind::Property)
            throw DispatchError(kMemberNotFound, "Member not found");
        const bool wants_date = m.type == ValueType::Date;
        // A Boolean sent to Value, or a non-Boolean sent to DroppedDown or enabled, is a type
        // mismatch. An Empty or Number value passes for Value.
        if ((value.kind == HostValue::Kind::Boolean) == wants_date)
            throw DispatchError(kTypeMismatchStatus, "Type mismatch");
        if (m.dispid == 0x40030006)
            control_.DroppedDown = value.boolean;
        else if (m.dispid == 0x68030001)
            control_.enabled(value.boolean);
        else
            control_.Value(value.number);
    }

    void call(std::string_view name) override {
        const MemberInfo& m = member(name);
        if (m.kind != MemberKind::Method) throw DispatchError(kMemberNotFound, "Member not found");
        // Any method other than DropDown and CloseUp is updatevalueveldate.
        if (m.dispid == 0x60030002)
            control_.DropDown();
        else if (m.dispid == 0x60030003)
            control_.CloseUp();
        else
            control_.updatevalueveldate();
    }

    void read_properties(PropertyBag& bag) override { control_.UserControl_ReadProperties(bag); }
    void write_properties(PropertyBag& bag) override { control_.UserControl_WriteProperties(bag); }

  private:
    velmonth control_;
};

class DirectFactory final : public ControlFactory {
  public:
    std::unique_ptr<Connection> create(Form& form) override {
        return std::make_unique<DirectConnection>(form);
    }
};

}  // namespace

std::unique_ptr<ControlFactory> make_direct_factory() {
    return std::make_unique<DirectFactory>();
}

}  // namespace velmonth::host
