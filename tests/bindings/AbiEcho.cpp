// The custom bodies of the test-only echo family (AbiEcho.manifest): each gives back what it
// received, or something made from it that shows the native side read it field by field.
#include "AbiEchoSupport.h"
#include "AbiEchoBodies.gen.h"

#include "bindings/BindingUtility.h"
#include "core/GameObject.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bindingstest {
// Native halves of managed-to-native calls: managed code hands over one value of each kind, and
// the body returns it unchanged, rearranged or reduced to a number, so a field read from the wrong
// place shows in the result. CallManaged and NewHandle read the two class pointers below, which
// stay null until the test program sets them, so those calls need the runtime started first. The
// raising bodies leave their evidence in file-level state, a live-object count and a flag, which
// managed code asks for afterwards in separate calls. The EchoTarget bodies repeat by-value cases
// with an instance argument ahead of the value.
MonoClass* g_EchoTestsClass = nullptr;
MonoClass* g_EchoHandleClass = nullptr;
} // namespace bindingstest

using namespace bindingstest;

namespace {

// The value's floats in reverse order.
template <class V> V Reversed(const V& v) {
    // V must consist of nothing but floats, since its bytes are copied as a float array. A V of
    // three floats gives n = 3, and (1, 2, 3) comes back as (3, 2, 1).
    constexpr size_t n = sizeof(V) / sizeof(float);
    float from[n], to[n];
    std::memcpy(from, &v, sizeof(V));
    for (size_t i = 0; i < n; ++i)
        to[i] = from[n - 1 - i];
    // Copying v spares V the need for a default constructor; the memcpy then overwrites the copied
    // floats.
    V out = v;
    std::memcpy(&out, to, sizeof(V));
    return out;
}

// Row and column swap places in the index: for row 1, column 2, element 9 of the result comes from
// element 6 of m, while elements 0, 5, 10 and 15 stay where they are.
Matrix4x4f Transposed(const Matrix4x4f& m) {
    Matrix4x4f out;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out.m_Data[row + 4 * column] = m.m_Data[column + 4 * row];
    return out;
}

// Counts the live objects of its kind: a raise that skipped a destructor leaves one counted.
int s_LiveLocals = 0;
// RaiseWithLocals clears this before its raise and sets it only past it, so true after a raising
// call means that the raise returned.
bool s_RanAfterRaise = false;
struct LiveLocal {
    LiveLocal() { ++s_LiveLocals; }
    ~LiveLocal() { --s_LiveLocals; }
    // An implicit copy would be destroyed without having been counted, and the count would drop
    // too low.
    LiveLocal(const LiveLocal&) = delete;
    LiveLocal& operator=(const LiveLocal&) = delete;
};

// The cases need no break because a raise does not return. Any kind outside 0 to 4, negative ones
// included, ends in the default.
[[noreturn]] void RaiseKind(int kind, const std::string& message) {
    switch (kind) {
    case 0: RaiseMonoException(message);
    case 1: RaiseNullException(message);
    // The cast selects the overload taking an object; the message plays no part in this case.
    case 2: RaiseNullException(static_cast<MonoObject*>(nullptr));
    case 3: RaiseOutOfRangeException(message);
    case 4: RaiseArgumentException(message);
    default: RaiseNotImplementedException(message.c_str());
    }
}

} // namespace

// ---- Values ----

bool Echo_CUSTOM_Bool(bool value) { return value; }
// The whole int is compared, so 256, whose lowest byte is zero, still gives true.
bool Echo_CUSTOM_BoolFromInt(int value) { return value != 0; }
int Echo_CUSTOM_Int(int value) { return value; }
int Echo_CUSTOM_Mode(int value) { return value; }
float Echo_CUSTOM_Float(float value) { return value; }
double Echo_CUSTOM_Double(double value) { return value; }

// Counts bytes of the converted std::string, so a non-ASCII character can count for more than one.
int Echo_CUSTOM_StringLength(MonoString* value) { return static_cast<int>(MonoStringToCpp(value).size()); }
MonoString* Echo_CUSTOM_String(MonoString* value) { return MonoStringNew(MonoStringToCpp(value)); }
// Each \xc3\xa9 pair is one UTF-8 character, so these 13 bytes make the 11 characters of "engine:
// été".
MonoString* Echo_CUSTOM_EngineString() { return MonoStringNew(std::string("engine: \xc3\xa9t\xc3\xa9")); }

int Echo_CUSTOM_ArrayLength(MonoArray* values) { return static_cast<int>(mono_array_length_safe(values)); }
int Echo_CUSTOM_ArraySum(MonoArray* values) {
    int sum = 0;
    for (unsigned int i = 0; i < mono_array_length_safe(values); ++i)
        sum += mono_array_get(values, int, i);
    return sum;
}
void Echo_CUSTOM_ArrayDouble(MonoArray* values) {
    // The elements are doubled inside the managed array itself, so nothing is copied back. For a
    // null array the pointer is null too, and the loop, seeing length 0, never uses it.
    int* elements = values ? reinterpret_cast<int*>(mono_array_addr_with_size(values, sizeof(int), 0)) : nullptr;
    for (unsigned int i = 0; i < mono_array_length_safe(values); ++i)
        elements[i] *= 2;
}

Vector2f Echo_CUSTOM_ReverseVector2(Vector2f v) { return Reversed(v); }
Vector3f Echo_CUSTOM_ReverseVector3(Vector3f v) { return Reversed(v); }
Vector4f Echo_CUSTOM_ReverseVector4(Vector4f v) { return Reversed(v); }
Quaternionf Echo_CUSTOM_ReverseQuaternion(Quaternionf q) { return Reversed(q); }
ColorRGBAf Echo_CUSTOM_ReverseColor(ColorRGBAf c) { return Reversed(c); }
Rectf Echo_CUSTOM_ReverseRect(Rectf r) { return Reversed(r); }
Matrix4x4f Echo_CUSTOM_TransposeMatrix(Matrix4x4f m) { return Transposed(m); }
float Echo_CUSTOM_MatrixElement(Matrix4x4f m, int index) {
    // The index goes straight into m_Data, so 0 to 15 pass while -1 and 16 raise before the read.
    if (index < 0 || index >= 16)
        RaiseOutOfRangeException("index");
    return m.m_Data[index];
}
AABB Echo_CUSTOM_SwapBounds(AABB b) { return AABB(b.m_Extent, b.m_Center); }
Vector3f Echo_CUSTOM_BoundsExtent(AABB b) { return b.m_Extent; }
Ray Echo_CUSTOM_SwapRay(Ray r) { return Ray(r.direction, r.origin); }
Vector3f Echo_CUSTOM_RayDirection(Ray r) { return r.direction; }

void Echo_CUSTOM_RefVector3(Vector3f* v) { *v = Vector3f(v->x * 2.0f, v->y * 2.0f, v->z * 2.0f); }
void Echo_CUSTOM_OutBounds(AABB* b) { *b = AABB(Vector3f(1.0f, 2.0f, 3.0f), Vector3f(4.0f, 5.0f, 6.0f)); }
// The result depends on the incoming value, so it checks both directions of the ref: 5 becomes 11.
void Echo_CUSTOM_RefInt(int* value) { *value = *value * 2 + 1; }
void Echo_CUSTOM_OutBool(MonoBoolean* value) { *value = 1; }

MonoString* Echo_CUSTOM_TypeName(MonoReflectionType* type) {
    // Has to come first, because the next call reads through the pointer.
    MonoRaiseIfNull(type);
    MonoClass* klass = mono_reflection_type_get_class(type);
    return MonoStringNew(std::string(mono_class_get_namespace(klass)) + "." + mono_class_get_name(klass));
}

int Echo_CUSTOM_HandleValue(MonoObject* handle) {
    EchoRecord* record = GetHandleField<EchoRecord>(handle);
    // A null record pointer reads as -1, which a record holding -1 would give as well.
    return record ? record->GetValue() : -1;
}

MonoObject* Echo_CUSTOM_NewHandle(int value) {
    // Mono allocates the object without running a constructor, so its pointer field is zero until
    // SetHandleField fills it.
    MonoObject* handle = mono_object_new(mono_domain_get(), g_EchoHandleClass);
    EchoRecord* record = new EchoRecord();
    record->m_Value = value;
    SetHandleField(handle, record);
    return handle;
}

// ---- The wrapper rule ----

int Echo_CUSTOM_ResolvedID(Reference<Object> target) { return target->GetInstanceID(); }
bool Echo_CUSTOM_HasPtr(Reference<Object> target) { return target.GetPtr() != nullptr; }
bool Echo_CUSTOM_HasObject(MonoObject* target) { return MonoObjectToObject<Object>(target) != nullptr; }
int Echo_CUSTOM_PPtrID(Reference<Object> target) {
    // The ID is read from the PPtr, so this body does not go through the reference's arrow
    // operator as ResolvedID does.
    PPtr<Object> object = target;
    return object.GetInstanceID();
}
int Echo_CUSTOM_GameObjectLayer(Reference<Kelvo::GameObject> target) { return static_cast<int>(target->GetLayer()); }

// ---- Exceptions ----

void Echo_CUSTOM_Raise(int kind, MonoString* message) {
    const std::string text = MonoStringToCpp(message);
    RaiseKind(kind, text);
}

// Keeps a counted object, a long string and a vector alive across the raise, so that their
// destructors have to run on the way out. A negative kind skips the raise and returns kind + 300,
// so -1 gives 299.
int Echo_CUSTOM_RaiseWithLocals(int kind) {
    LiveLocal local;
    const std::string text(300, 'x');
    std::vector<int> values(64, kind);
    s_RanAfterRaise = false;
    if (kind >= 0)
        RaiseKind(kind, text.substr(0, 5));
    s_RanAfterRaise = true;
    return values[0] + static_cast<int>(text.size());
}

int Echo_CUSTOM_LiveLocals() { return s_LiveLocals; }
bool Echo_CUSTOM_RanAfterRaise() { return s_RanAfterRaise; }

// Runs a static method of the test class as a message send runs a script method: what it throws
// comes back here, described by the test class's own helper.
MonoString* Echo_CUSTOM_CallManaged(MonoString* method) {
    const std::string name = MonoStringToCpp(method);
    // The 0 asks for a method without parameters; an overload that takes some is not found.
    MonoMethod* callee = mono_class_get_method_from_name(g_EchoTestsClass, name.c_str(), 0);
    if (!callee)
        RaiseArgumentException("no method " + name);
    MonoObject* thrown = nullptr;
    // With an exception slot supplied, Mono stores what the method throws there instead of letting
    // it travel up through this native frame.
    mono_runtime_invoke(callee, nullptr, nullptr, &thrown);
    if (!thrown)
        return MonoStringNew("");
    MonoMethod* describe = mono_class_get_method_from_name(g_EchoTestsClass, "Describe", 1);
    // A reference-type argument is passed as the object pointer itself, not as the address of a
    // variable holding it.
    void* arguments[] = {thrown};
    MonoObject* unused = nullptr;
    return reinterpret_cast<MonoString*>(mono_runtime_invoke(describe, nullptr, arguments, &unused));
}

void Echo_CUSTOM_ThrowNative() { throw std::runtime_error("a native failure"); }

// ---- EchoTarget ----

// A new game object bound to the managed object being constructed.
void EchoTarget_CUSTOM_EchoTarget(MonoObject* self, int layer) {
    Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
    go->SetLayer(layer);
    SetWrappedPtr(self, go);
}

// The reference is unnamed because its value is not used: it only takes the instance's place,
// which moves the value one argument along.
Vector2f EchoTarget_CUSTOM_ReverseVector2(Reference<Kelvo::GameObject>, Vector2f v) { return Reversed(v); }
Vector3f EchoTarget_CUSTOM_ReverseVector3(Reference<Kelvo::GameObject>, Vector3f v) { return Reversed(v); }
Vector4f EchoTarget_CUSTOM_ReverseVector4(Reference<Kelvo::GameObject>, Vector4f v) { return Reversed(v); }
Quaternionf EchoTarget_CUSTOM_ReverseQuaternion(Reference<Kelvo::GameObject>, Quaternionf q) { return Reversed(q); }
ColorRGBAf EchoTarget_CUSTOM_ReverseColor(Reference<Kelvo::GameObject>, ColorRGBAf c) { return Reversed(c); }
Rectf EchoTarget_CUSTOM_ReverseRect(Reference<Kelvo::GameObject>, Rectf r) { return Reversed(r); }
Matrix4x4f EchoTarget_CUSTOM_TransposeMatrix(Reference<Kelvo::GameObject>, Matrix4x4f m) { return Transposed(m); }
AABB EchoTarget_CUSTOM_SwapBounds(Reference<Kelvo::GameObject>, AABB b) { return AABB(b.m_Extent, b.m_Center); }
Ray EchoTarget_CUSTOM_SwapRay(Reference<Kelvo::GameObject>, Ray r) { return Ray(r.direction, r.origin); }
