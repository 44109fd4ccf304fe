// A control reached as any late-bound program reaches it: created through a class factory,
// sited on the host's form, members found by name (GetIDsOfNames) and called (Invoke), its state
// copied through the inspection interface. The same code serves the loaded library and the
// component built in.
#include <charconv>
#include <memory>
#include <vector>

#include "host/arguments.hpp"
#include "host/connection.hpp"
#include "host/library.hpp"
#include "platform/text.hpp"
#include "velmonth/errors.hpp"

namespace velmonth::host {

namespace {

com::Variant to_variant(const HostValue& v) {
    switch (v.kind) {
        case HostValue::Kind::Boolean:
            return com::make_boolean(v.boolean);
        case HostValue::Kind::Date:
            return com::make_date(v.number);
        case HostValue::Kind::Number:
            return com::make_double(v.number);
        case HostValue::Kind::Empty:
            break;
    }
    return {};
}

HostValue from_variant(const com::Variant& v) {
    switch (v.type) {
        case com::vt::Boolean:
            return {HostValue::Kind::Boolean, 0, v.boolean};
        case com::vt::Date:
            return {HostValue::Kind::Date, v.real, 0};
        case com::vt::Double:
            return {HostValue::Kind::Number, v.real, 0};
        case com::vt::Int16:
            return {HostValue::Kind::Number, static_cast<double>(v.int16), 0};
        case com::vt::Int32:
            return {HostValue::Kind::Number, static_cast<double>(v.int32), 0};
        default:
            return {};
    }
}

// The VALUE of a raw call, as the variant it reads as: "text" in double quotes is a string,
// True/False a Boolean, YYYY-MM-DD[ HH:MM:SS] a date, a whole number a 32-bit integer, another
// number a double, and anything else a string.
com::Variant argument_variant(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return com::make_string(text.substr(1, text.size() - 2));
    if (const auto b = boolean_from_name(text)) return com::make_boolean(*b);
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        const auto d = parse_date_argument(text);
        if (!d) throw std::runtime_error("bad argument: " + std::string(text));
        return com::make_date(*d);
    }
    std::int32_t whole = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (r.ec == std::errc{} && r.ptr == text.data() + text.size() && !text.empty())
        return com::make_int32(whole);
    if (const auto d = parse_date_argument(text)) return com::make_double(*d);
    return com::make_string(text);
}

class DispatchConnection final : public Connection {
  public:
    // `keep` holds whatever the factory's code lives in (the loaded library) for as long as
    // this control does.
    DispatchConnection(std::shared_ptr<void> keep, com::IClassFactory& factory, Form& form)
        : keep_(std::move(keep)) {
        check(factory.CreateInstance(nullptr, com::IDispatch::iid, dispatch_.put_void()));
        check(dispatch_.query(site_));
        check(dispatch_.query(persist_));
        check(dispatch_.query(inspection_));
        load_members();
        com::ExcepInfo error;
        check(site_->SetClientSite(&form, &error), error);
        sited_ = true;
    }

    ~DispatchConnection() override {
        // The control goes before the form that is its site.
        if (sited_) site_->SetClientSite(nullptr, nullptr);
    }

    ControlState state() override {
        ControlState s;
        if (inspection_->GetState(&s) != com::kOk) throw DispatchError(com::kUnexpected);
        return s;
    }

    const MemberInfo& member(std::string_view name) const override {
        const com::DispId id = dispid_of(name);
        for (const MemberInfo& m : members_)
            if (m.dispid == id) return m;
        throw DispatchError(com::kMemberNotFound);
    }

    HostValue get(std::string_view name) override {
        return invoke_raw(dispid_of(name), com::kDispatchGet, nullptr);
    }

    void set(std::string_view name, const HostValue& value) override {
        com::Variant arg = to_variant(value);
        invoke_raw(dispid_of(name), com::kDispatchPut, &arg);
    }

    void call(std::string_view name) override {
        invoke_raw(dispid_of(name), com::kDispatchMethod, nullptr);
    }

    HostValue invoke(com::DispId dispid, CallKind kind,
                     const std::optional<std::string>& argument) override {
        const std::uint16_t flags = kind == CallKind::Get   ? com::kDispatchGet
                                    : kind == CallKind::Put ? com::kDispatchPut
                                                            : com::kDispatchMethod;
        if (!argument) return invoke_raw(dispid, flags, nullptr);
        com::Variant arg = argument_variant(*argument);
        try {
            HostValue v = invoke_raw(dispid, flags, &arg);
            com::clear(arg);
            return v;
        } catch (...) {
            com::clear(arg);
            throw;
        }
    }

    void read_properties(PropertyBag& bag) override {
        com::ExcepInfo error;
        check(persist_->Load(&bag, &error), error);
    }

    void write_properties(PropertyBag& bag) override {
        com::ExcepInfo error;
        check(persist_->Save(&bag, &error), error);
    }

  private:
    com::DispId dispid_of(std::string_view name) const {
        if (name.find('\0') != std::string_view::npos) throw UnknownName();
        const std::string text(name);
        const char* names[] = {text.c_str()};
        com::DispId id = com::kDispIdNone;
        const com::Status s = dispatch_->GetIDsOfNames(names, 1, &id);
        if (s == com::kUnknownName) throw UnknownName();
        check(s);
        return id;
    }

    // A property write sends its value as the named argument of a put, as late binding does;
    // any other call sends what it is given as a plain argument.
    HostValue invoke_raw(com::DispId id, std::uint16_t flags, com::Variant* arg) {
        com::DispId put_id = com::kDispIdPropertyPut;
        com::DispParams params;
        if (arg) {
            params.args = arg;
            params.count = 1;
            if (flags == com::kDispatchPut) {
                params.named_ids = &put_id;
                params.named_count = 1;
            }
        }
        com::Variant result;
        com::ExcepInfo error;
        std::uint32_t arg_error = 0;
        check(dispatch_->Invoke(id, flags, &params, &result, &error, &arg_error), error);
        const HostValue v = from_variant(result);
        com::clear(result);
        return v;
    }

    // What the host knows of each member, from the type information.
    void load_members() {
        com::Ref<com::ITypeInfo> info;
        check(dispatch_->GetTypeInfo(0, info.put()));
        com::TypeAttr attr;
        check(info->GetTypeAttr(&attr));
        for (std::uint32_t i = 0; i < attr.function_count; ++i) {
            com::FuncDesc f;
            check(info->GetFuncDesc(i, &f));
            bool known = false;
            for (const MemberInfo& m : members_) known = known || m.dispid == f.id;
            if (known) continue;
            com::Documentation doc;
            check(info->GetDocumentation(f.id, &doc));
            members_.push_back({doc.name ? doc.name : "", f.invoke_kind == com::InvokeKind::Method,
                                f.param_count == 0 ? com::vt::Empty : f.param.type, f.id});
        }
    }

    std::shared_ptr<void> keep_;  // first: outlives every interface below
    com::Ref<com::IDispatch> dispatch_;
    com::Ref<com::IObjectWithSite> site_;
    com::Ref<com::IPersistPropertyBag> persist_;
    com::Ref<com::IControlInspection> inspection_;
    bool sited_ = false;
    std::vector<MemberInfo> members_;
};

class DispatchFactory final : public ControlFactory {
  public:
    DispatchFactory(std::shared_ptr<void> keep, com::Ref<com::IClassFactory> factory)
        : keep_(std::move(keep)), factory_(std::move(factory)) {}

    std::unique_ptr<Connection> create(Form& form) override {
        return std::make_unique<DispatchConnection>(keep_, *factory_.get(), form);
    }

  private:
    std::shared_ptr<void> keep_;
    com::Ref<com::IClassFactory> factory_;
};

}  // namespace

std::unique_ptr<ControlFactory> make_factory(std::shared_ptr<void> keep,
                                             com::Ref<com::IClassFactory> factory) {
    return std::make_unique<DispatchFactory>(std::move(keep), std::move(factory));
}

std::unique_ptr<ControlFactory> make_dispatch_factory(const std::string& path,
                                                      const com::Guid& clsid) {
    auto library = std::make_shared<Library>(path);
    try {
        auto factory = library->factory(clsid);
        return make_factory(library, std::move(factory));
    } catch (const DispatchError& e) {
        throw std::runtime_error(path + ": " + hex32(e.status()) + " " + e.what());
    }
}

std::optional<ControlState> try_state(Connection& connection) noexcept {
    try {
        return connection.state();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace velmonth::host
