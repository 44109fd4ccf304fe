// The library's outside: exactly four exported entry points, the class factory only for our
// class, and objects and factory locks that keep the library in use while they live.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package/library_client.hpp"

namespace velmonth::testing {
namespace {

// Runs nm over the built library and parses each line of defined dynamic symbols as "address type
// name". Every symbol must have type T, a global in the text section, and the set of names must be
// exactly the four entry points, so any other exported function or data symbol fails the test.
TEST(Exports, OnlyTheFourEntryPointsAreGlobalSymbols) {
    const std::string command =
        std::string("nm -D --defined-only '") + VELMONTH_LIBRARY_PATH + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) output += buf;
    // pclose gives nm's exit status. A nonzero status means the tool or the path failed, and
    // because 2>&1 merges stderr into the output, the captured text says why.
    ASSERT_EQ(::pclose(pipe), 0) << output;

    std::set<std::string> names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string address, type, name;
        words >> address >> type >> name;
        EXPECT_EQ(type, "T") << line;
        names.insert(name);
    }
    // The comparison is on a set, so the order of symbols does not matter and a repeated name
    // counts once.
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject",
                                            "DllRegisterServer", "DllUnregisterServer"}));
}

// Each row is one DllGetClassObject request. Only our class id is granted, and only for interfaces
// the factory object has. A null class, a null interface or a missing out slot gives kInvalidArg,
// and a wrong class gives kClassNotAvailable.
TEST(ClassObject, HandsOutTheFactoryOnlyForOurClass) {
    const com::Guid other = com::make_guid("00000000-0000-0000-0000-000000000001");
    struct Row {
        const char* name;
        const com::Guid* clsid;
        const com::Guid* iid;
        bool with_out;
        com::Status expected;
    };
    const Row rows[] = {
        {"the factory", &com::kClassId, &com::IClassFactory::iid, true, com::kOk},
        {"its IUnknown", &com::kClassId, &com::IUnknown::iid, true, com::kOk},
        {"its resources", &com::kClassId, &com::IPackageResources::iid, true, com::kOk},
        {"an interface the factory lacks", &com::kClassId, &com::IDispatch::iid, true,
         com::kNoInterface},
        {"another class", &other, &com::IClassFactory::iid, true, com::kClassNotAvailable},
        {"the interface id as class", &com::kDefaultInterfaceId, &com::IClassFactory::iid, true,
         com::kClassNotAvailable},
        {"no class", nullptr, &com::IClassFactory::iid, true, com::kInvalidArg},
        {"no interface", &com::kClassId, nullptr, true, com::kInvalidArg},
        {"nowhere to put it", &com::kClassId, &com::IClassFactory::iid, false, com::kInvalidArg},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The slot starts non-null, so a failing call that leaves it untouched is caught by the
        // nullptr check below.
        void* out = reinterpret_cast<void*>(0x1);  // must be cleared on failure
        // When with_out is false, no slot is passed at all; that row expects kInvalidArg.
        EXPECT_EQ(library().get_class_object(row.clsid, row.iid, row.with_out ? &out : nullptr),
                  row.expected);
        if (row.expected == com::kOk) {
            ASSERT_NE(out, nullptr);
            // While the granted interface is still held, the library reports kFalse. The check
            // after the branch then proves that Release brought it back to kOk.
            EXPECT_EQ(library().can_unload_now(), com::kFalse);
            static_cast<com::IUnknown*>(out)->Release();
        } else if (row.with_out) {
            EXPECT_EQ(out, nullptr);
        }
        // Nothing stays alive: a refused request created nothing, a granted one was released.
        EXPECT_EQ(library().can_unload_now(), com::kOk);
    }
}

// Three things must each keep the library loaded on their own: a factory reference, a created
// object (through any of its interfaces), and a LockServer lock.
TEST(ClassObject, ObjectsAndLocksKeepTheLibraryInUse) {
    ASSERT_EQ(library().can_unload_now(), com::kOk);

    com::Ref<com::IClassFactory> factory = class_factory();
    EXPECT_EQ(library().can_unload_now(), com::kFalse);  // the factory itself

    // AddRef and Release return the new count. The factory from class_factory holds exactly one
    // reference, so the counts are 2 and then 1.
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);

    com::Ref<com::IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, com::IDispatch::iid, object.put_void()), com::kOk);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    // Dropping the factory before the object shows that the object alone keeps the library in use.
    factory.reset();
    EXPECT_EQ(library().can_unload_now(), com::kFalse);  // the object
    {
        com::Ref<com::IControlInspection> other_face;
        // The query adds a reference to the same object, so releasing the IDispatch reference
        // leaves it alive until other_face goes out of scope.
        ASSERT_EQ(object.query(other_face), com::kOk);
        object.reset();
        EXPECT_EQ(library().can_unload_now(), com::kFalse);  // same object, other interface
    }
    EXPECT_EQ(library().can_unload_now(), com::kOk);

    factory = class_factory();
    // The lock is counted apart from references, so it still holds once the factory is released.
    EXPECT_EQ(factory->LockServer(1), com::kOk);
    factory.reset();
    EXPECT_EQ(library().can_unload_now(), com::kFalse);  // the lock alone

    factory = class_factory();
    // This call balances the earlier lock, so the second unlock finds no lock to remove.
    EXPECT_EQ(factory->LockServer(0), com::kOk);
    // An unlock without a lock is refused and does not release anybody else's hold.
    EXPECT_EQ(factory->LockServer(0), com::kUnexpected);
    EXPECT_EQ(library().can_unload_now(), com::kFalse);  // the factory still
    factory.reset();
    EXPECT_EQ(library().can_unload_now(), com::kOk);
}

TEST(ClassObject, CreateInstanceRefusesWhatItCannotMake) {
    {
        const auto factory = class_factory();
        com::Ref<com::IDispatch> outer;
        ASSERT_EQ(factory->CreateInstance(nullptr, com::IDispatch::iid, outer.put_void()),
                  com::kOk);
        void* out = reinterpret_cast<void*>(0x1);
        // A non-null outer asks for aggregation, which is refused even when the outer is a live
        // object of this same class.
        EXPECT_EQ(factory->CreateInstance(outer.get(), com::IDispatch::iid, &out),
                  com::kNoAggregation);
        EXPECT_EQ(out, nullptr);
        out = reinterpret_cast<void*>(0x1);
        // The factory interface is not an interface of the control, so the request gives
        // kNoInterface and clears the slot.
        EXPECT_EQ(factory->CreateInstance(nullptr, com::IClassFactory::iid, &out),
                  com::kNoInterface);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(factory->CreateInstance(nullptr, com::IDispatch::iid, nullptr), com::kInvalidArg);
    }
    // The refused objects were not kept alive.
    EXPECT_EQ(library().can_unload_now(), com::kOk);
}

TEST(ClassObject, ReferencesToTypeInformationKeepTheLibraryInUse) {
    {
        com::Ref<com::ITypeLib> lib;
        // The type library comes from the resources interface. The type information taken from it
        // keeps the library in use even after the type library reference is reset.
        ASSERT_EQ(package_resources()->GetTypeLib(lib.put()), com::kOk);
        EXPECT_EQ(library().can_unload_now(), com::kFalse);
        com::Ref<com::ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(0, info.put()), com::kOk);
        lib.reset();
        EXPECT_EQ(library().can_unload_now(), com::kFalse);
    }
    EXPECT_EQ(library().can_unload_now(), com::kOk);
}

TEST(ClassObject, AnExtraReleaseOfTypeInformationTakesNoOtherHold) {
    com::Ref<com::ITypeLib> lib;
    ASSERT_EQ(package_resources()->GetTypeLib(lib.put()), com::kOk);
    com::Ref<com::ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfo(1, info.put()), com::kOk);
    // Both are constants of the library: their addresses stay good without a reference.
    struct Row {
        const char* name;
        com::IUnknown* object;
    };
    // The raw pointers are taken before the resets and are still used afterwards, which works only
    // because both objects are constants of the library.
    const Row rows[] = {{"the type library", lib.get()}, {"a type", info.get()}};
    info.reset();
    lib.reset();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        com::IUnknown* const object = row.object;  // no reference left
        ASSERT_EQ(library().can_unload_now(), com::kOk);
        // At a count of zero, a further Release returns 0. Creating a control next shows the
        // library's other holds still work normally.
        EXPECT_EQ(object->Release(), 0u);  // one too many: refused
        {
            com::Ref<com::IDispatch> control;
            ASSERT_EQ(
                class_factory()->CreateInstance(nullptr, com::IDispatch::iid, control.put_void()),
                com::kOk);
            EXPECT_EQ(library().can_unload_now(), com::kFalse);  // the control holds it
        }
        // Had the extra Release pushed the count to -1, this AddRef would return 0; getting 1
        // shows the count stayed at zero.
        EXPECT_EQ(object->AddRef(), 1u);  // the count did not go below zero
        EXPECT_EQ(library().can_unload_now(), com::kFalse);
        EXPECT_EQ(object->Release(), 0u);
        EXPECT_EQ(library().can_unload_now(), com::kOk);
    }
}

TEST(ClassObject, ResourceDataLastsWhileTheLibraryIsLoaded) {
    const struct {
        const char* type;
        std::uint32_t id;
    } rows[] = {{com::kBitmapResource, com::kToolboxBitmapId},
                {com::kInterfaceIdResource, 1},
                {com::kEventInterfaceIdResource, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(package_resources()->GetResource(row.type, row.id, &data, &size), com::kOk);
        // The Ref returned by package_resources was a temporary and is already released, so
        // nothing holds the library here, yet the bytes are still read from data.
        ASSERT_EQ(library().can_unload_now(), com::kOk);          // every factory has gone
        const std::vector<std::uint8_t> kept(data, data + size);  // still there to read
        const std::uint8_t* again = nullptr;
        std::uint32_t again_size = 0;
        ASSERT_EQ(package_resources()->GetResource(row.type, row.id, &again, &again_size),
                  com::kOk);
        // Equal pointers show that both calls hand out the same storage in the library, not a
        // per-request copy.
        EXPECT_EQ(again, data);  // the same data, not a copy per factory
        EXPECT_EQ(std::vector<std::uint8_t>(again, again + again_size), kept);
    }
}

// Every interface of the control must lead back, through an IUnknown query, to one and the same
// pointer. This pointer equality is what marks the object's identity.
TEST(ClassObject, QueryInterfaceKeepsOneIdentity) {
    const auto factory = class_factory();
    com::Ref<com::IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, com::IDispatch::iid, object.put_void()), com::kOk);
    const com::Guid faces[] = {
        com::IUnknown::iid,        com::IDispatch::iid,           com::IVelmonth::iid,
        com::IObjectWithSite::iid, com::IPersistPropertyBag::iid, com::IControlInspection::iid};
    com::Ref<com::IUnknown> identity;
    ASSERT_EQ(object.query(identity), com::kOk);
    for (const com::Guid& iid : faces) {
        SCOPED_TRACE(com::to_string(iid));
        com::Ref<com::IUnknown> face;
        ASSERT_EQ(object->QueryInterface(iid, face.put_void()), com::kOk);
        com::Ref<com::IUnknown> back;
        ASSERT_EQ(face.query(back), com::kOk);
        EXPECT_EQ(back.get(), identity.get());
    }
    void* out = reinterpret_cast<void*>(0x1);
    // The control refuses the factory interface and clears the slot, just as the factory refused
    // the control's interfaces.
    EXPECT_EQ(object->QueryInterface(com::IClassFactory::iid, &out), com::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->QueryInterface(com::kEventInterfaceId, &out), com::kNoInterface);
    // A null out slot is rejected before any interface lookup.
    EXPECT_EQ(object->QueryInterface(com::IUnknown::iid, nullptr), com::kInvalidArg);
}

}  // namespace
}  // namespace velmonth::testing
