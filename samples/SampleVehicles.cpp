#include "SampleVehicles.h"

#include "SampleBuild.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "mesh/Mesh.h"
#include "physics/BoxCollider.h"
#include "physics/CharacterController.h"
#include "physics/Rigidbody.h"
#include "physics/WheelCollider.h"
#include "shaders/Material.h"


namespace {

using namespace samplebuild;

MonoScript* gCartScript = nullptr;
MonoScript* gWalkerScript = nullptr;

// A child showing the cube at the scale, with the material.
Kelvo::GameObject* Shown(Kelvo::GameObject& parent, const char* name, const Vector3f& scale, Mesh* cube,
                         Kelvo::Material* material) {
    Kelvo::GameObject& go = CreateGameObject(name, "Transform", nullptr);
    Transform& t = go.GetComponent<Transform>();
    t.SetParent(&parent.GetComponent<Transform>());
    t.SetLocalPosition(Vector3f(0, 0, 0));
    t.SetLocalScale(scale);
    return ShowCube(go, cube, material) ? &go : nullptr;
}

// The cart: an unscaled root with the body and its box, a child showing it, and four wheels at
// the box's lower corners whose springs keep the box above the floor. Its front is towards +z;
// the script drives the rear pair.
bool Cart(Mesh* cube, Kelvo::Material* material, std::vector<Object*>& objects) {
    Kelvo::GameObject& root = CreateGameObject("Cart", "Transform", nullptr);
    root.GetComponent<Transform>().SetPosition(Vector3f(-4, 0.6f, -3.5f));
    Rigidbody* body = static_cast<Rigidbody*>(Add(root, "Rigidbody"));
    BoxCollider* box = static_cast<BoxCollider*>(Add(root, "BoxCollider"));
    if (!body || !box)
        return false;
    body->SetMass(10.0f);
    box->SetSize(Vector3f(1.2f, 0.4f, 2.0f));
    box->SetCenter(Vector3f(0, 0, 0));
    Kelvo::GameObject* shown = Shown(root, "CartBody", Vector3f(1.2f, 0.4f, 2.0f), cube, material);
    if (!shown || !AddScript(root, gCartScript))
        return false;
    Collect(root, objects);
    Collect(*shown, objects);
    const struct {
        const char* name;
        float x, z;
    } wheels[] = {{"WheelFL", -0.6f, 0.7f}, {"WheelFR", 0.6f, 0.7f}, {"WheelRL", -0.6f, -0.7f}, {"WheelRR", 0.6f, -0.7f}};
    for (const auto& w : wheels) {
        Kelvo::GameObject& go = CreateGameObject(w.name, "Transform", nullptr);
        Transform& t = go.GetComponent<Transform>();
        t.SetParent(&root.GetComponent<Transform>());
        t.SetLocalPosition(Vector3f(w.x, -0.2f, w.z));
        WheelCollider* wheel = static_cast<WheelCollider*>(Add(go, "WheelCollider"));
        if (!wheel)
            return false;
        wheel->SetRadius(0.3f);
        wheel->SetSuspensionDistance(0.2f);
        JointSpring spring;
        spring.spring = 2000.0f;
        spring.damper = 100.0f;
        wheel->SetSuspensionSpring(spring);
        Collect(go, objects);
    }
    return true;
}

// The walker: a capsule 2 high of radius 0.3 whose feet are on the floor, and a child showing
// it; the script walks it along +x onto the step.
bool Walker(Mesh* cube, Kelvo::Material* material, std::vector<Object*>& objects) {
    Kelvo::GameObject& root = CreateGameObject("Walker", "Transform", nullptr);
    root.GetComponent<Transform>().SetPosition(Vector3f(2.8f, 1, -4));
    CharacterController* controller = static_cast<CharacterController*>(Add(root, "CharacterController"));
    if (!controller)
        return false;
    controller->SetHeight(2.0f);
    controller->SetRadius(0.3f);
    controller->SetCenter(Vector3f(0, 0, 0));
    controller->SetStepOffset(0.3f);
    Kelvo::GameObject* shown = Shown(root, "WalkerBody", Vector3f(0.6f, 2, 0.6f), cube, material);
    if (!shown || !AddScript(root, gWalkerScript))
        return false;
    Collect(root, objects);
    Collect(*shown, objects);
    return true;
}

// The step, 0.25 high, 0.8 ahead of the walker (x 3.6 to 4.9).
bool Step(Mesh* cube, Kelvo::Material* material, std::vector<Object*>& objects) {
    Kelvo::GameObject& root = CreateGameObject("Step", "Transform", nullptr);
    root.GetComponent<Transform>().SetPosition(Vector3f(4.25f, 0.125f, -4));
    BoxCollider* box = static_cast<BoxCollider*>(Add(root, "BoxCollider"));
    if (!box)
        return false;
    box->SetSize(Vector3f(1.3f, 0.25f, 1.2f));
    box->SetCenter(Vector3f(0, 0, 0));
    Kelvo::GameObject* shown = Shown(root, "StepBody", Vector3f(1.3f, 0.25f, 1.2f), cube, material);
    if (!shown)
        return false;
    Collect(root, objects);
    Collect(*shown, objects);
    return true;
}

} // namespace

void MakeVehicleScripts(const char* assembly) {
    gCartScript = samplebuild::MakeScript("Cart", assembly);
    gWalkerScript = samplebuild::MakeScript("Walker", assembly);
}

void AddVehicleScripts(std::vector<Object*>& settings) {
    samplebuild::ListScripts(settings, {gCartScript, gWalkerScript});
}

std::vector<Object*> CartWalkerAndStep(Mesh* cube, Kelvo::Material* material) {
    std::vector<Object*> objects;
    if (!Cart(cube, material, objects) || !Walker(cube, material, objects) || !Step(cube, material, objects))
        return {};
    return objects;
}
