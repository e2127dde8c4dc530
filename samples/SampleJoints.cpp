/*
 * Builds two jointed objects, a swinging bar and a box held in place, and makes the scripts
 * attached to them. MakeJointScripts has to run first, because it fills the two file-level
 * pointers that the builders and AddJointScripts read. Each builder creates its object, places it,
 * adds its components and script, and collects it only after every step has succeeded.
 * PendulumAndHeldBox runs both builders and returns their objects together or an empty list.
 */
#include "SampleJoints.h"

#include "SampleBuild.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "mesh/Mesh.h"
#include "physics/BoxCollider.h"
#include "physics/FixedJoint.h"
#include "physics/HingeJoint.h"
#include "physics/Rigidbody.h"
#include "shaders/Material.h"

#include <cmath>

namespace {

using namespace samplebuild;

MonoScript* gPendulumScript = nullptr;
MonoScript* gHeldBoxScript = nullptr;

// The bar, 2 long, hangs from the hinge at (-5.5, 3.7, -1.5) (its local top, (0, 0.5, 0)),
// turned 30 degrees about z: it swings in the x-y plane between x -6.5 and -4.5.
bool Pendulum(Mesh* cube, Kelvo::Material* material, std::vector<Object*>& objects) {
    const Vector3f hinge(-5.5f, 3.7f, -1.5f);
    // A quaternion takes half the turning angle, so 15 degrees in radians here gives the 30 degree
    // turn.
    const float half = 15.0f * 3.14159265f / 180.0f;
    const Quaternionf turn(0, 0, std::sin(half), std::cos(half));
    Kelvo::GameObject& go = CreateGameObject("Pendulum", "Transform", nullptr);
    Transform& t = go.GetComponent<Transform>();
    t.SetLocalScale(Vector3f(0.2f, 2, 0.2f));
    t.SetRotation(turn);
    // The turned offset is about (-0.5, 0.87, 0), which puts the centre near (-5, 2.83, -1.5) and
    // the top end on the hinge.
    t.SetPosition(hinge - turn * Vector3f(0, 1, 0));
    if (!ShowCube(go, cube, material))
        return false;
    Rigidbody* body = static_cast<Rigidbody*>(Add(go, "Rigidbody"));
    Kelvo::HingeJoint* joint = body ? static_cast<Kelvo::HingeJoint*>(Add(go, "HingeJoint")) : nullptr;
    if (!body || !joint)
        return false;
    body->SetMass(1.0f);
    // In local units: the y scale of 2 makes 0.5 one world unit, matching the offset used for the
    // position.
    joint->SetAnchor(Vector3f(0, 0.5f, 0));
    joint->SetAxis(Vector3f(0, 0, 1));
    if (!AddScript(go, gPendulumScript))
        return false;
    Collect(go, objects);
    return true;
}

// The held box, a unit cube at (4.2, 3, -1) welded to the world, breaking under 50.
bool HeldBox(Mesh* cube, Kelvo::Material* material, std::vector<Object*>& objects) {
    Kelvo::GameObject& go = CreateGameObject("HeldBox", "Transform", nullptr);
    go.GetComponent<Transform>().SetPosition(Vector3f(4.2f, 3, -1));
    if (!ShowCube(go, cube, material))
        return false;
    BoxCollider* box = static_cast<BoxCollider*>(Add(go, "BoxCollider"));
    Rigidbody* body = box ? static_cast<Rigidbody*>(Add(go, "Rigidbody")) : nullptr;
    Kelvo::FixedJoint* joint = body ? static_cast<Kelvo::FixedJoint*>(Add(go, "FixedJoint")) : nullptr;
    // Each component is added only if the one before it exists, so this one test covers all three.
    if (!joint)
        return false;
    box->SetSize(Vector3f(1, 1, 1));
    box->SetCenter(Vector3f(0, 0, 0));
    body->SetMass(1.0f);
    joint->SetBreakForce(50.0f);
    if (!AddScript(go, gHeldBoxScript))
        return false;
    Collect(go, objects);
    return true;
}

} // namespace

void MakeJointScripts(const char* assembly) {
    gPendulumScript = samplebuild::MakeScript("Pendulum", assembly);
    gHeldBoxScript = samplebuild::MakeScript("HeldBox", assembly);
}

void AddJointScripts(std::vector<Object*>& settings) {
    samplebuild::ListScripts(settings, {gPendulumScript, gHeldBoxScript});
}

std::vector<Object*> PendulumAndHeldBox(Mesh* cube, Kelvo::Material* material) {
    std::vector<Object*> objects;
    // A failed pendulum skips the held box; a failed held box discards the list already holding
    // the pendulum.
    if (!Pendulum(cube, material, objects) || !HeldBox(cube, material, objects))
        return {};
    return objects;
}
