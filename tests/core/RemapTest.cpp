#include "core/GameObject.h"
#include "core/Transform.h"
#include "serialize/RemapPPtrTransfer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using Kelvo::GameObject;

namespace {

struct Hierarchy {
    GameObject* root;
    Transform* rootTransform;
    GameObject* child;
    Transform* childTransform;
};

Hierarchy Build() {
    Hierarchy h;
    h.root = new GameObject();
    h.rootTransform = new Transform();
    h.rootTransform->Reset();
    h.root->AddComponent(*h.rootTransform);
    h.child = new GameObject();
    h.childTransform = new Transform();
    h.childTransform->Reset();
    h.child->AddComponent(*h.childTransform);
    h.childTransform->SetParent(h.rootTransform);
    return h;
}

TEST(Remap, CollectFollowsHierarchyLinksOnce) {
    Hierarchy h = Build();
    std::set<SInt32> ids;
    CollectPPtrs(*h.root, &ids);
    EXPECT_EQ(ids, (std::set<SInt32>{h.root->GetInstanceID(), h.rootTransform->GetInstanceID(),
                                     h.child->GetInstanceID(), h.childTransform->GetInstanceID()}));
    // From the child: the father link is not followed (flag 0x80, not 0x40).
    std::set<SInt32> fromChild;
    CollectPPtrs(*h.child, &fromChild);
    EXPECT_EQ(fromChild, (std::set<SInt32>{h.child->GetInstanceID(), h.childTransform->GetInstanceID()}));
    DestroyObject(h.root);
}

TEST(Remap, CloneRulesRedirectIntoTheTableAndClearFathersOutsideIt) {
    Hierarchy h = Build();
    GameObject other;
    // Pretend the child is cloned alone: its father lies outside the table.
    std::map<SInt32, SInt32> remap = {{h.child->GetInstanceID(), other.GetInstanceID()}};
    RemapPPtrs(*h.childTransform, remap, 6);
    EXPECT_EQ(h.childTransform->GetGameObjectInstanceID(), other.GetInstanceID());
    EXPECT_EQ(h.childTransform->GetParentPtrInternal().GetInstanceID(), 0); // 0x80: cleared
    // An unflagged reference outside the table stays: the root's transform still names the child.
    RemapPPtrs(*h.rootTransform, remap, 6);
    ASSERT_EQ(h.rootTransform->GetChildrenCount(), 1);
    EXPECT_EQ(h.rootTransform->GetChildrenInternal()[0].GetInstanceID(), h.childTransform->GetInstanceID());
    h.childTransform->GetParentPtrInternal() = h.rootTransform;
    h.childTransform->SetGameObject(h.child);
    DestroyObject(h.root);
}

struct CountingFunctor : GenerateIDFunctor {
    int seen = 0;
    SInt32 GenerateInstanceID(SInt32 id, int) override {
        ++seen;
        return id;
    }
};

TEST(Remap, OnlyReferencesAreVisitedAndTheFlagStackBalances) {
    Hierarchy h = Build();
    CountingFunctor counter;
    RemapPPtrTransfer transfer(0);
    transfer.SetGenerateIDFunctor(&counter);
    h.childTransform->VirtualRedirectTransfer(transfer);
    EXPECT_EQ(counter.seen, 2); // game object and father; the pose holds no reference
    EXPECT_EQ(transfer.GetCurrentMetaFlags(), 0);
    DestroyObject(h.root);
}

} // namespace
