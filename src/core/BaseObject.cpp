#include "core/BaseObject.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "core/dynamic_bitset.h"
#include "platform/wii/LoadingScreen.h"
#include "serialize/PersistentManager.h"

#include <mono/metadata/object.h>
#include <mono/metadata/appdomain.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <unordered_map>

// ---- Instance IDs and the live-object map ----

Object::IDToPointerMap* Object::ms_IDToPointer;
SInt32 Object::ms_ClassIDCount;
const uint32_t* Object::ms_IsDerivedFromBitMap;

namespace {
SInt32 gLowestInstanceID;
SInt32 gPregeneratedInstanceID;
bool gDisableImmediateDestruction;

Object::IDToPointerMap& IDMap() {
    return const_cast<Object::IDToPointerMap&>(Object::GetIDToPointerMap());
}

// The flat table of the even instance IDs from -kFlatIDs to kFlatIDs - 2 (files hand out 2, 4, 6
// and so on, objects made at run time -2, -4, -6): the object of each, null for none, always
// what the ordered live-object map says, since the map changes only in the object's
// constructor and destructor and they keep the entry. A look-up in that range answers from the
// table alone, also for an ID that names no object yet (each object loaded from a file is first
// looked up before it exists). The map itself, which callers iterate in ascending ID order,
// is unchanged. A fixed static table (128 KiB): nothing of the heaps.
constexpr int kFlatIDs = 32768;
Object* gFlatIDTable[kFlatIDs];

// The flat entry of an ID, null outside the table's range or for an odd ID.
Object** FlatEntry(int id) {
    const unsigned slot = (unsigned(id) + unsigned(kFlatIDs)) >> 1;
    return (id & 1) == 0 && slot < unsigned(kFlatIDs) ? &gFlatIDTable[slot] : nullptr;
}

// The newest look-ups of IDs outside the flat table, by instance ID (IDs step by 2): a
// direct-mapped table in front of the ordered map. An entry always says what the map says of
// its ID (null: not in the map), for the same reason. ID 0 names no object, so the empty
// entries answer for it correctly.
struct IDCacheEntry {
    int id;
    Object* object;
};
constexpr unsigned kIDCacheSize = 1024;
IDCacheEntry gIDCache[kIDCacheSize];

IDCacheEntry& CacheEntry(int id) { return gIDCache[(unsigned(id) >> 1) & (kIDCacheSize - 1)]; }
void Remember(int id, Object* object) {
    if (Object** flat = FlatEntry(id))
        *flat = object;
    else
        CacheEntry(id) = IDCacheEntry{id, object};
}
} // namespace

const Object::IDToPointerMap& Object::GetIDToPointerMap() {
    // Created on first use: objects may be built during static initialisation.
    if (!ms_IDToPointer)
        ms_IDToPointer = new IDToPointerMap();
    return *ms_IDToPointer;
}

Object::Object()
    : m_UnusedLow(0), m_TemporaryFlags(0), m_UnusedMiddle(0), m_HideFlags(0), m_IsPersistent(0),
      m_PersistentMark(0), m_DirtyB(0), m_DirtyA(0), m_MonoObjectHandle(0),
      m_CachedMonoObject(nullptr) {
    if (gPregeneratedInstanceID != 0) {
        m_InstanceID = gPregeneratedInstanceID;
        gPregeneratedInstanceID = 0;
    } else {
        gLowestInstanceID -= 2;
        m_InstanceID = gLowestInstanceID;
    }
    // An ID already taken keeps its object.
    Remember(m_InstanceID, IDMap().insert(std::make_pair(m_InstanceID, this)).first->second);
    SetDirty();
}

Object::~Object() {
    IDToPointerMap& map = IDMap();
    IDToPointerMap::iterator it = map.find(m_InstanceID);
    if (it != map.end() && it->second == this) {
        map.erase(it);
        Remember(m_InstanceID, nullptr);
    }
    if (m_MonoObjectHandle)
        SetCachedMonoObject(nullptr);
    m_InstanceID = 0;
}

const std::string& Object::GetName() const {
    static const std::string s_Empty;
    return s_Empty;
}

void Object::SetCachedMonoObject(MonoObject* object) {
    if (object) {
        // A new wrapper replaces the old one: the old handle goes, or the old object leaks.
        if (m_MonoObjectHandle && object != m_CachedMonoObject)
            SetCachedMonoObject(nullptr);
        else if (m_MonoObjectHandle)
            mono_gchandle_free(m_MonoObjectHandle);
        m_MonoObjectHandle = mono_gchandle_new(object, 1);
        m_CachedMonoObject = object;
        return;
    }
    if (!m_MonoObjectHandle)
        return;
    // The managed wrapper holds the instance ID and then the native pointer after its header.
    if (m_CachedMonoObject) {
        char* fields = reinterpret_cast<char*>(m_CachedMonoObject) + sizeof(MonoObject);
        Object* none = nullptr;
        std::memcpy(fields + sizeof(SInt32), &none, sizeof(none));
    }
    mono_gchandle_free(m_MonoObjectHandle);
    m_MonoObjectHandle = 0;
    m_CachedMonoObject = nullptr;
}

Object* Object::IDToPointer(int id) {
    if (Object* const* flat = FlatEntry(id))
        return *flat;
    const IDCacheEntry& entry = CacheEntry(id);
    if (entry.id == id)
        return entry.object;
    const IDToPointerMap& map = GetIDToPointerMap();
    IDToPointerMap::const_iterator it = map.find(id);
    Object* object = it == map.end() ? nullptr : it->second;
    Remember(id, object);
    return object;
}

Object* Object::Produce(int classID, int instanceID) {
    RTTI* rtti = ClassIDToRTTI(classID);
    if (!rtti || !rtti->factory)
        return nullptr;
    if (instanceID != 0 && IDToPointer(instanceID)) {
        // Two live objects under one ID would break every reference to it.
        DebugStringToFile(Format("Can't produce an object of class %d with instance ID %d: the ID "
                                 "is already in use",
                                 classID, instanceID)
                              .c_str(),
                          0, "BaseObject", 0, kLogError);
        return nullptr;
    }
    gPregeneratedInstanceID = instanceID;
    Object* object = rtti->factory();
    gPregeneratedInstanceID = 0; // an abstract factory built nothing: the ID must not linger
    return object;
}

namespace {
// Visits every live object of a class or derived from it, in ascending instance ID order.
template <class Visit> int ForEachDerivedObject(int classID, Visit visit) {
    int count = 0;
    for (const auto& entry : Object::GetIDToPointerMap()) {
        if (Object::IsDerivedFromClassID(entry.second->GetClassID(), classID)) {
            ++count;
            visit(entry);
        }
    }
    return count;
}
} // namespace

int Object::FindAllDerivedObjects(int classID, std::vector<SInt32>* out) {
    return ForEachDerivedObject(classID, [out](const IDToPointerMap::value_type& e) {
        if (out)
            out->push_back(e.first);
    });
}

int Object::FindObjectsOfType(int classID, std::vector<Object*>* out) {
    return ForEachDerivedObject(classID, [out](const IDToPointerMap::value_type& e) {
        if (out)
            out->push_back(e.second);
    });
}

// Objects that are not live are the persistent manager's to answer for; before it exists only
// live objects are available and nothing maps to a file.
bool IsObjectAvailable(int id) {
    if (Object::IDToPointer(id))
        return true;
    return gPersistentManager && gPersistentManager->IsObjectAvailable(id);
}

Object* ReadObjectFromPersistentManager(int id) {
    if (id == 0)
        return nullptr;
    wii::ProcessLoadingScreen(false);
    return gPersistentManager ? gPersistentManager->ReadObject(id) : nullptr;
}

SInt32 FileIDToMemoryIDWrapper(SInt32 fileID, SInt32 pathID) {
    SInt32 memoryID = 0;
    if (gPersistentManager)
        gPersistentManager->FileIDToMemoryID(fileID, pathID, &memoryID);
    return memoryID;
}

void MemoryIDToFileIDWrapper(SInt32 memoryID, SInt32* fileID, SInt32* pathID) {
    *fileID = 0;
    *pathID = 0;
    if (gPersistentManager)
        gPersistentManager->MemoryIDToFileID(memoryID, fileID, pathID);
}

// The object's file forgets it too, so it is not read again.
void DestroyObject(Object* object) {
    if (!object)
        return;
    if (gPersistentManager)
        gPersistentManager->MakeObjectUnpersistent(object->GetInstanceID(), kDestroyFromFile);
    delete object;
}

void SetDisableImmediateDestruction(bool disable) { gDisableImmediateDestruction = disable; }
bool GetDisableImmediateDestruction() { return gDisableImmediateDestruction; }

// ---- Class registry ----

namespace {

// ELF (PJW) hash over the name's bytes, each taken as a signed byte.
struct CStringHash {
    size_t operator()(const char* s) const {
        unsigned long h = 0;
        for (; *s; ++s) {
            h = (h << 4) + static_cast<unsigned long>(static_cast<long>(static_cast<signed char>(*s)));
            unsigned long g = h & 0xF0000000ul;
            if (g)
                h ^= g >> 24;
            h &= ~g;
        }
        return h;
    }
};
struct CStringEqual {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};
typedef std::unordered_map<const char*, int, CStringHash, CStringEqual> CStringToClassID;

struct ClassCallbacks {
    ClassCallback registerClass;
    ClassCallback initClass;
    ClassCallback cleanupClass;
};

// All built on first use: registration objects run during static initialisation, in an order
// nobody controls.
std::map<int, Object::RTTI>& gRTTI() {
    static std::map<int, Object::RTTI>* s = new std::map<int, Object::RTTI>();
    return *s;
}
CStringToClassID& gStringToClassID() {
    static CStringToClassID* s = new CStringToClassID();
    return *s;
}
CStringToClassID& gTypeIDToClassID() {
    static CStringToClassID* s = new CStringToClassID();
    return *s;
}
std::vector<ClassCallbacks>*& gRegisterClassCallbacks() {
    static std::vector<ClassCallbacks>* s = nullptr;
    return s;
}
dynamic_bitset& gRegisteredClassIDs() {
    static dynamic_bitset* s = new dynamic_bitset();
    return *s;
}
dynamic_bitset& gIsDerivedFromBitMap() {
    static dynamic_bitset* s = new dynamic_bitset();
    return *s;
}

} // namespace

const char* DemangledTypeName(const char* mangled) {
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    if (name.size() > 1 && name[name.size() - 1] == '*' && name[name.size() - 2] != ' ') {
        name.back() = ' ';
        name += '*';
    }
    char* kept = new char[name.size() + 1]; // lives for the run, like the registry
    std::memcpy(kept, name.c_str(), name.size() + 1);
    return kept;
}

void RegisterInitializeClassCallback(int classID, ClassCallback registerClass,
                                     ClassCallback initClass, ClassCallback cleanupClass) {
    std::vector<ClassCallbacks>*& callbacks = gRegisterClassCallbacks();
    if (!callbacks)
        callbacks = new std::vector<ClassCallbacks>();
    if (classID < 0)
        return;
    if (callbacks->size() < static_cast<size_t>(classID) + 1)
        callbacks->resize(static_cast<size_t>(classID) + 1, ClassCallbacks{nullptr, nullptr, nullptr});
    ClassCallbacks& entry = (*callbacks)[static_cast<size_t>(classID)];
    if (entry.registerClass || entry.initClass || entry.cleanupClass) {
        DebugStringToFile(
            Format("ClassID: %d is already registered. ClassID's have to be unique", classID)
                .c_str(),
            0, "BaseObject", 652, kLogFatal);
    }
    entry = ClassCallbacks{registerClass, initClass, cleanupClass};
}

void Object::RegisterClass() {
    RegisterClass(0, -1, "Object", GetTypeNameString<Object*>(), static_cast<int>(sizeof(Object)),
                  nullptr, true);
}

void Object::RegisterClass(int classID, int baseClassID, const std::string& name,
                           const char* typeName, int size, ObjectFactory factory, bool isAbstract) {
    std::map<int, RTTI>& rtti = gRTTI();
    if (rtti.count(classID))
        return;
    RTTI* base = ClassIDToRTTI(baseClassID);
    RTTI& record = rtti[classID];
    record = RTTI{base, factory, classID, name, typeName, size, isAbstract};
    // The maps key on the record's own strings; map nodes never move.
    gStringToClassID()[record.className.c_str()] = classID;
    if (typeName)
        gTypeIDToClassID()[typeName] = classID;
}

void Object::InitializeAllClasses() {
    std::vector<ClassCallbacks>* callbacks = gRegisterClassCallbacks();
    if (!callbacks)
        return;
    for (const ClassCallbacks& c : *callbacks)
        if (c.registerClass)
            c.registerClass();
    std::map<int, RTTI>& rtti = gRTTI();
    if (rtti.empty())
        return;
    ms_ClassIDCount = rtti.rbegin()->first + 1;
    size_t count = static_cast<size_t>(ms_ClassIDCount);
    dynamic_bitset& derived = gIsDerivedFromBitMap();
    derived.resize(0);
    derived.resize(count * count, false);
    ms_IsDerivedFromBitMap = derived.data();
    dynamic_bitset& registered = gRegisteredClassIDs();
    registered.resize(count, false);
    for (size_t i = 0; i < count; ++i) {
        RTTI* a = ClassIDToRTTI(static_cast<int>(i));
        registered[i] = a != nullptr;
        if (!a)
            continue;
        for (size_t j = 0; j < count; ++j) {
            RTTI* b = ClassIDToRTTI(static_cast<int>(j));
            if (b && IsDerivedFromRTTI(a, b))
                derived[i * count + j] = true;
        }
    }
}

void Object::CallInitializeClass() {
    std::vector<ClassCallbacks>* callbacks = gRegisterClassCallbacks();
    if (!callbacks)
        return;
    for (const ClassCallbacks& c : *callbacks)
        if (c.initClass)
            c.initClass();
}

bool Object::IsDerivedFromClassID(int classID, int baseClassID) {
    // Class IDs come from files and scripts: anything outside the table derives from nothing.
    if (classID < 0 || baseClassID < 0 || classID >= ms_ClassIDCount ||
        baseClassID >= ms_ClassIDCount || !ms_IsDerivedFromBitMap)
        return false;
    UInt32 bit = static_cast<UInt32>(classID) * static_cast<UInt32>(ms_ClassIDCount) +
                 static_cast<UInt32>(baseClassID);
    return (ms_IsDerivedFromBitMap[bit / 32] >> (bit % 32)) & 1u;
}

Object::RTTI* Object::ClassIDToRTTI(int classID) {
    std::map<int, RTTI>& rtti = gRTTI();
    std::map<int, RTTI>::iterator it = rtti.find(classID);
    return it == rtti.end() ? nullptr : &it->second;
}

const std::string& Object::ClassIDToString(int classID) {
    static const std::string s_Empty;
    RTTI* rtti = ClassIDToRTTI(classID);
    return rtti ? rtti->className : s_Empty;
}

int Object::StringToClassID(const std::string& name) { return StringToClassID(name.c_str()); }

int Object::StringToClassID(const char* name) {
    CStringToClassID& map = gStringToClassID();
    CStringToClassID::iterator it = map.find(name);
    return it == map.end() ? -1 : it->second;
}

int Object::TypeIDToClassID(const char* typeName) {
    CStringToClassID& map = gTypeIDToClassID();
    CStringToClassID::iterator it = map.find(typeName);
    return it == map.end() ? -1 : it->second;
}

int Object::GetSuperCassID(int classID) {
    RTTI* rtti = ClassIDToRTTI(classID);
    return rtti && rtti->base ? rtti->base->classID : 0;
}

void Object::FindAllDerivedClasses(int classID, std::vector<SInt32>* out, bool onlyNonAbstract) {
    for (const auto& entry : gRTTI()) {
        if (onlyNonAbstract && entry.second.isAbstract)
            continue;
        if (IsDerivedFromClassID(entry.first, classID))
            out->push_back(entry.first);
    }
}

bool IsDerivedFromRTTI(const Object::RTTI* derived, const Object::RTTI* base) {
    for (const Object::RTTI* r = derived; r; r = r->base)
        if (r == base)
            return true;
    return false;
}
