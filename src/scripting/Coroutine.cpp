/*
 * Steps script enumerators natively and starts, stops and releases them. A start reaches
 * CreateCoroutine, which makes a record and takes the first step at once; Run calls MoveNext,
 * reads the yielded value and hands the next step to a delayed call, an asynchronous command or
 * another coroutine's link, taking a reference for it. CleanupCoroutine gives references back, and
 * a record is freed once its count is zero and no managed object refers to it. The code also
 * converts boxed arguments and calls script methods, since a call that returns an enumerator is
 * how a coroutine starts by name.
 */
#include "scripting/Coroutine.h"

#include "core/CallDelayed.h"
#include "core/Logging.h"
#include "core/Mutex.h"
#include "core/StringHelpers.h"
#include "platform/wii/NVMem.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Steps after yielding null, WaitForSeconds or any other value: after the update of the next
// frame at the earliest.
const int kNextFrameMode = DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kWaitForNextFrame;

std::atomic<int> s_LiveCoroutines{0};

// A managed Coroutine is released from its finalizer, which runs on the runtime's own thread:
// the reference count and the managed mark are only read and changed under this lock.
Mutex& CoroutineLock() {
    static Mutex* s_Lock = new Mutex();
    return *s_Lock;
}

const CommonMonoClasses* CommonClasses() {
    MonoManager* manager = GetMonoManagerPtr();
    return manager ? &manager->GetCommonClasses() : nullptr;
}

// Reads the field that directly follows the object header. Nothing here checks the class, so the
// caller must know that T matches that field.
template <class T> T FirstField(MonoObject* object) {
    T value{};
    std::memcpy(&value, reinterpret_cast<char*>(object) + sizeof(MonoObject), sizeof(T));
    return value;
}

void FreeRecord(Coroutine* coroutine) {
    mono_gchandle_free(coroutine->m_CoroutineEnumeratorGCHandle);
    delete coroutine;
}

} // namespace

Coroutine::Coroutine()
    : m_CoroutineEnumerator(nullptr), m_CoroutineEnumeratorGCHandle(0), m_CoroutineMethod(nullptr),
      m_MoveNext(nullptr), m_Current(nullptr), m_Behaviour(nullptr), m_RefCount(1), m_IsReferencedByMono(false),
      m_ContinueWhenFinished(nullptr), m_WaitingFor(nullptr) {
    ++s_LiveCoroutines;
}

Coroutine::~Coroutine() { --s_LiveCoroutines; }

int Coroutine::GetLiveCount() { return s_LiveCoroutines; }

void Coroutine::AddReference() {
    MutexLock lock(CoroutineLock());
    ++m_RefCount;
}

// Whoever calls this must hold a reference for the whole step. A path that schedules a next step
// adds one of its own; a path that returns without doing so ends the coroutine, as nothing is left
// to step it again.
void Coroutine::Run() {
    MonoObject* exception = nullptr;
    MonoObject* moved = mono_runtime_invoke(m_MoveNext, m_CoroutineEnumerator, nullptr, &exception);
    // After an exception nothing is scheduled. A coroutine waiting for this one is not stepped
    // either: CleanupCoroutine unlinks it and drops its reference when this record's count reaches
    // zero.
    if (exception) {
        LogException(reinterpret_cast<MonoException*>(exception), m_Behaviour);
        return;
    }
    const bool more = moved && *static_cast<mono_bool*>(mono_object_unbox(moved));
    if (!more) {
        // Example: A waits for B, and each has a count of 1. B ends and goes to 2; A steps and
        // yields null, going to 2 for its delayed call; the two releases bring both back to 1. A
        // now lives by its delayed call, and B goes when the caller releases it.
        if (Coroutine* waiter = m_ContinueWhenFinished) {
            // Both records stay alive while the waiter takes its step.
            AddReference();
            // Both links are cleared before the waiter steps. That step may wait for another
            // coroutine and set m_WaitingFor anew, and a link left here would make
            // CleanupCoroutine release the waiter a second time.
            m_ContinueWhenFinished = nullptr;
            waiter->m_WaitingFor = nullptr;
            if (waiter->m_Behaviour)
                waiter->Run();
            CleanupCoroutine(waiter); // the reference this one held on its waiter
            CleanupCoroutine(this);
        }
        return;
    }
    // MoveNext ran script code that may have stopped this behaviour's coroutines. A detached one
    // schedules nothing more.
    if (!m_Behaviour)
        return;
    MonoObject* current = mono_runtime_invoke(m_Current, m_CoroutineEnumerator, nullptr, &exception);
    if (exception) {
        LogException(reinterpret_cast<MonoException*>(exception), m_Behaviour);
        return;
    }

    const CommonMonoClasses* common = CommonClasses();
    MonoClass* klass = current ? mono_object_get_class(current) : nullptr;
    auto is = [klass](MonoClass* expected) {
        return klass && expected && mono_class_is_subclass_of(klass, expected, false);
    };
    float delay = 0.0f;
    int mode = kNextFrameMode;
    if (common && is(common->waitForSeconds)) {
        delay = FirstField<float>(current);
        // A NaN time would break the order of the delayed calls; it waits as 0 does.
        if (std::isnan(delay))
            delay = 0.0f;
    } else if (common && is(common->waitForFixedUpdate)) {
        mode = DelayedCallManager::kRunFixedFrameRate;
    } else if (common && is(common->waitForEndOfFrame)) {
        mode = DelayedCallManager::kEndOfFrame;
    } else if (common && is(common->coroutine)) {
        // The pointer WrapCoroutine stored. The yielded object keeps its record, so the count of a
        // coroutine that ended long ago can still be read. A finished one is not waited for: the
        // code falls through to a next-frame step.
        Coroutine* other = FirstField<Coroutine*>(current);
        bool finished;
        {
            MutexLock lock(CoroutineLock());
            // Nothing holds a finished coroutine any more: waiting for it would never end.
            finished = !other || other == this || other->m_RefCount <= 0;
        }
        if (!finished) {
            // A record has room for one waiter. A second one is not linked and takes no reference,
            // so it gets no further step.
            if (other->m_ContinueWhenFinished) {
                DebugStringToFile("Another coroutine is already waiting for this coroutine!\nCurrently only one "
                                  "coroutine can wait for another coroutine!",
                                  0, "MonoBehaviour", 1151, kLogWarning, m_Behaviour);
                return;
            }
            // The links point both ways so that either side can undo them; the reference taken
            // here belongs to the link and is given back when the awaited coroutine ends or when
            // this one's behaviour stops its coroutines.
            other->m_ContinueWhenFinished = this;
            m_WaitingFor = other;
            AddReference();
            return;
        }
    } else if (common && is(common->waitAsyncOperationFinish)) {
        // The command gets CleanupCoroutine along with the callback, so the reference added here
        // can be given back through it. A null command falls through to the next-frame step.
        if (wii::AsyncCommand* command = FirstField<wii::AsyncCommand*>(current)) {
            AddReference();
            command->CallWhenDone(&ContinueCoroutine, m_Behaviour, this, &CleanupCoroutine);
            return;
        }
    }
    if (!GetDelayedCallManager())
        return;
    AddReference();
    CallDelayed(&ContinueCoroutine, PPtr<Object>(m_Behaviour), delay, this, 0.0f, &CleanupCoroutine, mode);
}

void Coroutine::ContinueCoroutine(Object* object, void* userData) {
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    // A record detached by StopAllCoroutines has a null behaviour, so a late call stops here
    // instead of running the enumerator.
    if (coroutine->m_Behaviour && static_cast<Object*>(coroutine->m_Behaviour) == object)
        coroutine->Run();
    else
        DebugStringToFile("Coroutine continue failure", 0, "MonoBehaviour", 972, kLogError, object);
}

void Coroutine::CleanupCoroutine(void* userData) {
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    MutexLock lock(CoroutineLock());
    // Example: a step that schedules another goes from 1 to 2, and this release returns to 1 and
    // stops here. After a step that scheduled nothing the count reaches 0 and the unlinking
    // follows.
    if (--coroutine->m_RefCount > 0)
        return;
    // A waiter is still linked here when this coroutine ended without continuing it, for instance
    // after an exception. The link is cleared first, then the waiter's reference is dropped; the
    // nested call takes CoroutineLock again on the same thread, which the Mutex must allow.
    if (Coroutine* waiter = coroutine->m_ContinueWhenFinished) {
        coroutine->m_ContinueWhenFinished = nullptr;
        waiter->m_WaitingFor = nullptr;
        CleanupCoroutine(waiter);
    }
    if (Coroutine* awaited = coroutine->m_WaitingFor) {
        awaited->m_ContinueWhenFinished = nullptr;
        coroutine->m_WaitingFor = nullptr;
    }
    // The behaviour's list does not count as a reference, so the record must leave it before it is
    // freed. After StopAllCoroutines the pointer is null and the list already emptied.
    if (MonoBehaviour* behaviour = coroutine->m_Behaviour) {
        behaviour->m_ActiveCoroutines.remove(coroutine);
        coroutine->m_Behaviour = nullptr;
    }
    // With a managed object still around the record stays, at a count of 0, which is how Run
    // recognises a finished coroutine. CleanupCoroutineGC frees it later.
    if (!coroutine->m_IsReferencedByMono)
        FreeRecord(coroutine);
}

void Coroutine::CleanupCoroutineGC(void* userData) {
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    if (!coroutine)
        return;
    MutexLock lock(CoroutineLock());
    if (!coroutine->m_IsReferencedByMono)
        return;
    // Two cases: the coroutine ended first, so the managed object was the last to need the record;
    // or references remain, and clearing the mark lets CleanupCoroutine free it at the last
    // release.
    if (coroutine->m_RefCount <= 0)
        FreeRecord(coroutine);
    else
        coroutine->m_IsReferencedByMono = false;
}

// A filter for cancelling delayed calls. A coroutine started from an enumerator has no method and
// matches no name; the comparison is exact, including case.
bool Coroutine::CompareCoroutineMethodName(void* callUserData, void* name) {
    Coroutine* coroutine = static_cast<Coroutine*>(callUserData);
    return coroutine->m_CoroutineMethod && name &&
           std::strcmp(mono_method_get_name(coroutine->m_CoroutineMethod), static_cast<const char*>(name)) == 0;
}

// ---- Conversions ----------------------------------------------------------------------------

MonoObject* ConvertBuiltinMonoValue(MonoObject* value, int targetType) {
    if (!value)
        return nullptr;
    const int source = mono_type_get_type(mono_class_get_type(mono_object_get_class(value)));
    if (source == targetType)
        return value;
    const CommonMonoClasses* common = CommonClasses();
    const void* data = mono_object_unbox(value);
    double number;
    if (source == MONO_TYPE_I4)
        number = *static_cast<const int32_t*>(data);
    else if (source == MONO_TYPE_R4)
        number = *static_cast<const float*>(data);
    else if (source == MONO_TYPE_R8)
        number = *static_cast<const double*>(data);
    else
        return nullptr;
    if (targetType == MONO_TYPE_I4 && source != MONO_TYPE_I4) {
        // Truncated toward zero; NaN and values outside the int range have no int.
        if (!(number > -2147483649.0 && number < 2147483648.0))
            return nullptr;
        // Examples: 2.9 gives 2 and -2.9 gives -2. 2147483647.5 passes the range test and gives
        // 2147483647, while 2147483648.0 is refused; such a cast would be undefined in C++.
        int32_t converted = static_cast<int32_t>(number);
        return mono_value_box(mono_domain_get(), common && common->int32 ? common->int32 : mono_get_int32_class(),
                              &converted);
    }
    if (targetType == MONO_TYPE_R4 && source != MONO_TYPE_R4) {
        float converted;
        // A finite double beyond the float range, such as 1e39, is turned into infinity by hand,
        // since casting it is undefined. NaN fails this test and is cast as NaN.
        if (std::fabs(number) > std::numeric_limits<float>::max())
            converted = number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        else
            converted = static_cast<float>(number);
        return mono_value_box(mono_domain_get(), common && common->single ? common->single : mono_get_single_class(),
                              &converted);
    }
    if (targetType == MONO_TYPE_R8 && source != MONO_TYPE_R8)
        return mono_value_box(mono_domain_get(), common && common->double_ ? common->double_ : mono_get_double_class(),
                              &number);
    return nullptr;
}

// ---- Script components' coroutines ------------------------------------------------------------

Coroutine* MonoBehaviour::CreateCoroutine(MonoObject* enumerator, MonoMethod* method) {
    MonoClass* klass = enumerator ? mono_object_get_class(enumerator) : nullptr;
    MonoMethod* moveNext = klass ? ::FindMethod(klass, "MoveNext", false) : nullptr;
    // C# gives the non-generic Current of an iterator this full name, because it is implemented as
    // an explicit interface member.
    MonoMethod* current = klass ? ::FindMethod(klass, "System.Collections.IEnumerator.get_Current", false) : nullptr;
    if (!moveNext || !current)
        return nullptr;
    Coroutine* coroutine = new Coroutine();
    if (!coroutine)
        return nullptr;
    coroutine->m_CoroutineEnumerator = enumerator;
    // The record is native memory the collector does not scan, so the handle keeps the enumerator
    // alive, and pinning keeps the raw pointer above valid. FreeRecord gives it back.
    coroutine->m_CoroutineEnumeratorGCHandle = mono_gchandle_new(enumerator, true);
    coroutine->m_CoroutineMethod = method;
    coroutine->m_MoveNext = moveNext;
    coroutine->m_Current = current;
    coroutine->m_Behaviour = this;
    // Listed before the first step, so a StopAllCoroutines called from that step finds this record
    // and detaches it.
    m_ActiveCoroutines.push_back(coroutine);
    coroutine->Run();
    bool finished;
    {
        MutexLock lock(CoroutineLock());
        // After a first step that scheduled a wait the count is 2, the starter's and the wait's; 1
        // means nothing was scheduled. Read before the release below, which may free the record.
        finished = coroutine->m_RefCount <= 1;
    }
    // The starter's reference goes; a coroutine that ended in its first step goes with it.
    Coroutine::CleanupCoroutine(coroutine);
    return finished ? nullptr : coroutine;
}

namespace {
// A new managed Coroutine for a record that runs on; it keeps the record until released.
MonoObject* WrapCoroutine(Coroutine* coroutine) {
    const CommonMonoClasses* common = CommonClasses();
    MonoObject* wrapper = common && common->coroutine ? mono_object_new(mono_domain_get(), common->coroutine) : nullptr;
    if (!wrapper)
        return nullptr;
    // Stored in the first field, where Run looks when a script yields this object.
    std::memcpy(reinterpret_cast<char*>(wrapper) + sizeof(MonoObject), &coroutine, sizeof(coroutine));
    MutexLock lock(CoroutineLock());
    coroutine->m_IsReferencedByMono = true;
    return wrapper;
}
} // namespace

Coroutine* MonoBehaviour::HandleCoroutineReturnValue(MonoMethodSignature* signature, MonoMethod* method,
                                                     MonoObject* result) {
    // Starts a coroutine only for a method declared to return IEnumerator itself. An enumerator
    // returned as object or as a derived type is ignored without a message.
    const CommonMonoClasses* common = CommonClasses();
    MonoType* returnType = signature ? mono_signature_get_return_type(signature) : nullptr;
    if (!result || !common || !common->iEnumerator || !returnType ||
        mono_class_from_mono_type(returnType) != common->iEnumerator)
        return nullptr;
    MonoClass* klass = mono_object_get_class(result);
    if (!::FindMethod(klass, "MoveNext", false) ||
        !::FindMethod(klass, "System.Collections.IEnumerator.get_Current", false)) {
        DebugStringToFile(Format("Coroutine '%s' couldn't be started!", mono_method_get_name(method)), 0,
                          "MonoBehaviour", 698, kLogWarning, this);
        return nullptr;
    }
    return CreateCoroutine(result, method);
}

// Null is not always a failure: it is also the answer for a method that is no coroutine and for a
// coroutine that ended in its first step.
Coroutine* MonoBehaviour::StartCoroutine(const char* methodName, MonoObject* argument) {
    const char* name = methodName ? methodName : "";
    if (!IsActive()) {
        DebugStringToFile(Format("Coroutine '%s' couldn't be started because the the game object '%s' is inactive!",
                                 name, GetName().c_str()),
                          0, "MonoBehaviour", 900, kLogError, this);
        return nullptr;
    }
    MonoMethod* method = FindMethod(name);
    if (!method) {
        DebugStringToFile(Format("Coroutine '%s' couldn't be started!", name), 0, "MonoBehaviour", 911, kLogError,
                          this);
        return nullptr;
    }
    return InvokeMethodOrCoroutineChecked(method, argument);
}

MonoObject* MonoBehaviour::StartCoroutineManaged(const char* methodName, MonoObject* argument) {
    Coroutine* coroutine = StartCoroutine(methodName, argument);
    return coroutine ? WrapCoroutine(coroutine) : nullptr;
}

MonoObject* MonoBehaviour::StartCoroutineManaged2(MonoObject* enumerator) {
    if (!IsActive()) {
        DebugStringToFile(
            Format("Coroutine couldn't be started because the the game object '%s' is inactive!", GetName().c_str()), 0,
            "MonoBehaviour", 571, kLogError, this);
        return nullptr;
    }
    MonoClass* klass = enumerator ? mono_object_get_class(enumerator) : nullptr;
    if (!klass || !::FindMethod(klass, "MoveNext", false) ||
        !::FindMethod(klass, "System.Collections.IEnumerator.get_Current", false)) {
        DebugStringToFile("Coroutine couldn't be started!", 0, "MonoBehaviour", 627, kLogWarning, this);
        return nullptr;
    }
    // Without a method the record has no name, so StopCoroutine by name does not reach it;
    // StopAllCoroutines does.
    Coroutine* coroutine = CreateCoroutine(enumerator, nullptr);
    return coroutine ? WrapCoroutine(coroutine) : nullptr;
}

void MonoBehaviour::StopCoroutine(const char* methodName) {
    if (!methodName)
        return;
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->CancelCallDelayed(PPtr<Object>(this), &Coroutine::ContinueCoroutine,
                                   &Coroutine::CompareCoroutineMethodName, const_cast<char*>(methodName));
}

void MonoBehaviour::StopAllCoroutines() {
    if (m_ActiveCoroutines.empty())
        return;
    // First every record is detached and unlinked from what it waits for; only then are the
    // waits' references given back, so no release frees a record still to be visited.
    std::list<Coroutine*> coroutines;
    coroutines.swap(m_ActiveCoroutines);
    std::vector<Coroutine*> waiting;
    for (Coroutine* coroutine : coroutines) {
        coroutine->m_Behaviour = nullptr;
        if (Coroutine* awaited = coroutine->m_WaitingFor) {
            awaited->m_ContinueWhenFinished = nullptr;
            coroutine->m_WaitingFor = nullptr;
            waiting.push_back(coroutine);
        }
    }
    // Example: A waits for B, both of this component. A's only reference was the link and drops to
    // 0 here, while B keeps the one of its pending step.
    for (Coroutine* coroutine : waiting)
        Coroutine::CleanupCoroutine(coroutine);
}

// ---- Calling a script method ------------------------------------------------------------------

Coroutine* MonoBehaviour::InvokeMethodOrCoroutineChecked(MonoMethod* method, MonoObject* argument) {
    if (!method || !m_Instance)
        return nullptr;
    MonoMethodSignature* signature = mono_method_signature(method);
    const int parameters = mono_signature_get_param_count(signature);
    const char* name = mono_method_get_name(method);
    // An argument for a method without parameters is accepted and ignored. More than one
    // parameter, or one without an argument, is refused before the runtime is called.
    if (parameters > 1 || (parameters == 1 && !argument)) {
        std::string message = Format("Failed to call function %s of class %s\n", name,
                                     m_Class ? mono_class_get_name(m_Class) : "");
        message += argument ? Format("Calling function %s with 1 parameter but the function requires %d.", name,
                                     parameters)
                            : Format("Calling function %s with no parameters but the function requires %d.", name,
                                     parameters);
        DebugStringToFile(message, 0, "MonoBehaviour", argument ? 845 : 841, kLogError, this);
        return nullptr;
    }
    MonoObject* exception = nullptr;
    MonoObject* result = nullptr;
    if (parameters == 0) {
        result = mono_runtime_invoke(method, m_Instance, nullptr, &exception);
    } else {
        void* iterator = nullptr;
        MonoType* parameterType = mono_signature_get_params(signature, &iterator);
        const int code = mono_type_get_type(parameterType);
        MonoClass* parameterClass = mono_class_from_mono_type(parameterType);
        MonoClass* argumentClass = mono_object_get_class(argument);
        void* arguments[1] = {nullptr};
        bool direct = false;
        // The codes from BOOLEAN to R8 are the built-in primitives without gaps. Example: a boxed
        // 2.9f for an int parameter becomes a boxed 2, and the runtime gets the address of that
        // value.
        if (code >= MONO_TYPE_BOOLEAN && code <= MONO_TYPE_R8) {
            if (MonoObject* converted = ConvertBuiltinMonoValue(argument, code)) {
                arguments[0] = mono_object_unbox(converted);
                direct = true;
            }
        } else if (code == MONO_TYPE_VALUETYPE) {
            if (argumentClass == parameterClass) {
                arguments[0] = mono_object_unbox(argument);
                direct = true;
            }
        } else if (code == MONO_TYPE_CLASS) {
            // Interfaces are not considered here, so an argument for an interface parameter goes
            // to the managed helper.
            if (mono_class_is_subclass_of(argumentClass, parameterClass, false)) {
                arguments[0] = argument;
                direct = true;
            }
        } else if (code == MONO_TYPE_STRING) {
            if (argumentClass == mono_get_string_class()) {
                arguments[0] = argument;
                direct = true;
            }
        } else if (code == MONO_TYPE_OBJECT) {
            arguments[0] = argument;
            direct = true;
        }
        if (direct) {
            result = mono_runtime_invoke(method, m_Instance, arguments, &exception);
        } else {
            // The managed side finds the method by name and converts the argument by reflection.
            const CommonMonoClasses* common = CommonClasses();
            if (!common || !common->invokeMember)
                return nullptr;
            void* helperArguments[] = {m_Instance, MonoStringNew(name), argument};
            result = mono_runtime_invoke(common->invokeMember, nullptr, helperArguments, &exception);
        }
    }
    if (exception) {
        LogException(reinterpret_cast<MonoException*>(exception));
        return nullptr;
    }
    return result ? HandleCoroutineReturnValue(signature, method, result) : nullptr;
}
