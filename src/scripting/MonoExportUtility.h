#pragma once
// What the script bindings share that needs script components, managed classes and the
// managed heap at once: finding objects and components by managed type or name, delayed
// invokes of script methods, messages to script components, comparing managed references,
// destroying objects, and creating game objects, components and scriptable objects. Failures
// are logged (source "MonoExportUtility") and give null or false; a bad repeat rate raises.
#include "core/PPtr.h"

typedef struct _MonoObject MonoObject;
typedef struct _MonoArray MonoArray;
typedef struct _MonoString MonoString;
typedef struct _MonoReflectionType MonoReflectionType;
class MonoBehaviour;
namespace Kelvo {
class GameObject;
}

// ---- Finding objects ----
enum FindMode {
    kFindAssets = 0,             // every loaded object but the hidden ones
    kFindActiveSceneObjects = 1, // active scene objects, not hidden
    kFindAnything = 2,           // every loaded object, hidden ones too
};
// Every loaded object of the type's class ID, unfiltered; an empty array for a type that is
// no engine object class.
MonoArray* FindAllObjectsOfType(MonoReflectionType* type);
MonoArray* FindObjectsOfType(MonoReflectionType* type, FindMode mode);
bool IsActiveSceneObject(Object& object);

// ---- Components ----
MonoObject* MonoGetComponentImplementation(Kelvo::GameObject& go, const char* name);
MonoObject* MonoGetComponentImplementation(Kelvo::GameObject& go, MonoReflectionType* type, bool unused);
MonoArray* MonoGetComponentsImplementation(Kelvo::GameObject& go, MonoReflectionType* type);

// ---- Delayed invokes ----
// Raises into the calling script for a repeat rate that is neither 0 nor above 0.00001.
void InvokeDelayed(MonoBehaviour& behaviour, MonoString* methodName, float time, float repeatRate);
void ForwardInvokeDelayed(Object* object, void* userData);
void ForwardInvokeDelayedCleanup(void* userData);
void CancelInvoke(MonoBehaviour& behaviour, MonoString* methodName);
void CancelInvoke(MonoBehaviour& behaviour);
bool IsInvoking(MonoBehaviour& behaviour, MonoString* methodName);
bool IsInvoking(MonoBehaviour& behaviour);

// ---- Messages ----
// The script components of the game object (and of its parents, or its children depth first)
// with a method of that name get it called with the argument; true when any did.
bool SendMonoMessage(Kelvo::GameObject& go, const char* name, MonoObject* argument);
bool SendMonoMessageUpwards(Kelvo::GameObject& go, const char* name, MonoObject* argument);
bool BroadcastMonoMessage(Kelvo::GameObject& go, const char* name, MonoObject* argument);
bool SendMonoMessage(Kelvo::GameObject& go, MonoString* name, MonoObject* argument, int options);
bool SendMonoMessageUpwards(Kelvo::GameObject& go, MonoString* name, MonoObject* argument, int options);
bool BroadcastMonoMessage(Kelvo::GameObject& go, MonoString* name, MonoObject* argument, int options);

// ---- Comparing and destroying ----
// A reference whose object is gone counts as null.
bool CompareBaseObjects(MonoObject* a, MonoObject* b);
void DestroyObjectMono(PPtr<Object> object, float delay);
void DelayedDestroyComponentCallback(Object* object, void* userData);
void DestroyObjectMonoImmediate(PPtr<Object> object, bool allowDestroyingAssets);

// ---- Creating ----
Kelvo::GameObject& MonoCreateGameObject(MonoString* name);
MonoObject* MonoAddComponent(Kelvo::GameObject& go, const char* className);
MonoBehaviour* CreateScriptableObject(const std::string& className);
MonoObject* CreateScriptableObject(MonoString* className);
void CreateEngineScriptableObject(MonoObject* object);

// ---- Built-in resources ----
MonoObject* GetMonoBuiltinResource(MonoReflectionType* type, MonoString* name, int flags);
