#pragma once
// A running coroutine: a script method's enumerator stepped by the engine, once when it
// starts and then each time the value it yields says so (the next frame, some seconds later,
// the next fixed step, the end of the frame, when another coroutine or an asynchronous command
// finishes). Records are counted references: the starter during the first step, every pending
// step, and a waiting coroutine's link each hold one; the behaviour's list holds its records
// without counting. A managed Coroutine object keeps its record until the object is released.
#include "core/Types.h"

#include <cstddef>
#include <list>

typedef struct _MonoObject MonoObject;
typedef struct _MonoMethod MonoMethod;
class MonoBehaviour;
class Object;

struct Coroutine {
    MonoObject* m_CoroutineEnumerator;
    UInt32 m_CoroutineEnumeratorGCHandle; // pinned
    MonoMethod* m_CoroutineMethod;        // null when started from an enumerator
    MonoMethod* m_MoveNext;
    MonoMethod* m_Current;
    MonoBehaviour* m_Behaviour; // null once detached
    SInt32 m_RefCount;
    bool m_IsReferencedByMono;
    Coroutine* m_ContinueWhenFinished; // the coroutine waiting for this one
    Coroutine* m_WaitingFor;           // the coroutine this one waits for

    // One step of the enumerator, and the scheduling of the next by the yielded value.
    void Run();

    static void ContinueCoroutine(Object* object, void* userData);
    // Drops one reference; the last one unlinks and frees the record unless a managed object
    // still refers to it.
    static void CleanupCoroutine(void* userData);
    // The managed object is released (from its finalizer, on any thread).
    static void CleanupCoroutineGC(void* userData);
    static bool CompareCoroutineMethodName(void* callUserData, void* name);

    // The records that exist, for the tests of their release.
    static int GetLiveCount();

    // Made by a script component's start, destroyed by the last release.
    Coroutine();
    ~Coroutine();
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

private:
    void AddReference();
};

// A boxed value converted to another built-in type code; null when no conversion applies.
MonoObject* ConvertBuiltinMonoValue(MonoObject* value, int targetType);
