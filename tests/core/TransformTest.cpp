/*
 * Exercises Transform through small hierarchies of real game objects: pose, scale classification,
 * parenting, change messages, destruction and repair. MakeNode joins a GameObject, a Transform
 * and, on request, a MaskListener, which stores the masks that its game object is sent. Tests that
 * need no hierarchy use a bare Transform on the stack. Tests with nodes link them through
 * SetParent and end by destroying the root objects, which takes the children along. Masks pile up
 * in the listener, so a test clears them after building its hierarchy and before the changes it
 * measures.
 */
#include "core/Transform.h"
#include "serialize/TypeTree.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Kelvo::Component;
using Kelvo::GameObject;

// Records the change masks its game object receives.
class MaskListener : public Component {
    // The same number 14 is passed to RegisterMessageHandler below, which ties the handler to this
    // class.
    REGISTER_DERIVED_CLASS(MaskListener, Component, 14)
public:
    static void InitializeClass() {
        // The handler gets its receiver as a void pointer, so the cast holds only while it is
        // registered for this class. The mask travels as the message's int, which is the type
        // named in the last argument.
        GameObject::RegisterMessageHandler(
            14, kTransformChanged,
            [](void* r, int, MessageData& d) { static_cast<MaskListener*>(r)->masks.push_back(d.GetData<int>()); },
            "int");
    }
    // Masks in order of arrival, so a test can compare the sequence as well as the values.
    std::vector<int> masks;
};
IMPLEMENT_CLASS_HAS_INIT(MaskListener, &MaskListener::InitializeClass, nullptr)

namespace {

// Plain pointers without ownership: a test frees a node by destroying go or the game object of an
// ancestor. listener is null when the node was made with listen set to false.
struct Node {
    GameObject* go;
    Transform* t;
    MaskListener* listener;
};

Node MakeNode(bool listen = true) {
    Node n;
    n.go = new GameObject();
    n.t = new Transform();
    // The pose is set before the transform joins the game object, so every node starts from
    // identity.
    n.t->Reset();
    n.go->AddComponent(*n.t);
    n.listener = nullptr;
    if (listen) {
        n.listener = new MaskListener();
        n.go->AddComponent(*n.listener);
        // Drops whatever was delivered while the components were being attached.
        n.listener->masks.clear();
    }
    return n;
}

// Compares per component with an absolute tolerance, since poses that pass through a parent's
// rotation and scale pick up rounding errors.
void ExpectNear(const Vector3f& a, const Vector3f& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(Transform, ResetGivesTheIdentityPose) {
    Transform t;
    t.Reset();
    EXPECT_EQ(t.GetLocalRotation().w, 1.0f);
    EXPECT_EQ(t.GetLocalPosition().x, 0.0f);
    EXPECT_EQ(t.GetLocalScale().y, 1.0f);
    EXPECT_EQ(t.GetTransformType(), 0);
}

// The expected numbers add up from bits: 2 for a uniform scale, 4 for a non-uniform one, and 8
// more when an odd number of axes is negative. So (-2, -2, -2) gives 2 + 8 = 10 and (1, -2, 1)
// gives 4 + 8 = 12. A deviation as small as 1.0000005 still counts as no scale and gives 0.
TEST(Transform, TypeFollowsTheScale) {
    struct Case {
        Vector3f scale;
        int type;
    } cases[] = {{Vector3f(2, 2, 2), 2},  {Vector3f(-2, -2, -2), 10}, {Vector3f(1, 2, 1), 4},
                 {Vector3f(1, -2, 1), 12}, {Vector3f(1, 1.0000005f, 1), 0}, {Vector3f(1, 1, 1), 0}};
    for (const Case& c : cases) {
        Transform t;
        t.Reset();
        t.SetLocalScale(c.scale);
        EXPECT_EQ(t.GetTransformType(), c.type) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }
}

// Parent and child each mirror one axis, which alone would set the odd-negative bit. Along the
// chain there are two negative axes, so the bit must cancel out while the non-uniform bit stays.
TEST(Transform, EvenNumberOfNegativeWorldAxesClearsTheNegativeBit) {
    Node parent = MakeNode(false), child = MakeNode(false);
    parent.t->SetLocalScale(Vector3f(1, -1, 1));
    child.t->SetParent(parent.t, 0);
    child.t->SetLocalScale(Vector3f(-1, 1, 1));
    Matrix4x4f m;
    int type = child.t->CalculateTransformMatrix(m);
    EXPECT_TRUE(type & kNonUniformScaleTransform);
    EXPECT_FALSE(type & kOddNegativeScaleTransform);
    DestroyObject(parent.go);
}

TEST(Transform, ParentingRefusesCyclesAndKeepsTheWorldPoseWhenAsked) {
    Node a = MakeNode(false), b = MakeNode(false), c = MakeNode(false);
    ASSERT_TRUE(b.t->SetParent(a.t));
    ASSERT_TRUE(c.t->SetParent(b.t));
    // c is already below a by way of b, so this link would close a loop. A refused call must also
    // leave a without a parent, which is checked after the self-parenting attempt.
    EXPECT_FALSE(a.t->SetParent(c.t));
    EXPECT_FALSE(a.t->SetParent(a.t));
    EXPECT_EQ(a.t->GetParent(), nullptr);
    // The depth counts the ancestors: c has b and a above it, and a root would be 0.
    EXPECT_EQ(GetTransformDepth(*c.t), 2);
    EXPECT_TRUE(IsChildOrSameTransform(*c.t, *a.t));
    EXPECT_EQ(&c.t->GetRoot(), a.t);

    a.t->SetLocalPosition(Vector3f(1, 2, 3));
    // A quarter turn about the y axis: 0.7071068 is both the sine and the cosine of half the
    // angle, 45 degrees.
    a.t->SetLocalRotationSafe(Quaternionf(0, 0.7071068f, 0, 0.7071068f));
    a.t->SetLocalScale(Vector3f(2, 2, 2));
    Node d = MakeNode(false);
    d.t->SetLocalPosition(Vector3f(5, 0, 0));
    Vector3f before = d.t->GetPosition();
    // With a moved, turned and scaled by 2, d can keep its world pose only if its local values are
    // recomputed; its local scale, for one, has to become 0.5.
    ASSERT_TRUE(d.t->SetParent(a.t, Transform::kWorldPositionStays));
    ExpectNear(d.t->GetPosition(), before);
    // A quaternion and its negation are the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::fabs(Dot(d.t->GetRotation(), Quaternionf(0, 0, 0, 1))), 1.0f, 1e-4f);
    ExpectNear(d.t->GetWorldScaleLossy(), Vector3f(1, 1, 1));

    Node e = MakeNode(false);
    e.t->SetLocalPosition(Vector3f(1, 0, 0));
    ASSERT_TRUE(e.t->SetParent(a.t, 0));
    ExpectNear(e.t->GetLocalPosition(), Vector3f(1, 0, 0)); // local values kept
    ExpectNear(a.t->InverseTransformPoint(a.t->TransformPoint(Vector3f(3, -4, 5))), Vector3f(3, -4, 5));
    ExpectNear(e.t->GetLocalToWorldMatrix().MultiplyPoint3(Vector3f(0, 0, 0)), e.t->GetPosition());
    DestroyObject(a.go);
}

TEST(Transform, ChangesReachTheListenersOfTheWholeSubtree) {
    Node parent = MakeNode(), child = MakeNode(), grandchild = MakeNode();
    child.t->SetParent(parent.t, 0);
    grandchild.t->SetParent(child.t, 0);
    // Iterates over pointers so that the nodes' own listeners are cleared of anything the
    // parenting sent.
    for (Node* n : {&parent, &child, &grandchild})
        n->listener->masks.clear();
    parent.t->SetLocalPosition(Vector3f(1, 0, 0));
    // This rotation equals the one the node already has, and a message is expected all the same.
    parent.t->SetLocalRotationSafe(Quaternionf(0, 0, 0, 1));
    parent.t->SetLocalScale(Vector3f(2, 2, 2));
    EXPECT_EQ(parent.listener->masks, (std::vector<int>{1, 2, 11}));
    // Turning a parent also moves its descendants, so they get 3, which is the rotation mask 2
    // plus the position mask 1, while the parent itself gets 2. Scaling sends 11 to the whole
    // chain.
    EXPECT_EQ(child.listener->masks, (std::vector<int>{1, 3, 11}));
    EXPECT_EQ(grandchild.listener->masks, (std::vector<int>{1, 3, 11}));

    // A game object without a listener gets no message, but its children still do.
    Node quiet = MakeNode(false), below = MakeNode();
    below.t->SetParent(quiet.t, 0);
    below.listener->masks.clear();
    quiet.t->SetLocalPosition(Vector3f(0, 1, 0));
    EXPECT_EQ(below.listener->masks, (std::vector<int>{1}));
    DestroyObject(parent.go);
    DestroyObject(quiet.go);
}

TEST(Transform, DestroyingAParentDestroysTheChildrenGameObjects) {
    Node parent = MakeNode(false), child = MakeNode(false);
    child.t->SetParent(parent.t);
    // The ID is taken beforehand because child.go may not be touched once the parent is destroyed;
    // looking up the ID then shows that the object is gone.
    int childGo = child.go->GetInstanceID();
    DestroyObject(parent.go);
    EXPECT_EQ(Object::IDToPointer(childGo), nullptr);
}

TEST(Transform, CheckConsistencyRepairsLinksAndValues) {
    Node a = MakeNode(false), b = MakeNode(false), c = MakeNode(false), d = MakeNode(false);
    c.t->SetParent(b.t);
    // Writes to the raw child list, bypassing SetParent, to create a link that only one side knows
    // of.
    a.t->GetChildrenInternal().push_back(c.t); // a claims c, whose father is b
    testsupport::LogCapture log;
    a.t->CheckConsistency();
    EXPECT_TRUE(a.t->GetChildrenInternal().empty());
    EXPECT_TRUE(log.Contains("CheckConsistency: Transform child has another father"));
    // No object has this ID, so the entry cannot be resolved and must be dropped from the list.
    a.t->GetChildrenInternal().push_back(ImmediatePtr<Transform>::FromInstanceID(999998));
    log.Clear();
    a.t->CheckConsistency();
    EXPECT_TRUE(a.t->GetChildrenInternal().empty());
    EXPECT_TRUE(log.Contains("CheckConsistency: Transform child cant be loaded"));

    d.t->GetParentPtrInternal() = a.t; // father set, but missing from the father's list
    d.t->CheckConsistency();
    // The list was emptied by the repairs above, so the one child is d, added to its father's list
    // by d's own check.
    EXPECT_EQ(a.t->GetChildrenCount(), 1);
    d.t->SetPositionWithoutNotification(Vector3f(NAN, 1, INFINITY));
    d.t->CheckConsistency();
    // Components that are not finite are replaced by 0.
    EXPECT_EQ(d.t->GetLocalPosition().x, 0.0f);
    EXPECT_EQ(d.t->GetLocalPosition().z, 0.0f);
    DestroyObject(a.go);
    DestroyObject(b.go);
}

TEST(Transform, TypeTreeListsPoseThenLinks) {
    Transform t;
    TypeTree tree, noLinks;
    GenerateTypeTree(t, &tree);
    // Passing 2 as the flags leaves three of the six entries listed below.
    GenerateTypeTree(t, &noLinks, 2);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(fields, (std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_LocalRotation:Quaternionf",
                                                "m_LocalPosition:Vector3f", "m_LocalScale:Vector3f",
                                                "m_Children:vector", "m_Father:PPtr<Transform>"}));
    EXPECT_EQ(FindAttributeInTypeTree(tree, "m_Father")->m_MetaFlag, 0x10081);
    EXPECT_EQ(noLinks.m_Children.size(), 3u);
}

} // namespace
