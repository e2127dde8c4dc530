/*
 * Declares the scene-tree node and the two sets of bit flags that go with it: one tells which
 * kinds of scale a transform or its chain of ancestors has, the other what a change touched. The
 * local getters hand out references to members, while the world getters return fresh values whose
 * cost grows with depth. Setters tell the whole subtree unless named WithoutNotification.
 * SetParent updates both ends of a link, whereas the raw accessors leave that to the caller.
 */
#pragma once
// The component every game object has: position, rotation and scale relative to its parent,
// and the links of the scene hierarchy. Only local values are stored; world values are
// computed on request by walking up the parents.
#include "core/GameObject.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <vector>

// Bits, not plain cases: CalculateTransformMatrix combines them along the ancestors, and 10 means
// uniform and mirrored.
enum TransformType {
    kNoScaleTransform = 0,
    kUniformScaleTransform = 2,
    kNonUniformScaleTransform = 4,
    kOddNegativeScaleTransform = 8,
};

class Transform : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(Transform, Kelvo::Component, 4)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::vector<ImmediatePtr<Transform>> TransformComList;
    typedef TransformComList::iterator iterator;
    enum SetParentOption { kWorldPositionStays = 1 };

    Transform();
    ~Transform() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override;
    void Reset() override;
    int CalculateSupportedMessages() override;
    void Activate() override;

    // ---- Hierarchy ----
    Transform* GetParent() const { return m_Father; }
    Transform& GetRoot();
    int GetChildrenCount() const { return static_cast<int>(m_Children.size()); }
    // i must lie between 0 and GetChildrenCount() - 1, and the link there must resolve to a
    // transform.
    Transform& GetChild(int i) const { return *m_Children[static_cast<size_t>(i)]; }
    iterator begin() { return m_Children.begin(); }
    iterator end() { return m_Children.end(); }
    iterator Find(const Transform* child);
    // Returns false and changes nothing if the move would close a loop; a null parent makes this a
    // root. Without kWorldPositionStays the local values are kept, so the object may jump in the
    // world.
    bool SetParent(Transform* parent, int options = kWorldPositionStays);
    void RemoveFromParent();

    // ---- Local values ----
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    void SetLocalPosition(const Vector3f& p);
    void SetLocalRotationSafe(const Quaternionf& q);
    void SetLocalScale(const Vector3f& s);
    // Describes the local scale alone; CalculateTransformMatrix returns the type with the
    // ancestors included.
    int GetTransformType() const { return m_InternalTransformType; }

    // ---- World values ----
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    Matrix3x3f GetWorldRotationAndScale() const;
    Vector3f GetWorldScaleLossy() const;
    void SetPosition(const Vector3f& p);
    void SetRotation(const Quaternionf& q);
    void SetRotationSafe(const Quaternionf& q);
    void SetPositionAndRotationSafe(const Vector3f& p, const Quaternionf& q);
    void SetPositionWithoutNotification(const Vector3f& p);
    void SetPositionAndRotationSafeWithoutNotification(const Vector3f& p, const Quaternionf& q);
    void SetWorldRotationAndScale(const Matrix3x3f& m);

    void RotateAroundLocal(const Vector3f& axis, float angle);
    void RotateAroundLocalSafe(const Vector3f& axis, float angle);
    void RotateAroundSafe(const Vector3f& worldAxis, float angle);

    Vector3f TransformPoint(const Vector3f& p) const;
    Vector3f InverseTransformPoint(const Vector3f& p) const;
    Vector3f TransformDirection(const Vector3f& d) const;
    Vector3f InverseTransformDirection(const Vector3f& d) const;

    // ---- Matrices ----
    int CalculateTransformMatrix(Matrix4x4f& out) const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;

    // ---- Messages ----
    void SendTransformChanged(int mask);
    void BroadcastMessageAny(const MessageIdentifier& message, MessageData& data);

    void RecalculateTransformType();

    // The raw links, for loading, cloning and path searches.
    TransformComList& GetChildrenInternal() { return m_Children; }
    ImmediatePtr<Transform>& GetParentPtrInternal() { return m_Father; }

private:
    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    // Derived from m_LocalScale by RecalculateTransformType. A stale kNoScaleTransform would make
    // the matrices leave out the scale.
    SInt8 m_InternalTransformType;
    TransformComList m_Children;
    // Null for a root. While it is set, the father's m_Children is meant to contain this
    // transform; CheckConsistency adds a missing entry.
    ImmediatePtr<Transform> m_Father;
};

// Combined into the mask sent with kTransformChanged: SetLocalScale sends 1 | 2 | 8 = 11.
enum TransformChangeMask {
    kPositionChanged = 1,
    kRotationChanged = 2,
    kScaleChanged = 8,
};

float InverseSafe(float f);
Vector3f InverseSafe(const Vector3f& v);
int GetTransformDepth(const Transform& transform);
bool IsChildOrSameTransform(const Transform& transform, const Transform& ancestor);
int CalculateScaleOnlyTransform(const Transform& transform, Matrix4x4f& out);
