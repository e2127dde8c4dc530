#pragma once
// Binding turns the names a clip animates (a transform path, a component class, a script, an
// attribute) into addresses once, so that sampling only evaluates curves and writes numbers.
#include "core/Types.h"

#include <map>
#include <vector>

class AnimationClip;
class AnimationState;
class MonoScript;
class Object;
class Renderer;
class Transform;
class TypeTree;
namespace Kelvo {
class GameObject;
class Material;
}

// What a bound curve writes: bits 0 to 3 of its type. The material kinds carry the interned
// property name in bits 4 to 23 and the component index in bits 28 to 31.
enum BoundCurveKind {
    kUnbound = 0,
    kBindFloat = 1,
    kBindTransformRotation = 2,
    kBindTransformPosition = 3,
    kBindTransformScale = 4,
    kBindFloatToBool = 5,
    kBindMaterialFloat = 6,
    kBindMaterialColor = 7,
    kBindMaterialUVRotation = 8,
    kBindMaterialScaleAndOffset = 9,
};
enum { kBindTypeMask = 0xF, kBindPropertyShift = 4, kBindPropertyBits = 20, kBindComponentShift = 28 };

inline int GetBoundCurveKind(UInt32 type) { return static_cast<int>(type & kBindTypeMask); }
inline int GetBoundCurveProperty(UInt32 type) {
    return static_cast<int>((type >> kBindPropertyShift) & ((1u << kBindPropertyBits) - 1));
}
inline int GetBoundCurveComponent(UInt32 type) { return static_cast<int>(type >> kBindComponentShift); }

// One distinct curve of all states of a component, resolved.
struct BoundCurve {
    void* targetPtr = nullptr;  // the value written; for material kinds the bound material's index
    UInt32 targetType = 0;      // BoundCurveKind, with the material fields
    UInt32 stateMask = 0;       // bit i: state i of the sorted list blends normally with this curve
    Object* targetObject = nullptr; // the component written
};

// One animated (renderer, material slot).
struct BoundMaterial {
    SInt32 materialIndex = 0;
    Renderer* renderer = nullptr;
    Kelvo::Material* instance = nullptr; // the renderer's own copy, cached during one update
};

// The identity of a curve across clips. The strings point into the clip's records.
struct CurveID {
    const char* path;
    SInt32 classID;
    const char* attribute;
    MonoScript* script;
    CurveID(const char* p, SInt32 c, const char* a, MonoScript* s) : path(p), classID(c), attribute(a), script(s) {}
};
// Class (signed), path, attribute, then script pointer.
bool operator<(const CurveID& a, const CurveID& b);

typedef std::map<CurveID, SInt32> CurveIDLookup;
typedef std::vector<BoundCurve> BoundCurves;
typedef std::vector<BoundMaterial> BoundMaterials;

// Inserts the ID with the next index unless present.
void InsertCurveIDIntoLookup(const CurveID& id, CurveIDLookup& lookup, int& nextIndex);
// The clip's rotation, position, scale and float records, in that order.
void InsertAnimationClipCurveIDs(CurveIDLookup& lookup, AnimationClip& clip, int& nextIndex);
// Fills the state's curve table with the clip's curves of two keys or more that the state mixes.
void CalculateAnimationClipCurves(const CurveIDLookup& lookup, AnimationClip& clip, const BoundCurves& curves,
                                  AnimationState& state);

// A material attribute ("[1]._Color.r", "_MainTex.offset.y", "_Glossiness") read into the slot,
// the kind, the property name's index and the component; false when it cannot be bound.
bool ParseMaterialAttribute(const char* attribute, int& slot, int& kind, int& propertyIndex, int& component);

// Clears the binding mark of the transform and everything below it.
void ClearTransformTemporaryFlag(Transform& transform);
// The topmost marked transforms, in hierarchy order.
void CalculateTransformRoots(Transform& transform, std::vector<Transform*>& roots);

class AnimationBinder {
public:
    AnimationBinder() {}
    ~AnimationBinder();
    AnimationBinder(const AnimationBinder&) = delete;
    AnimationBinder& operator=(const AnimationBinder&) = delete;

    // Resolves every entry against the hierarchy below root; entries that do not resolve are
    // removed and the rest renumbered densely in key order.
    void BindCurves(CurveIDLookup& lookup, Transform& root, BoundCurves& curves, BoundMaterials& materials,
                    std::vector<Transform*>& roots, int& changeMask);
    // One curve for sampling without states: path, first component of the class, target.
    bool BindCurve(const CurveID& id, BoundCurve& bound, Transform& root);
    bool CalculateTargetPtr(int classID, Object* target, const char* attribute, void** outTarget, int* outType);

    // How many type trees were generated for binding so far (classes once, scripts every time).
    int GetGeneratedTypeTreeCount() const { return m_GeneratedTrees; }
    bool HasCachedTypeTree(int classID) const { return m_Classes.count(classID) != 0; }

private:
    std::map<int, TypeTree*> m_Classes;
    int m_GeneratedTrees = 0;
};

AnimationBinder& GetAnimationBinder();

// Samples one clip on the game object at the wrapped time, without states.
void SampleAnimation(Kelvo::GameObject& gameObject, AnimationClip& clip, float time, int wrapMode);
