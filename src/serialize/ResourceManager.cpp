/*
 * Keeps a by-name index of the engine's built-in assets, loads them on demand, and answers path
 * queries for the resource manager and for asset bundles. `InitializeResources` fills the index
 * from a static table without loading anything; `GetResource` later turns an entry's local ID and
 * `kResourcePath` into an instance ID and resolves the object. The table must therefore be
 * registered before the first lookup, and `gPersistentManager` must exist by then. Built-in
 * scripts go the other way: they are made in memory and then bound to a local ID under the same
 * path. The two container classes get their maps by deserialization and hand out iterator ranges
 * over them.
 */
#include "serialize/ResourceManager.h"

#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/StringHelpers.h"
#include "serialize/PersistentManager.h"
#include "serialize/TransferVisitors.h"

// Both the table's entries and the built-in scripts are addressed under this path, so they share
// one space of local IDs: a script must not take an ID that the table uses.
const char* const kResourcePath = "Library/kelvo default resources";

// Holds no entries until `InitializeResources` runs; a lookup before that finds an empty range and
// returns null without logging.
BuiltinResourceManager gBuiltinResourceManager;

BuiltinResourceManager& GetBuiltinResourceManager() { return gBuiltinResourceManager; }

namespace {

// The local ID is the identity and must be unique; the name need not be. "Arial Rounded Bold.ttf"
// stands for 10100 (Material), 10102 (Font) and 10103 (Texture2D), told apart by class.
struct BuiltinResource {
    // Handed unchanged to the persistent manager, so it must equal the object's ID in the resource
    // file. Renumbering an entry here alone makes the lookup reach another object or none.
    int localID;
    // The lookup key, with folder and extension. It is not lower-cased on either side, unlike the
    // container paths further down.
    const char* name;
    const char* className;
};

// In registration order: a name given to several classes keeps this order among them.
const BuiltinResource kBuiltinResources[] = {
    {6, "Normal-VertexLit.shader", "Shader"},
    {1, "Normal-DiffuseFast.shader", "Shader"},
    {7, "Normal-Diffuse.shader", "Shader"},
    {2, "Normal-Bumped.shader", "Shader"},
    {3, "Normal-Glossy.shader", "Shader"},
    {4, "Normal-BumpSpec.shader", "Shader"},
    {5, "Normal-DiffuseDetail.shader", "Shader"},
    {14, "Illumin-VertexLit.shader", "Shader"},
    {10, "Illumin-Diffuse.shader", "Shader"},
    {11, "Illumin-Bumped.shader", "Shader"},
    {12, "Illumin-Glossy.shader", "Shader"},
    {13, "Illumin-BumpSpec.shader", "Shader"},
    {24, "Reflect-VertexLit.shader", "Shader"},
    {25, "Reflect-BumpNolight.shader", "Shader"},
    {20, "Reflect-Diffuse.shader", "Shader"},
    {21, "Reflect-Bumped.shader", "Shader"},
    {26, "Reflect-BumpVertexLit.shader", "Shader"},
    {22, "Reflect-Glossy.shader", "Shader"},
    {23, "Reflect-BumpSpec.shader", "Shader"},
    {34, "Alpha-VertexLit.shader", "Shader"},
    {30, "Alpha-Diffuse.shader", "Shader"},
    {31, "Alpha-Bumped.shader", "Shader"},
    {32, "Alpha-Glossy.shader", "Shader"},
    {33, "Alpha-BumpSpec.shader", "Shader"},
    {50, "AlphaTest-VertexLit.shader", "Shader"},
    {51, "AlphaTest-Diffuse.shader", "Shader"},
    {52, "AlphaTest-Bumped.shader", "Shader"},
    {53, "AlphaTest-Glossy.shader", "Shader"},
    {54, "AlphaTest-BumpSpec.shader", "Shader"},
    {40, "Lightmap-VertexLit.shader", "Shader"},
    {41, "Lightmap-Diffuse.shader", "Shader"},
    {42, "Lightmap-Bumped.shader", "Shader"},
    {43, "Lightmap-Glossy.shader", "Shader"},
    {44, "Lightmap-BumpSpec.shader", "Shader"},
    {8, "Normal-Parallax.shader", "Shader"},
    {9, "Normal-ParallaxSpec.shader", "Shader"},
    {15, "Illumin-Parallax.shader", "Shader"},
    {16, "Illumin-ParallaxSpec.shader", "Shader"},
    {27, "Reflect-Parallax.shader", "Shader"},
    {28, "Reflect-ParallaxSpec.shader", "Shader"},
    {35, "Alpha-Parallax.shader", "Shader"},
    {36, "Alpha-ParallaxSpec.shader", "Shader"},
    {60, "Shadow-ScreenBlur.shader", "Shader"},
    {100, "Decal.shader", "Shader"},
    {101, "Flare.shader", "Shader"},
    {103, "skybox cubed.shader", "Shader"},
    {104, "skybox.shader", "Shader"},
    {200, "Particle Add.shader", "Shader"},
    {201, "Particle AddMultiply.shader", "Shader"},
    {202, "Particle AddSmooth.shader", "Shader"},
    {203, "Particle Alpha Blend.shader", "Shader"},
    {205, "Particle Multiply.shader", "Shader"},
    {206, "Particle MultiplyDouble.shader", "Shader"},
    {207, "Particle Premultiply Blend.shader", "Shader"},
    {208, "Particle VertexLit Blended.shader", "Shader"},
    {10001, "Soft.psd", "Texture2D"},
    {10100, "Arial Rounded Bold.ttf", "Material"},
    {10101, "Font.shader", "Shader"},
    {10102, "Arial Rounded Bold.ttf", "Font"},
    {10103, "Arial Rounded Bold.ttf", "Texture2D"},
    {10202, "Cube.mb", "Mesh"},
    {10206, "New-Cylinder.mb", "Mesh"},
    {10207, "New-Sphere.mb", "Mesh"},
    {10208, "New-Capsule.mb", "Mesh"},
    {10209, "New-Plane.mb", "Mesh"},
    {10200, "Sphere.mb", "Mesh"},
    {10203, "Cylinder.mb", "Mesh"},
    {10204, "Plane.mb", "Mesh"},
    {10205, "Capsule.mb", "Mesh"},
    {10300, "Default-Particle.psd", "Texture2D"},
    {10301, "Default-Particle.mat", "Material"},
    {10302, "Default-Diffuse.mat", "Material"},
    {10401, "EscToExit_back.png", "Texture2D"},
    {10402, "EscToExit_text.png", "Texture2D"},
    {10500, "TerrainShaders/Details/VertexLit.shader", "Shader"},
    {10501, "TerrainShaders/Details/WavingGrass.shader", "Shader"},
    {10502, "TerrainShaders/Details/WavingGrassBillboard.shader", "Shader"},
    {10503, "TerrainShaders/Splats/AddPassLightmap.shader", "Shader"},
    {10504, "TerrainShaders/Splats/AddPassVertexLit.shader", "Shader"},
    {10505, "TerrainShaders/Splats/FirstPassLightmap.shader", "Shader"},
    {10506, "TerrainShaders/Splats/FirstPassVertexLit.shader", "Shader"},
    {10507, "TerrainShaders/Trees/BillboardTree.shader", "Shader"},
    {10508, "TerrainShaders/Trees/SH-Tree Bark rendertex.shader", "Shader"},
    {10509, "TerrainShaders/Trees/SH-Tree Bark.shader", "Shader"},
    {10510, "TerrainShaders/Trees/SH-Tree Leaves rendertex.shader", "Shader"},
    {10511, "TerrainShaders/Trees/SH-Tree Leaves.shader", "Shader"},
    {10512, "TerrainShaders/Vegetation-TwoPassUnlit.shader", "Shader"},
    {10515, "TerrainShaders/Splats/BaseMapLightmap.shader", "Shader"},
    {10516, "TerrainShaders/Splats/BaseMapVertexLit.shader", "Shader"},
    {10517, "TerrainShaders/Splats/AddPassRealtime.shader", "Shader"},
    {10518, "TerrainShaders/Splats/FirstPassRealtime.shader", "Shader"},
    {10519, "TerrainShaders/Splats/BaseMapRealtime.shader", "Shader"},
    {11000, "GameSkin/GameSkin.guiskin", "MonoBehaviour"},
    {11001, "GameSkin/box.png", "Texture2D"},
    {11002, "GameSkin/button active.png", "Texture2D"},
    {11003, "GameSkin/button hover.png", "Texture2D"},
    {11004, "GameSkin/button on hover.png", "Texture2D"},
    {11005, "GameSkin/button on.png", "Texture2D"},
    {11006, "GameSkin/button.png", "Texture2D"},
    {11007, "GameSkin/horizontal scrollbar thumb.png", "Texture2D"},
    {11008, "GameSkin/horizontal scrollbar.png", "Texture2D"},
    {11009, "GameSkin/horizontalslider.png", "Texture2D"},
    {11010, "GameSkin/slider thumb active.png", "Texture2D"},
    {11011, "GameSkin/slider thumb.png", "Texture2D"},
    {11012, "GameSkin/slidert humb hover.png", "Texture2D"},
    {11013, "GameSkin/toggle active.png", "Texture2D"},
    {11014, "GameSkin/toggle hover.png", "Texture2D"},
    {11015, "GameSkin/toggle on hover.png", "Texture2D"},
    {11016, "GameSkin/toggle on.png", "Texture2D"},
    {11017, "GameSkin/toggle on active.png", "Texture2D"},
    {11018, "GameSkin/toggle.png", "Texture2D"},
    {11019, "GameSkin/vertical scrollbar thumb.png", "Texture2D"},
    {11020, "GameSkin/vertical scrollbar.png", "Texture2D"},
    {11021, "GameSkin/verticalslider.png", "Texture2D"},
    {11022, "GameSkin/window on.png", "Texture2D"},
    {11023, "GameSkin/window.png", "Texture2D"},
    {11024, "GameSkin/textfield.png", "Texture2D"},
    {11025, "GameSkin/textfield on.png", "Texture2D"},
    {11026, "GameSkin/textfield hover.png", "Texture2D"},
};

} // namespace

// ---- Built-in resources ----

void BuiltinResourceManager::InitializeResources() {
    // Meant to run once: a second pass would log every ID as a duplicate and add each entry again.
    for (const BuiltinResource& r : kBuiltinResources)
        RegisterResource(r.localID, r.name, r.className);
}

// The set's insert reports whether the ID was new. A repeat is only logged; `RegisterResource`
// still adds its entry afterwards.
void BuiltinResourceManager::RegisterUsedFileID(int localID, const std::string& name) {
    if (!m_UsedFileIDs.insert(localID).second)
        DebugStringToFile(Format("File ID %d is registered twice (%s)", localID, name.c_str()).c_str(),
                          0, "ResourceManager", 343, kLogError);
}

void BuiltinResourceManager::RegisterResource(int localID, const char* name, const char* className) {
    RegisterUsedFileID(localID, name);
    // The class name becomes a class ID here, once, so `Object` must already know the table's
    // classes when registration runs.
    Resource resource = {Object::StringToClassID(className), localID};
    m_Resources.insert(std::make_pair(std::string(name), resource));
}

// Returns the first entry of that name whose class is `classID` or derives from it and whose
// object resolves. For "Arial Rounded Bold.ttf" as Font, 10100 is skipped as a Material and 10102
// is tried. Asking for a base class that all three share would try 10100 first, so table order
// decides.
Object* BuiltinResourceManager::GetResource(int classID, const std::string& name, int hideFlags) {
    if (!gPersistentManager)
        return nullptr;
    std::pair<Resources::const_iterator, Resources::const_iterator> range = m_Resources.equal_range(name);
    for (Resources::const_iterator it = range.first; it != range.second; ++it) {
        // Tested on the registered class, before anything is resolved, so entries of other classes
        // sharing the name are never fetched.
        if (!Object::IsDerivedFromClassID(it->second.classID, classID))
            continue;
        int id = gPersistentManager->GetInstanceIDFromPathAndFileID(kResourcePath, it->second.localID);
        Object* object = PPtr<Object>::FromInstanceID(id);
        // The table only claims a class; the object found under the ID is checked too, since
        // callers may cast the result to the class they asked for.
        if (object && Object::IsDerivedFromClassID(object->GetClassID(), classID)) {
            // Applied to the object itself on every successful lookup, so the latest caller's
            // flags replace those of earlier ones.
            object->SetHideFlags(hideFlags);
            return object;
        }
        // The text holds the name but not the local ID, so failing entries of one name give the
        // same message. The loop then goes on to the next entry.
        const std::string message = "The resource " + name + " could not be loaded from the resource file!";
        if (LogFirstOfRepeats(message))
            DebugStringToFile(message, 0, "ResourceManager", 313, kLogError);
    }
    // Also reached, with no message, when the name is unknown or none of its entries fits the
    // class.
    return nullptr;
}

void BuiltinResourceManager::RegisterBuiltinScripts() { RegisterBuiltinScript(12001, "GUISkin"); }

void BuiltinResourceManager::RegisterBuiltinScript(int localID, const char* className) {
    DoRegisterBuiltinScript(localID, className, "Kelvo Engine Special", false);
}

// Makes the script object, fills it in, and only then binds it to `localID` under `kResourcePath`.
void BuiltinResourceManager::DoRegisterBuiltinScript(int localID, const char* className,
                                                     const char* assemblyName, bool editorScript) {
    // The script asset class comes with the script runtime.
    Object* script = Object::Produce(Object::StringToClassID("MonoScript"), 0);
    // Without the class there is nothing to fill in; the failure is logged and the engine goes on
    // without this script.
    if (!script) {
        DebugStringToFile(Format("Can't make the built-in script %s: there is no script asset class",
                                 className)
                              .c_str(),
                          0, "ResourceManager", 0, kLogError);
        return;
    }
    // Must precede the initialization and the name, which a later reset could wipe out.
    script->Reset();
    InitializeBuiltinMonoScript(*script, className, assemblyName, editorScript);
    script->SetName(className);
    script->SetDirty();
    // Without a persistent manager the script still exists in memory but has no place under the
    // resource path.
    if (gPersistentManager)
        gPersistentManager->MakeObjectPersistentAtFileID(script->GetInstanceID(), localID, kResourcePath);
    script->SetHideFlags(4);
}

// ---- Resource manager and asset bundles ----

namespace {
// Only the query is lower-cased, so the container's keys must already be lower-case:
// "Textures/Wall" looks for "textures/wall". An unknown path gives an empty range, its two
// iterators equal.
ResourceRange PathRange(const ResourceContainer& container, const std::string& path) {
    return container.equal_range(ToLower(path));
}
} // namespace

// Both classes are only ever read: their streamed writer slot writes nothing.
IMPLEMENT_CLASS(ResourceManager)

template <class TransferFunction> void ResourceManager::Transfer(TransferFunction& transfer) {
    // The base class's fields come first, then this class's own; streamed data is read in the
    // order of these calls, so it must match the order in which the data was written.
    Super::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
}
IMPLEMENT_OBJECT_SERIALIZE_READ_ONLY(ResourceManager)

ResourceRange ResourceManager::GetPathRange(const std::string& path) const {
    return PathRange(m_Container, path);
}

// The iterators point into `m_Container` itself, so a range must not be kept across a new read of
// the object.
ResourceRange ResourceManager::GetAll() const { return ResourceRange(m_Container.begin(), m_Container.end()); }

// The cast is unchecked and relies on the context slot holding a `ResourceManager`; an empty slot
// comes back as null.
ResourceManager* GetResourceManager() {
    return static_cast<ResourceManager*>(GetManagerPtrFromContext(ManagerContext::kResourceManager));
}

IMPLEMENT_CLASS(AssetBundle)

template <class TransferFunction> void AssetBundle::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
    // Stored apart from the container, so reading it adds no path entry.
    transfer.Transfer(m_MainAsset, "m_MainAsset");
}
IMPLEMENT_OBJECT_SERIALIZE_READ_ONLY(AssetBundle)

ResourceRange AssetBundle::GetPathRange(const std::string& path) const { return PathRange(m_Container, path); }

// Covers the container only; the main asset appears here just when the container lists it as well.
ResourceRange AssetBundle::GetAll() const { return ResourceRange(m_Container.begin(), m_Container.end()); }
