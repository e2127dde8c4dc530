/*
 * A clone is built in stages that share one map from source instance ID to twin instance ID.
 * CloneObjectImpl collects the islands into the map, copies each source's serialized data into its
 * twin and redirects the references; AwakeAndActivateClonedObjects then brings the twins to life.
 * Placement happens between the two, so a twin already has its position when it is activated.
 * Delayed destruction goes through the delayed call manager instead.
 */
#include "core/CloneObject.h"

#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/Transform.h"
#include "serialize/PersistentManager.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/TransferUtility.h"

#include <set>
#include <vector>

namespace {

// Produces, fills and rewires the twins of the objects' islands; each entry is replaced by its
// twin (null when none could be produced).
void CloneObjectImpl(std::vector<Object*>& objects, TempRemapTable& remap) {
    // All objects share one map, so references between their islands are also redirected to twins.
    for (Object* o : objects)
        if (o)
            CollectAndProduceIsland(*o, &remap);

    std::vector<unsigned char> buffer;
    for (const auto& pair : remap) {
        Object* source = Object::IDToPointer(pair.first);
        Object* twin = Object::IDToPointer(pair.second);
        if (!source || !twin)
            continue;
        WriteObjectToVector(*source, &buffer, 0);
        ReadObjectFromVector(twin, buffer, 0);
    }
    // This waits until every twin is filled, because the data just read still names the sources
    // and a later read would overwrite redirected references.
    for (const auto& pair : remap)
        if (Object* twin = Object::IDToPointer(pair.second))
            RemapPPtrs(*twin, remap, kKeepReferenceOnCloneFlag | kClearReferenceOnCloneFlag);
    // The active flag came over with the source's data, and Activate returns at once when it is
    // set. Clearing it makes the later Activate reach the components.
    for (const auto& pair : remap)
        if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(Object::IDToPointer(pair.second)))
            Kelvo::ClearActiveBitHack(*go);
    for (Object*& o : objects) {
        if (!o)
            continue;
        TempRemapTable::const_iterator it = remap.find(o->GetInstanceID());
        o = it == remap.end() ? nullptr : Object::IDToPointer(it->second);
    }
}

Object* CloneAndRename(Object& source, TempRemapTable& remap) {
    std::vector<Object*> objects(1, &source);
    CloneObjectImpl(objects, remap);
    Object* copy = objects[0];
    // A source named "Tree" gives "Tree(Clone)". For a component both name calls go to its game
    // object, so that is what gets renamed.
    if (copy)
        copy->SetName(copy->GetName() + "(Clone)");
    return copy;
}

Transform* TransformOf(Object* object) {
    if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object))
        return go->QueryComponent<Transform>();
    if (Kelvo::Component* c = dynamic_pptr_cast<Kelvo::Component>(object))
        return c->QueryComponent<Transform>();
    // An asset has no transform, so InstantiateObject leaves position and rotation unused for it.
    return nullptr;
}

} // namespace

void AwakeAndActivateClonedObjects(const TempRemapTable& remap) {
    // All game objects are activated before the first AwakeFromLoad below, so a twin that wakes
    // finds the other game objects active.
    for (const auto& pair : remap)
        if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(Object::IDToPointer(pair.second)))
            go->Activate();
    for (const auto& pair : remap) {
        if (Object* twin = Object::IDToPointer(pair.second)) {
            // Hide flags are not inherited from the source; a game object also passes the 0 on to
            // its components.
            twin->SetHideFlags(0);
            twin->AwakeFromLoad(false);
            twin->SetDirty();
        }
    }
}

Object* CloneObject(Object& source) {
    TempRemapTable remap;
    Object* copy = CloneAndRename(source, remap);
    if (copy)
        AwakeAndActivateClonedObjects(remap);
    return copy;
}

Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation,
                          TempRemapTable& remap) {
    Object* copy = CloneAndRename(source, remap);
    if (Transform* t = TransformOf(copy)) {
        t->SetPosition(position);
        t->SetRotation(rotation);
    }
    return copy;
}

Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation) {
    TempRemapTable remap;
    Object* copy = InstantiateObject(source, position, rotation, remap);
    if (copy)
        AwakeAndActivateClonedObjects(remap);
    return copy;
}

void DelayedDestroyCallback(Object* object, void*) { DestroyObject(object); }

void DestroyObjectDelayed(Object* object, float delay) {
    // The rate of 0 makes this a single call. If the object dies earlier, its handle turns null
    // and the manager drops the call.
    CallDelayed(DelayedDestroyCallback, PPtr<Object>(object), delay, nullptr, 0.0f, nullptr,
                DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate);
}
