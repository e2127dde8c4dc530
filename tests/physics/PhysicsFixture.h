#pragma once
// A world for the physics components: the clock in its slot, a physics manager in slot 10, and
// game objects with a Transform and (on request) a Rigidbody.
#include "core/GameObject.h"
#include "core/Transform.h"
#include "physics/PhysicsManager.h"
#include "physics/Rigidbody.h"
#include "settings/TimeManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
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
    // A collider of the class, reset and added to the game object.
    template <class T> T& AddCollider(Kelvo::GameObject& go) {
        T* collider = new T();
        collider->Reset();
        go.AddComponent(*collider);
        return *collider;
    }

    TimeManager* time = nullptr;
    PhysicsManager* physics = nullptr;
    std::vector<Kelvo::GameObject*> objects;
};

// A component that says which physics messages it handles (the supported-messages mask a
// script's handlers give) and records what it receives.
class PhysicsMessageRecorder : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(PhysicsMessageRecorder, Kelvo::Component, 1002)
public:
    static void InitializeClass();
    static void CleanupClass() {}
    struct Entry {
        std::string message;
        std::string payloadType;
        SInt32 payload;
        bool flipped; // of a collision payload, at delivery
    };
    int CalculateSupportedMessages() override { return mask; }
    void SetMask(int m) {
        mask = m;
        GetGameObject().SetSupportedMessagesDirty();
    }
    int mask = 0;
    std::vector<Entry> entries;
    // Run from each handler, after recording.
    std::function<void(PhysicsMessageRecorder&, const Entry&)> onMessage;
};

// Takes the component off its game object and destroys it.
inline void RemoveAndDestroy(Kelvo::Component& c) {
    c.GetGameObject().RemoveComponent(c);
    DestroyObject(&c);
}

inline Transform& TransformOf(Kelvo::Component& c) { return c.GetGameObject().GetComponent<Transform>(); }

template <class T> T& AddRecorder(Kelvo::GameObject& go, int mask) {
    T* recorder = new T();
    recorder->Reset();
    go.AddComponent(*recorder);
    recorder->SetMask(mask);
    return *recorder;
}
