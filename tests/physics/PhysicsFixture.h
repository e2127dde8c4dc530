#pragma once
// A world for the physics components: the clock in its slot, a physics manager in slot 10, and
// game objects with a Transform and (on request) a Rigidbody.
#include "core/GameObject.h"
#include "core/Transform.h"
#include "physics/PhysicsManager.h"
#include "physics/Rigidbody.h"
#include "player/TimeManager.h"

#include <gtest/gtest.h>

#include <vector>

struct PhysicsTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;

    // A game object at the position with a Transform, under the parent when given.
    Kelvo::GameObject& MakeObject(const Vector3f& position, Transform* parent = nullptr);
    // The same with a Rigidbody.
    Rigidbody& MakeBody(const Vector3f& position, Transform* parent = nullptr);
    // The frame clock to t, each fixed step due run through the manager, then the smoothing.
    void Frame(double t);

    TimeManager* time = nullptr;
    PhysicsManager* physics = nullptr;
    std::vector<Kelvo::GameObject*> objects;
};

inline Transform& TransformOf(Kelvo::Component& c) { return c.GetGameObject().GetComponent<Transform>(); }
