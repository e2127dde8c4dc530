#pragma once
// What the character controller tests share: the capsule's measures and a fixture whose scene
// has a controller manager, with capsules made to those measures and static boxes to set
// around them.
#include "PxTestSupport.h"

#include <sdk/px/Controller.h>

#include <memory>

namespace pxtest {

constexpr float kRadius = 0.3f;
constexpr float kSkin = 0.05f;
constexpr float kOffset = 0.001f; // how far the library's sweeps stop short, beyond the skin

class PxControllerFixture : public PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        manager = std::make_unique<px::ControllerManager>();
    }
    void TearDown() override {
        manager.reset(); // before the scene goes
        PxFixture::TearDown();
    }

    // A capsule controller of kRadius and kSkin, |height| between its cap centres, at
    // |position|: it climbs steps up to 0.3 high, walks up slopes whose normal has at least
    // |slopeCos| of up, filters what it meets and tells |callback| (when given) what it hits.
    px::Controller* MakeCapsule(const px::ExtendedVec3& position, float height, float slopeCos,
                                px::UserControllerHitReport* callback = nullptr) {
        px::CapsuleControllerDesc desc;
        desc.position = position;
        desc.radius = kRadius;
        desc.height = height;
        desc.skinWidth = kSkin;
        desc.stepOffset = 0.3f;
        desc.slopeLimit = slopeCos;
        desc.callback = callback;
        desc.interactionFlag = px::kInteractionUseFilter;
        return manager->createController(scene, desc);
    }
    // A static box of half extents |half| at |centre|, turned by |q|.
    px::Actor* StaticBox(const px::Vec3& centre, const px::Vec3& half, const px::Quat& q = px::Quat()) {
        px::BoxShapeDesc box;
        box.dimensions = half;
        px::ActorDesc desc;
        desc.globalPose = px::Pose(centre, q);
        desc.shapes.push_back(&box);
        return scene->createActor(desc);
    }

    std::unique_ptr<px::ControllerManager> manager;
};

} // namespace pxtest
