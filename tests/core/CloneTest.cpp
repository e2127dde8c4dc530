/*
 * Copies small object hierarchies with CloneObject and InstantiateObject and checks that links
 * inside the copy lead to copies, while the link to a parent outside is cut. MakeObject builds the
 * sources. The last test installs a clock and a delayed-call manager by hand and moves the time to
 * see when a delayed destruction happens.
 */
#include "core/CallDelayed.h"
#include "core/CloneObject.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "settings/TimeManager.h"

#include <gtest/gtest.h>

using Kelvo::GameObject;

namespace {

// The transform is attached to its game object before it is linked to a parent. The caller has to
// see to the destruction of the result.
GameObject* MakeObject(const char* name, Transform* parent = nullptr) {
    GameObject* go = new GameObject();
    go->SetName(name);
    Transform* t = new Transform();
    t->Reset();
    go->AddComponent(*t);
    if (parent)
        t->SetParent(parent, 0);
    return go;
}

TEST(Clone, ThreeLevelHierarchyIsCopiedWithItsInternalReferencesRedirected) {
    GameObject* outside = MakeObject("Outside");
    GameObject* root = MakeObject("Player", &outside->GetComponent<Transform>());
    GameObject* child = MakeObject("Child", &root->GetComponent<Transform>());
    GameObject* grandchild = MakeObject("Grandchild", &child->GetComponent<Transform>());
    root->GetComponent<Transform>().SetLocalPosition(Vector3f(1, 2, 3));
    root->Deactivate();

    GameObject* copy = dynamic_pptr_cast<GameObject>(CloneObject(*root));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, root);
    EXPECT_EQ(copy->GetName(), "Player(Clone)");
    EXPECT_TRUE(copy->IsActive()); // an inactive source gives an active copy
    Transform& t = copy->GetComponent<Transform>();
    EXPECT_EQ(t.GetParent(), nullptr); // the father lay outside the copied island
    EXPECT_EQ(t.GetLocalPosition().y, 2.0f);
    ASSERT_EQ(t.GetChildrenCount(), 1);
    Transform& childCopy = t.GetChild(0);
    EXPECT_NE(&childCopy, &child->GetComponent<Transform>());
    EXPECT_EQ(childCopy.GetParent(), &t);
    // Only the copied root gets the "(Clone)" suffix; descendants keep their names.
    EXPECT_EQ(childCopy.GetGameObject().GetName(), "Child");
    ASSERT_EQ(childCopy.GetChildrenCount(), 1);
    Transform& grandCopy = childCopy.GetChild(0);
    EXPECT_NE(&grandCopy, &grandchild->GetComponent<Transform>());
    EXPECT_EQ(grandCopy.GetParent(), &childCopy);
    // Goes from the transform to its game object and back, which fails if either link still leads
    // to the source.
    EXPECT_EQ(&grandCopy.GetGameObject().GetComponent<Transform>(), &grandCopy);
    EXPECT_LT(copy->GetInstanceID(), 0);
    DestroyObject(copy);
    DestroyObject(outside);
}

// The argument is a component, yet its whole game object is copied, as the suffix in the name
// shows. The result is the matching component, so cleaning up has to go through its game object.
TEST(Clone, CloningAComponentReturnsTheComponentsCopy) {
    GameObject* go = MakeObject("Cube");
    Transform& t = go->GetComponent<Transform>();
    Object* copy = CloneObject(t);
    Transform* copyTransform = dynamic_pptr_cast<Transform>(copy);
    ASSERT_NE(copyTransform, nullptr);
    EXPECT_EQ(copyTransform->GetGameObject().GetName(), "Cube(Clone)");
    DestroyObject(copyTransform->GetGameObjectPtr());
    DestroyObject(go);
}

// The source was reset and never moved, so a z of 7 can come only from the position argument.
TEST(Clone, InstantiatePlacesTheCopy) {
    GameObject* go = MakeObject("Thing");
    Object* copy = InstantiateObject(*go, Vector3f(5, 6, 7), Quaternionf(0, 0, 0, 1));
    GameObject* copyGo = dynamic_pptr_cast<GameObject>(copy);
    ASSERT_NE(copyGo, nullptr);
    EXPECT_EQ(copyGo->GetComponent<Transform>().GetPosition().z, 7.0f);
    DestroyObject(copyGo);
    DestroyObject(go);
}

// With a delay of 2 the object survives the pass at 1.0 and is gone after the one at 2.5. That
// second pass is a fixed-rate one, so destruction is not tied to the dynamic pass.
TEST(Clone, DelayedDestructionWaitsForItsTime) {
    TimeManager* time = new TimeManager();
    DelayedCallManager* delayed = new DelayedCallManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
    GameObject* go = MakeObject("Doomed");
    // Kept because the pointer must not be used once the object may be destroyed; the ID can still
    // be looked up.
    int id = go->GetInstanceID();
    DestroyObjectDelayed(go, 2.0f);
    time->SetTime(1.0);
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_NE(Object::IDToPointer(id), nullptr);
    time->SetTime(2.5);
    delayed->Update(DelayedCallManager::kRunFixedFrameRate);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    DestroyObject(delayed);
    DestroyObject(time);
}

} // namespace
