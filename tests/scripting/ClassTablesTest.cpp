// The managed class of each engine class and back, the common classes, the lookups by name and
// assembly, and the conversions between engine objects, strings and arrays and their managed
// counterparts.
#include "ScriptingEnvironment.h"

#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/dynamic_bitset.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/Vector3.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <memory>

using namespace scriptingtest;

namespace {

// A manager made for a test points the process-wide tables at its own; the environment's
// manager takes them back afterwards.
struct TemporaryManager {
    TemporaryManager() : manager(static_cast<MonoManager*>(Object::Produce(MonoManager::GetClassIDStatic()))) {}
    // The temporary goes first and the environment's manager is restored after it, so the last
    // writes to the process-wide class tables and the log preprocessor are the environment's.
    // Restoring before the delete would leave later tests exposed to whatever the destructor does
    // to that shared state.
    ~TemporaryManager() {
        delete manager;
        Manager().RebuildClassIDToMonoClass(Manager().GetEngineImage(), nullptr);
        RegisterLogPreprocessor(&ExtractMonoException);
    }
    MonoManager* manager;
};

// The cast is unchecked and holds because the class ID asked for is T's own. The tests that use it
// delete the object themselves.
template <class T> T* Make() { return static_cast<T*>(Object::Produce(T::GetClassIDStatic())); }

} // namespace

TEST(ClassTables, EngineClassesMapToTheirNearestManagedAncestor) {
    // Each test here begins with this check. The assertion returns from the test body, so no call
    // reaches the manager or the runtime when the runtime did not start.
    ASSERT_TRUE(RuntimeStarted());
    MonoManager& m = Manager();
    EXPECT_EQ(m.ClassIDToMonoClass(Transform::GetClassIDStatic()), EngineClass("Transform"));
    EXPECT_EQ(m.ClassIDToMonoClass(MonoBehaviour::GetClassIDStatic()), EngineClass("MonoBehaviour"));
    EXPECT_EQ(m.ClassIDToMonoClass(Kelvo::GameObject::GetClassIDStatic()), EngineClass("GameObject"));
    // A manager and a behaviour base have no class of their own name.
    EXPECT_EQ(m.ClassIDToMonoClass(MonoManager::GetClassIDStatic()), EngineClass("Object"));
    EXPECT_EQ(m.ClassIDToMonoClass(BehaviourManager::GetClassIDStatic()), EngineClass("Object"));
    // A script asset is a text asset to scripts.
    EXPECT_EQ(m.ClassIDToMonoClass(MonoScript::GetClassIDStatic()), EngineClass("TextAsset"));
    // One ID below zero and one far above the engine's own: the lookup must answer null for both
    // instead of indexing outside its table.
    for (int id : {-1, 100000})
        EXPECT_EQ(m.ClassIDToMonoClass(id), nullptr) << id;
    // An assertion rather than an expectation, because the next line indexes through the pointer.
    ASSERT_NE(gClassIDToVTable, nullptr);
    EXPECT_NE(gClassIDToVTable[Transform::GetClassIDStatic()], nullptr);

    // The wrapper's instance ID and native pointer lie right after the 8-byte header.
    MonoClass* object = EngineClass("Object");
    // The runtime counts field offsets from the start of the object, header included. The first
    // field is therefore at 8, and the pointer follows a four-byte ID at 12. OneWrapperPerObject
    // reads the pointer through that same fixed 12, so a field added before it would break native
    // access.
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(object, "m_InstanceID")), 8u);
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(object, "m_CachedPtr")), 12u);
    // The GUI event holds the native event record after its header.
    MonoClass* event = EngineClass("Event");
    // The second number in each sum is the field's place in the native record, which gives 76, 98
    // and 100 in the managed object. keyCode has just two bytes before commandName begins, so
    // widening it would push the later field out of step with the native record.
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(event, "button")), 8u + 68u);
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(event, "keyCode")), 8u + 90u);
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(event, "commandName")), 8u + 92u);
}

TEST(ClassTables, ManagedClassesMapBackToClassIDs) {
    ASSERT_TRUE(RuntimeStarted());
    // Behaviours, a class derived from another behaviour and a scriptable object all share one ID.
    // The Camera in namespace Game gets it too, so a script class is not taken for the engine
    // class whose name it bears. -1 means no engine class, while 0 is a real answer, the one for
    // Object; a caller must not treat 0 as failure.
    const struct {
        MonoClass* klass;
        int classID;
    } cases[] = {
        {FixtureClass("PlainStart"), 114},       {FixtureClass("ScriptableThing"), 114},
        {FixtureClass("DerivedBehaviour"), 114}, {FixtureClass("Camera", "Game"), 114},
        {FixtureClass("PlainClass"), -1},        {EngineClass("Transform"), 4},
        {EngineClass("Vector3"), -1},            {EngineClass("Object"), 0},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.klass, nullptr);
        EXPECT_EQ(GetClassIDFromMonoClass(c.klass), c.classID) << mono_class_get_name(c.klass);
    }
}

TEST(ClassTables, LookupsByNameAndAssembly) {
    ASSERT_TRUE(RuntimeStarted());
    MonoManager& m = Manager();
    MonoClass* fixtureTwin = mono_class_from_name(FixtureImage(), "", "Twin");
    MonoClass* otherTwin = mono_class_from_name(OtherImage(), "", "Twin");
    // Both images define a Twin in the global namespace. If these were one class, the checks below
    // could not tell which assembly a lookup had searched.
    ASSERT_NE(fixtureTwin, otherTwin);
    EXPECT_EQ(m.GetMonoClass("Twin", ""), fixtureTwin); // the first image that has it
    EXPECT_EQ(m.GetMonoClassWithAssemblyIdentifier("Twin", "", "OtherScripts.dll"), otherTwin);
    EXPECT_EQ(m.GetMonoClassWithAssemblyIdentifier("Twin", "", "FixtureScripts.dll"), fixtureTwin);
    // An unknown assembly gives null. The lookup does not fall back to the first image with a
    // matching name, as the call without an assembly would.
    EXPECT_EQ(m.GetMonoClassWithAssemblyIdentifier("Twin", "", "NotListed.dll"), nullptr);
    // The engine assembly goes by this identifier instead of a file name;
    // MissingClassesAndMethodsAreReported gives its partial assembly the same one.
    EXPECT_EQ(m.GetMonoClassWithAssemblyIdentifier("Transform", "KelvoEngine", "Kelvo Engine Special"),
              EngineClass("Transform"));
    EXPECT_EQ(m.GetAssemblyIndexFromImage(OtherImage()), 3);
    // Index 0 is a real slot, so a failed search answers -1, both for a null image and for an
    // identifier with no loaded assembly.
    EXPECT_EQ(m.GetAssemblyIndexFromImage(nullptr), -1);
    EXPECT_EQ(m.GetAssemblyIndexFromIdentifier("FixtureScripts.dll"), 2);
    EXPECT_EQ(m.GetAssemblyIndexFromIdentifier("Kelvo Editor Special"), -1);
    MonoObject* created = m.CreateInstance("PlainClass", "");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(mono_object_get_class(created), FixtureClass("PlainClass"));
    // The cast types the null as a class, which selects the overload that takes one. Having no
    // class gives no object.
    EXPECT_EQ(m.CreateInstance(static_cast<MonoClass*>(nullptr)), nullptr);
}

TEST(ClassTables, RuntimeScriptsDropDeadReferences) {
    ASSERT_TRUE(RuntimeStarted());
    MonoManager& m = Manager();
    // The manager is shared by the tests and may already hold scripts, so the sizes below are
    // compared with this count and not with fixed numbers.
    const size_t before = m.GetScripts().size();
    MonoScript* first = Make<MonoScript>();
    first->Init("", 0, "PlainStart", "FixtureScripts.dll", false);
    MonoScript* gone = Make<MonoScript>();
    gone->Init("", 0, "PlainStart", "FixtureScripts.dll", false);
    MonoScript* second = Make<MonoScript>();
    second->Init("", 0, "UpdateOnly", "FixtureScripts.dll", false);
    second->Rebuild(FixtureClass("UpdateOnly"), mono_domain_get(), m);
    // The script that is about to die is added ahead of the two live ones, and with the same class
    // name as first, so the lookups have to get past its dead reference.
    m.AddScript(gone);
    m.AddScript(first);
    m.AddScript(second);
    delete gone;
    // By the time this lookup has failed, the dead entry is gone from the list: three scripts were
    // added and one deleted, which leaves before + 2.
    EXPECT_EQ(m.FindRuntimeScript("NoSuchClass"), nullptr);
    EXPECT_EQ(m.GetScripts().size(), before + 2);
    EXPECT_EQ(m.FindRuntimeScript("UpdateOnly"), second);
    // The name lacks its last letter: a prefix must not match.
    EXPECT_EQ(m.FindRuntimeScript(std::string("UpdateOnl")), nullptr);
    // Lookup by class can find second because Rebuild bound it to its managed class; first was
    // only given a class name by Init.
    EXPECT_EQ(m.FindRuntimeScript(FixtureClass("UpdateOnly")), second);
    delete first;
    delete second;
    // With both live scripts deleted too, another failed lookup brings the list back to its
    // starting size, so the shared manager is left as it was found.
    EXPECT_EQ(m.FindRuntimeScript("PlainStart"), nullptr);
    EXPECT_EQ(m.GetScripts().size(), before);
}

TEST(CommonClasses, EveryMemberOfTheRealAssembly) {
    ASSERT_TRUE(RuntimeStarted());
    testsupport::LogCapture log;
    Manager().RebuildCommonMonoClasses();
    EXPECT_EQ(log.All(), "");
    const CommonMonoClasses& common = Manager().GetCommonClasses();
    // The structure is walked as a plain array of pointers, which checks new members without
    // naming them. This works only while each member is one pointer wide; a member of another size
    // would shift or split the entries after it.
    const void* const* members = reinterpret_cast<const void* const*>(&common);
    // unused0 and the slot right after it are the two entries expected to stay null. Moving or
    // removing them changes which indices the loop exempts.
    const void* const* unused = reinterpret_cast<const void* const*>(&common.unused0);
    for (size_t i = 0; i < sizeof(CommonMonoClasses) / sizeof(void*); ++i) {
        if (members + i == unused || members + i == unused + 1)
            EXPECT_EQ(members[i], nullptr) << i;
        else
            EXPECT_NE(members[i], nullptr) << i;
    }
    EXPECT_EQ(common.monoBehaviour, EngineClass("MonoBehaviour"));
    EXPECT_EQ(common.iEnumerator, mono_class_from_name(mono_get_corlib(), "System.Collections", "IEnumerator"));
    EXPECT_EQ(StaticString(EngineClass("StackTraceUtility"), "s_ProjectFolder"), "/kelvo/Data");
}

TEST(CommonClasses, MissingClassesAndMethodsAreReported) {
    ASSERT_TRUE(RuntimeStarted());
    // As a local object, it hands the process-wide tables back to the environment's manager even
    // when an assertion below leaves the test early.
    TemporaryManager partial;
    partial.manager->SetAssemblyName(0, PartialEnginePath(), "Kelvo Engine Special");
    // The mask has one bit for each assembly slot. Its single set bit loads slot 0, the partial
    // engine assembly named above, and nothing else.
    dynamic_bitset mask(1);
    mask[0] = true;
    partial.manager->LoadAssemblies(mask);
    ASSERT_NE(partial.manager->GetEngineImage(), nullptr);
    // Capture starts after the assembly is loaded, so the messages examined below come from the
    // two rebuild calls alone.
    testsupport::LogCapture log;
    partial.manager->RebuildClassIDToMonoClass(partial.manager->GetEngineImage(), nullptr);
    partial.manager->RebuildCommonMonoClasses();
    for (const char* name : {"Vector2", "Color", "Collision", "RenderBeforeQueues", "Keyframe"})
        EXPECT_TRUE(log.Contains(std::string("Mono Class ") + name +
                                 " couldn't be found! This might lead to random crashes later on!"))
            << name;
    // A missing method is reported in a form of its own, naming both the class and the method.
    EXPECT_TRUE(log.Contains("Mono Class AttributeHelperEngine and method CheckIsEditorScript couldn't be found! "
                             "This might lead to random crashes later on!"));
    EXPECT_FALSE(log.Contains("Mono Class Component couldn't"));
    EXPECT_FALSE(log.Contains("InvokeMember"));
    // The GUI entry points are optional.
    EXPECT_FALSE(log.Contains("GUIUtility"));
    EXPECT_FALSE(log.Contains("BeginWindows"));
    const CommonMonoClasses& common = partial.manager->GetCommonClasses();
    // What was reported missing stays null in the structure, while members found in the partial
    // assembly are still filled in. One gap does not stop the rebuild.
    EXPECT_EQ(common.vector2, nullptr);
    EXPECT_EQ(common.checkIsEditorScript, nullptr);
    EXPECT_NE(common.getRequiredComponents, nullptr);
    EXPECT_EQ(common.monoBehaviour, mono_class_from_name(partial.manager->GetEngineImage(), "KelvoEngine", "MonoBehaviour"));
    // A class with no managed counterpart at all maps to the partial assembly's Object.
    EXPECT_EQ(partial.manager->ClassIDToMonoClass(Transform::GetClassIDStatic()),
              mono_class_from_name(partial.manager->GetEngineImage(), "KelvoEngine", "Component"));
}

TEST(Wrappers, OneWrapperPerObject) {
    ASSERT_TRUE(RuntimeStarted());
    Kelvo::GameObject* go = Make<Kelvo::GameObject>();
    MonoObject* wrapper = ObjectToMonoObjectImpl(go);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ObjectToMonoObjectImpl(go), wrapper);
    // The class ID passed here is the one Transform maps to, yet the game object's existing
    // wrapper comes back: an object that already has a wrapper keeps it.
    EXPECT_EQ(ObjectToMonoObjectImpl2(go, 4), wrapper);
    EXPECT_EQ(mono_object_get_class(wrapper), EngineClass("GameObject"));
    EXPECT_EQ(ExtractInstanceID(wrapper), go->GetInstanceID());
    // Going by instance ID instead of by pointer must arrive at the same managed object.
    EXPECT_EQ(TransferPPtrToMonoObject(go->GetInstanceID(), nullptr, 1, nullptr, nullptr), wrapper);
    EXPECT_EQ(ExtractInstanceID(nullptr), 0);
    EXPECT_EQ(ObjectToMonoObjectImpl(nullptr), nullptr);

    // Binding another wrapper lets the first one go and leaves it naming no native object.
    MonoObject* other = mono_object_new(mono_domain_get(), EngineClass("GameObject"));
    SetWrappedPtr(other, go);
    EXPECT_EQ(go->GetCachedMonoObject(), other);
    // The pointer starts as a non-null value, so the null expected below can only have come from
    // the wrapper's own field at offset 12.
    Object* cached = reinterpret_cast<Object*>(1);
    std::memcpy(&cached, reinterpret_cast<char*>(wrapper) + 12, sizeof(cached));
    EXPECT_EQ(cached, nullptr);
    delete go;

    // A script component's managed object is only ever its script instance.
    MonoBehaviour* behaviour = Make<MonoBehaviour>();
    // No script has been set, so there is no instance to return, and no plain wrapper is made in
    // its place.
    EXPECT_EQ(ObjectToMonoObjectImpl(behaviour), nullptr);
    delete behaviour;
}

TEST(Wrappers, NoneBeforeTheEngineAssembly) {
    ASSERT_TRUE(RuntimeStarted());
    TemporaryManager empty; // its tables are empty
    Kelvo::GameObject* go = Make<Kelvo::GameObject>();
    // The call is given no manager: it finds managed classes through the process-wide tables,
    // which belong to the empty manager for the length of this test.
    EXPECT_EQ(ObjectToMonoObjectImpl(go), nullptr);
    delete go;
}

TEST(Conversions, Strings) {
    ASSERT_TRUE(RuntimeStarted());
    MonoDomain* domain = mono_domain_get();
    // The cases are two neighbouring lengths, 256 and 257, the empty string, a mix of two-byte and
    // three-byte UTF-8 sequences, and a non-ASCII character that comes only after 300 ASCII ones.
    // The fourth literal is split before its "e" because a hex escape takes in every hex digit
    // that follows, and the "e" would become part of \x9f.
    const std::string cases[] = {std::string(256, 'a'), std::string(257, 'b'), "", "gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac",
                                 std::string(300, 'c') + "\xc3\xa9"};
    for (const std::string& text : cases) {
        MonoString* managed = mono_string_new(domain, text.c_str());
        // The runtime's own conversion serves as an independent reference. It returns allocated
        // memory, which mono_free releases once the comparison has copied it.
        char* runtime = mono_string_to_utf8(managed);
        EXPECT_EQ(MonoStringToCpp(managed), std::string(runtime)) << text.size();
        EXPECT_EQ(MonoStringToCpp(managed), text);
        mono_free(runtime);
        EXPECT_EQ(MonoStringToCpp(MonoStringNew(text)), text);
    }
    EXPECT_EQ(MonoStringToCpp(nullptr), "");
    // A null C string becomes an empty managed string, not a null one. The cast selects the
    // overload that takes a character pointer.
    MonoString* empty = MonoStringNew(static_cast<const char*>(nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(mono_string_length(empty), 0);

    char ascii[4] = {};
    // The third unit, 0xe9, is 233 and lies outside ASCII. A length of 2 stops before it and
    // converts "ab"; a length of 4 reaches it and the conversion reports failure.
    const unsigned short units[] = {'a', 'b', 0xe9, 'c'};
    EXPECT_TRUE(FastTestAndConvertUtf16ToAscii(ascii, units, 2));
    // The length is given explicitly because the conversion is not relied on to write a
    // terminator.
    EXPECT_EQ(std::string(ascii, 2), "ab");
    EXPECT_FALSE(FastTestAndConvertUtf16ToAscii(ascii, units, 4));
}

TEST(Conversions, StructArrays) {
    ASSERT_TRUE(RuntimeStarted());
    MonoClass* vector3 = Manager().GetCommonClasses().vector3;
    const Vector3f points[] = {Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(-7, 8.5f, 9)};
    MonoArray* array = CreateStructArray(points, 3, vector3);
    ASSERT_EQ(mono_array_length_safe(array), 3u);
    EXPECT_EQ(std::memcmp(mono_array_addr_with_size(array, sizeof(Vector3f), 0), points, sizeof(points)), 0);
    // A null source or a negative count gives an empty array instead of a failure, and the length
    // helper reads a null array as 0.
    EXPECT_EQ(mono_array_length_safe(CreateStructArray(nullptr, 3, vector3)), 0u);
    EXPECT_EQ(mono_array_length_safe(CreateStructArray(points, -2, vector3)), 0u);
    EXPECT_EQ(mono_array_length_safe(nullptr), 0u);

    // Each record is a point and one extra float, so consecutive points lie 16 bytes apart instead
    // of 12. If the stride were ignored, the second element would start at the first padding and
    // read (9, 2, 2) instead of (2, 2, 2).
    struct Spaced {
        Vector3f point;
        float padding;
    } spaced[] = {{Vector3f(1, 1, 1), 9}, {Vector3f(2, 2, 2), 9}, {Vector3f(3, 3, 3), 9}};
    MonoArray* strided = CreateStructArrayStride(spaced, 3, vector3, sizeof(Spaced));
    ASSERT_EQ(mono_array_length_safe(strided), 3u);
    for (int i = 0; i < 3; ++i) {
        Vector3f got;
        std::memcpy(&got, mono_array_addr_with_size(strided, sizeof(Vector3f), i), sizeof(got));
        EXPECT_EQ(got, spaced[i].point) << i;
    }
}

TEST(Conversions, BoolsTypesAndConstructors) {
    ASSERT_TRUE(RuntimeStarted());
    MonoDomain* domain = mono_domain_get();
    int one = 1;
    mono_bool yes = 1;
    // The boxed integer is 1 and still reads as false: only a boxed boolean counts, and other
    // types are not converted.
    EXPECT_FALSE(MonoObjectToBool(mono_value_box(domain, mono_get_int32_class(), &one)));
    EXPECT_TRUE(MonoObjectToBool(mono_value_box(domain, mono_get_boolean_class(), &yes)));
    EXPECT_FALSE(MonoObjectToBool(nullptr));

    MonoClass* plain = FixtureClass("PlainClass");
    EXPECT_EQ(mono_reflection_type_get_class(mono_type_get_object(domain, mono_class_get_type(plain))), plain);
    EXPECT_EQ(mono_reflection_type_get_class(nullptr), nullptr);

    // Only the class's own parameterless constructor runs; its exception comes back.
    MonoException* exception = reinterpret_cast<MonoException*>(1);
    MonoClass* throwing = FixtureClass("ConstructorThrows");
    mono_runtime_object_init_exception(mono_object_new(domain, throwing), &exception);
    EXPECT_NE(exception, nullptr);
    // The static counter shows that the constructor was really entered, so the exception came from
    // running it.
    EXPECT_EQ(StaticInt(throwing, "s_Constructed"), 1);
    MonoClass* base = FixtureClass("ConstructorBase");
    // The variable still holds the exception from the call before, so the null expected next shows
    // that a call without an exception clears it.
    mono_runtime_object_init_exception(mono_object_new(domain, FixtureClass("ConstructorDerived")), &exception);
    EXPECT_EQ(exception, nullptr);
    // The derived class has to be tried before the base. s_Ran is static and keeps its text, so
    // building the base first would leave "base;" here and hide whether the derived object had run
    // the base constructor.
    EXPECT_EQ(StaticString(base, "s_Ran"), "");
    mono_runtime_object_init_exception(mono_object_new(domain, base), &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(StaticString(base, "s_Ran"), "base;");
}
