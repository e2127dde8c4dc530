// The wrapper rule: how a binding reaches the engine object behind a managed wrapper, and how
// engine objects and containers of them become wrappers.
#include "BindingsEnvironment.h"

#include "bindings/BindingUtility.h"
#include "core/GameObject.h"
#include "core/Transform.h"
#include "scripting/MonoManager.h"
#include "serialize/PersistentManager.h"
#include "shaders/TextAsset.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>

using namespace bindingstest;

namespace {

ObjectWrapperFields FieldsOf(MonoObject* wrapper) {
    ObjectWrapperFields fields;
    std::memcpy(&fields, reinterpret_cast<char*>(wrapper) + sizeof(MonoObject), sizeof(fields));
    return fields;
}

// A wrapper of KelvoEngine.Object that holds the instance ID and no pointer: never bound.
MonoObject* UnboundWrapper(int instanceID) {
    MonoObject* wrapper = mono_object_new(mono_domain_get(), EngineClass("Object"));
    const ObjectWrapperFields fields = {instanceID, nullptr};
    std::memcpy(reinterpret_cast<char*>(wrapper) + sizeof(MonoObject), &fields, sizeof(fields));
    return wrapper;
}

int RunInt(const char* method, void** arguments, int count) {
    MonoMethod* m = mono_class_get_method_from_name(TestClass("EchoTests"), method, count);
    EXPECT_NE(m, nullptr) << method;
    MonoObject* thrown = nullptr;
    MonoObject* result = m ? mono_runtime_invoke(m, nullptr, arguments, &thrown) : nullptr;
    EXPECT_EQ(thrown, nullptr) << method;
    return result ? *static_cast<int*>(mono_object_unbox(result)) : -100;
}

int EchoAssetID(int localID) {
    return GetPersistentManager().GetInstanceIDFromPathAndFileID(EchoAssetsPath(), localID);
}

Kelvo::GameObject* NewGameObject() {
    return static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
}

std::vector<MonoObject*> Elements(MonoArray* array) {
    std::vector<MonoObject*> out;
    for (uintptr_t i = 0; array && i < mono_array_length(array); ++i)
        out.push_back(mono_array_get(array, MonoObject*, i));
    return out;
}

MonoClass* ElementClass(MonoArray* array) {
    return mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(array)));
}

// Every case starts with the echo file's three assets on the disc only: one an earlier case (or
// an earlier repetition of the program's tests) loaded is deleted, so the next use reads it from
// its file again.
class WrapperReference : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        for (int localID = 1; localID <= 3; ++localID) {
            const int id = EchoAssetID(localID);
            ASSERT_NE(id, 0) << localID;
            delete_object(Object::IDToPointer(id));
        }
    }
};

} // namespace

// A null reference, a wrapper whose object was destroyed, and one never bound to anything all
// raise the empty NullReferenceException where an object is needed, give null through GetPtr
// and MonoObjectToObject, keep their instance ID as a persistent pointer and equal null.
TEST_F(WrapperReference, WrappersWithoutAnObjectCountAsNull) {
    int zero = 0;
    void* none[] = {nullptr, &zero};
    EXPECT_EQ(RunCases("NullLike", none, 2), "");

    Kelvo::GameObject* go = NewGameObject();
    MonoObject* wrapper = ObjectToMonoObjectImpl(go);
    ASSERT_NE(wrapper, nullptr);
    int id = go->GetInstanceID();
    DestroyObject(go);
    EXPECT_EQ(FieldsOf(wrapper).cachedPtr, nullptr) << "the destroyed object let its wrapper go";
    EXPECT_EQ(FieldsOf(wrapper).instanceID, id);
    void* dead[] = {wrapper, &id};
    EXPECT_EQ(RunCases("NullLike", dead, 2), "");
    EXPECT_EQ(MonoObjectToObject<Kelvo::GameObject>(wrapper), nullptr);
    EXPECT_EQ(static_cast<Object*>(Reference<Object>(wrapper)), nullptr);
    const PPtr<Object> persistent = Reference<Object>(wrapper);
    EXPECT_EQ(persistent.GetInstanceID(), id);

    int never = 0;
    void* unbound[] = {UnboundWrapper(0), &never};
    EXPECT_EQ(RunCases("NullLike", unbound, 2), "");

    // Two wrappers that count as null are equal; either is unequal to a live one.
    Kelvo::GameObject* live = NewGameObject();
    void* pairs[][2] = {{wrapper, unbound[0]}, {wrapper, ObjectToMonoObjectImpl(live)}, {nullptr, wrapper}};
    const bool equal[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        MonoMethod* m = mono_class_get_method_from_name(TestClass("EchoTests"), "Equal", 2);
        MonoObject* thrown = nullptr;
        MonoObject* result = mono_runtime_invoke(m, nullptr, pairs[i], &thrown);
        ASSERT_EQ(thrown, nullptr);
        EXPECT_EQ(*static_cast<MonoBoolean*>(mono_object_unbox(result)) != 0, equal[i]) << i;
    }
    DestroyObject(live);
}

TEST_F(WrapperReference, LiveWrappersResolveToTheirObjects) {
    Kelvo::GameObject* a = NewGameObject();
    Kelvo::GameObject* b = NewGameObject();
    void* both[] = {ObjectToMonoObjectImpl(a), ObjectToMonoObjectImpl(b)};
    EXPECT_EQ(RunCases("Live", both, 2), "");
    MonoObject* wrapper = static_cast<MonoObject*>(both[0]);
    EXPECT_EQ(MonoObjectToObject<Kelvo::GameObject>(wrapper), a);
    EXPECT_EQ(Reference<Kelvo::GameObject>(wrapper).GetPtr(), a);
    EXPECT_EQ(static_cast<Kelvo::GameObject*>(Reference<Kelvo::GameObject>(wrapper)), a);
    EXPECT_EQ(&*Reference<Kelvo::GameObject>(wrapper), a);
    DestroyObject(a);
    DestroyObject(b);
}

// An unbound wrapper whose instance ID the persistent manager knows loads the object on first
// use and keeps its cached pointer null; its persistent pointer is read without a lookup.
TEST_F(WrapperReference, AnUnboundWrapperOfAKnownObjectLoadsItOnFirstUse) {
    int id = EchoAssetID(1);
    ASSERT_NE(id, 0);
    ASSERT_EQ(Object::IDToPointer(id), nullptr) << "not loaded yet";
    MonoObject* wrapper = UnboundWrapper(id);
    void* arguments[] = {wrapper};
    EXPECT_EQ(RunInt("PPtrID", arguments, 1), id);
    EXPECT_EQ(Object::IDToPointer(id), nullptr) << "the persistent pointer looks nothing up";
    EXPECT_EQ(RunInt("Resolve", arguments, 1), id);
    Object* loaded = Object::IDToPointer(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "first");
    EXPECT_EQ(FieldsOf(wrapper).cachedPtr, nullptr) << "the cached pointer is not written back";
    EXPECT_EQ(FieldsOf(wrapper).instanceID, id);
}

// A persistent pointer's wrapper, loading the object on demand.
TEST_F(WrapperReference, ObjectToMonoObjectLoadsAPersistentPointer) {
    const int id = EchoAssetID(2);
    ASSERT_EQ(Object::IDToPointer(id), nullptr);
    MonoObject* wrapper = ObjectToMonoObject(PPtr<TextAsset>::FromInstanceID(id));
    ASSERT_NE(wrapper, nullptr);
    Object* loaded = Object::IDToPointer(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "second");
    EXPECT_EQ(FieldsOf(wrapper).instanceID, id);
    EXPECT_EQ(FieldsOf(wrapper).cachedPtr, loaded);
    EXPECT_EQ(mono_object_get_class(wrapper), Manager().ClassIDToMonoClass(TextAsset::GetClassIDStatic()));
    EXPECT_EQ(ObjectToMonoObject(PPtr<TextAsset>()), nullptr);
}

// Container order; null where an element does not resolve or is no instance of the element
// class; the element class mapped to the class ID, KelvoEngine.Object's for 0 and for an ID no
// class is mapped to.
TEST_F(WrapperReference, ContainersBecomeArraysOfTheMappedClass) {
    Kelvo::GameObject* go = NewGameObject();
    Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
    Kelvo::GameObject* gone = NewGameObject();
    const int goneID = gone->GetInstanceID();
    DestroyObject(gone);
    const int assetID = EchoAssetID(3);

    std::vector<PPtr<Object>> persistent = {PPtr<Object>(go), PPtr<Object>::FromInstanceID(goneID), PPtr<Object>(),
                                            PPtr<Object>(transform), PPtr<Object>::FromInstanceID(assetID)};
    MonoArray* objects = ContainerToMonoObjectArray(persistent, 0);
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(ElementClass(objects), EngineClass("Object"));
    const std::vector<MonoObject*> elements = Elements(objects);
    ASSERT_EQ(elements.size(), 5u);
    EXPECT_EQ(elements[0], ObjectToMonoObjectImpl(go));
    EXPECT_EQ(elements[1], nullptr);
    EXPECT_EQ(elements[2], nullptr);
    EXPECT_EQ(elements[3], ObjectToMonoObjectImpl(transform));
    ASSERT_NE(elements[4], nullptr) << "a persistent element is loaded on demand";
    EXPECT_EQ(ExtractInstanceID(elements[4]), assetID);

    std::vector<Object*> pointers = {transform, nullptr, go};
    MonoArray* transforms = ContainerToMonoObjectArray(pointers, Transform::GetClassIDStatic());
    EXPECT_EQ(ElementClass(transforms), EngineClass("Transform"));
    const std::vector<MonoObject*> typed = Elements(transforms);
    ASSERT_EQ(typed.size(), 3u);
    EXPECT_EQ(typed[0], ObjectToMonoObjectImpl(transform));
    EXPECT_EQ(typed[1], nullptr);
    EXPECT_EQ(typed[2], nullptr) << "a game object is no Transform";

    for (int unmapped : {-1, 100000})
        EXPECT_EQ(ElementClass(ContainerToMonoObjectArray(std::vector<Object*>(), unmapped)), EngineClass("Object"))
            << unmapped;
    DestroyObject(transform);
    DestroyObject(go);
}
