/*
 * Makes script assets and puts drawn or scripted components on game objects for the sample's
 * level. A script asset is made first, then listed with the script manager, and only then given to
 * a component, whose managed instance shows whether the class was found. Gathering an object
 * copies its component list as it stands, so it comes after the last component is added.
 */
#include "SampleBuild.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "shaders/Material.h"

#include <cstdio>
#include <string>

namespace samplebuild {

MonoScript* MakeScript(const char* name, const char* assembly) {
    MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    script->Init("", 0, name, assembly, false);
    script->SetName(name);
    script->SetPathName(std::string("Scripts/") + name + ".cs");
    return script;
}

void ListScripts(std::vector<Object*>& settings, std::initializer_list<MonoScript*> scripts) {
    for (Object* object : settings)
        if (MonoManager* manager = dynamic_pptr_cast<MonoManager>(object))
            for (MonoScript* script : scripts)
                manager->AddScript(script);
    // A separate loop, since growing the vector while the loop above walks it would invalidate
    // that loop's iterators.
    for (MonoScript* script : scripts)
        settings.push_back(script);
}

Kelvo::Component* Add(Kelvo::GameObject& go, const char* className) {
    std::string error;
    Kelvo::Component* component = AddComponent(go, className, &error);
    if (!component)
        std::fprintf(stderr, "kelvo-sample-builder: %s\n", error.c_str());
    return component;
}

bool ShowCube(Kelvo::GameObject& go, Mesh* cube, Kelvo::Material* material) {
    MeshFilter* filter = static_cast<MeshFilter*>(Add(go, "MeshFilter"));
    MeshRenderer* renderer = static_cast<MeshRenderer*>(Add(go, "MeshRenderer"));
    // Both adds have run by now, so when one fails the other's component stays on the game object.
    if (!filter || !renderer)
        return false;
    filter->SetSharedMesh(PPtr<Mesh>(cube));
    renderer->SetMaterial(PPtr<Kelvo::Material>(material), 0);
    return true;
}

bool AddScript(Kelvo::GameObject& go, MonoScript* script) {
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    behaviour->Reset();
    go.AddComponent(*behaviour);
    behaviour->SetScript(PPtr<MonoScript>(script));
    // Without an instance the script's class was not found; the component is on the game object
    // all the same.
    return behaviour->GetInstance() != nullptr;
}

void Collect(Kelvo::GameObject& go, std::vector<Object*>& objects) {
    objects.push_back(&go);
    for (int c = 0; c < go.GetComponentCount(); ++c)
        objects.push_back(&go.GetComponentAtIndex(c));
}

} // namespace samplebuild
