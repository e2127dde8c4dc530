#pragma once
// What crosses between managed and native code: engine objects and their managed wrappers,
// strings and arrays of plain structures; and the errors: exceptions raised into scripts,
// managed exceptions logged at the script's file and line, and the managed call stack added
// to messages logged while scripts run.
#include <cstddef>
#include <string>

typedef struct _MonoObject MonoObject;
typedef struct _MonoString MonoString;
typedef struct _MonoArray MonoArray;
typedef struct _MonoClass MonoClass;
typedef struct _MonoClassField MonoClassField;
typedef struct _MonoException MonoException;
typedef struct _MonoReflectionType MonoReflectionType;
class Object;

// ---- Wrappers ----
// A wrapper's two fields after the managed object header: the instance ID (0 for a wrapper
// never bound) and the cached native pointer (null until bound, and again once the object is
// gone).
struct ObjectWrapperFields {
    int instanceID;
    Object* cachedPtr;
};
static_assert(sizeof(ObjectWrapperFields) == 8, "instance ID, then the native pointer");

// The wrapper of an engine object, made on first use (a script component's wrapper is its
// script instance, made only when the script is bound). Null for null, and for every object
// before the engine assembly is loaded.
MonoObject* ObjectToMonoObjectImpl(Object* object);
MonoObject* ObjectToMonoObjectImpl2(Object* object, int classID);
// The wrapper of the object with that ID, or null when it is not of the class (when given).
MonoObject* TransferPPtrToMonoObject(int instanceID, MonoClass* klass, int classID, MonoClassField* field,
                                     MonoObject* instance);
// Writes the object's instance ID and pointer into the wrapper and caches the wrapper on it.
void SetWrappedPtr(MonoObject* wrapper, Object* object);
// The instance ID a wrapper holds; 0 for null.
int ExtractInstanceID(MonoObject* wrapper);

// A reference-counted native object's wrapper: the pointer in its first field; the wrapper
// counts as one of the object's script wrappers, which its release gives back.
MonoObject* NewRefCountedWrapper(void* native, MonoClass* klass);
template <class T> MonoObject* RefCountedToMonoObjectImpl(T* native, MonoClass* klass) {
    if (!native)
        return nullptr;
    MonoObject* wrapper = NewRefCountedWrapper(native, klass);
    if (wrapper)
        native->MonoAddRef();
    return wrapper;
}

// ---- Strings and arrays ----
std::string MonoStringToCpp(MonoString* string);
// Copies while every unit is ASCII; false at the first unit above 127.
bool FastTestAndConvertUtf16ToAscii(char* destination, const unsigned short* source, int length);
MonoString* MonoStringNew(const char* text);
MonoString* MonoStringNew(const std::string& text);
// A managed array of count elements of the class, copied from the source in one block (a null
// source or a negative count gives an empty array); the stride form takes one element every
// stride bytes.
MonoArray* CreateStructArray(const void* source, int count, MonoClass* klass);
MonoArray* CreateStructArrayStride(const void* source, int count, MonoClass* klass, int stride);
bool MonoObjectToBool(MonoObject* object);

extern "C" {
// 0 for null.
unsigned int mono_array_length_safe(MonoArray* array);
// The class of the runtime type a System.Type object holds; null for null.
MonoClass* mono_reflection_type_get_class(MonoReflectionType* type);
// Runs the parameterless constructor the object's own class declares, if any.
void mono_runtime_object_init_exception(MonoObject* object, MonoException** exception);
}

// ---- Raising into scripts ----
// Each raises in the calling script and does not return. While a binding's thunk runs on the
// thread (gBindingThunkDepth above 0) the helper throws a MonoBindingRaise, which the innermost
// thunk catches once every C++ object of the binding is gone and hands to the runtime; called
// from any other internal call it raises through the runtime at once, which runs no C++
// destructors: such a call ends the lifetime of its own C++ objects before it raises.
[[noreturn]] void RaiseMonoException(const std::string& message);
[[noreturn]] void RaiseOutOfRangeException(const std::string& message);
[[noreturn]] void RaiseNullException(const std::string& message);
[[noreturn]] void RaiseArgumentException(const std::string& message);
[[noreturn]] void RaiseNotImplementedException(const char* message);
[[noreturn]] void RaiseNullException(MonoObject* unused);

// What the Raise* helpers throw inside a thunk: a runtime handle that keeps the managed exception
// alive until the thunk hands it on (the thrown object lives in memory the collector does not
// scan).
struct MonoBindingRaise {
    unsigned int handle = 0;
};
// The binding thunks active on this thread; nested ones through managed code count each.
extern thread_local int gBindingThunkDepth;

// ---- Logging ----
// Logs a managed exception with its trace, at the script's file and line.
void LogException(MonoException* exception, const Object* context = nullptr,
                  const std::string& prefix = std::string());
// The log preprocessor: a message logged from within managed code gains the managed trace and
// the script's file and line.
void ExtractMonoException(std::string& message, int errorNum, std::string& file, int* line, int mode,
                          const Object* context);
// The first "(at path:line)" of a trace; unless it is a script's own file, the first later one
// with a relative path replaces it.
bool ExceptionToLineAndPath(const std::string& text, int& line, std::string& path);
bool ExtractLineAndPath(const std::string& text, unsigned long& position, int& line, std::string& path);
bool IsScriptAssetPath(const std::string& path);
