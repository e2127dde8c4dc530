// The custom bodies of the BaseClass family (src/bindings/manifest/BaseClass.manifest).
#include "animation/AnimationBinder.h"
#include "animation/AnimationClip.h"
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "core/Behaviour.h"
#include "core/CloneObject.h"
#include "core/GameObject.h"
#include "core/GameManager.h"
#include "core/GameObjectUtility.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/PathNameUtility.h"
#include "core/StringHelpers.h"
#include "core/Tags.h"
#include "core/Transform.h"
#include "core/TransformPath.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Quaternion.h"
#include "core/math/Random.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/LoadingScreen.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/SystemInfo.h"
#include "platform/wii/WiiInput.h"
#include "platform/wii/WiiMemory.h"
#include "settings/BuildSettings.h"
#include "settings/InputManager.h"
#include "settings/KeyNames.h"
#include "player/LevelLoading.h"
#include "settings/PlayerSettings.h"
#include "player/PlayerStartup.h"
#include "player/SaveAndLoadHelper.h"
#include "settings/TimeManager.h"
#include "scripting/Coroutine.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoUtility.h"
#include "scripting/port/Time.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/ResourceManager.h"

#include <mono/metadata/object.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// ---- Shared checks ----

Kelvo::GameObject& GetGameObjectThrow(Reference<Kelvo::Component> component) {
    // The access through the reference raises by itself for a null or dead wrapper. The message
    // below is for a component that is alive but belongs to no game object.
    Kelvo::GameObject* go = component->GetGameObjectPtr();
    if (!go)
        RaiseMonoException("The component is not attached to any game object!");
    return *go;
}

UInt32 ExtractTagThrowing(MonoString* name) {
    const std::string text = MonoStringToCpp(name);
    const UInt32 tag = StringToTag(text);
    // All bits set is how StringToTag reports an unknown name. Raising here means callers receive
    // a usable number and need no test of their own.
    if (tag == ~0u)
        RaiseMonoException("Tag: " + text + " is not defined!");
    return tag;
}

namespace {

// The class IDs of the typed shortcuts, the same for GameObject and Component.
enum ShortcutClassID {
    // These numbers go unchanged to the component search and to the wrapper conversion, so they
    // must equal the engine's class IDs. A wrong one would not fail to compile; the property would
    // look for another class.
    kShortcutTransform = 4,
    kShortcutRigidbody = 54,
    kShortcutCamera = 20,
    kShortcutLight = 108,
    kShortcutAnimation = 111,
    kShortcutConstantForce = 75,
    kShortcutRenderer = 25,
    kShortcutAudio = 82,
    kShortcutGuiText = 132,
    kShortcutNetworkView = 148,
    kShortcutGuiElement = 133,
    kShortcutGuiTexture = 131,
    kShortcutCollider = 56,
    kShortcutHingeJoint = 59,
    kShortcutParticleEmitter = 88,
};

// The first component of the game object whose class is the class ID or derives from it, as its
// wrapper; null when there is none.
MonoObject* Shortcut(const Kelvo::GameObject& go, int classID) {
    // The class ID is used twice: to search for the component and to tell the conversion which
    // class the wrapper stands for.
    return ObjectToMonoObjectImpl2(go.QueryComponentImplementation(classID), classID);
}

// The component form first goes to the owning game object, so both managed types share one lookup.
// A component without a game object raises, while a game object without the wanted component gives
// null.
MonoObject* Shortcut(Reference<Kelvo::Component> component, int classID) {
    return Shortcut(GetGameObjectThrow(component), classID);
}

// The tag's name; a tag number without one raises.
MonoString* TagOf(const Kelvo::GameObject& go) {
    // An empty name is how a number without a tag shows up, so it is tested before it could reach
    // the script as a tag.
    const std::string& name = TagToString(go.GetTag());
    if (name.empty())
        RaiseMonoException("GameObject has undefined tag!");
    return MonoStringNew(name);
}

// Shared by the setters of GameObject and Component, so setting active through a component
// switches its whole game object.
void SetActive(Kelvo::GameObject& go, bool active) {
    if (active)
        go.Activate();
    else
        go.Deactivate(kNormalDeactivate);
}

} // namespace

// ---- KelvoEngine.Object ----

bool Object_CUSTOM_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs) { return CompareBaseObjects(lhs, rhs); }

MonoObject* Object_CUSTOM_Internal_CloneSingle(Reference<Object> data) {
    // The original is dereferenced, so a null or dead one raises before anything is cloned. The
    // destroy functions below differ in this: they pass on the ID alone.
    return ObjectToMonoObjectImpl(CloneObject(*data));
}

MonoObject* Object_CUSTOM_Internal_InstantiateSingle(Reference<Object> data, Vector3f pos, Quaternionf rot) {
    return ObjectToMonoObjectImpl(InstantiateObject(*data, pos, rot));
}

// The instance ID alone: a null or dead wrapper destroys nothing.
void Object_CUSTOM_Destroy(Reference<Object> obj, float t) {
    const PPtr<Object> object = obj;
    DestroyObjectMono(object, t);
}

// Takes the same steps as Destroy under a second managed name. A change to one belongs in the
// other, or scripts will see two behaviours.
void Object_CUSTOM_DestroyObject(Reference<Object> obj, float t) {
    const PPtr<Object> object = obj;
    DestroyObjectMono(object, t);
}

void Object_CUSTOM_DestroyImmediate(Reference<Object> obj, bool allowDestroyingAssets) {
    const PPtr<Object> object = obj;
    DestroyObjectMonoImmediate(object, allowDestroyingAssets);
}

MonoArray* Object_CUSTOM_FindObjectsOfType(MonoReflectionType* type) {
    // The searches in this group differ in the mode they pass: active scene objects, assets, or
    // anything. This one and FindSceneObjectsOfType pass the same mode, so they give the same
    // result for the same type.
    return FindObjectsOfType(type, kFindActiveSceneObjects);
}

MonoArray* Object_CUSTOM_FindSceneObjectsOfType(MonoReflectionType* type) {
    return FindObjectsOfType(type, kFindActiveSceneObjects);
}

MonoArray* Object_CUSTOM_FindObjectsOfTypeIncludingAssets(MonoReflectionType* type) {
    return FindObjectsOfType(type, kFindAssets);
}

MonoArray* Object_CUSTOM_FindObjectsOfTypeAll(MonoReflectionType* type) { return FindObjectsOfType(type, kFindAnything); }

MonoArray* Object_CUSTOM_FindAllObjectsOfType(MonoReflectionType* type) { return FindAllObjectsOfType(type); }

MonoString* Object_Get_Custom_PropName(Reference<Object> self) { return MonoStringNew(self->GetName()); }

void Object_Set_Custom_PropName(Reference<Object> self, MonoString* value) {
    // The object is resolved before the string is converted, so a dead object raises before a
    // string is made. Many functions below keep this order by taking the reference in a line of
    // its own.
    Object& object = *self;
    object.SetName(MonoStringToCpp(value));
}

void Object_CUSTOM_DontDestroyOnLoad(Reference<Object> target) {
    // GetPtr gives null where a dereference would raise, so marking a null or dead object is
    // quietly ignored.
    if (Object* object = target.GetPtr())
        DontDestroyOnLoad(*object);
}

void Object_CUSTOM_DestroyOnLoad(Reference<Object> target) {
    if (Object* object = target.GetPtr())
        DestroyOnLoad(*object);
}

// ---- KelvoEngine.GameObject ----

MonoObject* GameObject_CUSTOM_CreatePrimitive(int type) { return ObjectToMonoObjectImpl(CreatePrimitive(type)); }

MonoObject* GameObject_CUSTOM_GetComponent(Reference<Kelvo::GameObject> self, MonoReflectionType* type) {
    return MonoGetComponentImplementation(*self, type, true);
}

MonoObject* GameObject_CUSTOM_GetComponentByName(Reference<Kelvo::GameObject> self, MonoString* type) {
    Kelvo::GameObject& go = *self;
    // Held in a local so that the buffer behind c_str() stays alive for the whole lookup.
    const std::string name = MonoStringToCpp(type);
    return MonoGetComponentImplementation(go, name.c_str());
}

MonoArray* GameObject_CUSTOM_GetComponents(Reference<Kelvo::GameObject> self, MonoReflectionType* type) {
    return MonoGetComponentsImplementation(*self, type);
}

// The shortcut properties from here on differ just in the class ID. They give null when the game
// object has no such component, so scripts must test the result. As derived classes count, one
// property can return different kinds of component, and with several present the first found wins.
MonoObject* GameObject_Get_Custom_PropTransform(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutTransform);
}
MonoObject* GameObject_Get_Custom_PropRigidbody(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutRigidbody);
}
MonoObject* GameObject_Get_Custom_PropCamera(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutCamera);
}
MonoObject* GameObject_Get_Custom_PropLight(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutLight);
}
MonoObject* GameObject_Get_Custom_PropAnimation(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutAnimation);
}
MonoObject* GameObject_Get_Custom_PropConstantForce(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutConstantForce);
}
MonoObject* GameObject_Get_Custom_PropRenderer(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutRenderer);
}
MonoObject* GameObject_Get_Custom_PropAudio(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutAudio);
}
MonoObject* GameObject_Get_Custom_PropGuiText(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutGuiText);
}
MonoObject* GameObject_Get_Custom_PropNetworkView(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutNetworkView);
}
MonoObject* GameObject_Get_Custom_PropGuiElement(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutGuiElement);
}
MonoObject* GameObject_Get_Custom_PropGuiTexture(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutGuiTexture);
}
MonoObject* GameObject_Get_Custom_PropCollider(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutCollider);
}
MonoObject* GameObject_Get_Custom_PropHingeJoint(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutHingeJoint);
}
MonoObject* GameObject_Get_Custom_PropParticleEmitter(Reference<Kelvo::GameObject> self) {
    return Shortcut(*self, kShortcutParticleEmitter);
}

bool GameObject_Get_Custom_PropActive(Reference<Kelvo::GameObject> self) { return self->IsActive(); }

void GameObject_Set_Custom_PropActive(Reference<Kelvo::GameObject> self, bool value) { SetActive(*self, value); }

MonoString* GameObject_Get_Custom_PropTag(Reference<Kelvo::GameObject> self) { return TagOf(*self); }

void GameObject_Set_Custom_PropTag(Reference<Kelvo::GameObject> self, MonoString* value) {
    Kelvo::GameObject& go = *self;
    // The name is resolved before SetTag is entered, so an undefined tag raises and leaves the old
    // tag in place.
    go.SetTag(ExtractTagThrowing(value));
}

bool GameObject_CUSTOM_CompareTag(Reference<Kelvo::GameObject> self, MonoString* tag) {
    Kelvo::GameObject& go = *self;
    // Compares tag numbers, not text. The name asked for must itself be defined: a misspelt tag
    // raises instead of reading as false.
    return ExtractTagThrowing(tag) == go.GetTag();
}

MonoObject* GameObject_CUSTOM_FindGameObjectWithTag(MonoString* tag) {
    // An undefined tag raises before the search, so a script can tell a misspelt name from a tag
    // that no object carries.
    return ObjectToMonoObjectImpl(FindGameObjectWithTag(ExtractTagThrowing(tag)));
}

// The found objects go into a vector of this call's own: a call made from inside another (a
// finalizer, a script the conversion runs) never shares it.
MonoArray* GameObject_CUSTOM_FindGameObjectsWithTag(MonoString* tag) {
    // Resolved before the vector exists, so an undefined tag raises with nothing allocated.
    const UInt32 number = ExtractTagThrowing(tag);
    std::vector<Kelvo::GameObject*> found;
    FindGameObjectsWithTag(number, found);
    return ContainerToMonoObjectArray(found, Kelvo::GameObject::GetClassIDStatic());
}

void GameObject_CUSTOM_SendMessage(Reference<Kelvo::GameObject> self, MonoString* methodName, MonoObject* value,
                                   int options) {
    SendMonoMessage(*self, methodName, value, options);
}

void GameObject_CUSTOM_SendMessageUpwards(Reference<Kelvo::GameObject> self, MonoString* methodName,
                                          MonoObject* value, int options) {
    SendMonoMessageUpwards(*self, methodName, value, options);
}

void GameObject_CUSTOM_BroadcastMessage(Reference<Kelvo::GameObject> self, MonoString* methodName,
                                        MonoObject* parameter, int options) {
    BroadcastMonoMessage(*self, methodName, parameter, options);
}

MonoObject* GameObject_CUSTOM_AddComponent(Reference<Kelvo::GameObject> self, MonoString* className) {
    Kelvo::GameObject& go = *self;
    const std::string name = MonoStringToCpp(className);
    return MonoAddComponent(go, name.c_str());
}

// The wrapper the game object is bound to must exist before anything is made.
void GameObject_CUSTOM_Internal_CreateGameObject(MonoObject* mono, MonoString* name) {
    if (!mono)
        RaiseNullException(static_cast<MonoObject*>(nullptr));
    // MonoCreateGameObject returns a reference, so there is an object whose address can be bound
    // and no null case to handle after the wrapper test.
    SetWrappedPtr(mono, &MonoCreateGameObject(name));
}

void GameObject_CUSTOM_SampleAnimation(Reference<Kelvo::GameObject> self, Reference<AnimationClip> clip, float time) {
    // The game object is resolved before the clip, so with both dead the error names the game
    // object. Nothing is sampled until both are there.
    Kelvo::GameObject& go = *self;
    SampleAnimation(go, *clip, time, 1);
}

// Retired: they log their error and do nothing else, once the game object resolves.
void GameObject_CUSTOM_PlayAnimation(Reference<Kelvo::GameObject> self, MonoObject*) {
    // Called just for its exception; the reference is not used. Without it, a dead game object
    // would log the message instead of raising.
    self.GetReference();
    DebugStringToFile("gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();", 0, kBaseClassFile,
                      GameObject_CUSTOM_PlayAnimation_Line, kLogError);
}

void GameObject_CUSTOM_StopAnimation(Reference<Kelvo::GameObject> self) {
    self.GetReference();
    DebugStringToFile("gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();", 0, kBaseClassFile,
                      GameObject_CUSTOM_StopAnimation_Line, kLogError);
}

MonoObject* GameObject_CUSTOM_Find(MonoString* name) {
    const std::string path = MonoStringToCpp(name);
    Transform* found = FindActiveTransformWithPath(path.c_str());
    // The search works on transforms because the path names steps in their hierarchy. The null
    // test keeps a missing path from being followed to a game object and gives the script null.
    return found ? ObjectToMonoObjectImpl(found->GetGameObjectPtr()) : nullptr;
}

// ---- KelvoEngine.Component ----

MonoObject* Component_Get_Custom_PropTransform(Reference<Kelvo::Component> self) {
    // Same lookup as on GameObject, but by way of the owner: asking a component for its rigidbody
    // gives the rigidbody of its game object. Even a transform's own transform property takes this
    // route.
    return Shortcut(self, kShortcutTransform);
}
MonoObject* Component_Get_Custom_PropRigidbody(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutRigidbody);
}
MonoObject* Component_Get_Custom_PropCamera(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutCamera);
}
MonoObject* Component_Get_Custom_PropLight(Reference<Kelvo::Component> self) { return Shortcut(self, kShortcutLight); }
MonoObject* Component_Get_Custom_PropAnimation(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutAnimation);
}
MonoObject* Component_Get_Custom_PropConstantForce(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutConstantForce);
}
MonoObject* Component_Get_Custom_PropRenderer(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutRenderer);
}
MonoObject* Component_Get_Custom_PropAudio(Reference<Kelvo::Component> self) { return Shortcut(self, kShortcutAudio); }
MonoObject* Component_Get_Custom_PropGuiText(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutGuiText);
}
MonoObject* Component_Get_Custom_PropNetworkView(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutNetworkView);
}
MonoObject* Component_Get_Custom_PropGuiElement(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutGuiElement);
}
MonoObject* Component_Get_Custom_PropGuiTexture(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutGuiTexture);
}
MonoObject* Component_Get_Custom_PropCollider(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutCollider);
}
MonoObject* Component_Get_Custom_PropHingeJoint(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutHingeJoint);
}
MonoObject* Component_Get_Custom_PropParticleEmitter(Reference<Kelvo::Component> self) {
    return Shortcut(self, kShortcutParticleEmitter);
}

// Null for a component without a game object: the one member that does not raise then.
MonoObject* Component_Get_Custom_PropGameObject(Reference<Kelvo::Component> self) {
    return ObjectToMonoObjectImpl(self->GetGameObjectPtr());
}

MonoObject* Component_CUSTOM_GetComponent(Reference<Kelvo::Component> self, MonoReflectionType* type) {
    return MonoGetComponentImplementation(GetGameObjectThrow(self), type, true);
}

MonoArray* Component_CUSTOM_GetComponents(Reference<Kelvo::Component> self, MonoReflectionType* type) {
    return MonoGetComponentsImplementation(GetGameObjectThrow(self), type);
}

// The getter asks the component itself, while the setter below acts on the game object. Writing
// false through one component therefore switches off the others on that object too.
bool Component_Get_Custom_PropActive(Reference<Kelvo::Component> self) { return self->IsActive(); }

void Component_Set_Custom_PropActive(Reference<Kelvo::Component> self, bool value) {
    SetActive(GetGameObjectThrow(self), value);
}

MonoString* Component_Get_Custom_PropTag(Reference<Kelvo::Component> self) { return TagOf(GetGameObjectThrow(self)); }

void Component_Set_Custom_PropTag(Reference<Kelvo::Component> self, MonoString* value) {
    // The owner is fetched before the name is looked up, so a detached component is reported
    // before an undefined tag.
    Kelvo::GameObject& go = GetGameObjectThrow(self);
    go.SetTag(ExtractTagThrowing(value));
}

bool Component_CUSTOM_CompareTag(Reference<Kelvo::Component> self, MonoString* tag) {
    Kelvo::GameObject& go = GetGameObjectThrow(self);
    return ExtractTagThrowing(tag) == go.GetTag();
}

void Component_CUSTOM_SendMessage(Reference<Kelvo::Component> self, MonoString* methodName, MonoObject* value,
                                  int options) {
    // The message goes to the owning game object, not to this component alone, so other scripts on
    // the same object can receive it as well.
    SendMonoMessage(GetGameObjectThrow(self), methodName, value, options);
}

void Component_CUSTOM_SendMessageUpwards(Reference<Kelvo::Component> self, MonoString* methodName, MonoObject* value,
                                         int options) {
    SendMonoMessageUpwards(GetGameObjectThrow(self), methodName, value, options);
}

void Component_CUSTOM_BroadcastMessage(Reference<Kelvo::Component> self, MonoString* methodName,
                                       MonoObject* parameter, int options) {
    BroadcastMonoMessage(GetGameObjectThrow(self), methodName, parameter, options);
}

// ---- KelvoEngine.Transform ----

MonoObject* Transform_Get_Custom_PropRoot(Reference<Transform> self) { return ObjectToMonoObjectImpl(&self->GetRoot()); }

// The property and the method below give the same number; both managed names exist.
int Transform_Get_Custom_PropChildCount(Reference<Transform> self) { return self->GetChildrenCount(); }

int Transform_CUSTOM_GetChildCount(Reference<Transform> self) { return self->GetChildrenCount(); }

MonoObject* Transform_CUSTOM_GetChild(Reference<Transform> self, int index) {
    Transform& transform = *self;
    // Checked here because GetChild returns a reference and so has no way of reporting a missing
    // child. With two children, 0 and 1 pass.
    if (index < 0 || index >= transform.GetChildrenCount())
        RaiseMonoException("Transform child out of bounds");
    return ObjectToMonoObjectImpl(&transform.GetChild(index));
}

// Each child keeps its world pose; the first child leaves the list with every call.
void Transform_CUSTOM_DetachChildren(Reference<Transform> self) {
    Transform& transform = *self;
    // Child 0 is fetched afresh on each pass, because a detached child leaves the list and the
    // next one moves to the front. If SetParent refuses, the same child would stay at the front
    // and the loop would not end, so it stops there and the remaining children stay attached.
    while (transform.GetChildrenCount() > 0)
        if (!transform.GetChild(0).SetParent(nullptr, Transform::kWorldPositionStays))
            break;
}

MonoObject* Transform_CUSTOM_Find(Reference<Transform> self, MonoString* name) {
    Transform& transform = *self;
    const std::string path = MonoStringToCpp(name);
    // The path starts at this transform, whereas GameObject.Find is given a path and no starting
    // object.
    return ObjectToMonoObjectImpl(FindRelativeTransformWithPath(transform, path.c_str()));
}

bool Transform_CUSTOM_IsChildOf(Reference<Transform> self, Reference<Transform> parent) {
    Transform& transform = *self;
    // The helper accepts the same transform as well as a child, so a transform asked about itself
    // answers true. A null or dead parent raises and does not read as false.
    return IsChildOrSameTransform(transform, *parent);
}

void Transform_CUSTOM_RotateAround(Reference<Transform> self, Vector3f axis, float angle) {
    self->RotateAroundSafe(axis, angle);
}

void Transform_CUSTOM_RotateAroundLocal(Reference<Transform> self, Vector3f axis, float angle) {
    self->RotateAroundLocalSafe(axis, angle);
}

// Looks along the direction to the point with the up vector; where no look rotation can be built
// (the direction parallel to up), turns the z axis onto the direction; a point no farther than
// epsilon leaves the rotation as it is.
void Transform_CUSTOM_LookAt(Reference<Transform> self, Vector3f worldPosition, Vector3f worldUp) {
    Transform& transform = *self;
    // The vector from this transform to the target, in world space; its length matters only in the
    // fallback below.
    const Vector3f direction = worldPosition - transform.GetPosition();
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (!LookRotationToQuaternion(direction, worldUp, &rotation)) {
        const float length = Magnitude(direction);
        // Written as a negated greater-than so that a NaN length returns as well, since
        // comparisons with NaN are false. It also keeps the division below away from a length near
        // zero.
        if (!(length > Vector3f::epsilon))
            return;
        Matrix3x3f turn;
        // The division makes a unit vector: a direction of (0, 5, 0) has length 5 and becomes (0,
        // 1, 0), so the z axis is turned to point straight up. The up vector plays no part in this
        // turn.
        turn.SetFromToRotation(Vector3f::zAxis, direction / length);
        MatrixToQuaternion(turn, rotation);
    }
    transform.SetRotationSafe(rotation);
}

// ---- KelvoEngine.MonoBehaviour ----

void MonoBehaviour_CUSTOM_Invoke(Reference<MonoBehaviour> self, MonoString* methodName, float time) {
    // A repeat rate of 0 marks a single call. Invoke and InvokeRepeating share InvokeDelayed, so
    // InvokeRepeating with a rate of 0 asks for the same thing as Invoke.
    InvokeDelayed(*self, methodName, time, 0.0f);
}

void MonoBehaviour_CUSTOM_InvokeRepeating(Reference<MonoBehaviour> self, MonoString* methodName, float time,
                                          float repeatRate) {
    InvokeDelayed(*self, methodName, time, repeatRate);
}

void MonoBehaviour_CUSTOM_CancelInvoke(Reference<MonoBehaviour> self, MonoString* methodName) {
    CancelInvoke(*self, methodName);
}

// The overload without a name covers all pending calls of the behaviour; IsInvoking is split in
// the same way.
void MonoBehaviour_CUSTOM_Internal_CancelInvokeAll(Reference<MonoBehaviour> self) { CancelInvoke(*self); }

bool MonoBehaviour_CUSTOM_IsInvoking(Reference<MonoBehaviour> self, MonoString* methodName) {
    return IsInvoking(*self, methodName);
}

bool MonoBehaviour_CUSTOM_Internal_IsInvokingAll(Reference<MonoBehaviour> self) { return IsInvoking(*self); }

MonoObject* MonoBehaviour_CUSTOM_StartCoroutine_Auto(Reference<MonoBehaviour> self, MonoObject* routine) {
    // Takes the routine object that the script has already made. The form by name, further down,
    // passes a method name and one argument instead.
    return self->StartCoroutineManaged2(routine);
}

namespace {
// The runtime's UTF-8 copy of a method name, freed when it goes ("" for null).
class MethodName {
public:
    // The conversion allocates memory that belongs to the caller and must go back through
    // mono_free. Tying that to an object's lifetime covers the return paths of the functions
    // below.
    explicit MethodName(MonoString* name) : m_Text(name ? mono_string_to_utf8(name) : nullptr) {}
    ~MethodName() { mono_free(m_Text); }
    // Copying is ruled out because two holders of one pointer would both free it.
    MethodName(const MethodName&) = delete;
    MethodName& operator=(const MethodName&) = delete;
    // The pointer is good only while this object lives, so callers keep the object in a local for
    // the length of the call and must not store the text.
    const char* Get() const { return m_Text ? m_Text : ""; }

private:
    char* m_Text;
};
} // namespace

MonoObject* MonoBehaviour_CUSTOM_StartCoroutine(Reference<MonoBehaviour> self, MonoString* methodName,
                                                MonoObject* value) {
    MonoBehaviour& behaviour = *self;
    // Made after the behaviour is resolved, so a dead behaviour raises before there is a copy to
    // free.
    MethodName name(methodName);
    return behaviour.StartCoroutineManaged(name.Get(), value);
}

void MonoBehaviour_CUSTOM_StopCoroutine(Reference<MonoBehaviour> self, MonoString* methodName) {
    MonoBehaviour& behaviour = *self;
    MethodName name(methodName);
    behaviour.StopCoroutine(name.Get());
}

void MonoBehaviour_CUSTOM_StopAllCoroutines(Reference<MonoBehaviour> self) { self->StopAllCoroutines(); }

// ---- KelvoEngine.Debug ----

// Level 0 a log, 1 a warning, any other an error; a null or dead context logs without one.
void Debug_CUSTOM_Internal_Log(int level, MonoString* message, Reference<Object> context) {
    // The brackets around the choice matter: the bitwise or binds tighter than the conditional, so
    // without them the scripting flag would be joined to the error case alone.
    const int mode = (level == 0 ? kLogScriptLog : level == 1 ? kLogScriptWarning : kLogScriptError) |
                     kLogScriptingMessage;
    DebugStringToFile(MonoStringToCpp(message), 0, kBaseClassFile, Debug_CUSTOM_Internal_Log_Line, mode,
                      context.GetPtr());
}

// ---- KelvoEngine.Coroutine ----

void Coroutine_CUSTOM_ReleaseCoroutine(Coroutine* native) { Coroutine::CleanupCoroutineGC(native); }

// ---- KelvoEngine.ScriptableObject ----

void ScriptableObject_CUSTOM_ScriptableObject(MonoObject* self) { CreateEngineScriptableObject(self); }

MonoObject* ScriptableObject_CUSTOM_CreateInstance(MonoString* className) { return CreateScriptableObject(className); }

// ---- KelvoEngine.RefCounted ----

void RefCounted_CUSTOM_Internal_ReleaseRefCounted(RefCounted* native) { native->MonoRelease(); }

// ---- KelvoEngine.Input ----

namespace {

// The input manager's key test for the code; false everywhere without an input manager.
typedef bool (InputManager::*KeyTest)(int key) const;

bool TestKey(KeyTest test, int key) {
    const InputManager* input = GetInputManagerPtr();
    // The test arrives as a member pointer, so held, pressed and released share this one check for
    // a missing manager.
    return input && (input->*test)(key);
}

// Key codes 1 to 529; any other raises.
int CheckKeyCode(int key) {
    // One unsigned comparison covers both ends. Code 529 becomes 528 and passes, and 530 becomes
    // 529 and raises. Code 0 wraps round to 4294967295 and -1 to 4294967294, so both raise.
    if (!(static_cast<UInt32>(key) - 1u <= 528u))
        RaiseMonoException("Invalid KeyCode enum.");
    return key;
}

// The code of a key name ("space", "mouse 0"); an unknown name raises.
int KeyCodeOfName(MonoString* name) {
    const std::string text = MonoStringToCpp(name);
    const int key = StringToKey(text);
    // StringToKey answers 0 for a name it does not know. That cannot be mistaken for a key, as
    // valid codes start at 1.
    if (key == 0)
        RaiseMonoException("Input Key named: " + text + " is unknown");
    return key;
}

// Mouse button n is key code 323 + n; buttons whose code lies outside the key sets (n below
// -323 or above 206) read false, without forming the sum of a wider n.
bool TestMouseButton(KeyTest test, int button) {
    // The limits are applied to the button and not to the sum, so a very large number cannot
    // overflow the addition. Unlike an invalid key code, a button out of range raises nothing.
    if (button < -323 || button > kKeyCount - 1 - 323)
        return false;
    // Button 0 tests code 323 and button 2 tests code 325, so mouse buttons go through the same
    // key sets as the keyboard.
    return TestKey(test, 323 + button);
}

} // namespace

// The code is checked before TestKey looks for the manager, so an invalid code raises even when
// there is no input manager. The forms by name work the same way.
bool Input_CUSTOM_GetKeyInt(int key) { return TestKey(&InputManager::GetKey, CheckKeyCode(key)); }

bool Input_CUSTOM_GetKeyDownInt(int key) { return TestKey(&InputManager::GetKeyDown, CheckKeyCode(key)); }

bool Input_CUSTOM_GetKeyUpInt(int key) { return TestKey(&InputManager::GetKeyUp, CheckKeyCode(key)); }

bool Input_CUSTOM_GetKeyString(MonoString* name) { return TestKey(&InputManager::GetKey, KeyCodeOfName(name)); }

bool Input_CUSTOM_GetKeyDownString(MonoString* name) {
    return TestKey(&InputManager::GetKeyDown, KeyCodeOfName(name));
}

bool Input_CUSTOM_GetKeyUpString(MonoString* name) { return TestKey(&InputManager::GetKeyUp, KeyCodeOfName(name)); }

float Input_CUSTOM_GetAxis(MonoString* axisName) {
    const InputManager* input = GetInputManagerPtr();
    // Without an input manager an axis reads as at rest, and the name is not looked at.
    return input ? input->GetAxis(MonoStringToCpp(axisName)) : 0.0f;
}

float Input_CUSTOM_GetAxisRaw(MonoString* axisName) {
    const InputManager* input = GetInputManagerPtr();
    return input ? input->GetAxisRaw(MonoStringToCpp(axisName)) : 0.0f;
}

bool Input_CUSTOM_GetButton(MonoString* buttonName) {
    const InputManager* input = GetInputManagerPtr();
    return input && input->GetButton(MonoStringToCpp(buttonName));
}

bool Input_CUSTOM_GetButtonDown(MonoString* buttonName) {
    const InputManager* input = GetInputManagerPtr();
    return input && input->GetButtonDown(MonoStringToCpp(buttonName));
}

bool Input_CUSTOM_GetButtonUp(MonoString* buttonName) {
    const InputManager* input = GetInputManagerPtr();
    return input && input->GetButtonUp(MonoStringToCpp(buttonName));
}

bool Input_CUSTOM_GetMouseButton(int button) { return TestMouseButton(&InputManager::GetKey, button); }

bool Input_CUSTOM_GetMouseButtonDown(int button) { return TestMouseButton(&InputManager::GetKeyDown, button); }

bool Input_CUSTOM_GetMouseButtonUp(int button) { return TestMouseButton(&InputManager::GetKeyUp, button); }

Vector3f Input_Get_Custom_PropMousePosition() {
    const InputManager* input = GetInputManagerPtr();
    // The zero vector is also a possible mouse position, so a script cannot tell a missing manager
    // from a pointer at the origin.
    if (!input)
        return Vector3f::zero;
    const Vector2f& p = input->GetMousePosition();
    // The manager keeps two coordinates, while scripts expect three, so z is filled with 0.
    return Vector3f(p.x, p.y, 0.0f);
}

bool Input_Get_Custom_PropAnyKey() {
    const InputManager* input = GetInputManagerPtr();
    return input && input->GetAnyKey();
}

bool Input_Get_Custom_PropAnyKeyDown() {
    const InputManager* input = GetInputManagerPtr();
    return input && input->GetAnyKeyDown();
}

MonoString* Input_Get_Custom_PropInputString() {
    const InputManager* input = GetInputManagerPtr();
    return MonoStringNew(input ? input->GetInputString() : std::string());
}

void Input_CUSTOM_ResetInputAxes() { ResetInput(); }

// ---- KelvoEngine.Time ----

// Without a time manager the clocks read 0 and the setters change nothing.
float Time_Get_Custom_PropTime() {
    const TimeManager* time = GetTimeManagerPtr();
    // Narrowing to float costs precision as the clock grows: around 86400 seconds, neighbouring
    // floats lie 1/128 second apart. Scripts that need a frame's length should read delta time and
    // not subtract two readings of this.
    return time ? static_cast<float>(time->GetCurTime()) : 0.0f;
}

// The sum is taken in double precision, then narrowed.
float Time_Get_Custom_PropTimeSinceLevelLoad() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? static_cast<float>(time->GetTimeSinceLevelLoad()) : 0.0f;
}

float Time_Get_Custom_PropDeltaTime() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetDeltaTime() : 0.0f;
}

float Time_Get_Custom_PropSmoothDeltaTime() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetSmoothDeltaTime() : 0.0f;
}

float Time_Get_Custom_PropFixedTime() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? static_cast<float>(time->GetFixedTime()) : 0.0f;
}

float Time_Get_Custom_PropFixedDeltaTime() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetFixedDeltaTime() : 0.0f;
}

void Time_Set_Custom_PropFixedDeltaTime(float value) {
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetFixedDeltaTime(value);
}

float Time_Get_Custom_PropTimeScale() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetTimeScale() : 0.0f;
}

void Time_Set_Custom_PropTimeScale(float value) {
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetTimeScale(value);
}

int Time_Get_Custom_PropFrameCount() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetFrameCount() : 0;
}

int Time_Get_Custom_PropRenderedFrameCount() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetRenderedFrameCount() : 0;
}

float Time_Get_Custom_PropRealtimeSinceStartup() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? static_cast<float>(time->GetRealtime()) : 0.0f;
}

int Time_Get_Custom_PropCaptureFramerate() {
    const TimeManager* time = GetTimeManagerPtr();
    // Read and written as a plain field, so a new value runs no code in the manager, unlike fixed
    // delta time and time scale, which go through setters.
    return time ? time->m_CaptureFramerate : 0;
}

void Time_Set_Custom_PropCaptureFramerate(int value) {
    if (TimeManager* time = GetTimeManagerPtr())
        time->m_CaptureFramerate = value;
}

// ---- KelvoEngine.LayerMask ----

MonoString* LayerMask_CUSTOM_LayerToName(int layer) { return MonoStringNew(LayerToString(static_cast<UInt32>(layer))); }

int LayerMask_CUSTOM_NameToLayer(MonoString* layerName) {
    // Unlike the tag lookups, this raises for no name: whatever StringToLayer answers is passed on
    // as a signed number.
    return static_cast<int>(StringToLayer(MonoStringToCpp(layerName)));
}

// ---- KelvoEngine.Debug (the other rows) ----

bool Debug_Get_Custom_PropLogCallStack() { return wii::g_LogCallStack; }

// Writes a global flag directly, so a change made by one script holds for the whole program until
// it is set again.
void Debug_Set_Custom_PropLogCallStack(bool value) { wii::g_LogCallStack = value; }

// The player's build settings are made as a debug build and never change it.
bool Debug_Get_Custom_PropIsDebugBuild() {
    const BuildSettings* settings = GetBuildSettings();
    return settings ? settings->IsDebugBuild() : true;
}

// ---- KelvoEngine.Random ----

namespace {
// Seconds of the console's calendar since 1970, read at static initialisation: the console's
// clock is constant-initialised, so a run under the virtual clock draws the same numbers.
int CalendarSeed() {
    rvlport::timeval now;
    // No time zone is asked for, and the microseconds are dropped below, so two starts within the
    // same second get the same seed.
    rvlport::gettimeofday(&now, nullptr);
    return static_cast<int>(now.tv_sec);
}
} // namespace

// One generator serves the Random functions below, and each draw moves it on. The numbers a script
// gets therefore depend on the draws made before, and setting the seed restarts the sequence for
// all of them. It is built during static initialisation, so initialisers in other source files
// cannot count on it being ready.
Rand gScriptingRand(CalendarSeed());

int Random_Get_Custom_PropSeed() { return gScriptingRand.GetSeed(); }

void Random_Set_Custom_PropSeed(int value) { gScriptingRand.SetSeed(value); }

float Random_Get_Custom_PropValue() { return gScriptingRand.GetFloat(); }

float Random_CUSTOM_Range(float min, float max) { return RangedRandom(gScriptingRand, min, max); }

// The argument types pick the integer overload of RangedRandom. Turning either bound into a float
// would change which draw is made.
int Random_CUSTOM_RandomRangeInt(int min, int max) { return RangedRandom(gScriptingRand, min, max); }

Vector3f Random_Get_Custom_PropOnUnitSphere() { return RandomUnitVector(gScriptingRand); }

// A direction, then its length as the cube root of one more draw (1/3 as the float constant,
// widened).
Vector3f Random_Get_Custom_PropInsideUnitSphere() {
    // The direction is drawn before the length. Swapping the draws would give other points for the
    // same seed.
    const Vector3f v = RandomUnitVector(gScriptingRand);
    const float t = gScriptingRand.GetFloat();
    // Volume grows with the cube of the radius, so using the draw itself as the length would crowd
    // points near the centre. A draw of 0.125 gives length 0.5: an eighth of the points fall
    // within half the radius, which holds an eighth of the volume.
    return v * static_cast<float>(std::pow(static_cast<double>(t), static_cast<double>(1.0f / 3.0f)));
}

// The result goes out through the pointer, which is written without a test, so the caller must
// supply a valid one.
void Random_CUSTOM_GetRandomUnitCircle(Vector2f* v) { *v = RandomPointInsideUnitCircle(gScriptingRand); }

Quaternionf Random_Get_Custom_PropRotation() { return RandomQuaternion(gScriptingRand); }

// ---- KelvoEngine.PlayerPrefs ----

bool PlayerPrefs_CUSTOM_TrySetInt(MonoString* key, int value) { return PlayerPrefs::SetInt(MonoStringToCpp(key), value); }

int PlayerPrefs_CUSTOM_GetInt(MonoString* key, int defaultValue) {
    return PlayerPrefs::GetInt(MonoStringToCpp(key), defaultValue);
}

bool PlayerPrefs_CUSTOM_TrySetFloat(MonoString* key, float value) {
    // The result says whether the value was taken. Nothing is raised here for a false, so the
    // caller has to look at it.
    return PlayerPrefs::SetFloat(MonoStringToCpp(key), value);
}

float PlayerPrefs_CUSTOM_GetFloat(MonoString* key, float defaultValue) {
    return PlayerPrefs::GetFloat(MonoStringToCpp(key), defaultValue);
}

bool PlayerPrefs_CUSTOM_TrySetSetString(MonoString* key, MonoString* value) {
    return PlayerPrefs::SetString(MonoStringToCpp(key), MonoStringToCpp(value));
}

MonoString* PlayerPrefs_CUSTOM_GetString(MonoString* key, MonoString* defaultValue) {
    // The default is converted and handed over even when the key exists. The script gets a newly
    // made string, not the default object it passed in.
    return MonoStringNew(PlayerPrefs::GetString(MonoStringToCpp(key), MonoStringToCpp(defaultValue)));
}

bool PlayerPrefs_CUSTOM_HasKey(MonoString* key) { return PlayerPrefs::HasKey(MonoStringToCpp(key)); }

void PlayerPrefs_CUSTOM_DeleteKey(MonoString* key) { PlayerPrefs::DeleteKey(MonoStringToCpp(key)); }

void PlayerPrefs_CUSTOM_DeleteAll() { PlayerPrefs::DeleteAll(); }

// ---- KelvoEngine.SystemInfo ----

namespace {
// Render textures count as available while the hardware has them and scripts left them on.
bool RenderTexturesAvailable() { return gGraphicsCaps.hasRenderToTexture && RenderTexture::IsEnabled(); }
} // namespace

MonoString* SystemInfo_Get_Custom_PropOperatingSystem() { return MonoStringNew(systeminfo::GetOperatingSystem()); }

MonoString* SystemInfo_Get_Custom_PropProcessorType() { return MonoStringNew(systeminfo::GetProcessorType()); }

int SystemInfo_Get_Custom_PropProcessorCount() { return systeminfo::GetProcessorCount(); }

int SystemInfo_Get_Custom_PropSystemMemorySize() { return systeminfo::GetPhysicalMemoryMB(); }

int SystemInfo_Get_Custom_PropGraphicsMemorySize() { return static_cast<int>(gGraphicsCaps.videoMemoryMB); }

MonoString* SystemInfo_Get_Custom_PropGraphicsDeviceName() { return MonoStringNew(gGraphicsCaps.rendererString); }

MonoString* SystemInfo_Get_Custom_PropGraphicsDeviceVendor() { return MonoStringNew(gGraphicsCaps.vendorString); }

MonoString* SystemInfo_Get_Custom_PropGraphicsDeviceVersion() {
    return MonoStringNew(gGraphicsCaps.fixedVersionString);
}

bool SystemInfo_Get_Custom_PropSupportsVertexPrograms() { return gGraphicsCaps.hasVertexPrograms; }

bool SystemInfo_Get_Custom_PropSupportsShadows() {
    // Shadows need the shadow feature plus at least one of two targets, a depth texture or a cube
    // map; lacking one of the targets is fine. As render textures come first, a script that
    // switches them off also makes this read false.
    return RenderTexturesAvailable() && gGraphicsCaps.hasShadowFeatureA &&
           (gGraphicsCaps.hasRenderToDepthTexture || gGraphicsCaps.hasRenderToCubemap);
}

// This answer and those built on it can change while the player runs, because the script's switch
// is part of it. A script that caches the value may miss a later change.
bool SystemInfo_Get_Custom_PropSupportsRenderTextures() { return RenderTexturesAvailable(); }

bool SystemInfo_Get_Custom_PropSupportsDepthRenderTextures() {
    return RenderTexturesAvailable() && gGraphicsCaps.hasRenderToDepthTexture;
}

bool SystemInfo_Get_Custom_PropSupportsImageEffects() {
    return RenderTexturesAvailable() && gGraphicsCaps.hasImageEffects && gGraphicsCaps.hasImageEffectFeatureA;
}

// ---- KelvoEngine.Application ----

namespace {
// The path buffer of Execute: 255 bytes and the terminating zero.
constexpr size_t kExecutePathSize = 256;

// With four levels, 0 to 3 are valid. With none, no index is.
bool IsLevelIndex(int index) { return index >= 0 && index < PlayerGetLevelCount(); }

int LevelIndexOfName(const std::string& name) {
    const BuildSettings* settings = GetBuildSettings();
    // A missing settings object gives the same -1 as an unknown name, so callers have one case to
    // test.
    return settings ? settings->GetLevelIndex(name) : -1;
}

// The data access through a null pointer, made through a volatile pointer so that it stays;
// the sanitizer's null check is left out here, so the fault reaches the crash handlers.
__attribute__((no_sanitize("undefined"))) void DereferenceNull() {
    // The outer volatile forces the pointer to be loaded, so its null value cannot be assumed; the
    // inner one keeps the store itself from being dropped.
    volatile int* volatile pointer = nullptr;
    *pointer = 0;
}
} // namespace

void Application_CUSTOM_LoadLevel(int index) { PlayerLoadLevel(index, false); }

// Shares PlayerLoadLevel with LoadLevel; the flag alone asks for the level to be added to what is
// loaded.
void Application_CUSTOM_LoadLevelAdditive(int index) { PlayerLoadLevel(index, true); }

void Application_CUSTOM_LoadLevelName(MonoString* name, bool additive) { PlayerLoadLevel(MonoStringToCpp(name), additive); }

bool Application_Get_Custom_PropIsLoadingLevel() { return IsLoadingLevel(); }

int Application_Get_Custom_PropLoadedLevel() { return PlayerGetLoadedLevel(); }

MonoString* Application_Get_Custom_PropLoadedLevelName() { return MonoStringNew(PlayerGetLoadedLevelName()); }

int Application_Get_Custom_PropLevelCount() { return PlayerGetLevelCount(); }

void Application_CUSTOM_UnloadLevelAssets(MonoString* levelPath, bool destroyObjects) {
    UnloadLevelAssets(MonoStringToCpp(levelPath), destroyObjects);
}

// The mode is narrowed to one byte, so values outside 0 to 255 lose their upper bits: 256 arrives
// as 0.
void Application_CUSTOM_EnableLoadingScreen(int mode) { wii::EnableLoadingScreen(static_cast<UInt8>(mode)); }

// No partial progress is reported: a level of the build reads 1 and any other index reads 0.
float Application_CUSTOM_GetStreamProgressForLevel(int levelIndex) { return IsLevelIndex(levelIndex) ? 1.0f : 0.0f; }

bool Application_CUSTOM_CanStreamedLevelBeLoaded(int levelIndex) { return IsLevelIndex(levelIndex); }

bool Application_CUSTOM_CanStreamedLevelBeLoadedByName(MonoString* levelName) {
    const std::string name = MonoStringToCpp(levelName);
    // A name missing from the build list may still belong to a level bound late, so the second
    // source is asked before answering false. The form by index knows the build list alone.
    return LevelIndexOfName(name) != -1 || GetHasDelayLoadLateBoundLevel(name);
}

void Application_CUSTOM_UnloadBundlesIndex(int index) { bundle::ReleaseBundles(index, bundle::kLevelReferrer); }

// A name not in the build list gives -1, which owns no bundles.
void Application_CUSTOM_UnloadBundlesName(MonoString* name) {
    bundle::ReleaseBundles(LevelIndexOfName(MonoStringToCpp(name)), bundle::kLevelReferrer);
}

// The levels of the names found in the build list, in array order, with their available bundle
// types; a level past the end of the available list has none.
void Application_CUSTOM_DefineBundleBuffer(MonoArray* levelNames) {
    const uintptr_t count = mono_array_length_safe(levelNames);
    // Two parallel lists: entry i of the masks belongs to entry i of the indices. Both are pushed
    // after the skip for unknown names, so they stay in step without gaps; three names with the
    // middle one unknown give two entries in each.
    std::vector<int> indices;
    std::vector<unsigned short> masks;
    indices.reserve(count);
    masks.reserve(count);
    const std::vector<UInt16>& available = bundle::GetAvailableBundles();
    for (uintptr_t i = 0; i < count; ++i) {
        const int index = LevelIndexOfName(MonoStringToCpp(mono_array_get(levelNames, MonoString*, i)));
        if (index == -1)
            continue;
        indices.push_back(index);
        masks.push_back(static_cast<size_t>(index) < available.size() ? available[static_cast<size_t>(index)] : 0);
    }
    // Also called with a count of 0 when none of the names is known. Both vectors are freed on
    // return, so the callee may use these pointers only during the call and must copy what it
    // wants to keep.
    bundle::DefineBundlesBuffer(indices.data(), masks.data(), static_cast<unsigned long>(indices.size()));
}

void Application_CUSTOM_GarbageCollectUnusedAssets() { CleanupUnreferencedAssets(); }

// A null or dead wrapper is ignored.
void Application_CUSTOM_DontDestroyOnLoad(Reference<Object> mono) {
    if (Object* object = mono.GetPtr())
        DontDestroyOnLoad(*object);
}

bool Application_Get_Custom_PropIsPlaying() { return IsWorldPlaying(); }

bool Application_Get_Custom_PropRunInBackground() {
    const PlayerSettings* settings = GetPlayerSettings();
    // Reads false when there are no player settings.
    return settings && settings->GetRunInBackground();
}

void Application_Set_Custom_PropRunInBackground(bool value) {
    if (PlayerSettings* settings = GetPlayerSettings()) {
        settings->SetRunInBackground(value);
        // Follows the change so that the settings object is marked as altered; without settings
        // the script's value is dropped.
        settings->SetDirty();
    }
}

MonoString* Application_Get_Custom_PropDataPath() { return MonoStringNew(AppendPathName(GetApplicationFolder(), "Data")); }

MonoString* Application_Get_Custom_PropAbsoluteURL() {
    const PlayerSettings* settings = GetPlayerSettings();
    return MonoStringNew(settings ? settings->GetAbsoluteURL() : std::string());
}

MonoString* Application_Get_Custom_PropSrcValue() {
    const PlayerSettings* settings = GetPlayerSettings();
    return MonoStringNew(settings ? settings->GetSrcValue() : std::string());
}

// The script's text is an argument of the format, never the format itself.
void Application_CUSTOM_Internal_ExternalCall(MonoString* script) {
    const std::string text = MonoStringToCpp(script);
    // The text is only logged as a warning; nothing here runs it. The formatted string is a
    // temporary that lives until the end of this statement, which is long enough for the log call.
    DebugStringToFile(Format("External Call: %s", text.c_str()).c_str(), 0, kBaseClassFile,
                      Application_CUSTOM_Internal_ExternalCall_Line, kLogWarning);
}

int Application_CUSTOM_GetBuildKelvoVersion() {
    const BuildSettings* settings = GetBuildSettings();
    // Reads 0 when there are no build settings.
    return settings ? settings->GetNumericVersion() : 0;
}

int Application_CUSTOM_GetNumericKelvoVersion(MonoString* version) { return GetNumericVersion(MonoStringToCpp(version)); }

bool Application_Get_Custom_PropAllowResetShutdown() { return wii::s_allowForcedResetShutdown; }

void Application_Set_Custom_PropAllowResetShutdown(bool value) { wii::s_allowForcedResetShutdown = value; }

void Application_CUSTOM_Quit() {
    // Quitting is a request: this sets a flag and returns, so the script keeps running. CancelQuit
    // clears the same flag, which helps only until something has acted on it. Without an input
    // manager the request has no effect.
    if (InputManager* input = GetInputManagerPtr())
        input->SetQuitRequested(true);
}

void Application_CUSTOM_CancelQuit() {
    if (InputManager* input = GetInputManagerPtr())
        input->SetQuitRequested(false);
}

// Chain-loads the program at the disc path: the player stops its outputs, hands its preferences
// over in the saved region, marked "_osexec", and asks the console to start it. A path that does
// not fit the buffer is refused before anything is shut down; a program the console cannot
// start returns here with the audio stopped and the picture blank.
void Application_CUSTOM_Execute(MonoString* path) {
    char buffer[kExecutePathSize];
    {
        // The inner block ends the string's life before the program is started. A successful start
        // does not come back here, so a string still alive then would not be freed; the path
        // travels on in the stack buffer.
        const std::string text = MonoStringToCpp(path);
        // The size leaves out the terminating zero, so 255 bytes still fit and 256 do not. The
        // copy below takes one byte more to bring the zero along.
        if (text.size() >= kExecutePathSize) {
            DebugStringToFile("Application.Execute: the path does not fit in 255 bytes", 0, kBaseClassFile, 0,
                              kLogError);
            return;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    ExecuteDiscProgram(buffer);
}

void Application_CUSTOM_CommitSuicide(int mode) {
    // The mode picks how the player goes down: 0 writes through null, 1 logs a fatal error and 2
    // aborts. Any other number does nothing and returns to the script.
    if (mode == 0) {
        printf_console("Committing suicide -- Intentionally Dereferencing NULL pointer\n");
        DereferenceNull();
    } else if (mode == 1) {
        DebugStringToFile("Intentionally caused fatal error", 0, kBaseClassFile, Application_CUSTOM_CommitSuicide_Line,
                          kLogFatal);
    } else if (mode == 2) {
        std::abort();
    }
}

// ---- KelvoEngine.AssetUtility ----

// A registered class by name, reset as new; null for a name that is no class or an abstract one.
MonoObject* AssetUtility_CUSTOM_CreateEngineObject(MonoString* className) {
    const int classID = Object::StringToClassID(MonoStringToCpp(className));
    if (classID == -1)
        return nullptr;
    Object* object = Object::Produce(classID, 0);
    if (!object)
        return nullptr;
    // Done before the wrapper is made, so the script first sees the object with its default
    // values.
    object->Reset();
    return ObjectToMonoObjectImpl(object);
}

// The object of the file with the index-th smallest instance ID, loaded on demand.
MonoObject* AssetUtility_CUSTOM_LoadWithPathAndFileID(MonoString* path, int index) {
    // A negative index has to be turned away here, since the cast to an unsigned size below would
    // make it a huge number.
    if (!gPersistentManager || index < 0)
        return nullptr;
    // The set sorts the IDs and holds each one once, so an index means the same object as long as
    // the file's IDs stay the same. For IDs 30, 10 and 20, index 1 gives 20.
    std::set<SInt32> ids;
    gPersistentManager->GetObjectIDsAtPath(MonoStringToCpp(path), &ids);
    if (static_cast<size_t>(index) >= ids.size())
        return nullptr;
    auto it = ids.begin();
    // A set has no access by position, so this walks one element at a time; the bounds test above
    // keeps it short of the end.
    std::advance(it, index);
    return ObjectToMonoObject(PPtr<Object>::FromInstanceID(*it));
}

int AssetUtility_CUSTOM_GetObjectCountAtPath(MonoString* path) {
    return gPersistentManager ? gPersistentManager->CountObjectIDsAtPath(MonoStringToCpp(path)) : 0;
}

void AssetUtility_CUSTOM_CleanupUnreferencedAssets() { CleanupUnreferencedAssets(); }

// ---- KelvoEngine.Resources and KelvoEngine.AssetBundle ----

namespace {

// The entry's wrapper when it is of the class or derives from it (interfaces count); else, for
// a game object, its component of the type; else null.
MonoObject* MatchEntry(Object* object, MonoClass* klass, MonoReflectionType* type) {
    MonoObject* wrapper = ObjectToMonoObjectImpl(object);
    // An object without a wrapper skips the class test but can still match through its component
    // below.
    if (wrapper && mono_class_is_subclass_of(mono_object_get_class(wrapper), klass, true))
        return wrapper;
    // This is what lets a script load a component type by the path of a game object: the object
    // itself fails the class test, and the component on it is returned instead.
    if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object))
        return MonoGetComponentImplementation(*go, type, false);
    return nullptr;
}

MonoObject* LoadFirst(ResourceRange range, MonoReflectionType* type) {
    MonoClass* klass = mono_reflection_type_get_class(type);
    // Several entries can share one path, so the type decides among them and the first match in
    // container order wins. An entry that fails is passed over and the search goes on.
    for (auto it = range.first; it != range.second; ++it) {
        Object* object = it->second;
        if (!object)
            continue;
        if (MonoObject* match = MatchEntry(object, klass, type))
            return match;
    }
    return nullptr;
}

// Every entry whose path lies under the prefix (the whole range for none): the entry when it
// matches, and, independently, a game object's component of the type.
MonoArray* LoadEvery(ResourceRange range, const std::string* prefix, MonoReflectionType* type) {
    MonoClass* klass = mono_reflection_type_get_class(type);
    std::vector<Object*> found;
    for (auto it = range.first; it != range.second; ++it) {
        // Paths below a prefix are separate keys, so a lookup by exact path would miss them; each
        // entry of the container is tested instead.
        if (prefix && !StartsWithPath(it->first, *prefix))
            continue;
        Object* object = it->second;
        if (!object)
            continue;
        MonoObject* wrapper = ObjectToMonoObjectImpl(object);
        // There is no early way out after a match, which is the difference from MatchEntry. When
        // both a game object and one of its components fit the type, a single entry adds two
        // results.
        if (wrapper && mono_class_is_subclass_of(mono_object_get_class(wrapper), klass, true))
            found.push_back(object);
        // The component comes back as a wrapper and is turned into its native object again, so one
        // list can hold both kinds of match. Wrappers for the result are made at the end from that
        // list.
        if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object))
            if (Object* component = MonoObjectToObject<Object>(MonoGetComponentImplementation(*go, type, false)))
                found.push_back(component);
    }
    return ContainerToMonoObjectArray(found, 0);
}

ResourceRange NoResources() {
    // Static because the range holds iterators, which need a container that outlives this call.
    // The loops above then run zero times, so a missing resource manager looks like a path with
    // nothing in it.
    static const ResourceContainer s_Empty;
    return ResourceRange(s_Empty.begin(), s_Empty.end());
}

} // namespace

MonoObject* Resources_CUSTOM_Load(MonoString* path, MonoReflectionType* type) {
    // LoadFirst and LoadEvery use the type without testing it, so their callers must raise for
    // null first.
    MonoRaiseIfNull(type);
    const ResourceManager* resources = GetResourceManager();
    // The path is put in lower case before the lookup, so "Props/Crate" and "props/crate" find the
    // same entries. This relies on the container's keys being in lower case.
    return LoadFirst(resources ? resources->GetPathRange(ToLower(MonoStringToCpp(path))) : NoResources(), type);
}

MonoArray* Resources_CUSTOM_LoadAll(MonoString* path, MonoReflectionType* type) {
    MonoRaiseIfNull(type);
    const ResourceManager* resources = GetResourceManager();
    const std::string prefix = ToLower(MonoStringToCpp(path));
    // Hands over the whole container together with the prefix, whereas Load narrows the range by
    // path beforehand. LoadEvery takes the prefix by address, so it is kept in a local.
    return LoadEvery(resources ? resources->GetAll() : NoResources(), &prefix, type);
}

// Only assets are deleted (through their destructor, so a later load reads them again): a game
// object, a component or a manager would leave component lists, owners or manager slots
// pointing at nothing, so those are refused with an error naming their class.
void Resources_CUSTOM_UnloadAsset(Reference<Object> assetToUnload) {
    Object* object = assetToUnload.GetPtr();
    // A null or dead wrapper has nothing to unload and is not treated as an error.
    if (!object)
        return;
    const int classID = object->GetClassID();
    if (Object::IsDerivedFromClassID(classID, Kelvo::GameObject::GetClassIDStatic()) ||
        Object::IsDerivedFromClassID(classID, Kelvo::Component::GetClassIDStatic()) ||
        Object::IsDerivedFromClassID(classID, GameManager::GetClassIDStatic())) {
        DebugStringToFile("Resources.UnloadAsset can only unload assets, not a " + object->GetClassName(), 0,
                          kBaseClassFile, 0, kLogError);
        return;
    }
    delete object;
}

MonoObject* Resources_CUSTOM_GetBuiltinResource(MonoReflectionType* type, MonoString* path, int flags) {
    return GetMonoBuiltinResource(type, path, flags);
}

MonoObject* AssetBundle_Get_Custom_PropMainAsset(Reference<AssetBundle> self) {
    return ObjectToMonoObject(self->m_MainAsset);
}

MonoObject* AssetBundle_CUSTOM_Load(Reference<AssetBundle> self, MonoString* name, MonoReflectionType* type) {
    // The bundle is resolved before the type is checked, so a dead bundle is reported first. The
    // lookup then runs as in Resources.Load, but over this bundle's own entries.
    AssetBundle& bundle = *self;
    MonoRaiseIfNull(type);
    return LoadFirst(bundle.GetPathRange(ToLower(MonoStringToCpp(name))), type);
}

MonoArray* AssetBundle_CUSTOM_LoadAll(Reference<AssetBundle> self, MonoReflectionType* type) {
    AssetBundle& bundle = *self;
    MonoRaiseIfNull(type);
    // The null prefix switches the path test off, so entries are chosen by type alone, wherever
    // they lie in the bundle.
    return LoadEvery(bundle.GetAll(), nullptr, type);
}
