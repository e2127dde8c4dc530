#pragma once
// The base of every engine object: the instance ID and the map of live objects, the flag word,
// the managed counterpart, and the virtual operations through which the engine loads, wakes,
// names and serializes objects without knowing their class. Also the class registry.
#include "core/Types.h"

#include <cstdint>
#include <map>
#include <typeinfo>
#include <string>
#include <vector>

typedef struct _MonoObject MonoObject;

class ProxyTransfer;
class SafeBinaryRead;
template <bool kSwap> class StreamedBinaryWrite;
template <bool kSwap> class StreamedBinaryRead;
class RemapPPtrTransfer;

class Object;
typedef Object* (*ObjectFactory)();
typedef void (*ClassCallback)();

// The type name the compiler's run-time type information gives a type, pointers spelled with
// a space before the star ("Kelvo::GameObject *", "int").
const char* DemangledTypeName(const char* mangled);
template <class T> const char* GetTypeNameString() {
    static const char* s_Name = DemangledTypeName(typeid(T).name());
    return s_Name;
}

class Object {
public:
    struct RTTI {
        RTTI* base;
        ObjectFactory factory;
        int classID;
        std::string className;
        const char* typeName;
        int size;
        bool isAbstract;
    };
    typedef std::map<int, Object*> IDToPointerMap;

    Object();
    // Slot order of the virtual operations matters to nothing on the host, but is kept.
    virtual ~Object();
    virtual void AwakeFromLoad(bool /*awakeFromLoad*/) {}
    virtual void CheckConsistency() {}
    virtual void Reset() {}
    virtual const std::string& GetName() const;
    virtual void SetName(const std::string& /*name*/) {}
    virtual void ClearPropertiesForCloning() { m_HideFlags = 0; }
    virtual int GetClassID() const { return 0; }
    virtual void SetHideFlags(int flags) { m_HideFlags = static_cast<UInt32>(flags) & 0xF; }
    virtual bool GetNeedsPerObjectTypeTree() const { return false; }
    virtual void VirtualRedirectTransfer(ProxyTransfer&) {}
    virtual void VirtualRedirectTransfer(SafeBinaryRead&) {}
    virtual void VirtualRedirectTransfer(StreamedBinaryWrite<true>&) {}
    virtual void VirtualRedirectTransfer(StreamedBinaryWrite<false>&) {}
    virtual void VirtualRedirectTransfer(StreamedBinaryRead<false>&) {}
    virtual void VirtualRedirectTransfer(RemapPPtrTransfer&) {}

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int GetInstanceID() const { return m_InstanceID; }
    void SetDirty() {
        m_DirtyA = 1;
        m_DirtyB = 1;
    }
    int GetHideFlags() const { return static_cast<int>(m_HideFlags); }
    bool IsPersistent() const { return m_IsPersistent; }
    // Set and cleared by the persistent manager only.
    void SetIsPersistent(bool persistent) { m_IsPersistent = persistent; }
    // The persistent manager's mark and the lower change mark, set together when an object is
    // made persistent and cleared when a loaded object has been woken.
    void SetPersistentMarks(bool set) {
        m_PersistentMark = set;
        m_DirtyB = set;
    }
    UInt32 GetFlagWord() const {
        return (UInt32(m_DirtyA) << 31) | (UInt32(m_DirtyB) << 30) | (UInt32(m_PersistentMark) << 29) |
               (UInt32(m_IsPersistent) << 28) | (UInt32(m_HideFlags) << 24) |
               (UInt32(m_TemporaryFlags) << 8);
    }
    UInt32 GetTemporaryFlags() const { return m_TemporaryFlags; }
    void SetTemporaryFlags(UInt32 flags) { m_TemporaryFlags = flags & 0xFF; }

    MonoObject* GetCachedMonoObject() { return m_CachedMonoObject; }
    UInt32 GetMonoObjectHandle() const { return m_MonoObjectHandle; }
    void SetCachedMonoObject(MonoObject* object);

    const std::string& GetClassName() const { return ClassIDToString(GetClassID()); }

    // Object has no fields of its own.
    template <class TransferFunction> void Transfer(TransferFunction&) {}

    static Object* IDToPointer(int id);
    static Object* Produce(int classID, int instanceID = 0);
    static int FindAllDerivedObjects(int classID, std::vector<SInt32>* out);
    static int FindObjectsOfType(int classID, std::vector<Object*>* out);
    static const IDToPointerMap& GetIDToPointerMap();

    // ---- Class registry ----
    static void RegisterClass(int classID, int baseClassID, const std::string& name,
                              const char* typeName, int size, ObjectFactory factory,
                              bool isAbstract);
    // Object's own registration: ID 0, no base, abstract.
    static void RegisterClass();
    static void InitializeAllClasses();
    static void CallInitializeClass();
    static bool IsDerivedFromClassID(int classID, int baseClassID);
    static RTTI* ClassIDToRTTI(int classID);
    static const std::string& ClassIDToString(int classID);
    static int StringToClassID(const std::string& name);
    static int StringToClassID(const char* name);
    static int TypeIDToClassID(const char* typeName);
    static int GetSuperCassID(int classID);
    static void FindAllDerivedClasses(int classID, std::vector<SInt32>* out, bool onlyNonAbstract);

    static int GetClassIDStatic() { return 0; }
    static const char* GetClassStringStatic() { return "Object"; }
    static const char* GetTypeString() { return "Object"; }
    static constexpr bool IsAbstract() { return true; }

    static SInt32 ms_ClassIDCount;
    static const uint32_t* ms_IsDerivedFromBitMap;

private:
    SInt32 m_InstanceID;
    // The flag word, least significant field first.
    [[maybe_unused]] UInt32 m_UnusedLow : 8;
    UInt32 m_TemporaryFlags : 8;
    [[maybe_unused]] UInt32 m_UnusedMiddle : 8;
    UInt32 m_HideFlags : 4;
    UInt32 m_IsPersistent : 1;
    UInt32 m_PersistentMark : 1;
    UInt32 m_DirtyB : 1;
    UInt32 m_DirtyA : 1;
    UInt32 m_MonoObjectHandle;
    MonoObject* m_CachedMonoObject;

    static IDToPointerMap* ms_IDToPointer;
};

static_assert(sizeof(Object) == 20, "vtable, ID, flag word, handle, managed pointer");

bool IsDerivedFromRTTI(const Object::RTTI* derived, const Object::RTTI* base);

// Records a class's callbacks before main; the registry runs them at start-up.
void RegisterInitializeClassCallback(int classID, ClassCallback registerClass,
                                     ClassCallback initClass, ClassCallback cleanupClass);

bool IsObjectAvailable(int id);
Object* ReadObjectFromPersistentManager(int id);
// The persistent manager's mapping between instance IDs and (file index, local ID) pairs of
// the file being read or written, for the references of serialized files.
SInt32 FileIDToMemoryIDWrapper(SInt32 fileID, SInt32 pathID);
void MemoryIDToFileIDWrapper(SInt32 memoryID, SInt32* fileID, SInt32* pathID);
void DestroyObject(Object* object);
void SetDisableImmediateDestruction(bool disable);
bool GetDisableImmediateDestruction();

// Keeps a class's source file, and its registration object, in the program.
template <class T> void ForceInclude() {}

// ---- Per-class declarations ----
// In the class body:
//   REGISTER_DERIVED_CLASS(GameObject, EditorExtension, 1)
//   REGISTER_DERIVED_ABSTRACT_CLASS(Behaviour, Component, 8)
// In the class's .cpp, in the class's namespace:
//   IMPLEMENT_CLASS(GameObject)  or  IMPLEMENT_CLASS_HAS_INIT(Camera, InitializeClass, CleanupClass)
#define KELVO_REGISTER_CLASS_COMMON(TYPE, PARENT, CLASSID, ABSTRACT)                            \
public:                                                                                        \
    typedef PARENT Super;                                                                      \
    static int GetClassIDStatic() { return CLASSID; }                                          \
    static const char* GetClassStringStatic() { return #TYPE; }                                \
    static const char* GetTypeString() { return #TYPE; }                                       \
    static constexpr bool IsAbstract() { return ABSTRACT; }                                              \
    static void RegisterClass();                                                               \
    static Object* PRODUCE();                                                                  \
    int GetClassID() const override { return CLASSID; }

#define REGISTER_DERIVED_CLASS(TYPE, PARENT, CLASSID) KELVO_REGISTER_CLASS_COMMON(TYPE, PARENT, CLASSID, false)
#define REGISTER_DERIVED_ABSTRACT_CLASS(TYPE, PARENT, CLASSID)                                  \
    KELVO_REGISTER_CLASS_COMMON(TYPE, PARENT, CLASSID, true)

namespace kelvo_detail {
template <class T, bool kAbstract> struct Producer {
    static Object* Make() { return new T(); }
};
template <class T> struct Producer<T, true> {
    static Object* Make() { return nullptr; }
};
} // namespace kelvo_detail

#define IMPLEMENT_CLASS_HAS_INIT(TYPE, INIT, CLEANUP)                                           \
    Object* TYPE::PRODUCE() { return kelvo_detail::Producer<TYPE, TYPE::IsAbstract()>::Make(); } \
    void TYPE::RegisterClass() {                                                               \
        if (!Object::ClassIDToRTTI(Super::GetClassIDStatic()))                                 \
            Super::RegisterClass();                                                            \
        Object::RegisterClass(TYPE::GetClassIDStatic(), Super::GetClassIDStatic(), #TYPE,      \
                              GetTypeNameString<TYPE*>(), static_cast<int>(sizeof(TYPE)),      \
                              &TYPE::PRODUCE, TYPE::IsAbstract());                             \
    }                                                                                          \
    struct IMPLEMENT_CONSTRUCTOR_CLASS##TYPE {                                                 \
        IMPLEMENT_CONSTRUCTOR_CLASS##TYPE() {                                                  \
            RegisterInitializeClassCallback(TYPE::GetClassIDStatic(), &TYPE::RegisterClass,    \
                                            INIT, CLEANUP);                                    \
        }                                                                                      \
    } gVAR_CONSTRUCTOR_CLASS##TYPE;

#define IMPLEMENT_CLASS(TYPE) IMPLEMENT_CLASS_HAS_INIT(TYPE, nullptr, nullptr)
