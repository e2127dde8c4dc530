// The custom bodies of the BaseClass family (src/bindings/manifest/BaseClass.manifest).
#include "animation/AnimationBinder.h"
#include "animation/AnimationClip.h"
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "core/Behaviour.h"
#include "core/CloneObject.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Logging.h"
#include "core/Tags.h"
#include "core/Transform.h"
#include "core/TransformPath.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "player/LevelLoading.h"
#include "scripting/Coroutine.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/object.h>

#include <string>
#include <vector>

// ---- Shared checks ----

Kelvo::GameObject& GetGameObjectThrow(Reference<Kelvo::Component> component) {
    Kelvo::GameObject* go = component->GetGameObjectPtr();
    if (!go)
        RaiseMonoException("The component is not attached to any game object!");
    return *go;
}

UInt32 ExtractTagThrowing(MonoString* name) {
    const std::string text = MonoStringToCpp(name);
    const UInt32 tag = StringToTag(text);
    if (tag == ~0u)
        RaiseMonoException("Tag: " + text + " is not defined!");
    return tag;
}

namespace {

// The class IDs of the typed shortcuts, the same for GameObject and Component.
enum ShortcutClassID {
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
    return ObjectToMonoObjectImpl2(go.QueryComponentImplementation(classID), classID);
}

MonoObject* Shortcut(Reference<Kelvo::Component> component, int classID) {
    return Shortcut(GetGameObjectThrow(component), classID);
}

// The tag's name; a tag number without one raises.
MonoString* TagOf(const Kelvo::GameObject& go) {
    const std::string& name = TagToString(go.GetTag());
    if (name.empty())
        RaiseMonoException("GameObject has undefined tag!");
    return MonoStringNew(name);
}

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

void Object_CUSTOM_DestroyObject(Reference<Object> obj, float t) {
    const PPtr<Object> object = obj;
    DestroyObjectMono(object, t);
}

void Object_CUSTOM_DestroyImmediate(Reference<Object> obj, bool allowDestroyingAssets) {
    const PPtr<Object> object = obj;
    DestroyObjectMonoImmediate(object, allowDestroyingAssets);
}

MonoArray* Object_CUSTOM_FindObjectsOfType(MonoReflectionType* type) {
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
    Object& object = *self;
    object.SetName(MonoStringToCpp(value));
}

void Object_CUSTOM_DontDestroyOnLoad(Reference<Object> target) {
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
    const std::string name = MonoStringToCpp(type);
    return MonoGetComponentImplementation(go, name.c_str());
}

MonoArray* GameObject_CUSTOM_GetComponents(Reference<Kelvo::GameObject> self, MonoReflectionType* type) {
    return MonoGetComponentsImplementation(*self, type);
}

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
    go.SetTag(ExtractTagThrowing(value));
}

bool GameObject_CUSTOM_CompareTag(Reference<Kelvo::GameObject> self, MonoString* tag) {
    Kelvo::GameObject& go = *self;
    return ExtractTagThrowing(tag) == go.GetTag();
}

MonoObject* GameObject_CUSTOM_FindGameObjectWithTag(MonoString* tag) {
    return ObjectToMonoObjectImpl(FindGameObjectWithTag(ExtractTagThrowing(tag)));
}

// The found objects go into a vector of this call's own: a call made from inside another (a
// finalizer, a script the conversion runs) never shares it.
MonoArray* GameObject_CUSTOM_FindGameObjectsWithTag(MonoString* tag) {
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
    SetWrappedPtr(mono, &MonoCreateGameObject(name));
}

void GameObject_CUSTOM_SampleAnimation(Reference<Kelvo::GameObject> self, Reference<AnimationClip> clip, float time) {
    Kelvo::GameObject& go = *self;
    SampleAnimation(go, *clip, time, 1);
}

// Retired: they log their error and do nothing else, once the game object resolves.
void GameObject_CUSTOM_PlayAnimation(Reference<Kelvo::GameObject> self, MonoObject*) {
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
    return found ? ObjectToMonoObjectImpl(found->GetGameObjectPtr()) : nullptr;
}

// ---- KelvoEngine.Component ----

MonoObject* Component_Get_Custom_PropTransform(Reference<Kelvo::Component> self) {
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

bool Component_Get_Custom_PropActive(Reference<Kelvo::Component> self) { return self->IsActive(); }

void Component_Set_Custom_PropActive(Reference<Kelvo::Component> self, bool value) {
    SetActive(GetGameObjectThrow(self), value);
}

MonoString* Component_Get_Custom_PropTag(Reference<Kelvo::Component> self) { return TagOf(GetGameObjectThrow(self)); }

void Component_Set_Custom_PropTag(Reference<Kelvo::Component> self, MonoString* value) {
    Kelvo::GameObject& go = GetGameObjectThrow(self);
    go.SetTag(ExtractTagThrowing(value));
}

bool Component_CUSTOM_CompareTag(Reference<Kelvo::Component> self, MonoString* tag) {
    Kelvo::GameObject& go = GetGameObjectThrow(self);
    return ExtractTagThrowing(tag) == go.GetTag();
}

void Component_CUSTOM_SendMessage(Reference<Kelvo::Component> self, MonoString* methodName, MonoObject* value,
                                  int options) {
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

int Transform_Get_Custom_PropChildCount(Reference<Transform> self) { return self->GetChildrenCount(); }

int Transform_CUSTOM_GetChildCount(Reference<Transform> self) { return self->GetChildrenCount(); }

MonoObject* Transform_CUSTOM_GetChild(Reference<Transform> self, int index) {
    Transform& transform = *self;
    if (index < 0 || index >= transform.GetChildrenCount())
        RaiseMonoException("Transform child out of bounds");
    return ObjectToMonoObjectImpl(&transform.GetChild(index));
}

// Each child keeps its world pose; the first child leaves the list with every call.
void Transform_CUSTOM_DetachChildren(Reference<Transform> self) {
    Transform& transform = *self;
    while (transform.GetChildrenCount() > 0)
        if (!transform.GetChild(0).SetParent(nullptr, Transform::kWorldPositionStays))
            break;
}

MonoObject* Transform_CUSTOM_Find(Reference<Transform> self, MonoString* name) {
    Transform& transform = *self;
    const std::string path = MonoStringToCpp(name);
    return ObjectToMonoObjectImpl(FindRelativeTransformWithPath(transform, path.c_str()));
}

bool Transform_CUSTOM_IsChildOf(Reference<Transform> self, Reference<Transform> parent) {
    Transform& transform = *self;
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
    const Vector3f direction = worldPosition - transform.GetPosition();
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (!LookRotationToQuaternion(direction, worldUp, &rotation)) {
        const float length = Magnitude(direction);
        if (!(length > Vector3f::epsilon))
            return;
        Matrix3x3f turn;
        turn.SetFromToRotation(Vector3f::zAxis, direction / length);
        MatrixToQuaternion(turn, rotation);
    }
    transform.SetRotationSafe(rotation);
}

// ---- KelvoEngine.MonoBehaviour ----

void MonoBehaviour_CUSTOM_Invoke(Reference<MonoBehaviour> self, MonoString* methodName, float time) {
    InvokeDelayed(*self, methodName, time, 0.0f);
}

void MonoBehaviour_CUSTOM_InvokeRepeating(Reference<MonoBehaviour> self, MonoString* methodName, float time,
                                          float repeatRate) {
    InvokeDelayed(*self, methodName, time, repeatRate);
}

void MonoBehaviour_CUSTOM_CancelInvoke(Reference<MonoBehaviour> self, MonoString* methodName) {
    CancelInvoke(*self, methodName);
}

void MonoBehaviour_CUSTOM_Internal_CancelInvokeAll(Reference<MonoBehaviour> self) { CancelInvoke(*self); }

bool MonoBehaviour_CUSTOM_IsInvoking(Reference<MonoBehaviour> self, MonoString* methodName) {
    return IsInvoking(*self, methodName);
}

bool MonoBehaviour_CUSTOM_Internal_IsInvokingAll(Reference<MonoBehaviour> self) { return IsInvoking(*self); }

MonoObject* MonoBehaviour_CUSTOM_StartCoroutine_Auto(Reference<MonoBehaviour> self, MonoObject* routine) {
    return self->StartCoroutineManaged2(routine);
}

namespace {
// The runtime's UTF-8 copy of a method name, freed when it goes ("" for null).
class MethodName {
public:
    explicit MethodName(MonoString* name) : m_Text(name ? mono_string_to_utf8(name) : nullptr) {}
    ~MethodName() { mono_free(m_Text); }
    MethodName(const MethodName&) = delete;
    MethodName& operator=(const MethodName&) = delete;
    const char* Get() const { return m_Text ? m_Text : ""; }

private:
    char* m_Text;
};
} // namespace

MonoObject* MonoBehaviour_CUSTOM_StartCoroutine(Reference<MonoBehaviour> self, MonoString* methodName,
                                                MonoObject* value) {
    MonoBehaviour& behaviour = *self;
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
