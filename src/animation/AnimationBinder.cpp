/*
 * Resolves the curves of animation clips to writable targets, and can sample a clip directly
 * without states. For blended playback InsertAnimationClipCurveIDs numbers the distinct curve IDs,
 * BindCurves resolves them against a hierarchy and renumbers the survivors, and
 * CalculateAnimationClipCurves uses those numbers to fill a state's curve table, so they must run
 * in that order. SampleAnimation instead binds and writes one curve at a time. Both routes end in
 * CalculateTargetPtr, which caches type trees by class in the binder. Lookup keys and curve tables
 * hold raw pointers into the clips and go stale when a clip's records move.
 */
#include "animation/AnimationBinder.h"

#include "animation/AnimationClip.h"
#include "animation/AnimationState.h"
#include "core/GameObjectUtility.h"
#include "core/ObjectSerialize.h"
#include "core/Transform.h"
#include "core/TransformPath.h"
#include "mesh/Renderer.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoScript.h"
#include "serialize/TransferFlags.h"
#include "serialize/TypeTree.h"
#include "shaders/FastPropertyName.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/attrdefs.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

const int kRendererClassID = 25;
const int kMaterialClassID = 21;
const int kScriptClassID = 114;
// The binding mark in an object's temporary flags.
const UInt32 kBindingMark = 1;

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

MonoScript* ScriptOf(const AnimationClip::FloatCurve& record) { return record.script; }

// A float or bool field of the script instance, in place.
bool ScriptFieldTarget(MonoBehaviour& behaviour, const char* name, void** outTarget, int* outType) {
    // Mono's field offset counts from the start of the object, header included, so adding it to
    // the instance pointer gives the field itself. A static field has no storage in the instance
    // and is refused.
    MonoObject* instance = behaviour.GetInstance();
    MonoClass* klass = instance ? mono_object_get_class(instance) : nullptr;
    MonoClassField* field = klass ? mono_class_get_field_from_name(klass, name) : nullptr;
    if (!field || (mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC))
        return false;
    int kind;
    switch (mono_type_get_type(mono_field_get_type(field))) {
    case MONO_TYPE_R4: kind = kBindFloat; break;
    case MONO_TYPE_BOOLEAN: kind = kBindFloatToBool; break;
    default: return false;
    }
    *outTarget = reinterpret_cast<char*>(instance) + mono_field_get_offset(field);
    *outType = kind;
    return true;
}

} // namespace

// Strings are compared by content, so equal records of two clips share one entry although their
// character pointers differ.
bool operator<(const CurveID& a, const CurveID& b) {
    if (a.classID != b.classID)
        return a.classID < b.classID;
    if (int c = std::strcmp(a.path, b.path))
        return c < 0;
    if (int c = std::strcmp(a.attribute, b.attribute))
        return c < 0;
    // std::less gives a total order over unrelated pointers, which the built-in < does not promise
    // and the map needs.
    return std::less<MonoScript*>()(a.script, b.script);
}

// Starting from an empty lookup and 0, the indices run from 0 to size - 1 without gaps, and
// BindCurves relies on this when it sizes its array by lookup.size(). If two clips animate the
// position of path "Arm", the second insert keeps the first index and nextIndex stays put.
void InsertCurveIDIntoLookup(const CurveID& id, CurveIDLookup& lookup, int& nextIndex) {
    if (lookup.emplace(id, nextIndex).second)
        ++nextIndex;
}

// The attribute names spelled out here must match those in CalculateAnimationClipCurves and
// CalculateTargetPtr, or the curves are not found again.
void InsertAnimationClipCurveIDs(CurveIDLookup& lookup, AnimationClip& clip, int& nextIndex) {
    for (const AnimationClip::QuaternionCurve& r : clip.GetRotationCurves())
        InsertCurveIDIntoLookup(CurveID(r.path.c_str(), 4, "m_LocalRotation", nullptr), lookup, nextIndex);
    for (const AnimationClip::Vector3Curve& r : clip.GetPositionCurves())
        InsertCurveIDIntoLookup(CurveID(r.path.c_str(), 4, "m_LocalPosition", nullptr), lookup, nextIndex);
    for (const AnimationClip::Vector3Curve& r : clip.GetScaleCurves())
        InsertCurveIDIntoLookup(CurveID(r.path.c_str(), 4, "m_LocalScale", nullptr), lookup, nextIndex);
    for (const AnimationClip::FloatCurve& r : clip.GetFloatCurves())
        InsertCurveIDIntoLookup(CurveID(r.path.c_str(), r.classID, r.attribute.c_str(), ScriptOf(r)), lookup,
                                nextIndex);
}

namespace {

// The three transform kinds ask the state whether it mixes the transform; float and material
// curves pass. It reads the targetObject that BindCurves stored, so the curves must be bound
// first.
bool IsMixedIn(const BoundCurves& curves, int index, AnimationState& state) {
    const BoundCurve& bound = curves[static_cast<size_t>(index)];
    const int kind = GetBoundCurveKind(bound.targetType);
    if (kind == kBindTransformRotation || kind == kBindTransformPosition || kind == kBindTransformScale)
        return state.ShouldMixTransform(*static_cast<Transform*>(bound.targetObject));
    return true;
}

void AssignBoundCurve(const CurveIDLookup& lookup, const CurveID& id, void* curve, const BoundCurves& curves,
                      AnimationState& state) {
    auto found = lookup.find(id);
    // BindCurves erased the IDs that did not resolve, so their curves get no table entry.
    if (found == lookup.end())
        return;
    const int index = found->second;
    if (index < 0 || index >= state.GetCurveCount() || static_cast<size_t>(index) >= curves.size())
        return;
    if (IsMixedIn(curves, index, state))
        state.GetCurves()[index] = curve;
}

} // namespace

// Entries without a match are left as they were, and when two records share an ID the later one
// wins. The table stores addresses of the clip's own curves, so it must be filled again after the
// clip's arrays move.
void CalculateAnimationClipCurves(const CurveIDLookup& lookup, AnimationClip& clip, const BoundCurves& curves,
                                  AnimationState& state) {
    for (AnimationClip::QuaternionCurve& r : clip.GetRotationCurves())
        if (r.curve.GetKeyCount() >= 2)
            AssignBoundCurve(lookup, CurveID(r.path.c_str(), 4, "m_LocalRotation", nullptr), &r.curve, curves, state);
    for (AnimationClip::Vector3Curve& r : clip.GetPositionCurves())
        if (r.curve.GetKeyCount() >= 2)
            AssignBoundCurve(lookup, CurveID(r.path.c_str(), 4, "m_LocalPosition", nullptr), &r.curve, curves, state);
    for (AnimationClip::Vector3Curve& r : clip.GetScaleCurves())
        if (r.curve.GetKeyCount() >= 2)
            AssignBoundCurve(lookup, CurveID(r.path.c_str(), 4, "m_LocalScale", nullptr), &r.curve, curves, state);
    for (AnimationClip::FloatCurve& r : clip.GetFloatCurves())
        if (r.curve.GetKeyCount() >= 2)
            AssignBoundCurve(lookup, CurveID(r.path.c_str(), r.classID, r.attribute.c_str(), ScriptOf(r)), &r.curve,
                             curves, state);
}

// The letters after the property's dot pick the kind, and for scale and offset the last letter of
// the whole attribute picks the axis. "[1]._Color.r" gives slot 1, property _Color, component 0;
// "_MainTex.offset.y" gives slot 0, property _MainTex, component 3; "_Glossiness" has no dot and
// becomes a plain float.
bool ParseMaterialAttribute(const char* attribute, int& slot, int& kind, int& propertyIndex, int& component) {
    slot = 0;
    kind = kUnbound;
    propertyIndex = 0;
    component = 0;
    const char* name = attribute;
    if (*name == '[') {
        const char* dot = std::strchr(name, '.');
        if (!dot)
            return false;
        // Digits only, at least one, bounded: "[-1]." or an overflowing slot does not bind.
        const char* d = name + 1;
        if (d == dot || *d < '0' || *d > '9')
            return false;
        long long value = 0;
        // The limit is tested after each digit, so value is at most INT_MAX before it is
        // multiplied and the long long cannot overflow.
        for (; d < dot && *d >= '0' && *d <= '9'; ++d) {
            value = value * 10 + (*d - '0');
            if (value > INT_MAX)
                return false;
        }
        slot = static_cast<int>(value);
        name = dot + 1;
    }
    const char* dot = std::strchr(name, '.');
    std::string property = dot ? std::string(name, dot) : std::string(name);
    if (!dot) {
        kind = kBindMaterialFloat;
    } else {
        const char* text = dot + 1;
        const size_t length = std::strlen(attribute);
        const char last = length ? attribute[length - 1] : '\0';
        switch (text[0]) {
        case 'x': kind = kBindMaterialColor; component = 0; break;
        // A lone r is the red channel; a longer suffix such as "rotation" is the texture rotation.
        case 'r':
            if (text[1] == '\0') {
                kind = kBindMaterialColor;
                component = 0;
            } else {
                kind = kBindMaterialUVRotation;
            }
            break;
        case 'y': case 'g': kind = kBindMaterialColor; component = 1; break;
        case 'z': case 'b': kind = kBindMaterialColor; component = 2; break;
        case 'w': case 'a': kind = kBindMaterialColor; component = 3; break;
        case 's': kind = kBindMaterialScaleAndOffset; component = last == 'x' ? 0 : 1; break;
        case 'o': kind = kBindMaterialScaleAndOffset; component = last == 'x' ? 2 : 3; break;
        default: slot = 0; return false;
        }
    }
    Tintora::FastPropertyName interned;
    interned.SetName(property.c_str());
    // An index needing more than its 20 bits would spill into the component bits.
    if (interned.index < 0 || interned.index >= (1 << kBindPropertyBits)) {
        slot = 0;
        kind = kUnbound;
        component = 0;
        return false;
    }
    propertyIndex = interned.index;
    return true;
}

// Clears one bit and keeps the other temporary flags. BindCurves needs this before it marks, or
// marks from an earlier binding would turn up as roots.
void ClearTransformTemporaryFlag(Transform& transform) {
    transform.SetTemporaryFlags(transform.GetTemporaryFlags() & ~kBindingMark);
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        ClearTransformTemporaryFlag(transform.GetChild(i));
}

// The walk stops at a marked transform: with the root unmarked and both Arm and Arm/Hand marked,
// it yields Arm alone. Roots are appended, so the caller clears the vector first.
void CalculateTransformRoots(Transform& transform, std::vector<Transform*>& roots) {
    if (transform.GetTemporaryFlags() & kBindingMark) {
        roots.push_back(&transform);
        return;
    }
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        CalculateTransformRoots(transform.GetChild(i), roots);
}

// The cache owns its trees. Script trees are not in it, as CalculateTargetPtr frees those itself.
AnimationBinder::~AnimationBinder() {
    for (auto& entry : m_Classes)
        delete entry.second;
}

AnimationBinder& GetAnimationBinder() {
    static AnimationBinder s_Binder;
    return s_Binder;
}

// On false the outputs are null and kUnbound, because they are reset first and stored only on
// success. For the material class the target is the renderer, and outTarget carries a slot number
// instead of an address.
bool AnimationBinder::CalculateTargetPtr(int classID, Object* target, const char* attribute, void** outTarget,
                                         int* outType) {
    *outTarget = nullptr;
    *outType = kUnbound;
    if (!target)
        return false;
    if (classID == Transform::GetClassIDStatic()) {
        Transform& t = *static_cast<Transform*>(target);
        // The blender writes the local values in place, as the transform stores them.
        if (std::strcmp(attribute, "m_LocalPosition") == 0) {
            *outTarget = const_cast<Vector3f*>(&t.GetLocalPosition());
            *outType = kBindTransformPosition;
            return true;
        }
        if (std::strcmp(attribute, "m_LocalScale") == 0) {
            *outTarget = const_cast<Vector3f*>(&t.GetLocalScale());
            *outType = kBindTransformScale;
            return true;
        }
        if (std::strcmp(attribute, "m_LocalRotation") == 0) {
            *outTarget = const_cast<Quaternionf*>(&t.GetLocalRotation());
            *outType = kBindTransformRotation;
            return true;
        }
    } else if (classID == kMaterialClassID) {
        // The slot travels in the pointer; kind, property and component are packed into the type.
        // "[2]._Color.g" with property index 5 gives slot 2 and type 7 | 5 << 4 | 1 << 28 =
        // 0x10000057.
        int slot, kind, property, component;
        if (!ParseMaterialAttribute(attribute, slot, kind, property, component))
            return false;
        *outTarget = reinterpret_cast<void*>(static_cast<intptr_t>(slot));
        *outType = static_cast<int>(static_cast<UInt32>(kind) | static_cast<UInt32>(property) << kBindPropertyShift |
                                    static_cast<UInt32>(component) << kBindComponentShift);
        return true;
    }

    // Fields found through the class's type tree; a script's differs per script.
    TypeTree* tree = nullptr;
    // Frees a script's tree on return, so no address handed out may point into the tree.
    std::unique_ptr<TypeTree> scriptTree;
    auto cached = m_Classes.find(classID);
    if (classID != kScriptClassID && cached != m_Classes.end()) {
        tree = cached->second;
    } else {
        // A cached tree is built from the first target of its class and reused for later ones.
        // Only its byte offsets carry over; a direct pointer would still lead to that first
        // object, which is why direct pointers are followed just for scripts, whose tree is fresh.
        tree = new TypeTree();
        GenerateTypeTree(*target, tree, kSkipHierarchyLinks);
        ++m_GeneratedTrees;
        if (classID == kScriptClassID)
            scriptTree.reset(tree);
        else
            m_Classes[classID] = tree;
    }
    const TypeTree* node = FindAttributeInTypeTree(*tree, attribute);
    if (!node)
        return false;
    void* address = nullptr;
    if (node->m_ByteOffset != -1) {
        address = reinterpret_cast<char*>(target) + node->m_ByteOffset;
    } else if (classID == kScriptClassID && node->m_DirectPtr && node->m_Father == tree) {
        // The walk hands script values over through copies of its own, so its pointer is good
        // only for the behaviour's own fields; a script field is found in the managed instance,
        // which the collector never moves.
        const Object::RTTI* rtti = Object::ClassIDToRTTI(classID);
        // A range check: data must lie within the first size bytes from self. data >= self comes
        // first because the unsigned difference would wrap for a lower address. With size 96, a
        // pointer 40 bytes in is used as it stands, and one 200 bytes away goes to the managed
        // lookup.
        const uintptr_t self = reinterpret_cast<uintptr_t>(target);
        const uintptr_t data = reinterpret_cast<uintptr_t>(node->m_DirectPtr);
        if (rtti && data >= self && data - self < static_cast<uintptr_t>(rtti->size))
            address = node->m_DirectPtr;
        else
            return ScriptFieldTarget(*static_cast<MonoBehaviour*>(target), node->m_Name.c_str(), outTarget, outType);
    } else {
        return false;
    }
    if (node->m_Type == "float")
        *outType = kBindFloat;
    else if (node->m_Type == "bool")
        *outType = kBindFloatToBool;
    else
        return false;
    *outTarget = address;
    return true;
}

// Needs distinct lookup indices from 0 to size - 1. An entry either fills its slot in curves or is
// erased, and surviving indices can change, so the states' curve tables must be filled after this
// call.
void AnimationBinder::BindCurves(CurveIDLookup& lookup, Transform& root, BoundCurves& curves,
                                 BoundMaterials& materials, std::vector<Transform*>& roots, int& changeMask) {
    // Default entries have type kUnbound, which is how the compaction below recognises the slots
    // of erased IDs.
    curves.assign(lookup.size(), BoundCurve());
    materials.clear();
    roots.clear();
    changeMask = 0;
    ClearTransformTemporaryFlag(root);

    bool removed = false;
    for (auto it = lookup.begin(); it != lookup.end();) {
        const CurveID& id = it->first;
        BoundCurve& bound = curves[static_cast<size_t>(it->second)];
        Transform* transform = id.path[0] == '\0' ? &root : FindRelativeTransformWithPath(root, id.path);
        Kelvo::Component* component = nullptr;
        if (transform) {
            Kelvo::GameObject* go = transform->GetGameObjectPtr();
            if (go)
                component = id.classID == kMaterialClassID
                                ? go->QueryComponentImplementation(kRendererClassID)
                                : GetComponentWithScript(*go, id.classID, id.script);
        }
        void* target = nullptr;
        int type = kUnbound;
        if (!component || !CalculateTargetPtr(id.classID, component, id.attribute, &target, &type)) {
            it = lookup.erase(it);
            removed = true;
            continue;
        }
        if (id.classID == Transform::GetClassIDStatic()) {
            transform->SetTemporaryFlags(transform->GetTemporaryFlags() | kBindingMark);
            // Prefixes are tested because an attribute longer than the three exact names goes
            // through the type tree and, if it binds, must set the same bit.
            if (StartsWith(id.attribute, "m_LocalRotation"))
                changeMask |= kRotationChanged;
            else if (StartsWith(id.attribute, "m_LocalPosition"))
                changeMask |= kPositionChanged;
            else if (StartsWith(id.attribute, "m_LocalScale"))
                changeMask |= kScaleChanged;
        }
        bound.targetPtr = target;
        bound.targetType = static_cast<UInt32>(type);
        bound.targetObject = component;
        if (GetBoundCurveKind(bound.targetType) >= kBindMaterialFloat) {
            Renderer* renderer = static_cast<Renderer*>(component);
            const SInt32 slot = static_cast<SInt32>(reinterpret_cast<intptr_t>(target));
            // Curves for _Color.r and _Color.g of the same renderer and slot find the same entry,
            // and with it the same cached instance. targetPtr then takes the entry's index, since
            // the entry's address could change as the vector grows.
            size_t m = 0;
            while (m < materials.size() && !(materials[m].renderer == renderer && materials[m].materialIndex == slot))
                ++m;
            if (m == materials.size()) {
                BoundMaterial added;
                added.materialIndex = slot;
                added.renderer = renderer;
                materials.push_back(added);
            }
            bound.targetPtr = reinterpret_cast<void*>(static_cast<intptr_t>(m));
        }
        ++it;
    }

    if (removed) {
        if (lookup.empty()) {
            curves.clear();
        } else {
            // Keep the bound ones together in index order and renumber the entries to match.
            std::vector<SInt32> newIndex(curves.size(), -1);
            // With four curves and index 1 erased, newIndex becomes 0, -1, 1, 2. kept never passes
            // i, so copying down overwrites no curve still to be read. The remaining lookup
            // entries cannot meet the -1, as their curves are bound.
            size_t kept = 0;
            for (size_t i = 0; i < curves.size(); ++i) {
                if (curves[i].targetType == kUnbound)
                    continue;
                newIndex[i] = static_cast<SInt32>(kept);
                curves[kept++] = curves[i];
            }
            curves.resize(kept);
            for (auto& entry : lookup)
                entry.second = newIndex[static_cast<size_t>(entry.second)];
        }
    }
    // Reads the marks set in the loop above, so it has to come after it.
    CalculateTransformRoots(root, roots);
}

bool AnimationBinder::BindCurve(const CurveID& id, BoundCurve& bound, Transform& root) {
    Transform* transform = id.path[0] == '\0' ? &root : FindRelativeTransformWithPath(root, id.path);
    if (!transform || !transform->GetGameObjectPtr())
        return false;
    // The first component of the class; the script is not consulted, and no material is one.
    Kelvo::Component* component = transform->GetGameObjectPtr()->QueryComponentImplementation(id.classID);
    void* target = nullptr;
    int type = kUnbound;
    if (!component || !CalculateTargetPtr(id.classID, component, id.attribute, &target, &type))
        return false;
    bound.targetPtr = target;
    bound.targetType = static_cast<UInt32>(type);
    bound.targetObject = component;
    return true;
}

// Binds afresh on each call and keeps no addresses, so a hierarchy changed between calls needs no
// separate rebind. A curve that does not bind is skipped and the others are still written.
void SampleAnimation(Kelvo::GameObject& gameObject, AnimationClip& clip, float time, int wrapMode) {
    Transform* root = gameObject.QueryComponent<Transform>();
    if (!root)
        return;
    const float t = WrapTime(time, clip.GetRange(), wrapMode);
    AnimationBinder& binder = GetAnimationBinder();
    BoundCurve bound;
    for (const AnimationClip::QuaternionCurve& r : clip.GetRotationCurves()) {
        // bound is reused from curve to curve and a failed bind leaves it untouched, so the write
        // must be skipped, or the value would land in the previous target.
        if (r.curve.GetKeyCount() < 2 ||
            !binder.BindCurve(CurveID(r.path.c_str(), 4, "m_LocalRotation", nullptr), bound, *root))
            continue;
        *static_cast<Quaternionf*>(bound.targetPtr) = NormalizeSafe(r.curve.Evaluate(t));
        // The value was stored straight into the object's memory, so the object has to be told
        // afterwards.
        bound.targetObject->AwakeFromLoad(false);
        bound.targetObject->SetDirty();
    }
    // Position and scale records have the same type, so one loop serves both; vectors and names
    // must stay paired.
    const AnimationClip::Vector3Curves* vectors[2] = {&clip.GetPositionCurves(), &clip.GetScaleCurves()};
    const char* names[2] = {"m_LocalPosition", "m_LocalScale"};
    for (int v = 0; v < 2; ++v) {
        for (const AnimationClip::Vector3Curve& r : *vectors[v]) {
            if (r.curve.GetKeyCount() < 2 || !binder.BindCurve(CurveID(r.path.c_str(), 4, names[v], nullptr), bound, *root))
                continue;
            *static_cast<Vector3f*>(bound.targetPtr) = r.curve.Evaluate(t);
            bound.targetObject->AwakeFromLoad(false);
            bound.targetObject->SetDirty();
        }
    }
    for (const AnimationClip::FloatCurve& r : clip.GetFloatCurves()) {
        if (r.curve.GetKeyCount() < 2 ||
            !binder.BindCurve(CurveID(r.path.c_str(), r.classID, r.attribute.c_str(), ScriptOf(r)), bound, *root))
            continue;
        const float value = r.curve.Evaluate(t);
        // A float record that names a whole transform value, such as m_LocalPosition, binds with a
        // vector kind and is skipped here. For a bool, 0.5 stores 1 and 0.0005 stores 0.
        const int kind = GetBoundCurveKind(bound.targetType);
        if (kind == kBindFloat)
            *static_cast<float*>(bound.targetPtr) = value;
        else if (kind == kBindFloatToBool)
            *static_cast<UInt8*>(bound.targetPtr) = (value > 0.001f || value < -0.001f) ? 1 : 0;
        else
            continue;
        bound.targetObject->AwakeFromLoad(false);
        bound.targetObject->SetDirty();
    }
}
