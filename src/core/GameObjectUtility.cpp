/*
 * Adds and removes components under the engine's dependency rules, creates game objects and
 * primitives, searches by tag and computes bounds. A name is resolved to an engine class or a
 * script, and both end in the AddComponent that takes a class ID, which adds required components
 * by calling itself before it produces the one asked for. Script validation calls back into the
 * same function for the types a script requires. Removal reads the same requirement tables in the
 * other direction, to find what depends on a component. Scripts and meshes are reached through two
 * support objects that must be set beforehand; without them scripts are refused and no mesh bounds
 * are found.
 */
#include "core/GameObjectUtility.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "core/Transform.h"
#include "core/math/AABB.h"
#include "core/math/Matrix4x4.h"
#include "settings/BuildSettings.h"

#include <algorithm>
#include <cstdarg>
#include <map>

using Kelvo::Component;
using Kelvo::GameObject;

namespace {

// Must equal the ID with which Component is registered in GameObject.h, as the derivation test
// below depends on it.
constexpr int kComponentClassID = 2;
constexpr int kMonoBehaviourClassID = 114;

// Filled once by InitComponentRequirements. Each vector is sorted and free of duplicates, which
// the binary search in RemoveComponent relies on.
std::map<int, std::vector<SInt32>> gRequiredClasses;
std::map<int, bool> gAllowsMultipleInclusion;
// May be null, so a function tests it before use or relies on an earlier check, as AddComponent
// does on ValidateScript.
ScriptComponentSupport* gScriptSupport = nullptr;
// While this is null, CreatePrimitive still builds its object but assigns no mesh or material.
MeshComponentSupport* gMeshSupport = nullptr;

// Declared requirements (class, required class); each applies to the class and everything
// derived from it. Classes this program does not register are left out.
const char* const kRequirements[][2] = {
    {"Renderer", "Transform"},      {"MeshFilter", "Transform"},
    {"ParticleAnimator", "Transform"}, {"EllipsoidParticleEmitter", "Transform"},
    {"WorldParticleCollider", "Transform"}, {"Camera", "Transform"},
    {"Light", "Transform"},         {"Rigidbody", "Transform"},
    {"GUIElement", "Transform"},    {"AudioSource", "Transform"},
    {"AudioListener", "Transform"}, {"TextMesh", "Transform"},
    {"Collider", "Transform"},      {"Joint", "Rigidbody"},
    {"RenderLayer", "Camera"},      {"ConstantForce", "Rigidbody"},
    {"Halo", "Transform"},
};
// The classes of which a game object may hold several; the test is on the exact class.
const char* const kMultipleInclusion[] = {
    "HingeJoint", "FixedJoint", "CharacterJoint", "ConfigurableJoint",
    "AudioSource", "Skybox", "MonoBehaviour", "NetworkView",
};

bool IsComponentClass(int classID) { return Object::IsDerivedFromClassID(classID, kComponentClassID); }
bool IsScriptComponentClass(int classID) {
    return Object::IsDerivedFromClassID(classID, kMonoBehaviourClassID);
}

// The line is passed in by the caller, so the log entry points at the failing call and not at this
// helper.
void LogFailure(const std::string& message, int line) {
    DebugStringToFile(message, 0, "GameObjectUtility", line, kLogError);
}

// Returns null in every case so that a caller can report and leave in one statement. A successful
// AddComponent does not touch the error string, so success must be judged by the returned pointer
// and not by the text.
Component* Refuse(std::string* error, const std::string& message) {
    if (error)
        *error = message;
    return nullptr;
}

// Engine components and scripts both count, since the subclass test maps either kind to its
// MonoClass. Entries with a null pointer are skipped.
bool HoldsComponentOfClass(GameObject& go, MonoClass* klass) {
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (Component* c = go.GetComponentContainer()[static_cast<size_t>(i)].second)
            if (IsComponentSubclassOfMonoClass(*c, klass))
                return true;
    return false;
}

// Checks a script before it becomes a component and adds the components its class requires.
// The refusal text, or empty when the script can be added.
std::string ValidateScript(GameObject& go, MonoScript* script) {
    ScriptComponentSupport* support = gScriptSupport;
    if (!script || !support)
        return "Can't add script behaviour because the script couldn't be found.";
    const ScriptComponentSupport::ScriptState state = support->GetScriptState(*script);
    // Points into state.name, so state has to stay alive and unchanged until the last message is
    // formatted.
    const char* name = state.name.c_str();
    const bool compileErrors = support->HasCompileErrors();
    // Has to come before the general non-zero case, which would otherwise catch type 4 and answer
    // with one of its own texts.
    if (state.type == 4)
        return compileErrors
                   ? Format("Can't add script behaviour %s. You need to fix all compile errors in all "
                            "scripts first!",
                            name)
                   : Format("Can't add script behaviour %s. The scripts file name does not match "
                            "the name of the class defined in the script!",
                            name);
    // The order decides which reason is given: an editor script of type -1 is reported as an
    // editor script, not as uncompiled.
    if (state.type != 0) {
        if (state.isEditorScript)
            return Format("Can't add script behaviour %s because it is an editor script. To attach "
                          "a script it needs to be outside the 'Editor' folder.",
                          name);
        if (state.type == -1)
            return Format("Script %s has not finished compilation yet. Please wait until "
                          "compilation of the script has finished and try again.",
                          name);
        return Format("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!",
                      name);
    }
    // Type 0 alone is not enough, because the class itself may be absent. Compile errors are
    // blamed first if there are any.
    if (!state.klass)
        return compileErrors
                   ? Format("Can't add script behaviour '%s'. All scripts need to successfully "
                            "compile first!",
                            name)
                   : Format("Can't add script behaviour '%s'. The script needs to derive from "
                            "MonoBehaviour!",
                            name);
    // The version string is parsed once and kept. Content built before 2.1a1 skips the abstract
    // check, so an abstract class is not refused here for it.
    static const int s_AbstractCheckVersion = GetNumericVersion("2.1a1");
    const BuildSettings* build = GetBuildSettings();
    // Without build settings the content counts as current.
    const bool checkAbstract = !build || build->GetNumericVersion() >= s_AbstractCheckVersion;
    if (checkAbstract && support->IsAbstract(state.klass))
        return Format("Can't add script behaviour '%s'. The script class can't be abstract!", name);

    // Runs while the script is still unattached, so its required components come before it on the
    // game object. A type that is already held, also through a subclass, is not added again.
    for (const ScriptComponentSupport::RequiredType& type : support->GetRequiredComponents(state.klass)) {
        if (!type.klass || HoldsComponentOfClass(go, type.klass))
            continue;
        std::string error;
        Component* added = nullptr;
        // Only the engine namespace, compared without regard to case, is looked up among engine
        // classes. A required type called Light in another namespace gets -1 and goes down the
        // script path instead of adding the engine's Light.
        const int engineClass =
            stricmp(type.nameSpace.c_str(), "KelvoEngine") == 0 ? Object::StringToClassID(type.name) : -1;
        if (IsComponentClass(engineClass)) {
            added = AddComponent(go, engineClass, nullptr, &error);
        } else {
            // A required class for which no script is found is skipped silently.
            MonoScript* required = support->FindRuntimeScript(type.klass);
            if (!required)
                continue;
            added = AddComponent(go, kMonoBehaviourClassID, required, &error);
        }
        // A requirement that fails is logged and the loop goes on; it does not refuse the script
        // itself.
        if (!added)
            LogFailure(error, __LINE__);
    }
    return std::string();
}

void AppendName(std::string& names, const std::string& name) {
    if (!names.empty())
        names += ", ";
    names += name;
}

} // namespace

// Stores the pointer without taking ownership, so the object must outlive its use here. The same
// holds for the mesh support below.
void SetScriptComponentSupport(ScriptComponentSupport* support) { gScriptSupport = support; }
void SetMeshComponentSupport(MeshComponentSupport* support) { gMeshSupport = support; }

// ---- Requirement tables ----

void InitComponentRequirements() {
    static bool s_Initialized = false;
    if (s_Initialized)
        return;
    s_Initialized = true;
    for (const auto& requirement : kRequirements) {
        const int klass = Object::StringToClassID(requirement[0]);
        const int required = Object::StringToClassID(requirement[1]);
        if (klass < 0 || required < 0)
            continue;
        std::vector<SInt32> derived;
        // The requirement is copied to each derived class up front, so later lookups need only the
        // exact class ID and no walk up the hierarchy.
        Object::FindAllDerivedClasses(klass, &derived, false);
        for (SInt32 d : derived) {
            std::vector<SInt32>& set = gRequiredClasses[d];
            // Inserts in sorted position and skips duplicates: adding 33 to {4, 54} gives {4, 33,
            // 54}, and adding 4 again changes nothing.
            auto at = std::lower_bound(set.begin(), set.end(), required);
            if (at == set.end() || *at != required)
                set.insert(at, required);
        }
    }
    for (const char* name : kMultipleInclusion) {
        const int klass = Object::StringToClassID(name);
        if (klass >= 0)
            gAllowsMultipleInclusion[klass] = true;
    }
}

// Returns an empty vector for a class without requirements. The reference stays valid while
// AddComponent recurses in the middle of iterating over it, because the tables do not change after
// the first initialisation.
const std::vector<SInt32>& FindRequiredComponentsForComponent(int classID) {
    static const std::vector<SInt32> s_None;
    InitComponentRequirements();
    auto it = gRequiredClasses.find(classID);
    return it == gRequiredClasses.end() ? s_None : it->second;
}

bool DoesComponentAllowMultipleInclusion(int classID) {
    InitComponentRequirements();
    auto it = gAllowsMultipleInclusion.find(classID);
    return it != gAllowsMultipleInclusion.end() && it->second;
}

// ---- Components ----

Component* AddComponent(GameObject& go, int classID, MonoScript* script, std::string* error) {
    // Class IDs come from scripts too: anything unknown derives from nothing.
    if (!IsComponentClass(classID))
        return Refuse(error, Format("Can't add component because '%s' is not derived from Component.",
                                    Object::ClassIDToString(classID).c_str()));
    // Multiple inclusion is looked up for exactly this class: a second Light is refused, while a
    // second AudioSource passes.
    if (go.CountDerivedComponents(classID) > 0 && !DoesComponentAllowMultipleInclusion(classID))
        return Refuse(error, Format("Can't add component '%s' to %s because such a component is "
                                    "already added to the game object!",
                                    Object::ClassIDToString(classID).c_str(), go.GetName().c_str()));

    // Requirements are attached first, depth first. Adding ConstantForce to an empty game object
    // asks for Rigidbody, which asks for Transform, so the order becomes Transform, Rigidbody,
    // ConstantForce. A failure is only logged, and components added here stay even if a later step
    // refuses the requested one.
    for (SInt32 required : FindRequiredComponentsForComponent(classID)) {
        if (go.CountDerivedComponents(required) > 0)
            continue;
        std::string requiredError;
        if (!AddComponent(go, required, nullptr, &requiredError))
            LogFailure(requiredError, __LINE__);
    }

    const bool isScript = classID == kMonoBehaviourClassID;
    if (isScript) {
        // Must run before Produce, so that a refusal leaves no unattached component behind.
        // Passing it also proves that script and gScriptSupport are not null, which the calls
        // after attaching rely on.
        std::string refusal = ValidateScript(go, script);
        if (!refusal.empty())
            return Refuse(error, refusal);
    }

    // The cast is valid because the check at the top let through only classes derived from
    // Component.
    Component* component = static_cast<Component*>(Object::Produce(classID, 0));
    if (!component)
        return Refuse(error, Format("Can't add component because the component '%s' can't be produced.",
                                    Object::ClassIDToString(classID).c_str()));
    // Sets defaults before the component has an owner. The reset after attaching is needed as
    // well, since only then can the component look at its siblings, as a collider does to fit a
    // mesh.
    component->Reset();
    go.AddComponent(*component);
    if (isScript) {
        // The script is bound before the awake setup and the reset, so both work on a component
        // that knows its script. ResetObject also runs AwakeFromLoad, which the plain Reset of the
        // engine branch does not.
        gScriptSupport->SetScript(*component, script);
        gScriptSupport->SetupAwake(*component);
        ResetObject(*component);
    } else {
        component->Reset();
    }
    component->SetDirty();
    return component;
}

// Accepts short and qualified names: "KelvoEngine.Light" loses its 12-character prefix and becomes
// "Light". A null name is treated as an empty one. An engine component takes precedence over a
// script of the same name.
Component* AddComponent(GameObject& go, const char* className, std::string* error) {
    std::string name = className ? className : "";
    if (BeginsWith(name, "KelvoEngine."))
        name.erase(0, 12);
    const int classID = Object::StringToClassID(name);
    if (IsComponentClass(classID))
        return AddComponent(go, classID, nullptr, error);
    // Also reached when the name belongs to an engine class that is not a component, so a script
    // of that name can still be added.
    if (gScriptSupport)
        if (MonoScript* script = gScriptSupport->FindRuntimeScript(name))
            return AddComponent(go, kMonoBehaviourClassID, script, error);
    // A negative ID means that the name is unknown; otherwise the class exists but is no
    // component, and the message says so.
    if (classID < 0)
        return Refuse(error, Format("Can't add component because class '%s' doesn't exist!", name.c_str()));
    return Refuse(error, Format("Can't add component because '%s' is not derived from Component.",
                                name.c_str()));
}

// Scans the owner's entries once, collecting the names of components that need this one and
// counting those that could stand in for it. Returns false only when the removal is refused.
bool RemoveComponent(Component& component, std::string* error) {
    GameObject* go = component.GetGameObjectPtr();
    // Without an owner there is nothing to detach. This counts as success and leaves the error
    // string as it was.
    if (!go)
        return true;
    ScriptComponentSupport* support = gScriptSupport;
    const int classID = component.GetClassID();
    // Null for engine components, so no script entry can be taken for a twin of one.
    MonoClass* scriptClass = support && IsScriptComponentClass(classID) ? support->GetScriptClass(component) : nullptr;
    std::string dependents;
    // The component being removed is itself among the entries, so a lone one counts as 1 and a
    // substitute exists only from 2 upwards.
    int twins = 0;
    for (int i = 0; i < go->GetComponentCount(); ++i) {
        const int entryClass = go->GetComponentClassIDAtIndex(i);
        const std::vector<SInt32>& required = FindRequiredComponentsForComponent(entryClass);
        // The table holds what each entry needs, so finding the removed class there makes that
        // entry a dependent. The match is on the exact class ID.
        if (std::binary_search(required.begin(), required.end(), classID))
            AppendName(dependents, Object::ClassIDToString(entryClass));
        if (entryClass == kMonoBehaviourClassID) {
            Component* entry = go->GetComponentContainer()[static_cast<size_t>(i)].second;
            MonoClass* entryScriptClass = support && entry ? support->GetScriptClass(*entry) : nullptr;
            // A script entry whose class is not available takes no part: it neither blocks the
            // removal nor counts as a twin.
            if (!entryScriptClass)
                continue;
            // Tests the component against each declared type, base classes included. A script with
            // two matching requirements is named twice.
            for (const ScriptComponentSupport::RequiredType& type : support->GetRequiredComponents(entryScriptClass))
                if (type.klass && IsComponentSubclassOfMonoClass(component, type.klass))
                    AppendName(dependents, support->GetClassName(entryScriptClass) + " (Script)");
            if (entryScriptClass == scriptClass)
                ++twins;
        } else if (entryClass == classID) {
            // Engine components are twins only if their class IDs are equal.
            ++twins;
        }
    }
    // Another component of the same class or script class can serve the dependents.
    if (dependents.empty() || twins > 1) {
        if (error)
            error->clear();
        go->RemoveComponent(component);
        return true;
    }
    // On an object with Transform, Light and Camera, removing the Transform collects "Light,
    // Camera" with one twin, so it is refused with "Can't remove Transform because Light, Camera
    // depend on it!".
    if (error)
        *error = Format("Can't remove %s because %s depend on it!", GetComponentOrScriptName(component).c_str(),
                        dependents.c_str());
    return false;
}

// Falls back to the engine class name when there is no script support or the component has no
// script.
std::string GetComponentOrScriptName(Component& component) {
    if (gScriptSupport && IsScriptComponentClass(component.GetClassID()))
        if (MonoScript* script = gScriptSupport->GetScript(component))
            return gScriptSupport->GetScriptState(*script).className + " (Script)";
    return component.GetClassName();
}

// The script matters only for the MonoBehaviour class ID; for other classes it is ignored. Scripts
// are matched by class and not by script object, so the first entry whose class is, or derives
// from, the script's class is returned.
Component* GetComponentWithScript(GameObject& go, int classID, MonoScript* script) {
    if (classID != kMonoBehaviourClassID)
        return go.QueryComponentImplementation(classID);
    if (!script || !gScriptSupport)
        return nullptr;
    MonoClass* klass = gScriptSupport->GetScriptState(*script).klass;
    if (!klass)
        return nullptr;
    for (int i = 0; i < go.GetComponentCount(); ++i) {
        // Filters out engine components before the script support is asked for an instance class.
        if (!IsScriptComponentClass(go.GetComponentClassIDAtIndex(i)))
            continue;
        Component* c = go.GetComponentContainer()[static_cast<size_t>(i)].second;
        MonoClass* instanceClass = c ? gScriptSupport->GetInstanceClass(*c) : nullptr;
        if (instanceClass && gScriptSupport->IsSubclassOf(instanceClass, klass))
            return c;
    }
    return nullptr;
}

// Brings engine components and scripts to a common form, a MonoClass, so that one subclass test
// serves both. Without script support, or when either class is null, the answer is false.
bool IsComponentSubclassOfMonoClass(Component& component, MonoClass* klass) {
    if (!gScriptSupport || !klass)
        return false;
    const int classID = component.GetClassID();
    MonoClass* own = IsScriptComponentClass(classID) ? gScriptSupport->GetScriptClass(component)
                                                     : gScriptSupport->ClassIDToMonoClass(classID);
    return own && gScriptSupport->IsSubclassOf(own, klass);
}

// ---- Game objects ----

GameObject& CreateGameObject(const std::string& name, const char* componentName, ...) {
    GameObject* go = static_cast<GameObject*>(Object::Produce(GameObject::GetClassIDStatic(), 0));
    go->Reset();
    go->SetName(name);
    va_list names;
    va_start(names, componentName);
    // The list ends at the first null pointer, so callers must pass one last; a null componentName
    // adds nothing. A component that fails is logged and the rest are still tried. Activate is not
    // called here.
    for (const char* c = componentName; c; c = va_arg(names, const char*)) {
        std::string error;
        if (!AddComponent(*go, c, &error))
            LogFailure(error, __LINE__);
    }
    va_end(names);
    return *go;
}

// The type is an index into the table below, from 0 for a sphere to 4 for a plane, so reordering
// the rows changes what callers get. Values outside that range return null.
GameObject* CreatePrimitive(int type) {
    struct Primitive {
        const char* name;
        const char* collider;
        const char* mesh;
    };
    static const Primitive kPrimitives[] = {
        {"Sphere", "SphereCollider", "New-Sphere.mb"},
        {"Capsule", "CapsuleCollider", "New-Capsule.mb"},
        {"Cylinder", "CapsuleCollider", "New-Cylinder.mb"},
        {"Cube", "BoxCollider", "Cube.mb"},
        {"Plane", "MeshCollider", "New-Plane.mb"},
    };
    if (type < 0 || type >= static_cast<int>(std::size(kPrimitives)))
        return nullptr;
    const Primitive& p = kPrimitives[type];
    // The transform arrives as the mesh filter's requirement.
    GameObject& go = CreateGameObject(p.name, "MeshFilter", p.collider, "MeshRenderer", nullptr);
    Component* meshFilter = go.QueryComponentImplementation(Object::StringToClassID("MeshFilter"));
    // Asks for the base class, so one lookup serves the sphere, capsule, box and mesh colliders of
    // the table.
    Component* collider = go.QueryComponentImplementation(Object::StringToClassID("Collider"));
    Component* renderer = go.QueryComponentImplementation(Object::StringToClassID("Renderer"));
    // Has to precede the collider reset: AddComponent already reset the collider once, but the
    // filter had no mesh at that time.
    if (meshFilter && gMeshSupport)
        gMeshSupport->SetBuiltinMesh(*meshFilter, p.mesh);
    // Resetting fits the collider to the mesh.
    if (collider)
        collider->Reset();
    if (renderer && gMeshSupport)
        gMeshSupport->SetBuiltinMaterial(*renderer, "Default-Diffuse.mat");
    return &go;
}

// Sees only active, tagged objects and returns the first match in list order. An inactive object
// with the right tag is not found.
GameObject* FindGameObjectWithTag(UInt32 tag) {
    for (auto& node : Kelvo::GetGameObjectManager().m_TaggedNodes) {
        GameObject* go = node.GetData();
        if (go->GetTag() == tag)
            return go;
    }
    return nullptr;
}

// Earlier contents of the vector are discarded, also when nothing matches.
void FindGameObjectsWithTag(UInt32 tag, std::vector<GameObject*>& out) {
    out.clear();
    for (auto& node : Kelvo::GetGameObjectManager().m_TaggedNodes) {
        GameObject* go = node.GetData();
        if (go->GetTag() == tag)
            out.push_back(go);
    }
}

// AwakeFromLoad follows Reset so that it works from the default values and not from the old ones.
void ResetObject(Object& object) {
    object.Reset();
    object.AwakeFromLoad(false);
    object.SetDirty();
}

// ---- Bounds ----

namespace {
// Tries the renderer first, then the mesh filter. If neither yields bounds, the box is set to zero
// size at the origin and the result is false, so out is written on failure too.
bool CalculateAABB(GameObject& go, AABB* out, bool world) {
    if (gMeshSupport) {
        if (Component* renderer = go.QueryComponentImplementation(Object::StringToClassID("Renderer")))
            if (gMeshSupport->GetRendererAABB(*renderer, world, out))
                return true;
        if (Component* filter = go.QueryComponentImplementation(Object::StringToClassID("MeshFilter"))) {
            // The mesh filter gives bounds in local space only, whereas the renderer is told which
            // space is wanted.
            AABB local;
            if (gMeshSupport->GetMeshFilterAABB(*filter, &local)) {
                Transform* transform = go.QueryComponent<Transform>();
                // Without a transform the local box is returned unchanged, even when world bounds
                // were asked for.
                if (!world || !transform) {
                    *out = local;
                } else {
                    Matrix4x4f matrix;
                    const int transformType = transform->CalculateTransformMatrix(matrix);
                    TransformAABB(local, matrix, transformType, *out);
                }
                return true;
            }
        }
    }
    *out = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    return false;
}
} // namespace

bool CalculateWorldAABB(GameObject& go, AABB* out) { return CalculateAABB(go, out, true); }
bool CalculateLocalAABB(GameObject& go, AABB* out) { return CalculateAABB(go, out, false); }

// Drops the success flag: an object without bounds yields the zero box at the origin. Callers that
// must tell the two apart need the overload returning bool.
AABB CalculateWorldAABB(GameObject& go) {
    AABB box;
    CalculateWorldAABB(go, &box);
    return box;
}
