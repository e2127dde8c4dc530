#pragma once
// Assets found by name rather than by reference: the built-in resources (default shaders,
// font, primitive meshes, materials, textures, GUI skin) by name and class, loaded on request
// from the built-in resource file; the game's resources by lower-case path through the
// resource manager; and the contents of an asset bundle by lower-case path.
#include "core/GameManager.h"
#include "core/NamedObject.h"
#include "core/PPtr.h"

#include <map>
#include <set>
#include <string>
#include <utility>

// The built-in resource file as references name it; the persistent manager redirects it to the
// disc.
extern const char* const kResourcePath;

class BuiltinResourceManager {
public:
    struct Resource {
        int classID;
        int localID;
    };
    typedef std::multimap<std::string, Resource> Resources;

    // Registers the built-in resources, row by row.
    void InitializeResources();
    void RegisterResource(int localID, const char* name, const char* className);
    // Records the local ID; one registered twice is reported.
    void RegisterUsedFileID(int localID, const std::string& name);
    // The resource of that name whose class derives from classID, loaded if needed and given
    // the hide flags; null when none loads.
    Object* GetResource(int classID, const std::string& name, int hideFlags);

    void RegisterBuiltinScripts();
    void RegisterBuiltinScript(int localID, const char* className);
    void DoRegisterBuiltinScript(int localID, const char* className, const char* assemblyName,
                                 bool editorScript);

    const Resources& GetResources() const { return m_Resources; }
    const std::set<int>& GetUsedFileIDs() const { return m_UsedFileIDs; }

private:
    Resources m_Resources;
    std::set<int> m_UsedFileIDs;
};

extern BuiltinResourceManager gBuiltinResourceManager;
BuiltinResourceManager& GetBuiltinResourceManager();

// The typed built-in resources of the engine (hide flags 15).
template <class T> T* GetBuiltinResource(const std::string& name) {
    return static_cast<T*>(GetBuiltinResourceManager().GetResource(T::GetClassIDStatic(), name, 15));
}

typedef std::multimap<std::string, PPtr<Object>> ResourceContainer;
typedef std::pair<ResourceContainer::const_iterator, ResourceContainer::const_iterator> ResourceRange;

// The game's resources by path, stored in lower case.
class ResourceManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(ResourceManager, GlobalGameManager, 147)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The entries whose key is the path in lower case.
    ResourceRange GetPathRange(const std::string& path) const;
    ResourceRange GetAll() const;

    ResourceContainer m_Container;
};

ResourceManager* GetResourceManager();

// The named object at local ID 1 of an asset-bundle file: its assets by lower-case path, and
// its main asset.
class AssetBundle : public NamedObject {
    REGISTER_DERIVED_CLASS(AssetBundle, NamedObject, 142)
    DECLARE_OBJECT_SERIALIZE()
public:
    ResourceRange GetPathRange(const std::string& path) const;
    ResourceRange GetAll() const;

    ResourceContainer m_Container;
    PPtr<Object> m_MainAsset;
};

// Fills a script asset made in memory for a built-in script (its class and assembly names);
// defined by the script runtime with the script asset's own initialisation.
void InitializeBuiltinMonoScript(Object& script, const char* className, const char* assemblyName,
                                 bool editorScript);
