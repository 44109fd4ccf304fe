// A program outside the project: it creates a control through the installed library's entry
// points, hosts it on a headless form and opens it by name through dispatch.
#include <velmonth/com.hpp>
#include <velmonth/headless.hpp>

#include <iostream>

using namespace velmonth;

namespace {

// The lookup's status is not checked: if GetIDsOfNames does not set the id, it stays kDispIdNone
// and is passed on to Invoke as it is.
com::DispId id_of(com::IDispatch& object, const char* name) {
    com::DispId id = com::kDispIdNone;
    object.GetIDsOfNames(&name, 1, &id);
    return id;
}

int fail(const char* what, com::Status s) {
    std::cerr << what << ": " << com::status_text(s) << '\n';
    return 1;
}

}  // namespace

// The inner block holds every reference to the factory, the object and its site, so all of them
// are released before DllCanUnloadNow asks whether any object is still alive.
int main() {
    {
        com::Ref<com::IClassFactory> factory;
        com::Status s =
            DllGetClassObject(&com::kClassId, &com::IClassFactory::iid, factory.put_void());
        if (s != com::kOk) return fail("DllGetClassObject", s);
        com::Ref<com::IDispatch> object;
        s = factory->CreateInstance(nullptr, com::IDispatch::iid, object.put_void());
        if (s != com::kOk) return fail("CreateInstance", s);
        com::Ref<com::IObjectWithSite> site;
        if ((s = object.query(site)) != com::kOk) return fail("IObjectWithSite", s);

        auto form = make_headless_form(DateFacility("C"));
        if ((s = site->SetClientSite(form.get(), nullptr)) != com::kOk)
            return fail("SetClientSite", s);
        form->resize(1575, 285);
        form->show();

        com::DispParams none;
        com::Variant result;
        // DropDown is invoked as a method with no arguments; DroppedDown then reads the property
        // into the same result variant, whose boolean field is printed.
        s = object->Invoke(id_of(*object.get(), "DropDown"), com::kDispatchMethod, &none, &result,
                           nullptr, nullptr);
        if (s != com::kOk) return fail("DropDown", s);
        s = object->Invoke(id_of(*object.get(), "DroppedDown"), com::kDispatchGet, &none, &result,
                           nullptr, nullptr);
        if (s != com::kOk) return fail("DroppedDown", s);
        std::cout << "DroppedDown " << (result.boolean == True ? "True" : "False") << ' '
                  << form->Width() << 'x' << form->Height() << '\n';
        // Detached before the references go out of scope, so the object no longer holds the form
        // when it is released.
        site->SetClientSite(nullptr, nullptr);
    }
    // Only kOk makes the program succeed, so any object or lock left alive by the block fails the
    // run.
    const com::Status unload = DllCanUnloadNow();
    std::cout << "DllCanUnloadNow " << unload << '\n';
    return unload == com::kOk ? 0 : 1;
}
