// The script-field walk: a script component's fields are found by reflection on its managed
// class and handed to the transfer visitor one by one, as a native class hands over its
// members. Values are copied between the managed object's memory and native values of the
// engine's own types; references, strings and arrays are converted both ways.
#include "animation/AnimationCurve.h"
#include "camera/BitField.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "serialize/TransferVisitors.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// Walks the fields of a managed class and passes each to a visitor that describes, reads, writes
// or remaps it. TransferScriptData recurses to the base class, then gives each stored field to
// TransferField, which picks a helper by managed type; embedded objects and their arrays lead back
// into TransferScriptData. The helpers choose their steps per visitor at compile time, and streams
// depend on every visitor meeting the same fields in the same order. Two pieces of process-wide
// state are shared without a lock: the class slot below, set around each reference transfer, and
// the stack of classes being walked.
MonoClass* gCurrentMonoPPtrClass = nullptr;

// The ID is passed as a modifiable member, so a reader or the remapper replaces it in place;
// callers then look at m_InstanceID to see what to store in the managed object.
template <class TransferFunction> void MonoPPtr::Transfer(TransferFunction& transfer) {
    TransferPPtrID(m_InstanceID, transfer);
}


namespace {

// Field attribute bits: static, init-only and not-serialized fields are never stored.
const UInt32 kSkippedFieldFlags = 0xb0;
// Type attribute bit of classes marked serializable.
const UInt32 kSerializableClassFlag = 0x2000;
// Every field node of the walk; bytes and bools add 0x100.
const int kFieldFlags = kRecordedFlag800;
const int kByteFieldFlags = kRecordedFlag800 | kRecordedFlag100;

template <class T> constexpr bool kIsProxy = std::is_same_v<T, ProxyTransfer>;
template <class T> constexpr bool kIsTolerant = std::is_same_v<T, SafeBinaryRead>;
template <class T> constexpr bool kIsStreamedRead = std::is_same_v<T, StreamedBinaryRead<false>>;
template <class T> constexpr bool kIsWrite = std::is_same_v<T, StreamedBinaryWrite<false>>;
template <class T> constexpr bool kIsRemap = std::is_same_v<T, RemapPPtrTransfer>;
// Gates every write-back of plain data into a managed object. The remapper is left out on purpose:
// it changes references only, and those helpers test for it separately.
template <class T> constexpr bool kReadsValues = kIsTolerant<T> || kIsStreamedRead<T>;

// The readers and the writer carry the cursor's sticky error; the other two never fail.
template <class T> bool HasError(T& transfer) {
    // The test has to be made at compile time, because a visitor not derived from CacheWrap need
    // not have a HasError member and the call would not compile for it.
    if constexpr (std::is_base_of_v<CacheWrap, T>)
        return transfer.HasError();
    else
        return false;
}

// The classes being walked, outermost first. An embedded class already among them is not
// entered again: classes that hold each other (directly or through arrays) would otherwise
// be walked, and their objects created, without end.
std::vector<MonoClass*>& WalkedClasses() {
    // Allocated on first use and never freed, so it stays valid whatever the order of static
    // destruction. All visitors push to this one vector, so two walks must not run at the same
    // time on different threads.
    static std::vector<MonoClass*>* s_Classes = new std::vector<MonoClass*>();
    return *s_Classes;
}

// If A has a field of B and B a field of A, the stack is A, B when the inner A field is reached; A
// is found and that field gets no node at all. The answer depends on classes alone, never on
// objects, so every visitor leaves out the same field and layouts agree.
bool IsBeingWalked(MonoClass* klass) {
    const std::vector<MonoClass*>& walked = WalkedClasses();
    return std::find(walked.begin(), walked.end(), klass) != walked.end();
}

// Tying push and pop to a scope keeps the stack balanced on every way out of a walk. A class may
// be on it twice, as base classes are pushed without a check; popping only the last entry keeps
// the outer one in force.
struct WalkedClassScope {
    explicit WalkedClassScope(MonoClass* klass) { WalkedClasses().push_back(klass); }
    ~WalkedClassScope() { WalkedClasses().pop_back(); }
};

// The reference transfers name their class through the process-wide slot.
struct MonoPPtrClassScope {
    // The destructor sets the slot to null and does not restore an earlier class, so these scopes
    // must not be nested: an inner one would leave the rest of the outer one without a class name.
    explicit MonoPPtrClassScope(MonoClass* klass) { gCurrentMonoPPtrClass = klass; }
    ~MonoPPtrClassScope() { gCurrentMonoPPtrClass = nullptr; }
};

// Without a manager the result is null, which TransferScriptData takes as a reason to walk
// nothing. The pointer leads into the manager and must not be kept beyond it.
const CommonMonoClasses* CurrentCommonClasses() {
    MonoManager* manager = GetMonoManagerPtr();
    return manager ? &manager->GetCommonClasses() : nullptr;
}

// Runs the parameterless constructor; an exception is logged and the object kept as it is.
void RunConstructor(MonoObject* object) {
    MonoException* exception = nullptr;
    mono_runtime_object_init_exception(object, &exception);
    if (exception)
        LogException(exception, nullptr, std::string());
}

// ---- Nodes ----

// A node with a type name of the walk's own making around body: absent under the tolerant
// reader (or stored as another type), body does not run.
template <class TransferFunction, class Body>
void TransferNode(TransferFunction& transfer, const char* name, const char* typeName, int flags, Body body) {
    if constexpr (kIsProxy<TransferFunction>) {
        transfer.BeginTransfer(name, typeName, nullptr, flags);
        body();
        transfer.EndTransfer();
    } else if constexpr (kIsTolerant<TransferFunction>) {
        SafeBinaryRead::ConversionFunction* converter = nullptr;
        const int result = transfer.BeginTransfer(name, typeName, &converter);
        // Zero means no node was opened, so there is nothing to close. Any other result must reach
        // EndTransfer, even a negative one for which the body is skipped, or the reader's nesting
        // would be off for the fields that follow.
        if (result == 0)
            return;
        if (result > 0)
            body();
        transfer.EndTransfer();
    } else if constexpr (kIsRemap<TransferFunction>) {
        // Push and pop test the same flags value, so a node without flags leaves the remapper's
        // flag stack alone and one with flags takes off exactly what it added.
        if (flags)
            transfer.PushMetaFlag(flags);
        body();
        if (flags)
            transfer.PopMetaFlag();
    } else {
        body();
    }
}

// ---- Values: copied between the field's memory and a native value ----

// A node for a value that lies in the object in no native form (a converted string, reference
// or array, a bare description): the node has no data pointer. Inner nodes are the builder's
// own prototypes, as for any container.
template <class T> void DescribeWithoutData(ProxyTransfer& transfer, T& prototype, const char* name, int flags) {
    // The node is opened by hand instead of through transfer.Transfer so that it records a null
    // address; the prototype is usually a local variable, and a pointer to it would dangle once
    // the caller returns.
    transfer.BeginTransfer(name, SerializeTraits<T>::GetTypeString(), nullptr, flags);
    SerializeTraits<T>::Transfer(prototype, transfer);
    transfer.EndTransfer();
}

// The type-tree node of a native value of type T lying at address, as it lies there: the
// tree's data pointers lead into the managed object (which the collector never moves), not to
// a copy on the walk's stack.
template <class T> void DescribeValueAt(ProxyTransfer& transfer, char* address, const char* name, int flags) {
    // Reading through a misaligned T pointer is undefined, so the address must be a multiple of
    // the type's alignment. With an alignment of 8, a double at an address ending in 4 leaves a
    // remainder of 4 and is described without a data pointer, as a null address is.
    if (address && reinterpret_cast<uintptr_t>(address) % alignof(T) == 0) {
        transfer.Transfer(*reinterpret_cast<T*>(address), name, flags);
    } else {
        T value{};
        DescribeWithoutData(transfer, value, name, flags);
    }
}

// A value of the native type T lying at address (null: only its description is wanted).
template <class T, class TransferFunction>
void TransferValue(TransferFunction& transfer, char* address, const char* name, int flags) {
    // Plain values hold no reference, so the remapper has nothing to do with them.
    if constexpr (kIsRemap<TransferFunction>) {
        return;
    } else if constexpr (kIsProxy<TransferFunction>) {
        DescribeValueAt<T>(transfer, address, name, flags);
    } else {
        // The native value starts from the field's present contents. When the tolerant reader
        // finds no matching data and leaves the value alone, the copy back then restores what the
        // constructor or script had put there. memcpy also removes any demand on the field's
        // alignment.
        T value{};
        if (address)
            std::memcpy(&value, address, sizeof(T));
        transfer.Transfer(value, name, flags);
        if constexpr (kReadsValues<TransferFunction>) {
            if (address)
                std::memcpy(address, &value, sizeof(T));
        }
    }
}

// How the elements of a managed array become native values and back.
template <class T> struct RawElement {
    // The size doubles as the stride through the managed array, which is why TransferArrayBuiltins
    // compares it with the managed class's own element size first.
    int size = sizeof(T);
    void Load(const char* from, T& to) const { std::memcpy(&to, from, sizeof(T)); }
    void Store(const T& from, char* to) const { std::memcpy(to, &from, sizeof(T)); }
};

// A managed bool holds 0 or 1, whatever byte the data had.
struct BoolElement {
    int size = 1;
    void Load(const char* from, UInt8& to) const { to = static_cast<UInt8>(*from != 0); }
    // A byte of 5 read from data is stored as 1, so managed code comparing two true values byte by
    // byte finds them equal.
    void Store(const UInt8& from, char* to) const { *to = static_cast<char>(from != 0); }
};

// An enumeration travels as "int" but keeps its own width in the object: only its own bytes
// are read and written.
struct EnumElement {
    int size = 4;
    bool isSigned = true;
    void Load(const char* from, int& to) const {
        // Narrow values are widened according to the underlying type. The single byte 0xFF becomes
        // -1 for a signed enumeration and 255 for an unsigned one.
        switch (size) {
        case 1: {
            UInt8 v;
            std::memcpy(&v, from, 1);
            to = isSigned ? static_cast<int>(static_cast<SInt8>(v)) : static_cast<int>(v);
            break;
        }
        case 2: {
            UInt16 v;
            std::memcpy(&v, from, 2);
            to = isSigned ? static_cast<int>(static_cast<SInt16>(v)) : static_cast<int>(v);
            break;
        }
        default:
            // Wider enumerations keep their low 32 bits (the host stores low bytes first).
            std::memcpy(&to, from, 4);
            break;
        }
    }
    void Store(const int& from, char* to) const {
        // The upper four bytes are made from the sign: -1 fills all eight bytes with 0xFF in a
        // signed enumeration, while the same 32 bits in an unsigned one are stored as 4294967295
        // with a zero upper half.
        if (size == 8) {
            const long long wide = isSigned ? static_cast<long long>(from)
                                            : static_cast<long long>(static_cast<unsigned int>(from));
            std::memcpy(to, &wide, 8);
        } else {
            // Copying four bytes into a one-byte or two-byte field would overwrite its neighbours.
            // Values too large are cut without an error: 300 is 0x012C, so a one-byte enumeration
            // receives 0x2C, which is 44.
            std::memcpy(to, &from, static_cast<size_t>(std::min(size, 4)));
        }
    }
};

// Starts as four bytes and signed, so a plain int enumeration or a missing base type needs no
// case. Signedness matters only for sizes 1, 2 and 8; four-byte values are copied bit for bit
// either way.
EnumElement EnumElementOf(MonoClass* enumClass) {
    EnumElement element;
    MonoType* base = mono_class_enum_basetype(enumClass);
    switch (base ? mono_type_get_type(base) : MONO_TYPE_I4) {
    case MONO_TYPE_I1: element.size = 1; break;
    case MONO_TYPE_U1: element.size = 1; element.isSigned = false; break;
    case MONO_TYPE_BOOLEAN: element.size = 1; element.isSigned = false; break;
    case MONO_TYPE_I2: element.size = 2; break;
    case MONO_TYPE_U2:
    case MONO_TYPE_CHAR: element.size = 2; element.isSigned = false; break;
    case MONO_TYPE_U4: element.isSigned = false; break;
    case MONO_TYPE_I8: element.size = 8; break;
    case MONO_TYPE_U8: element.size = 8; element.isSigned = false; break;
    default: break;
    }
    return element;
}

// Does for converted values what TransferValue does for values with the same form on both sides:
// load, transfer, and store after a read. In the tree, a byte-sized enumeration has size 1 against
// 4 for int and so gets no data pointer, while a bool matches UInt8 and keeps its address.
template <class Element, class T, class TransferFunction>
void TransferElementValue(TransferFunction& transfer, const Element& element, char* address, const char* name,
                          int flags) {
    if constexpr (kIsRemap<TransferFunction>) {
        return;
    } else if constexpr (kIsProxy<TransferFunction>) {
        // A narrower or wider enumeration is no native int in the object.
        DescribeValueAt<T>(transfer, element.size == static_cast<int>(sizeof(T)) ? address : nullptr, name, flags);
    } else {
        T value{};
        if (address)
            element.Load(address, value);
        transfer.Transfer(value, name, flags);
        if constexpr (kReadsValues<TransferFunction>) {
            if (address)
                element.Store(value, address);
        }
    }
}

// ---- Strings and references ----

template <class TransferFunction>
void TransferString(TransferFunction& transfer, MonoObject* instance, MonoClassField* field, const char* name) {
    if constexpr (kIsRemap<TransferFunction>) {
        return; // a string holds no reference
    } else {
        std::string text;
        // The present text is the default the tolerant reader falls back on when the data has no
        // such node. The proxy needs only the type, so the managed string is not converted for it.
        if (instance && !kIsProxy<TransferFunction>) {
            MonoString* current = nullptr;
            mono_field_get_value(instance, field, &current);
            text = MonoStringToCpp(current);
        }
        if constexpr (kIsProxy<TransferFunction>)
            DescribeWithoutData(transfer, text, name, kFieldFlags);
        else
            transfer.Transfer(text, name, kFieldFlags);
        // After a read the field holds a string, never null.
        if constexpr (kReadsValues<TransferFunction>) {
            // Without an instance the text has still been read, which moves the stream past it;
            // there is just no field to put it in.
            if (instance)
                mono_field_set_value(instance, field, MonoStringNew(text));
        }
    }
}

// Turns the field's object into an instance ID, lets the visitor see or change the ID, and looks
// up a managed object only when it changed. The declared class serves twice: for the type name
// during the transfer and for finding the object afterwards.
template <class TransferFunction>
void TransferPPtr(TransferFunction& transfer, MonoObject* instance, MonoClassField* field, MonoClass* klass,
                  int classID, const char* name) {
    MonoPPtr reference;
    if (instance) {
        MonoObject* current = nullptr;
        mono_field_get_value(instance, field, &current);
        reference.m_InstanceID = ExtractInstanceID(current);
    }
    const SInt32 before = reference.m_InstanceID;
    {
        // The inner block ends before any object is looked up, so the class slot is already
        // cleared when the conversion below runs.
        MonoPPtrClassScope scope(klass);
        if constexpr (kIsProxy<TransferFunction>)
            DescribeWithoutData(transfer, reference, name, kFieldFlags);
        else
            transfer.Transfer(reference, name, kFieldFlags);
    }
    // A remap from 10 to 42 stores a new object, while 10 staying 10 leaves the field untouched
    // and the script keeps the very same managed object.
    if constexpr (kReadsValues<TransferFunction> || kIsRemap<TransferFunction>) {
        // An unchanged reference keeps the field's object as it is (an absent field too).
        if (instance && reference.m_InstanceID != before)
            mono_field_set_value(instance, field,
                                 TransferPPtrToMonoObject(reference.m_InstanceID, klass, classID, field, instance));
    }
}

// ---- Arrays ----

MonoArray* FieldArray(MonoObject* instance, MonoClassField* field) {
    MonoArray* array = nullptr;
    if (instance)
        mono_field_get_value(instance, field, &array);
    return array;
}

// A null array counts as empty. It is therefore written with a count of 0, and reading that back
// gives the field an array of length 0 instead of null.
size_t ArrayLength(MonoArray* array) { return array ? static_cast<size_t>(mono_array_length(array)) : 0; }

// Arrays of plain values: the managed array is copied into a native vector, the vector is
// transferred, and a reader copies it back into the array (a new one when there was none, the
// count changed, or the reader is the streamed one).
template <class T, class Element, class TransferFunction>
void TransferArrayBuiltins(TransferFunction& transfer, MonoObject* instance, MonoClassField* field,
                           MonoClass* elementClass, const Element& element, const char* name, bool align) {
    if constexpr (kIsRemap<TransferFunction>) {
        return;
    } else {
        MonoArray* array = FieldArray(instance, field);
        // Elements are addressed with element.size as the stride, so an array whose managed
        // elements have another width would be read and written at wrong places. Such a field is
        // left out before any node or data is produced.
        if (array && mono_class_array_element_size(elementClass) != element.size)
            return;
        std::vector<T> values;
        // The writer needs the contents and the tolerant reader needs them as defaults. The
        // streamed reader replaces everything and the proxy describes only the type, so for those
        // two the vector stays empty.
        if constexpr (kIsTolerant<TransferFunction> || kIsWrite<TransferFunction>) {
            values.resize(ArrayLength(array));
            for (size_t i = 0; i < values.size(); ++i)
                element.Load(mono_array_addr_with_size(array, element.size, i), values[i]);
        }
        if constexpr (kIsProxy<TransferFunction>)
            DescribeWithoutData(transfer, values, name, kFieldFlags);
        else
            transfer.Transfer(values, name, kFieldFlags);
        // Asked for only by byte and bool arrays, whose length can end anywhere. Readers, writer
        // and proxy all pass here, so they agree on where the next field begins.
        if (align)
            transfer.Align();
        if constexpr (kReadsValues<TransferFunction>) {
            if (!instance)
                return;
            // With an equal count the tolerant reader fills the existing array, and anything else
            // holding that array sees the new values. The streamed reader always makes a fresh
            // one. If allocation fails the field keeps its old array, although the data has been
            // consumed.
            if (kIsStreamedRead<TransferFunction> || !array || ArrayLength(array) != values.size()) {
                array = mono_array_new(mono_domain_get(), elementClass, values.size());
                if (!array)
                    return;
            }
            for (size_t i = 0; i < values.size(); ++i)
                element.Store(values[i], mono_array_addr_with_size(array, element.size, i));
            mono_field_set_value(instance, field, array);
        }
    }
}

// Follows the same load, transfer and store path as TransferArrayBuiltins, but needs no check of
// the element width, because the elements are string references and go through the typed array
// accessors.
template <class TransferFunction>
void TransferArrayString(TransferFunction& transfer, MonoObject* instance, MonoClassField* field, const char* name) {
    if constexpr (kIsRemap<TransferFunction>) {
        return;
    } else {
        MonoArray* array = FieldArray(instance, field);
        std::vector<std::string> values;
        if constexpr (kIsTolerant<TransferFunction> || kIsWrite<TransferFunction>) {
            values.resize(ArrayLength(array));
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = MonoStringToCpp(mono_array_get(array, MonoString*, i));
        }
        if constexpr (kIsProxy<TransferFunction>)
            DescribeWithoutData(transfer, values, name, kFieldFlags);
        else
            transfer.Transfer(values, name, kFieldFlags);
        if constexpr (kReadsValues<TransferFunction>) {
            if (!instance)
                return;
            if (kIsStreamedRead<TransferFunction> || !array || ArrayLength(array) != values.size()) {
                array = mono_array_new(mono_domain_get(), mono_get_string_class(), values.size());
                if (!array)
                    return;
            }
            // Elements are references, so they are stored with mono_array_setref, which informs
            // the collector of the store, and not copied as raw bytes.
            for (size_t i = 0; i < values.size(); ++i)
                mono_array_setref(array, i, MonoStringNew(values[i]));
            mono_field_set_value(instance, field, array);
        }
    }
}

template <class TransferFunction>
void TransferArrayPPtr(TransferFunction& transfer, MonoObject* instance, MonoClassField* field, MonoClass* elementClass,
                       int classID, const char* name) {
    MonoArray* array = FieldArray(instance, field);
    std::vector<MonoPPtr> references;
    // The remapper is included here, unlike for plain arrays: it must be given the present IDs to
    // have anything to change.
    if constexpr (!kIsProxy<TransferFunction> && !kIsStreamedRead<TransferFunction>) {
        references.resize(ArrayLength(array));
        for (size_t i = 0; i < references.size(); ++i)
            references[i].m_InstanceID = ExtractInstanceID(mono_array_get(array, MonoObject*, i));
    }
    {
        MonoPPtrClassScope scope(elementClass);
        if constexpr (kIsProxy<TransferFunction>)
            DescribeWithoutData(transfer, references, name, kFieldFlags);
        else
            transfer.Transfer(references, name, kFieldFlags);
    }
    if (!instance)
        return;
    if constexpr (kIsRemap<TransferFunction>) {
        // Only the elements whose reference changed are stored again.
        for (size_t i = 0; i < references.size(); ++i) {
            if (references[i].m_InstanceID == ExtractInstanceID(mono_array_get(array, MonoObject*, i)))
                continue;
            mono_array_setref(array, i,
                              TransferPPtrToMonoObject(references[i].m_InstanceID, elementClass, classID, field, instance));
        }
    } else if constexpr (kReadsValues<TransferFunction>) {
        // Unlike a single reference, every element is converted and stored again after a read,
        // whether or not its ID changed.
        if (kIsStreamedRead<TransferFunction> || !array || ArrayLength(array) != references.size()) {
            array = mono_array_new(mono_domain_get(), elementClass, references.size());
            if (!array)
                return;
        }
        for (size_t i = 0; i < references.size(); ++i)
            mono_array_setref(array, i,
                              TransferPPtrToMonoObject(references[i].m_InstanceID, elementClass, classID, field, instance));
        mono_field_set_value(instance, field, array);
    }
}

// Writes out a count followed by each element's fields. The steps inside the node differ per
// visitor, but all of them end in TransferScriptData with the declared element class, so one
// description of that class fits every element.
template <class TransferFunction>
void TransferArrayScriptInstanceField(TransferFunction& transfer, TransferArrayScriptInstance& elements,
                                      const char* name) {
    const char* elementName = mono_class_get_name(elements.elementClass);
    TransferNode(transfer, name, elementName, kFieldFlags, [&] {
        if constexpr (kIsProxy<TransferFunction>) {
            // The element type is described once, without an object.
            SInt32 size = 0;
            transfer.BeginArrayTransfer("Array", "Array", size, kNoTransferFlags);
            TransferScriptInstance prototype = {nullptr, elements.elementClass,
                                                CalculateTransferPrivateVariables(elements.elementClass),
                                                elements.commonClasses};
            TransferNode(transfer, "data", "Generic Mono", kNoTransferFlags,
                         [&] { TransferScriptData(prototype, transfer); });
            transfer.EndArrayTransfer();
        } else if constexpr (kIsTolerant<TransferFunction>) {
            SInt32 size = elements.size();
            // The reader refuses a count the object's remaining bytes cannot hold.
            if (!transfer.BeginArrayTransfer("Array", "Array", size))
                return;
            elements.resize(size);
            // The bound is the array's real length, not the count read: a negative count has been
            // raised to 0, and a failed allocation also reports 0. Checking the error each time
            // keeps a broken stream from creating further objects.
            for (int i = 0; i < elements.size() && !transfer.HasError(); ++i) {
                TransferScriptInstance element = elements.GetElement(i);
                TransferNode(transfer, "data", "Generic Mono", kNoTransferFlags,
                             [&] { TransferScriptData(element, transfer); });
            }
            transfer.EndArrayTransfer();
        } else if constexpr (kIsStreamedRead<TransferFunction>) {
            SInt32 size = 0;
            // As with the tolerant reader, a count that cannot be read leaves the array alone.
            if (!transfer.ReadCount(size, 1))
                return;
            elements.resize(size);
            for (int i = 0; i < elements.size() && !transfer.HasError(); ++i) {
                TransferScriptInstance element = elements.GetElement(i);
                TransferScriptData(element, transfer);
            }
        } else {
            SInt32 size = elements.size();
            if constexpr (kIsWrite<TransferFunction>)
                transfer.TransferBasicData(size);
            for (int i = 0; i < size; ++i) {
                // Null slots are filled here too, even while writing or remapping, so the managed
                // array can gain objects. A written element thus carries its constructor's values,
                // since the stream has no mark for a null element.
                TransferScriptInstance element = elements.GetElement(i);
                TransferScriptData(element, transfer);
            }
        }
    });
}

// ---- One field ----

// A math value type as the engine's own type, or false when the class is none of them.
template <class TransferFunction>
bool TransferMathValue(TransferFunction& transfer, const CommonMonoClasses& c, MonoClass* klass, char* address,
                       const char* name) {
    // The argument is a null pointer used only to carry a type into the lambda; it is never
    // dereferenced. Returning true lets each comparison below be a single return.
    auto as = [&](auto* tag) {
        typedef std::remove_pointer_t<decltype(tag)> T;
        TransferValue<T>(transfer, address, name, kFieldFlags);
        return true;
    };
    if (klass == c.vector3)
        return as(static_cast<Vector3f*>(nullptr));
    if (klass == c.vector2)
        return as(static_cast<Vector2f*>(nullptr));
    if (klass == c.vector4)
        return as(static_cast<Vector4f*>(nullptr));
    if (klass == c.rect)
        return as(static_cast<Rectf*>(nullptr));
    if (klass == c.quaternion)
        return as(static_cast<Quaternionf*>(nullptr));
    if (klass == c.matrix4x4)
        return as(static_cast<Matrix4x4f*>(nullptr));
    if (klass == c.color)
        return as(static_cast<ColorRGBAf*>(nullptr));
    if (klass == c.layerMask)
        return as(static_cast<BitField*>(nullptr));
    return false;
}

// Accepts the same classes as TransferMathValue. The two lists are separate, so a value type added
// to one is not stored by the other until it is added there as well.
template <class TransferFunction>
bool TransferMathArray(TransferFunction& transfer, const CommonMonoClasses& c, MonoObject* instance,
                       MonoClassField* field, MonoClass* klass, const char* name) {
    auto as = [&](auto* tag) {
        typedef std::remove_pointer_t<decltype(tag)> T;
        TransferArrayBuiltins<T>(transfer, instance, field, klass, RawElement<T>(), name, false);
        return true;
    };
    if (klass == c.vector3)
        return as(static_cast<Vector3f*>(nullptr));
    if (klass == c.vector2)
        return as(static_cast<Vector2f*>(nullptr));
    if (klass == c.vector4)
        return as(static_cast<Vector4f*>(nullptr));
    if (klass == c.quaternion)
        return as(static_cast<Quaternionf*>(nullptr));
    if (klass == c.matrix4x4)
        return as(static_cast<Matrix4x4f*>(nullptr));
    if (klass == c.color)
        return as(static_cast<ColorRGBAf*>(nullptr));
    if (klass == c.rect)
        return as(static_cast<Rectf*>(nullptr));
    if (klass == c.layerMask)
        return as(static_cast<BitField*>(nullptr));
    return false;
}

template <class TransferFunction>
void TransferCurve(TransferFunction& transfer, MonoObject* instance, MonoClassField* field, const char* name) {
    // The native curve is filled directly through this pointer, so nothing has to be stored back
    // afterwards. For a null field the call creates the managed object, whichever visitor is
    // running.
    AnimationCurveTpl<float>* curve = instance ? PrepareAnimationCurveTransfer(field, instance) : nullptr;
    if (curve) {
        transfer.Transfer(*curve, name, kFieldFlags);
    } else {
        // Described as any curve; without a native curve the data is still walked, so the
        // stream keeps its layout.
        AnimationCurveTpl<float> scratch;
        if constexpr (kIsProxy<TransferFunction>)
            DescribeWithoutData(transfer, scratch, name, kFieldFlags);
        else
            transfer.Transfer(scratch, name, kFieldFlags);
    }
}

// Chooses by element type as TransferField does by field type, but the set is smaller: a single
// double is stored, an array of doubles is not.
template <class TransferFunction>
void TransferArrayField(TransferFunction& transfer, TransferScriptInstance& s, MonoClassField* field, MonoType* type,
                        const char* name) {
    const CommonMonoClasses& c = *s.commonClasses;
    MonoClass* arrayClass = mono_class_from_mono_type(type);
    MonoClass* element = arrayClass ? mono_class_get_element_class(arrayClass) : nullptr;
    if (!element)
        return;
    switch (mono_type_get_type(mono_class_get_type(element))) {
    case MONO_TYPE_I4:
        TransferArrayBuiltins<int>(transfer, s.instance, field, element, RawElement<int>(), name, false);
        break;
    case MONO_TYPE_R4:
        TransferArrayBuiltins<float>(transfer, s.instance, field, element, RawElement<float>(), name, false);
        break;
    case MONO_TYPE_U1:
        TransferArrayBuiltins<UInt8>(transfer, s.instance, field, element, RawElement<UInt8>(), name, true);
        break;
    case MONO_TYPE_BOOLEAN:
        TransferArrayBuiltins<UInt8>(transfer, s.instance, field, element, BoolElement(), name, true);
        break;
    case MONO_TYPE_STRING:
        TransferArrayString(transfer, s.instance, field, name);
        break;
    case MONO_TYPE_VALUETYPE:
        if (mono_class_is_enum(element))
            TransferArrayBuiltins<int>(transfer, s.instance, field, element, EnumElementOf(element), name, false);
        else
            TransferMathArray(transfer, c, s.instance, field, element, name);
        break;
    case MONO_TYPE_CLASS: {
        // An ID other than -1 means the class stands for an engine object, so the elements are
        // stored as references. Only the remaining classes are considered for storage by value.
        const int classID = GetClassIDFromMonoClass(element);
        if (classID != -1) {
            TransferArrayPPtr(transfer, s.instance, field, element, classID, name);
            break;
        }
        TransferArrayScriptInstance elements;
        // The cycle test comes first, so a class that holds an array of itself stops here and no
        // element is created.
        if (!IsBeingWalked(element) && PrepareTransferEmbeddedArrayClass(field, element, s.instance, elements))
            TransferArrayScriptInstanceField(transfer, elements, name);
        break;
    }
    default:
        break; // doubles, other value types, arrays of arrays
    }
}

template <class TransferFunction>
void TransferField(TransferFunction& transfer, TransferScriptInstance& s, MonoClassField* field) {
    const CommonMonoClasses& c = *s.commonClasses;
    MonoType* type = mono_field_get_type(field);
    const char* name = mono_field_get_name(field);
    // The runtime counts a field's offset from the start of the object, header included, so it is
    // added to the object pointer directly. A null address tells the helpers that there is nothing
    // to load or store.
    char* address = s.instance ? reinterpret_cast<char*>(s.instance) + mono_field_get_offset(field) : nullptr;
    switch (mono_type_get_type(type)) {
    case MONO_TYPE_BOOLEAN:
        // A lone byte is followed by an alignment step in every visitor; leaving it out in one
        // would shift all later fields of a streamed object.
        TransferElementValue<BoolElement, UInt8>(transfer, BoolElement(), address, name, kByteFieldFlags);
        transfer.Align();
        break;
    case MONO_TYPE_U1:
        TransferValue<UInt8>(transfer, address, name, kByteFieldFlags);
        transfer.Align();
        break;
    case MONO_TYPE_I4:
        TransferValue<int>(transfer, address, name, kFieldFlags);
        break;
    case MONO_TYPE_R4:
        TransferValue<float>(transfer, address, name, kFieldFlags);
        break;
    case MONO_TYPE_R8:
        TransferValue<double>(transfer, address, name, kFieldFlags);
        break;
    case MONO_TYPE_STRING:
        TransferString(transfer, s.instance, field, name);
        break;
    case MONO_TYPE_VALUETYPE: {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (!klass)
            break;
        if (mono_class_is_enum(klass))
            TransferElementValue<EnumElement, int>(transfer, EnumElementOf(klass), address, name, kFieldFlags);
        else
            TransferMathValue(transfer, c, klass, address, name);
        break;
    }
    case MONO_TYPE_CLASS: {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (!klass)
            break;
        const int classID = GetClassIDFromMonoClass(klass);
        // The order decides the stored form. Engine objects must be caught first so that they
        // travel as references, and the curve has a native form of its own; what is left may be
        // embedded by value.
        if (classID != -1) {
            TransferPPtr(transfer, s.instance, field, klass, classID, name);
        } else if (klass == c.animationCurve) {
            TransferCurve(transfer, s.instance, field, name);
        } else if (klass != s.klass && !IsBeingWalked(klass)) {
            TransferScriptInstance embedded;
            // The field's declared class is used for both the node and the walk, not the object's
            // actual class. An object of a derived class therefore has only the fields of the
            // declared class and its bases stored.
            if (PrepareTransferEmbeddedClass(field, klass, s.instance, embedded))
                TransferNode(transfer, name, mono_class_get_name(klass), kFieldFlags,
                             [&] { TransferScriptData(embedded, transfer); });
        }
        break;
    }
    case MONO_TYPE_SZARRAY:
        TransferArrayField(transfer, s, field, type, name);
        break;
    default:
        break; // char, short, long, unsigned and generic types are not stored
    }
}

// The serializable flag must be on the class itself; one on a base class does not count. The image
// test then keeps out core library classes and those of assemblies the manager does not list, for
// which the index is -1.
bool IsSerializableScriptClass(MonoClass* klass) {
    if (!klass || !(mono_class_get_flags(klass) & kSerializableClassFlag))
        return false;
    MonoImage* image = mono_class_get_image(klass);
    MonoManager* manager = GetMonoManagerPtr();
    return image != mono_get_corlib() && manager && manager->GetAssemblyIndexFromImage(image) != -1;
}

} // namespace

// ---- The walk --------------------------------------------------------------------------------

template <class TransferFunction> void TransferScriptData(TransferScriptInstance& s, TransferFunction& transfer) {
    // A missing class or missing common classes yields no fields and no error.
    if (!s.klass || !s.commonClasses)
        return;
    // The class is being walked from here on, its base classes included: a base's field of the
    // derived class (or an array of it) is a cycle too.
    WalkedClassScope scope(s.klass);
    // The topmost script base class first; the engine's own base classes have no stored fields.
    MonoClass* parent = mono_class_get_parent(s.klass);
    // For Enemy derived from Actor derived from MonoBehaviour, Actor's fields come first, then
    // Enemy's. An embedded class has neither engine base, so its recursion ends where the parent
    // is null. Private access is worked out for each class, so the attribute on Enemy does not
    // expose Actor's private fields.
    if (parent && parent != s.commonClasses->monoBehaviour && parent != s.commonClasses->scriptableObject) {
        TransferScriptInstance base = {s.instance, parent, CalculateTransferPrivateVariables(parent),
                                       s.commonClasses};
        TransferScriptData(base, transfer);
    }
    // The iterator must start as null. The runtime lists only the fields the class itself
    // declares, which is why the bases need a walk of their own.
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(s.klass, &iterator)) {
        const UInt32 flags = mono_field_get_flags(field);
        // The mask 0xb0 is 0x10 for static, 0x20 for init-only and 0x80 for not-serialized.
        // Constants are also marked static, so the first bit catches them.
        if (flags & kSkippedFieldFlags)
            continue;
        // Private, assembly, family and family-or-assembly fields only with the attribute.
        const bool nonPublic = (flags & 1) || (flags & 0xf) == 4;
        // Private, assembly and family-or-assembly are 1, 3 and 5, all with the low bit set, and
        // family is matched as 4. Public is 6, which passes both tests and is stored without the
        // attribute.
        if (nonPublic && !s.transferPrivate)
            continue;
        TransferField(transfer, s, field);
        // The error stays set, so when an embedded object's walk fails, the loops around it stop
        // at this test too. Fields stored before the failure keep their new values.
        if (HasError(transfer))
            break;
    }
}

#define KELVO_INSTANTIATE_SCRIPT_DATA(UNUSED, VISITOR)                                             \
    template void TransferScriptData<VISITOR>(TransferScriptInstance&, VISITOR&);
// The template's body is visible only in this source file, so other files can link to the walk
// only for the visitors instantiated here. A new visitor has to be in the macro's list.
KELVO_FOR_EACH_TRANSFER_VISITOR(KELVO_INSTANTIATE_SCRIPT_DATA, unused)

const char* MonoPPtr::GetTypeString() {
    static std::string* s_TypeName = new std::string();
    static MonoClass* s_Class = nullptr;
    // The name is rebuilt only when the class changes, for example to "PPtr<$Texture>" for a class
    // named Texture. The test for an empty string covers a first call with no class, when both
    // pointers are null and would look unchanged. The returned pointer is good only until a call
    // for another class.
    if (s_TypeName->empty() || s_Class != gCurrentMonoPPtrClass) {
        s_Class = gCurrentMonoPPtrClass;
        *s_TypeName = std::string("PPtr<$") + (s_Class ? mono_class_get_name(s_Class) : "") + ">";
    }
    return s_TypeName->c_str();
}

// ---- Helpers of the walk ---------------------------------------------------------------------

bool CalculateTransferPrivateVariables(MonoClass* klass) {
    const CommonMonoClasses* common = CurrentCommonClasses();
    MonoClass* attribute = common ? common->serializePrivateVariables : nullptr;
    if (!klass || !attribute)
        return false;
    // The lookup is repeated on each call and nothing is cached, so a walk over an array pays for
    // it once per element. The attribute info belongs to the caller, and the answer is taken
    // before it is freed.
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_class(klass);
    if (!attributes)
        return false;
    const bool has = mono_custom_attrs_has_attr(attributes, attribute) != 0;
    mono_custom_attrs_free(attributes);
    return has;
}

AnimationCurveTpl<float>* PrepareAnimationCurveTransfer(MonoClassField* field, MonoObject* instance) {
    const CommonMonoClasses* common = CurrentCommonClasses();
    if (!instance || !common || !common->animationCurve)
        return nullptr;
    MonoObject* curve = nullptr;
    mono_field_get_value(instance, field, &curve);
    if (!curve) {
        curve = mono_object_new(mono_domain_get(), common->animationCurve);
        if (!curve)
            return nullptr;
        // The object is stored first and constructed second, so it is already reachable from the
        // field while its constructor runs.
        mono_field_set_value(instance, field, curve);
        RunConstructor(curve);
    }
    AnimationCurveTpl<float>* native = nullptr;
    // The native pointer is taken from the bytes right behind the object header, so the managed
    // class must keep it as its first field. A new object is zeroed; if its constructor did not
    // set the pointer, null is returned and the caller walks a scratch curve instead.
    std::memcpy(&native, reinterpret_cast<char*>(curve) + sizeof(MonoObject), sizeof(native));
    return native;
}

// On success out describes an object that can be walked. On false the caller must leave the field
// out, which also covers an allocation that failed after out was filled.
bool PrepareTransferEmbeddedClass(MonoClassField* field, MonoClass* klass, MonoObject* instance,
                                  TransferScriptInstance& out) {
    if (!IsSerializableScriptClass(klass))
        return false;
    MonoObject* object = nullptr;
    if (instance) {
        mono_field_get_value(instance, field, &object);
        if (!object) {
            object = mono_object_new(mono_domain_get(), klass);
            if (object) {
                mono_field_set_value(instance, field, object);
                RunConstructor(object);
            }
        }
    } else {
        // Only a type tree is built: an object to walk, no constructor.
        object = mono_object_new(mono_domain_get(), klass);
    }
    out = {object, klass, CalculateTransferPrivateVariables(klass), CurrentCommonClasses()};
    return object != nullptr;
}

bool PrepareTransferEmbeddedArrayClass(MonoClassField* field, MonoClass* elementClass, MonoObject* instance,
                                       TransferArrayScriptInstance& out) {
    if (!IsSerializableScriptClass(elementClass))
        return false;
    // Nothing is created at this point and the array may be null; that is still a success, and
    // resize and GetElement make what is needed later. The owner and field are kept so that a
    // replacement array can be stored.
    out = {FieldArray(instance, field), elementClass, CurrentCommonClasses(), field, instance};
    return true;
}

int TransferArrayScriptInstance::size() const { return static_cast<int>(ArrayLength(array)); }

void TransferArrayScriptInstance::resize(int n) {
    if (n < 0)
        n = 0;
    // An equal count keeps the array and its objects, which are then updated in place. Any other
    // count drops them: going from 3 to 5 gives five null slots and carries nothing over. A null
    // array with n of 0 still gets a new empty array.
    if (array && size() == n)
        return;
    array = mono_array_new(mono_domain_get(), elementClass, static_cast<uintptr_t>(n));
    if (owner && field)
        mono_field_set_value(owner, field, array);
}

TransferScriptInstance TransferArrayScriptInstance::GetElement(int i) {
    // The array accessor does no bounds check, so i must lie between 0 and size() - 1. With no
    // array, or after a failed allocation, the result has a null instance, and walking it still
    // consumes the stream without storing plain values.
    MonoObject* element = array ? mono_array_get(array, MonoObject*, i) : nullptr;
    if (array && !element) {
        element = mono_object_new(mono_domain_get(), elementClass);
        if (element) {
            mono_array_setref(array, i, element);
            RunConstructor(element);
        }
    }
    return {element, elementClass, CalculateTransferPrivateVariables(elementClass), commonClasses};
}
