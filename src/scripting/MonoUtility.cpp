/*
 * Carries values and errors between native code and managed scripts. An engine object gets one
 * managed wrapper, found through the pointer cached on the object, and the wrapper points back by
 * instance ID and native pointer; strings and struct arrays are copied across. Errors raised by
 * native code go through one helper, which either throws a C++ object for the enclosing binding
 * thunk or raises through the runtime directly. In the other direction, managed exceptions and
 * stack traces become text, from which a script path and line are parsed for the log. Most of this
 * needs a current runtime domain, and engine wrappers also need the class table to be filled
 * first.
 */
#include "scripting/MonoUtility.h"

#include "core/BaseObject.h"
#include "core/Logging.h"
#include "core/PPtr.h"
#include "platform/wii/File.h"
#include "scripting/MonoManager.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <mono/metadata/threads.h>

#include <cstdlib>
#include <cstring>

namespace {
const int kMonoBehaviourClassID = 114;

// The two fields start right after the object header, so the managed class must declare the
// instance ID and the pointer first, in that order. The wrapper must not be null; callers test
// that before coming here.
ObjectWrapperFields* FieldsOf(MonoObject* wrapper) {
    return reinterpret_cast<ObjectWrapperFields*>(reinterpret_cast<char*>(wrapper) + sizeof(MonoObject));
}
} // namespace

// ---- Wrappers ---------------------------------------------------------------------------------

MonoObject* ObjectToMonoObjectImpl(Object* object) {
    if (!object)
        return nullptr;
    // Looking here first keeps one wrapper per object, so scripts comparing references see the
    // same object each time. It is also the only way a script component yields a result, since the
    // class test below refuses to make a wrapper for one.
    if (MonoObject* cached = object->GetCachedMonoObject())
        return cached;
    const int classID = object->GetClassID();
    // A script component's managed object is its script instance.
    if (Object::IsDerivedFromClassID(classID, kMonoBehaviourClassID))
        return nullptr;
    // The table is indexed directly by class ID, so the range test must come before the lookup. An
    // ID inside the range can still have a null entry, which means no wrapper can be made for that
    // class.
    if (!gClassIDToVTable || classID < 0 || classID >= gClassIDTableSize)
        return nullptr;
    MonoVTable* vtable = gClassIDToVTable[classID];
    if (!vtable)
        return nullptr;
    // Allocation runs no managed constructor; the fields are filled by SetWrappedPtr, which also
    // caches the wrapper so that the next call returns it early.
    MonoObject* wrapper = mono_object_new_alloc_specific(vtable);
    if (!wrapper)
        return nullptr;
    SetWrappedPtr(wrapper, object);
    return wrapper;
}

MonoObject* ObjectToMonoObjectImpl2(Object* object, int /*classID*/) { return ObjectToMonoObjectImpl(object); }

MonoObject* TransferPPtrToMonoObject(int instanceID, MonoClass* klass, int, MonoClassField*, MonoObject*) {
    // An ID that resolves to no object gives a null wrapper, which passes through as a null
    // reference. Without a class, the wrapper is returned untested.
    MonoObject* wrapper = ObjectToMonoObjectImpl(PPtr<Object>::FromInstanceID(instanceID));
    // A stored reference may name an object of another class (the script changed since the
    // data was written): a typed field never receives a wrapper that is not of its class.
    if (wrapper && klass && !mono_class_is_subclass_of(mono_object_get_class(wrapper), klass, false))
        return nullptr;
    return wrapper;
}

// Links both directions in one step: wrapper to object through ID and pointer, object to wrapper
// through its cache. Does nothing when either side is null, so it cannot be used to unbind a
// wrapper.
void SetWrappedPtr(MonoObject* wrapper, Object* object) {
    if (!wrapper || !object)
        return;
    ObjectWrapperFields* fields = FieldsOf(wrapper);
    fields->instanceID = object->GetInstanceID();
    fields->cachedPtr = object;
    object->SetCachedMonoObject(wrapper);
}

int ExtractInstanceID(MonoObject* wrapper) { return wrapper ? FieldsOf(wrapper)->instanceID : 0; }

MonoObject* NewRefCountedWrapper(void* native, MonoClass* klass) {
    if (!klass)
        return nullptr;
    MonoObject* wrapper = mono_object_new(mono_domain_get(), klass);
    // Copies the pointer value itself, not what it points to, into the first field. The reference
    // count is left alone here: RefCountedToMonoObjectImpl adds the reference, and only once a
    // wrapper exists.
    if (wrapper)
        std::memcpy(reinterpret_cast<char*>(wrapper) + sizeof(MonoObject), &native, sizeof(native));
    return wrapper;
}

// ---- Strings and arrays -----------------------------------------------------------------------

bool FastTestAndConvertUtf16ToAscii(char* destination, const unsigned short* source, int length) {
    // Writes no terminator, and the destination must have room for length characters. On failure
    // the units before the offending one have already been written: for the units 65, 233 the 'A'
    // is stored and then false is returned, so the caller must discard the buffer.
    for (int i = 0; i < length; ++i) {
        if (source[i] > 127)
            return false;
        destination[i] = static_cast<char>(source[i]);
    }
    return true;
}

std::string MonoStringToCpp(MonoString* string) {
    if (!string)
        return std::string();
    // Short ASCII strings avoid the runtime's heap allocation. The string is built with an
    // explicit length, so no terminator is needed and exactly 256 units still fit; 257 units, or
    // one above 127, take the UTF-8 path.
    const int length = mono_string_length(string);
    char buffer[256];
    if (length <= 256 &&
        FastTestAndConvertUtf16ToAscii(buffer, reinterpret_cast<const unsigned short*>(mono_string_chars(string)),
                                       length))
        return std::string(buffer, static_cast<size_t>(length));
    // The runtime allocates this buffer, so it is copied into the result before being released
    // with mono_free.
    char* utf8 = mono_string_to_utf8(string);
    std::string result = utf8 ? utf8 : "";
    mono_free(utf8);
    return result;
}

MonoString* MonoStringNew(const char* text) {
    // Null text, or text the runtime makes no string from, becomes an empty managed string instead
    // of a null reference.
    MonoString* string = text ? mono_string_new_wrapper(text) : nullptr;
    return string ? string : mono_string_new(mono_domain_get(), "");
}

MonoString* MonoStringNew(const std::string& text) { return MonoStringNew(text.c_str()); }

MonoArray* CreateStructArray(const void* source, int count, MonoClass* klass) {
    if (!klass)
        return nullptr;
    if (!source || count < 0)
        count = 0;
    MonoArray* array = mono_array_new(mono_domain_get(), klass, static_cast<uintptr_t>(count));
    if (!array || count == 0)
        return array;
    // The element size comes from the managed class, so the native struct must have the same size
    // and layout. The raw copy bypasses the collector's write barrier, so elements must not
    // contain managed references.
    const int size = mono_class_array_element_size(klass);
    std::memcpy(mono_array_addr_with_size(array, size, 0), source, size_t(size) * size_t(count));
    return array;
}

MonoArray* CreateStructArrayStride(const void* source, int count, MonoClass* klass, int stride) {
    if (!klass)
        return nullptr;
    if (!source || count < 0)
        count = 0;
    MonoArray* array = mono_array_new(mono_domain_get(), klass, static_cast<uintptr_t>(count));
    if (!array)
        return array;
    const int size = mono_class_array_element_size(klass);
    const char* from = static_cast<const char*>(source);
    // Source and array advance by different steps: with 12-byte elements and a stride of 16,
    // element 2 is read at byte 32 and written at byte 24. A null source has set count to 0, so it
    // is never read.
    for (int i = 0; i < count; ++i)
        std::memcpy(mono_array_addr_with_size(array, size, static_cast<uintptr_t>(i)),
                    from + ptrdiff_t(i) * stride, static_cast<size_t>(size));
    return array;
}

bool MonoObjectToBool(MonoObject* object) {
    // The type is tested before unboxing, so null and any boxed value other than a bool count as
    // false; a boxed int 1 is false too.
    if (!object || mono_type_get_type(mono_class_get_type(mono_object_get_class(object))) != MONO_TYPE_BOOLEAN)
        return false;
    // A boxed bool is one byte; the bytes after it are no part of the value.
    return *static_cast<const MonoBoolean*>(mono_object_unbox(object)) != 0;
}

extern "C" {

unsigned int mono_array_length_safe(MonoArray* array) {
    return array ? static_cast<unsigned int>(mono_array_length(array)) : 0;
}

MonoClass* mono_reflection_type_get_class(MonoReflectionType* type) {
    if (!type)
        return nullptr;
    MonoType* runtimeType = mono_reflection_type_get_type(type);
    return runtimeType ? mono_class_from_mono_type(runtimeType) : nullptr;
}

// The exception output is cleared first, so null afterwards means that nothing was thrown,
// including when no matching constructor was found.
void mono_runtime_object_init_exception(MonoObject* object, MonoException** exception) {
    if (exception)
        *exception = nullptr;
    if (!object)
        return;
    MonoClass* klass = mono_object_get_class(object);
    void* iterator = nullptr;
    // The enumeration covers the object's own class and not its base classes. Static constructors
    // are named ".cctor" and so are not picked up by the name test.
    while (MonoMethod* method = mono_class_get_methods(klass, &iterator)) {
        if (std::strcmp(mono_method_get_name(method), ".ctor") != 0 ||
            mono_signature_get_param_count(mono_method_signature(method)) != 0)
            continue;
        MonoObject* thrown = nullptr;
        // Passing a place for the exception makes the runtime hand it back here instead of letting
        // it propagate through this native frame.
        mono_runtime_invoke(method, object, nullptr, &thrown);
        if (exception)
            *exception = reinterpret_cast<MonoException*>(thrown);
        return;
    }
}

} // extern "C"

// ---- Raising into scripts ---------------------------------------------------------------------

thread_local int gBindingThunkDepth = 0;

namespace {
// Inside a thunk a C++ throw unwinds the binding's frames, so their destructors run. The handle
// roots the managed exception meanwhile, and whoever catches the throw takes over that handle.
[[noreturn]] void Raise(MonoException* exception) {
    if (gBindingThunkDepth > 0)
        throw MonoBindingRaise{mono_gchandle_new(reinterpret_cast<MonoObject*>(exception), false)};
    mono_raise_exception(exception);
    std::abort(); // the runtime unwinds into the calling script and never comes back
}

[[noreturn]] void RaiseCorlib(const char* name, const char* message) {
    Raise(mono_exception_from_name_msg(mono_get_corlib(), "System", name, message));
}
} // namespace

void RaiseMonoException(const std::string& message) {
    // Falls back to System.Exception when the manager, the engine image or the exception class is
    // absent, so the message still reaches the script.
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* engine = manager ? manager->GetEngineImage() : nullptr;
    // Without the engine assembly there is no engine exception class to raise.
    if (!engine || !mono_class_from_name(engine, "KelvoEngine", "KelvoException"))
        RaiseCorlib("Exception", message.c_str());
    Raise(mono_exception_from_name_msg(engine, "KelvoEngine", "KelvoException", message.c_str()));
}

void RaiseOutOfRangeException(const std::string& message) {
    RaiseCorlib("IndexOutOfRangeException", message.c_str());
}
void RaiseNullException(const std::string& message) { RaiseCorlib("NullReferenceException", message.c_str()); }
void RaiseArgumentException(const std::string& message) { RaiseCorlib("ArgumentException", message.c_str()); }
void RaiseNotImplementedException(const char* message) {
    RaiseCorlib("NotImplementedException", message ? message : "");
}
void RaiseNullException(MonoObject* /*unused*/) { RaiseCorlib("NullReferenceException", ""); }

// ---- Logging ----------------------------------------------------------------------------------

bool ExtractLineAndPath(const std::string& text, unsigned long& position, int& line, std::string& path) {
    const size_t at = text.find("(at ", position);
    if (at == std::string::npos)
        return false;
    const size_t colon = text.find(':', at + 4);
    if (colon == std::string::npos)
        return false;
    path = text.substr(at + 4, colon - (at + 4));
    line = std::atoi(text.c_str() + colon + 1);
    position = colon;
    return true;
}

bool IsScriptAssetPath(const std::string& path) {
    // An absolute path counts when it begins with the current directory; otherwise any non-empty
    // relative path does. The directory match is a plain text prefix comparison.
    const std::string& current = File::GetCurrentDirectory();
    if (!current.empty() && path.compare(0, current.size(), current) == 0)
        return true;
    return !path.empty() && path[0] != '/';
}

bool ExceptionToLineAndPath(const std::string& text, int& line, std::string& path) {
    unsigned long position = 0;
    if (!ExtractLineAndPath(text, position, line, path))
        return false;
    // Line and path already hold the first frame at this point, and callers here use them without
    // looking at the result.
    if (IsScriptAssetPath(path))
        return false;
    int laterLine;
    std::string laterPath;
    while (ExtractLineAndPath(text, position, laterLine, laterPath)) {
        if (!laterPath.empty() && laterPath[0] != '/') {
            line = laterLine;
            path = laterPath;
            break;
        }
    }
    return true;
}

void LogException(MonoException* exception, const Object* context, const std::string& prefix) {
    std::string text;
    MonoManager* manager = GetMonoManagerPtr();
    MonoMethod* extract = manager ? manager->GetCommonClasses().extractStringFromException : nullptr;
    if (extract) {
        // The managed helper is static, hence the null instance, and receives the exception as its
        // one argument. If it throws in turn, there is no text to log and a warning takes its
        // place.
        void* arguments[] = {exception};
        MonoObject* thrown = nullptr;
        MonoObject* result = mono_runtime_invoke(extract, nullptr, arguments, &thrown);
        if (thrown) {
            DebugStringToFile("Couldn't extract exception string from exception", 0, "MonoUtility", 257,
                              kLogWarning, context);
            return;
        }
        text = MonoStringToCpp(reinterpret_cast<MonoString*>(result));
    } else if (exception) {
        // Without the engine's helper the log still names what was thrown.
        text = mono_class_get_name(mono_object_get_class(reinterpret_cast<MonoObject*>(exception)));
    }
    if (!prefix.empty())
        text = prefix + text;
    // These values stand when the text holds no "(at path:line)" part: the entry is then logged
    // with an empty file and line -1.
    int line = -1;
    std::string path;
    ExceptionToLineAndPath(text, line, path);
    // The mode carries the skip bit: the text has its trace already.
    DebugStringToFile(text, 0, path.c_str(), line, 0x124, context);
}

namespace {
// Returns the first match in the runtime's enumeration order and does not look at parameters, so
// the name should not be overloaded.
MonoMethod* FindFirstMethodNamed(MonoClass* klass, const char* name) {
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        if (std::strcmp(mono_method_get_name(method), name) == 0)
            return method;
    return nullptr;
}
} // namespace

// Rewrites message, file and line in place. Each early return comes before the first write, so a
// message that gains no trace is passed on exactly as given.
void ExtractMonoException(std::string& message, int /*errorNum*/, std::string& file, int* line, int mode,
                          const Object* /*context*/) {
    // A thread the runtime does not know has no domain, and asking for its managed thread would
    // end the process: such a message stays as it is.
    if (!mono_domain_get() || !mono_thread_current() || !mono_method_get_last_managed())
        return;
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager ? manager->GetMonoClass("StackTraceUtility", "KelvoEngine") : nullptr;
    MonoMethod* method = klass ? FindFirstMethodNamed(klass, "ExtractStackTrace") : nullptr;
    if (!method)
        return;
    MonoObject* thrown = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, nullptr, &thrown);
    if (thrown) {
        // This runs as part of logging a message, so the failure is printed to the console instead
        // of being sent through the log again.
        printf_console("Failed to extract mono stacktrace from Log message\n");
        return;
    }
    const std::string trace = MonoStringToCpp(reinterpret_cast<MonoString*>(result));
    if (trace.empty())
        return;
    // The native location is saved before the trace's location overwrites it, because the last
    // branch still prints it. Starting scriptLine from the given line keeps the original place
    // when the trace names no file.
    const std::string givenFile = file;
    const int givenLine = line ? *line : 0;
    int scriptLine = givenLine;
    ExceptionToLineAndPath(trace, scriptLine, file);
    if (line)
        *line = scriptLine;
    if (mode & kLogScriptingMessage)
        message = message + "\n" + trace;
    else
        message = message + "\n" + trace + "\n[" + givenFile + " line " + std::to_string(givenLine) + "]";
}
