/*
 * Carries requests from script bindings to the native object system and turns the answers back
 * into managed objects or arrays. A lookup by managed type first becomes an engine class ID;
 * because script components share one native class, the managed class of their instance then
 * decides the match. Delayed script calls and delayed component destruction go through the delayed
 * call manager, where the callback address tells the two kinds apart. Messages and broadcasts hold
 * instance IDs instead of pointers while script code runs, since a receiver can destroy what is
 * still to be visited.
 */
#include "scripting/MonoExportUtility.h"

#include "core/CallDelayed.h"
#include "core/CloneObject.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/StringHelpers.h"
#include "core/Transform.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "serialize/ResourceManager.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// Exported by the host's collector build but not declared by the runtime's headers: memory
// the collector scans for references but never frees by itself.
void* GC_malloc_uncollectable(size_t size);
// Releases such a block. Whoever allocates one has to call this on each path out, as the collector
// will not reclaim it.
void GC_free(void* block);
}

namespace {

// Class IDs handed to Object::IsDerivedFromClassID; they have to agree with the IDs the native
// classes are registered under.
const int kComponentClassID = 2;
const int kMonoBehaviourClassID = 114;
// A bit within the hide flags, so it is tested with & and other flags may be set beside it.
const int kHiddenFlag = 4;
// Delayed invokes and delayed component destruction: each fixed step, after the update and
// after the late update.
const int kInvokeMode = DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate;

// The line is a parameter because __LINE__ written in here would give the same number for each
// message; callers pass their own.
void LogError(const std::string& message, int line, const Object* context = nullptr) {
    DebugStringToFile(message, 0, "MonoExportUtility", line, kLogError, context);
}

// Null for a null type.
MonoClass* ClassOfType(MonoReflectionType* type) { return type ? mono_reflection_type_get_class(type) : nullptr; }

// A class a type argument names: not an interface alone, a value type or a generic parameter.
bool IsClassType(MonoReflectionType* type) {
    // A null type keeps a null runtime type and fails the next test, so callers need no null check
    // of their own.
    MonoType* runtimeType = type ? mono_reflection_type_get_type(type) : nullptr;
    if (!runtimeType)
        return false;
    // Strings, arrays and generic instances have type codes of their own, so they are refused here
    // too, although they are reference types.
    const int code = mono_type_get_type(runtimeType);
    return code == MONO_TYPE_CLASS || code == MONO_TYPE_OBJECT;
}

// The instance's class is the class, derives from it, or implements it.
bool IsInstanceOf(MonoObject* instance, MonoClass* klass) {
    // The last argument makes the test count implemented interfaces as well as base classes.
    return instance && klass && mono_class_is_subclass_of(mono_object_get_class(instance), klass, true);
}

// The component at the index as a script component, or null for another kind. The class ID is
// tested first because the static_cast checks nothing. The index has to be below
// GetComponentCount().
MonoBehaviour* ScriptComponent(Kelvo::GameObject& go, int index) {
    if (!Object::IsDerivedFromClassID(go.GetComponentClassIDAtIndex(index), kMonoBehaviourClassID))
        return nullptr;
    return static_cast<MonoBehaviour*>(&go.GetComponentAtIndex(index));
}

// An engine class of the engine assembly (not a script base class): its class ID by name, else
// -1 (a script class, or a class of no component).
bool IsEngineClass(MonoClass* klass) {
    // Without a manager no class counts as an engine class, and the callers then compare script
    // instances instead.
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager || mono_class_get_image(klass) != manager->GetEngineImage())
        return false;
    // MonoBehaviour counts as a subclass of itself here, so a request for MonoBehaviour takes the
    // script path and is matched by instance. Its base classes, such as Component, stay on the
    // class ID path.
    MonoClass* monoBehaviour = manager->GetCommonClasses().monoBehaviour;
    return !(monoBehaviour && mono_class_is_subclass_of(klass, monoBehaviour, false));
}

// An empty list gives an array of length 0, so a null result means there was no class or the
// allocation failed.
MonoArray* NewObjectArray(MonoClass* klass, const std::vector<MonoObject*>& objects) {
    if (!klass)
        return nullptr;
    MonoArray* array = mono_array_new(mono_domain_get(), klass, objects.size());
    if (!array)
        return nullptr;
    for (size_t i = 0; i < objects.size(); ++i)
        mono_array_setref(array, i, objects[i]);
    return array;
}

// The method name of a delayed invoke: a C string the call owns (strdup).
const char* InvokeName(void* userData) { return static_cast<const char*>(userData); }

// Matcher handed to the delayed call manager: the first argument is the name stored with a pending
// call, the second the name looked for. The comparison is exact, including case.
bool ShouldCancelInvoke(void* callUserData, void* name) {
    return callUserData && name && std::strcmp(InvokeName(callUserData), static_cast<const char*>(name)) == 0;
}

// A managed string's UTF-8 copy, released by the caller with mono_free.
char* Utf8(MonoString* string) { return string ? mono_string_to_utf8(string) : nullptr; }

} // namespace

// ---- Finding objects --------------------------------------------------------------------------

MonoArray* FindAllObjectsOfType(MonoReflectionType* type) {
    MonoClass* klass = ClassOfType(type);
    if (!klass)
        return nullptr;
    // The ID comes from the nearest engine class up the parent chain, so a script class yields the
    // ID of its engine base.
    const int classID = GetClassIDFromMonoClass(klass);
    std::vector<Object*> found;
    // A type that is no engine object class has no objects.
    if (classID != -1)
        Object::FindObjectsOfType(classID, &found);
    std::vector<MonoObject*> objects;
    objects.reserve(found.size());
    for (Object* object : found)
        objects.push_back(ObjectToMonoObjectImpl(object));
    return NewObjectArray(klass, objects);
}

// Decides whether an object counts as live in the scene. Persistent objects do not; game objects
// and components answer by their active state; other kinds count as active because they have no
// such state.
bool IsActiveSceneObject(Object& object) {
    if (object.IsPersistent())
        return false;
    if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(&object))
        return go->IsActive();
    if (Kelvo::Component* component = dynamic_pptr_cast<Kelvo::Component>(&object)) {
        // Tested before the component's own active state: a scriptable object is a MonoBehaviour
        // natively, but it counts as active whatever IsActive would say.
        if (MonoBehaviour* behaviour = dynamic_pptr_cast<MonoBehaviour>(component)) {
            MonoScript* script = behaviour->GetScript();
            if (script && script->GetScriptType() == MonoScript::kScriptTypeScriptableObject)
                return true;
        }
        return component->IsActive();
    }
    return true;
}

// Collects matches by class ID, filters them by mode and then by managed class, and copies the
// survivors into an array of the requested type. With nothing left the array is empty; null means
// a refused type or a failed allocation.
MonoArray* FindObjectsOfType(MonoReflectionType* type, FindMode mode) {
    // A null type (or one without a class) is no engine object class: refused with an empty name.
    MonoClass* klass = ClassOfType(type);
    const int classID = klass ? GetClassIDFromMonoClass(klass) : -1;
    if (classID == -1) {
        LogError(std::string("FindAllObjectsOfType: The type has to be derived from Object. Type is ") +
                     (klass ? mono_class_get_name(klass) : "") + ".",
                 __LINE__);
        return nullptr;
    }
    // IDs are gathered first and resolved one at a time below, so an object that no longer
    // resolves is skipped.
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(classID, &ids);
    // The collector scans this buffer, so the managed objects in it stay alive until the array
    // holds them.
    MonoObject** found = static_cast<MonoObject**>(GC_malloc_uncollectable(sizeof(MonoObject*) * (ids.size() + 1)));
    // The buffer has one slot more than there are IDs, so the request is above zero bytes even
    // when nothing was found.
    if (!found)
        return nullptr;
    // Counts the objects kept, not those looked at. With 5 IDs, 1 hidden and 1 of another script
    // class, it ends at 3 and the array gets length 3.
    size_t count = 0;
    for (SInt32 id : ids) {
        Object* object = PPtr<Object>::FromInstanceID(id);
        if (!object)
            continue;
        // Applies to kFindAssets and kFindActiveSceneObjects; kFindAnything skips both this test
        // and the next.
        if (mode != kFindAnything && (object->GetHideFlags() & kHiddenFlag))
            continue;
        if (mode == kFindActiveSceneObjects && !IsActiveSceneObject(*object))
            continue;
        MonoObject* managed = ObjectToMonoObjectImpl(object);
        if (!managed)
            continue;
        // The ID search finds scripts of other classes as well, because they share one native
        // class. A search for a script class Enemy keeps an object here if its instance is an
        // Enemy or derives from it.
        if (Object::IsDerivedFromClassID(object->GetClassID(), kMonoBehaviourClassID) && !IsInstanceOf(managed, klass))
            continue;
        found[count++] = managed;
    }
    MonoArray* array = mono_array_new(mono_domain_get(), klass, count);
    // The array test sits in the loop condition so that a failed allocation still reaches the
    // GC_free below.
    for (size_t i = 0; array && i < count; ++i)
        mono_array_setref(array, i, found[i]);
    // Must follow the copy: until the array holds the references, this block is what keeps the
    // managed objects reachable.
    GC_free(found);
    return array;
}

// ---- Components -------------------------------------------------------------------------------

MonoObject* MonoGetComponentImplementation(Kelvo::GameObject& go, const char* name) {
    const std::string className = name ? name : "";
    const int classID = Object::StringToClassID(className);
    // A name can belong to a native class that is no component; such a name falls through to the
    // script search.
    if (classID != -1 && Object::IsDerivedFromClassID(classID, kComponentClassID))
        return ObjectToMonoObjectImpl(go.QueryComponentImplementation(classID));
    MonoManager* manager = GetMonoManagerPtr();
    MonoScript* script = manager ? manager->FindRuntimeScript(className) : nullptr;
    MonoClass* klass = script ? script->GetClass() : nullptr;
    if (!klass)
        return nullptr;
    // Components are tried in index order, so the first match wins when several fit. A script
    // component without an instance cannot match.
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (MonoBehaviour* behaviour = ScriptComponent(go, i))
            if (IsInstanceOf(behaviour->GetInstance(), klass))
                return behaviour->GetInstance();
    return nullptr;
}

// Finds the first component of a managed type: engine classes by native class ID, script classes
// by the class of each instance. The bool is not read.
MonoObject* MonoGetComponentImplementation(Kelvo::GameObject& go, MonoReflectionType* type, bool) {
    if (!IsClassType(type))
        return nullptr;
    MonoClass* klass = ClassOfType(type);
    if (!klass)
        return nullptr;
    // Engine classes have native twins that can be looked up by name; a class without one gives
    // null and does not fall back to the script loop.
    if (IsEngineClass(klass)) {
        const int classID = Object::StringToClassID(mono_class_get_name(klass));
        return classID == -1 ? nullptr : ObjectToMonoObjectImpl(go.QueryComponentImplementation(classID));
    }
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (MonoBehaviour* behaviour = ScriptComponent(go, i))
            if (IsInstanceOf(behaviour->GetInstance(), klass))
                return behaviour->GetInstance();
    return nullptr;
}

// Works like the single lookup by type but keeps each match, in component order. A type that
// matches nothing gives an empty array, while an unusable type or a missing manager gives null.
MonoArray* MonoGetComponentsImplementation(Kelvo::GameObject& go, MonoReflectionType* type) {
    if (!IsClassType(type))
        return nullptr;
    MonoClass* klass = ClassOfType(type);
    MonoManager* manager = GetMonoManagerPtr();
    if (!klass || !manager)
        return nullptr;
    std::vector<MonoObject*> objects;
    if (IsEngineClass(klass)) {
        const int classID = Object::StringToClassID(mono_class_get_name(klass));
        // The classID test is part of the loop condition, so an engine class with no native twin
        // adds nothing and the empty list still becomes an array.
        for (int i = 0; classID != -1 && i < go.GetComponentCount(); ++i)
            if (Object::IsDerivedFromClassID(go.GetComponentClassIDAtIndex(i), classID))
                objects.push_back(ObjectToMonoObjectImpl(&go.GetComponentAtIndex(i)));
    } else {
        for (int i = 0; i < go.GetComponentCount(); ++i)
            if (MonoBehaviour* behaviour = ScriptComponent(go, i))
                if (IsInstanceOf(behaviour->GetInstance(), klass))
                    objects.push_back(behaviour->GetInstance());
    }
    // The element type is Component whatever type was asked for, so managed callers must not
    // expect an array of the requested class.
    return NewObjectArray(manager->ClassIDToMonoClass(kComponentClassID), objects);
}

// ---- Delayed invokes --------------------------------------------------------------------------

void InvokeDelayed(MonoBehaviour& behaviour, MonoString* methodName, float time, float repeatRate) {
    // Written as a negated condition so that NaN is refused too, as both comparisons fail for it.
    // For example 0 and 0.5 pass, while -1 and 0.000005 raise. It comes before the name is copied,
    // so nothing is held when it raises.
    if (!(repeatRate > 0.00001f || repeatRate == 0.0f))
        RaiseMonoException("Invoke repeat rate has to be larger than 0.00001F)");
    // A NaN time would break the order of the delayed calls: it is due at once, as 0 is.
    if (std::isnan(time))
        time = 0.0f;
    // Checked before the copy is made: without a manager nobody would take over the name and free
    // it.
    if (!GetDelayedCallManager())
        return;
    // Two allocators are at work: the UTF-8 text belongs to the runtime and goes back through
    // mono_free, while the strdup copy outlives this call and is released by the cleanup callback.
    char* utf8 = Utf8(methodName);
    char* name = strdup(utf8 ? utf8 : "");
    mono_free(utf8);
    if (!name)
        return;
    // From here the name belongs to the pending call. The cancel and query functions find the call
    // again by the same behaviour and callback address, so both have to stay as given here.
    CallDelayed(&ForwardInvokeDelayed, PPtr<Object>(&behaviour), time, name, repeatRate, &ForwardInvokeDelayedCleanup,
                kInvokeMode);
}

// Runs when a delayed invoke is due. An object that is gone, is no script component or has lost
// its managed instance is passed over without a message.
void ForwardInvokeDelayed(Object* object, void* userData) {
    MonoBehaviour* behaviour = dynamic_pptr_cast<MonoBehaviour>(object);
    if (behaviour && behaviour->GetInstance())
        behaviour->CallMethodIfAvailable(InvokeName(userData));
}

// Uses std::free because the name came from strdup.
void ForwardInvokeDelayedCleanup(void* userData) { std::free(userData); }

// Passing the callback address limits the search to invokes; a pending destroy of the same
// component uses another callback and stays. The converted name is needed during the call only, so
// it is freed right after.
void CancelInvoke(MonoBehaviour& behaviour, MonoString* methodName) {
    char* name = Utf8(methodName);
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->CancelCallDelayed(PPtr<Object>(&behaviour), &ForwardInvokeDelayed, &ShouldCancelInvoke,
                                   name ? name : const_cast<char*>(""));
    mono_free(name);
}

// Gives no matcher, so no name is compared and the invokes of this behaviour are dropped together.
void CancelInvoke(MonoBehaviour& behaviour) {
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->CancelCallDelayed(PPtr<Object>(&behaviour), &ForwardInvokeDelayed, nullptr, nullptr);
}

// Asks with the same key and matcher that CancelInvoke uses, so it reports the calls that a cancel
// by this name would remove.
bool IsInvoking(MonoBehaviour& behaviour, MonoString* methodName) {
    char* name = Utf8(methodName);
    DelayedCallManager* delayed = GetDelayedCallManager();
    const bool pending = delayed && delayed->HasDelayedCall(PPtr<Object>(&behaviour), &ForwardInvokeDelayed,
                                                           &ShouldCancelInvoke, name ? name : const_cast<char*>(""));
    mono_free(name);
    return pending;
}

// The same question without a matcher: is an invoke of whatever name pending?
bool IsInvoking(MonoBehaviour& behaviour) {
    DelayedCallManager* delayed = GetDelayedCallManager();
    return delayed && delayed->HasDelayedCall(PPtr<Object>(&behaviour), &ForwardInvokeDelayed, nullptr, nullptr);
}

// ---- Messages ---------------------------------------------------------------------------------

bool SendMonoMessage(Kelvo::GameObject& go, const char* name, MonoObject* argument) {
    // An inactive game object receives nothing itself, but the upward and broadcast walks still go
    // on past it.
    if (!go.IsActive() || !name)
        return false;
    // A receiver may destroy or add components: the receivers are taken first and each is
    // looked up again before it is called.
    std::vector<SInt32> receivers;
    // Takes components whose class ID is exactly the script one, where the component lookups
    // accept derived IDs too.
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (go.GetComponentClassIDAtIndex(i) == kMonoBehaviourClassID)
            receivers.push_back(go.GetComponentAtIndex(i).GetInstanceID());
    bool received = false;
    for (SInt32 id : receivers) {
        MonoBehaviour* behaviour = dynamic_pptr_cast<MonoBehaviour>(Object::IDToPointer(id));
        if (!behaviour || !behaviour->GetInstance())
            continue;
        // A component without the method is skipped quietly. One with it counts as a receiver even
        // if the call then fails, because the result of the call is not looked at.
        if (MonoMethod* method = behaviour->FindMethod(name)) {
            behaviour->InvokeMethodOrCoroutineChecked(method, argument);
            received = true;
        }
    }
    return received;
}

bool SendMonoMessageUpwards(Kelvo::GameObject& go, const char* name, MonoObject* argument) {
    // Each parent is found again after the send before it: a receiver may change the tree.
    bool received = false;
    SInt32 id = go.GetInstanceID();
    while (Kelvo::GameObject* current = dynamic_pptr_cast<Kelvo::GameObject>(Object::IDToPointer(id))) {
        Transform* transform = current->QueryComponent<Transform>();
        Transform* parent = transform ? transform->GetParent() : nullptr;
        // Read before the send, so the walk goes on to the parent held at this moment even if a
        // receiver destroys or moves the current object. A parent destroyed meanwhile no longer
        // resolves and ends the loop.
        const SInt32 parentID = parent ? parent->GetGameObjectInstanceID() : 0;
        received |= SendMonoMessage(*current, name, argument);
        if (!parentID)
            break;
        id = parentID;
    }
    return received;
}

namespace {
// Sends to one object, then to its subtree depth first. A missing object returns false, which also
// covers children destroyed by an earlier receiver.
bool BroadcastFrom(SInt32 id, const char* name, MonoObject* argument) {
    Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(Object::IDToPointer(id));
    if (!go)
        return false;
    bool received = SendMonoMessage(*go, name, argument);
    // Looked up again because a receiver may have destroyed the object; its children are then not
    // visited.
    go = dynamic_pptr_cast<Kelvo::GameObject>(Object::IDToPointer(id));
    Transform* transform = go ? go->QueryComponent<Transform>() : nullptr;
    if (!transform)
        return received;
    // Listed after the send, so children added by a receiver here are included. Holding IDs keeps
    // the loop valid when a child's receiver reorders or removes its siblings.
    std::vector<SInt32> children;
    for (int i = 0; i < transform->GetChildrenCount(); ++i)
        children.push_back(transform->GetChild(i).GetGameObjectInstanceID());
    // The |= on bool does not short-circuit, so later children get the message even after one has
    // received it.
    for (SInt32 child : children)
        received |= BroadcastFrom(child, name, argument);
    return received;
}
} // namespace

bool BroadcastMonoMessage(Kelvo::GameObject& go, const char* name, MonoObject* argument) {
    return BroadcastFrom(go.GetInstanceID(), name, argument);
}

namespace {
// Shared by the three overloads for managed names: converts the name, calls the given sender and
// frees the text afterwards, so a sender must not keep the pointer.
template <class Send> bool SendByManagedName(Kelvo::GameObject& go, MonoString* name, MonoObject* argument, Send send) {
    char* text = Utf8(name);
    const bool received = send(go, text ? text : "", argument);
    mono_free(text);
    return received;
}
} // namespace

// The options value is not read here or in the two overloads below, so a missing receiver shows in
// the return value alone.
bool SendMonoMessage(Kelvo::GameObject& go, MonoString* name, MonoObject* argument, int) {
    return SendByManagedName(go, name, argument,
                             [](Kelvo::GameObject& g, const char* n, MonoObject* a) { return SendMonoMessage(g, n, a); });
}
bool SendMonoMessageUpwards(Kelvo::GameObject& go, MonoString* name, MonoObject* argument, int) {
    return SendByManagedName(go, name, argument, [](Kelvo::GameObject& g, const char* n, MonoObject* a) {
        return SendMonoMessageUpwards(g, n, a);
    });
}
bool BroadcastMonoMessage(Kelvo::GameObject& go, MonoString* name, MonoObject* argument, int) {
    return SendByManagedName(go, name, argument, [](Kelvo::GameObject& g, const char* n, MonoObject* a) {
        return BroadcastMonoMessage(g, n, a);
    });
}

// ---- Comparing and destroying -----------------------------------------------------------------

bool CompareBaseObjects(MonoObject* a, MonoObject* b) {
    // Equality goes by instance ID, so two managed wrappers of one native object are equal. If a
    // has ID 10 but its object is destroyed, it equals null and equals another destroyed
    // reference; against a live object it is unequal.
    const int idA = ExtractInstanceID(a);
    const int idB = ExtractInstanceID(b);
    const bool nullA = !a || !PPtr<Object>::FromInstanceID(idA);
    const bool nullB = !b || !PPtr<Object>::FromInstanceID(idB);
    if (nullA || nullB)
        return nullA == nullB;
    return idA == idB;
}

// Schedules destruction during play. Components are removed through
// DelayedDestroyComponentCallback when the delay ends, because a component may be refused removal;
// other objects go to DestroyObjectDelayed. A null target is ignored.
void DestroyObjectMono(PPtr<Object> object, float delay) {
    if (!IsWorldPlaying()) {
        LogError("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you "
                 "really want to destroy something in edit mode. Since this will destroy objects permanently.",
                 __LINE__);
        return;
    }
    Object* target = object;
    if (!target)
        return;
    // Treated as no delay, as in InvokeDelayed, to keep the order of the pending calls intact.
    if (std::isnan(delay))
        delay = 0.0f;
    if (dynamic_pptr_cast<Kelvo::Component>(target))
        CallDelayed(&DelayedDestroyComponentCallback, PPtr<Object>(target), delay, nullptr, 0.0f, nullptr, kInvokeMode);
    else
        DestroyObjectDelayed(target, delay);
}

// Removes a component and destroys it if the removal was accepted. Serves both the delayed and the
// immediate path, so both follow the same removal rules.
void DelayedDestroyComponentCallback(Object* object, void*) {
    Kelvo::Component* component = dynamic_pptr_cast<Kelvo::Component>(object);
    if (!component)
        return;
    std::string error;
    // A refused component stays alive. The warning appears if RemoveComponent gave a reason;
    // without one the refusal is silent.
    if (RemoveComponent(*component, &error))
        DestroyObject(component);
    else if (!error.empty())
        DebugStringToFile("Can't remove component.\n" + error, 0, "MonoExportUtility", __LINE__, kLogWarning,
                          component);
}

// Destroys before returning, and unlike DestroyObjectMono does not ask whether the world is
// playing. The bool is not read.
void DestroyObjectMonoImmediate(PPtr<Object> object, bool) {
    Object* target = object;
    if (!target)
        return;
    // Such callbacks run while physics still works with the objects involved, so the request is
    // logged and dropped instead of being postponed.
    if (GetDisableImmediateDestruction()) {
        LogError("Destroying object immediately is not permitted during physics trigger and contact callbacks. You "
                 "must use Destroy instead.",
                 __LINE__, target);
        return;
    }
    if (dynamic_pptr_cast<Kelvo::Component>(target))
        DelayedDestroyComponentCallback(target, nullptr);
    else
        DestroyObject(target);
}

// ---- Creating ---------------------------------------------------------------------------------

Kelvo::GameObject& MonoCreateGameObject(MonoString* name) {
    // The default name applies to a null string; an empty managed string is passed on as it is.
    const std::string text = name ? MonoStringToCpp(name) : std::string("New Game Object");
    return CreateGameObject(text, "Transform", nullptr);
}

// Adds a component by class name. If AddComponent refuses, its reason is logged as a warning
// against the game object and the caller gets null.
MonoObject* MonoAddComponent(Kelvo::GameObject& go, const char* className) {
    std::string error;
    Kelvo::Component* component = AddComponent(go, className, &error);
    if (!component) {
        DebugStringToFile(error, 0, "MonoExportUtility", __LINE__, kLogWarning, &go);
        return nullptr;
    }
    return ObjectToMonoObjectImpl(component);
}

namespace {
// The script of a class, or null with the reason logged; editor scripts pass only when allowed.
MonoScript* ScriptForScriptableObject(MonoScript* script, const std::string& className, bool allowEditorScript) {
    if (!script) {
        LogError(Format("Instance of %s couldn't be created because there is no script with that name.",
                        className.c_str()),
                 __LINE__);
        return nullptr;
    }
    // Checked before the class, so a script of the wrong kind is reported as such even when it has
    // no compiled class either. An editor script passes for CreateEngineScriptableObject and is
    // refused for CreateScriptableObject.
    const int type = script->GetScriptType();
    if (type != MonoScript::kScriptTypeScriptableObject &&
        !(allowEditorScript && type == MonoScript::kScriptTypeEditorScript)) {
        LogError(Format("Instance of %s couldn't be created. The the script class needs to derive from "
                        "ScriptableObject.",
                        className.c_str()),
                 __LINE__);
        return nullptr;
    }
    if (!script->GetClass()) {
        LogError(Format("Instance of %s couldn't be created. All script needs to successfully compile first!",
                        className.c_str()),
                 __LINE__);
        return nullptr;
    }
    return script;
}
} // namespace

// Creates the native side from a script name: finds the script, produces a MonoBehaviour with no
// game object, binds the script and resets it to defaults. Null means that the script was unusable
// or the object could not be produced.
MonoBehaviour* CreateScriptableObject(const std::string& className) {
    MonoManager* manager = GetMonoManagerPtr();
    MonoScript* script =
        ScriptForScriptableObject(manager ? manager->FindRuntimeScript(className) : nullptr, className, false);
    if (!script)
        return nullptr;
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    if (!behaviour)
        return nullptr;
    // No managed object exists yet, hence the null second argument. The reset comes after the
    // script is set, so that it works on the bound object.
    behaviour->SetScript(PPtr<MonoScript>(script), nullptr);
    ResetObject(*behaviour);
    return behaviour;
}

MonoObject* CreateScriptableObject(MonoString* className) {
    MonoBehaviour* behaviour = CreateScriptableObject(MonoStringToCpp(className));
    return behaviour ? behaviour->GetInstance() : nullptr;
}

// Works the other way round from CreateScriptableObject: the managed object exists already and
// gets a native MonoBehaviour bound to it. On failure the managed object is left unbound, and no
// status is returned.
void CreateEngineScriptableObject(MonoObject* object) {
    // Made by the engine (or made already): nothing to bind.
    if (!object || ExtractInstanceID(object) != 0)
        return;
    MonoClass* klass = mono_object_get_class(object);
    if (!klass) {
        LogError("Instance couldn't be created because type was null.", __LINE__);
        return;
    }
    MonoManager* manager = GetMonoManagerPtr();
    const std::string className = mono_class_get_name(klass);
    // Searched by class and not by name, so equal names in different namespaces are not mixed up;
    // className serves the messages alone.
    MonoScript* script = ScriptForScriptableObject(manager ? manager->FindRuntimeScript(klass) : nullptr, className, true);
    if (!script)
        return;
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    if (!behaviour)
        return;
    // Passing the existing object binds it as the instance of the new behaviour.
    behaviour->SetScript(PPtr<MonoScript>(script), object);
    ResetObject(*behaviour);
}

// ---- Built-in resources -----------------------------------------------------------------------

MonoObject* GetMonoBuiltinResource(MonoReflectionType* type, MonoString* name, int flags) {
    MonoClass* klass = ClassOfType(type);
    if (!klass)
        return nullptr;
    const int classID = GetClassIDFromMonoClass(klass);
    if (classID == -1)
        return nullptr;
    MonoObject* resource =
        ObjectToMonoObjectImpl(GetBuiltinResourceManager().GetResource(classID, MonoStringToCpp(name), flags));
    // The class ID may come from a base of the requested type, so a resource found by it can be
    // too general; this test turns such a result into null.
    if (!resource || !mono_class_is_subclass_of(mono_object_get_class(resource), klass, false))
        return nullptr;
    return resource;
}
