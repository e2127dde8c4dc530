#pragma once
// The checked doors for building and dismantling game objects: adding components with their
// requirements, removing components nothing depends on, game objects with a list of
// components, the built-in primitive shapes, lookups by tag and script, and bounding boxes.
//
// Operations that can refuse report the refusal text through an optional string and return
// null or false; they log nothing themselves.
#include "core/GameObject.h"

#include <string>
#include <vector>

class AABB;
class MonoScript;
typedef struct _MonoClass MonoClass;

// ---- Requirement tables ----
// The classes a component of that class needs on its game object, ascending; empty when none.
const std::vector<SInt32>& FindRequiredComponentsForComponent(int classID);
// Whether a game object may hold more than one component of exactly this class.
bool DoesComponentAllowMultipleInclusion(int classID);
// Builds both tables from the registered classes; later calls do nothing.
void InitComponentRequirements();

// ---- Components ----
// Adds a component of the class (a script component with that script), after the components
// it requires. Null, with the reason in error when given, if it cannot be added.
Kelvo::Component* AddComponent(Kelvo::GameObject& go, int classID, MonoScript* script,
                               std::string* error);
// By engine class name ("KelvoEngine." in front is dropped) or script class name.
Kelvo::Component* AddComponent(Kelvo::GameObject& go, const char* className, std::string* error);
// Removes the component unless others depend on it (then false, with the reason in error when
// given). True as well for a component without a game object.
bool RemoveComponent(Kelvo::Component& component, std::string* error);
// "Name (Script)" for a script component with a script, else the registered class name.
std::string GetComponentOrScriptName(Kelvo::Component& component);
Kelvo::Component* GetComponentWithScript(Kelvo::GameObject& go, int classID, MonoScript* script);
bool IsComponentSubclassOfMonoClass(Kelvo::Component& component, MonoClass* klass);

// ---- Game objects ----
// A reset game object with that name and the named components, added in order; a component
// that cannot be added is logged and skipped. The list ends with a null pointer.
Kelvo::GameObject& CreateGameObject(const std::string& name, const char* componentName, ...);
enum PrimitiveType { kPrimitiveSphere, kPrimitiveCapsule, kPrimitiveCylinder, kPrimitiveCube, kPrimitivePlane };
// A built-in shape with mesh filter, collider and mesh renderer; null for another type.
Kelvo::GameObject* CreatePrimitive(int type);
// The first active game object with the tag, most recently linked first; null when none.
Kelvo::GameObject* FindGameObjectWithTag(UInt32 tag);
void FindGameObjectsWithTag(UInt32 tag, std::vector<Kelvo::GameObject*>& out);
// Reset, wake as new, mark changed.
void ResetObject(Object& object);

// The bounds of the object's first enabled renderer on an active object, else of its mesh
// filter's mesh (in world space through the transform); else a zero box and false.
bool CalculateWorldAABB(Kelvo::GameObject& go, AABB* out);
bool CalculateLocalAABB(Kelvo::GameObject& go, AABB* out);
AABB CalculateWorldAABB(Kelvo::GameObject& go);

// ---- What these operations need of other subsystems ----
// The scripting layer installs its implementation when the script runtime starts. Until then
// no script class is found and a script component cannot be added.
class ScriptComponentSupport {
public:
    // The state of a script asset that decides whether it can become a component.
    struct ScriptState {
        int type;            // 0 ready; -1 not compiled yet; 4 class and file names differ
        bool isEditorScript; // lives in an "Editor" folder
        MonoClass* klass;    // null when the script has none
        std::string name;      // the asset's name
        std::string className; // the class the script defines
    };
    // A component class a script declares it requires.
    struct RequiredType {
        MonoClass* klass;
        std::string nameSpace;
        std::string name;
    };
    virtual ~ScriptComponentSupport() {}
    virtual MonoScript* FindRuntimeScript(const std::string& className) = 0;
    virtual MonoScript* FindRuntimeScript(MonoClass* klass) = 0;
    virtual ScriptState GetScriptState(MonoScript& script) = 0;
    virtual bool HasCompileErrors() = 0;
    virtual bool IsAbstract(MonoClass* klass) = 0;
    // klass is base or derives from it.
    virtual bool IsSubclassOf(MonoClass* klass, MonoClass* base) = 0;
    virtual std::string GetClassName(MonoClass* klass) = 0;
    // The non-null types the script class declares it requires.
    virtual std::vector<RequiredType> GetRequiredComponents(MonoClass* klass) = 0;
    virtual MonoClass* ClassIDToMonoClass(int classID) = 0;
    // Of a script component: its script's class, its managed instance's class (null when it
    // has none), its script; then setting the script of a new one and preparing its awake.
    virtual MonoClass* GetScriptClass(Kelvo::Component& behaviour) = 0;
    virtual MonoClass* GetInstanceClass(Kelvo::Component& behaviour) = 0;
    virtual MonoScript* GetScript(Kelvo::Component& behaviour) = 0;
    virtual void SetScript(Kelvo::Component& behaviour, MonoScript* script) = 0;
    virtual void SetupAwake(Kelvo::Component& behaviour) = 0;
};
void SetScriptComponentSupport(ScriptComponentSupport* support);

// The mesh and renderer classes install theirs when they exist. Until then primitives get no
// mesh and no material, and only a mesh-less bounds answer is possible.
class MeshComponentSupport {
public:
    virtual ~MeshComponentSupport() {}
    // The renderer's bounds when it has any (enabled, on an active object).
    virtual bool GetRendererAABB(Kelvo::Component& renderer, bool world, AABB* out) = 0;
    // The local bounds of the mesh filter's shared mesh; false without a mesh.
    virtual bool GetMeshFilterAABB(Kelvo::Component& meshFilter, AABB* out) = 0;
    // The mesh filter's shared mesh becomes the built-in mesh of that name.
    virtual void SetBuiltinMesh(Kelvo::Component& meshFilter, const char* meshName) = 0;
    // The renderer's material 0 becomes the built-in material of that name.
    virtual void SetBuiltinMaterial(Kelvo::Component& renderer, const char* materialName) = 0;
};
void SetMeshComponentSupport(MeshComponentSupport* support);
