#pragma once
// What the joint tests share: bodies with a box collider, joints added and activated as a
// loaded scene would, the library joint's descriptor, fixed steps on the virtual clock.
#include "PhysicsFixture.h"

#include "physics/BoxCollider.h"
#include "physics/Joint.h"

#include <sdk/px/Joints.h>

#include <cmath>

struct JointTest_ : PhysicsTest {
    // A body of mass 1 with a unit box collider, scaled.
    Rigidbody& Box(const Vector3f& position, const Vector3f& scale = Vector3f(1, 1, 1)) {
        Rigidbody& body = MakeBody(position);
        TransformOf(body).SetLocalScale(scale);
        AddCollider<BoxCollider>(body.GetGameObject());
        body.SetMass(1.0f);
        return body;
    }
    // Reset and added: on an active game object it is activated, the library joint made.
    template <class T> T& AddJoint(Kelvo::GameObject& go) {
        T* joint = new T();
        joint->Reset();
        go.AddComponent(*joint);
        return *joint;
    }
    template <class Desc> Desc Saved(Kelvo::Joint& joint) {
        Desc desc;
        EXPECT_NE(joint.GetLibraryJoint(), nullptr);
        if (joint.GetLibraryJoint())
            joint.GetLibraryJoint()->saveToDesc(desc);
        return desc;
    }
    // n fixed steps of the manager's fixed time.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            clock += time->GetFixedDeltaTime();
            Frame(clock);
        }
    }
    // The change mark a persistent object's marks clear (the lower one).
    static bool Dirty(const Object& o) { return ((o.GetFlagWord() >> 30) & 1) != 0; }
    double clock = 0.0;
};

inline float Rad(float degrees) { return 3.14159265358979323846f * (2.0f * (degrees / 360.0f)); }
// A turn about a unit axis.
inline Quaternionf Turn(const Vector3f& axis, float degrees) {
    const float h = Rad(degrees) * 0.5f;
    return Quaternionf(axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h));
}

#define EXPECT_VEC_NEAR(a, b, tol)                                                                 \
    do {                                                                                           \
        const auto va_ = (a);                                                                      \
        const auto vb_ = (b);                                                                      \
        EXPECT_NEAR(va_.x, vb_.x, tol);                                                            \
        EXPECT_NEAR(va_.y, vb_.y, tol);                                                            \
        EXPECT_NEAR(va_.z, vb_.z, tol);                                                            \
    } while (0)
