/*
 * Computes world positions, rotations and matrices by combining a transform's local values with
 * those of each ancestor, and turns world values given to the setters back into local ones. A
 * notifying setter stores the local value, marks the object dirty and then sends kTransformChanged
 * down the subtree; the WithoutNotification setters do only the first step. Parent and child links
 * are held at both ends, and SetParent keeps them in step. A cached type says whether the local
 * scale matters, so code that changes m_LocalScale has to call RecalculateTransformType before
 * matrices or inverse points are computed.
 */
#include "core/Transform.h"

#include "core/Logging.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(Transform)

namespace {

// Two scale components count as equal within 1e-6.
bool ScaleEqual(float a, float b) { return std::fabs(a - b) < 1e-6f; }

// The angle is in radians and the axis must have unit length; a quaternion stores the half angle,
// so a half turn about z gives (0, 0, 1, 0).
Quaternionf AxisAngle(const Vector3f& axis, float angle) {
    float s = std::sin(angle * 0.5f);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

Quaternionf DivideByLength(const Quaternionf& q) {
    float length = std::sqrt(Dot(q, q));
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

Matrix3x3f Multiply(const Matrix3x3f& a, const Matrix3x3f& b) {
    Matrix3x3f r = a;
    r *= b;
    return r;
}

Matrix3x3f RotationMatrix(const Quaternionf& q) {
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    return m;
}

bool IsValidFloatValue(float f) { return std::isfinite(f); }

Vector3f ScaleVec(const Vector3f& a, const Vector3f& b) {
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}

} // namespace

// A factor no larger than epsilon inverts to 0 instead of a huge or infinite value, so undoing a
// flattened axis gives coordinate 0.
float InverseSafe(float f) { return std::fabs(f) > Vector3f::epsilon ? 1.0f / f : 0.0f; }
Vector3f InverseSafe(const Vector3f& v) { return Vector3f(InverseSafe(v.x), InverseSafe(v.y), InverseSafe(v.z)); }

Transform::Transform() : m_InternalTransformType(kNoScaleTransform) {}

Transform::~Transform() {
    if (IsPersistent())
        return;
    // Each child's destruction takes it off this list; an entry that does not go away by itself
    // (no game object, another father) is dropped here so the loop always ends.
    while (!m_Children.empty()) {
        Transform* child = m_Children.back();
        m_Children.pop_back();
        if (!child)
            continue;
        // The link is cleared first, so the child's own destructor finds no father in
        // RemoveFromParent and does not search this list.
        if (child->m_Father.GetPtr() == this)
            child->m_Father = nullptr;
        if (Kelvo::GameObject* go = child->GetGameObjectPtr())
            DestroyObject(go);
    }
    RemoveFromParent();
}

void Transform::Reset() {
    Super::Reset();
    m_LocalRotation = Quaternionf(0, 0, 0, 1);
    m_LocalPosition = Vector3f(0, 0, 0);
    m_LocalScale = Vector3f(1, 1, 1);
    RecalculateTransformType();
}

void Transform::RecalculateTransformType() {
    const Vector3f& s = m_LocalScale;
    int type;
    if (ScaleEqual(s.x, s.y) && ScaleEqual(s.y, s.z)) {
        // Three equal negative factors mirror an odd number of times, so (-2, -2, -2) gives 2 | 8
        // = 10.
        if (ScaleEqual(s.x, 1.0f))
            type = kNoScaleTransform;
        else
            type = s.x < 0 ? (kUniformScaleTransform | kOddNegativeScaleTransform) : kUniformScaleTransform;
    } else {
        // One negative factor is enough to set the flag here, even for (-1, -1, 2), where two
        // mirrors cancel; CalculateTransformMatrix counts the signs and settles it.
        bool negative = s.x < 0 || s.y < 0 || s.z < 0;
        type = negative ? (kNonUniformScaleTransform | kOddNegativeScaleTransform) : kNonUniformScaleTransform;
    }
    m_InternalTransformType = static_cast<SInt8>(type);
}

void Transform::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    if (!awakeFromLoad) {
        SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
        RecalculateTransformType();
    }
}

void Transform::Activate() {
    Super::Activate();
    SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

int Transform::CalculateSupportedMessages() {
    Kelvo::GameObject* go = GetGameObjectPtr();
    // The 8 is the bit SendTransformChanged looks for in the game object's supported messages;
    // without it the message is not sent.
    return go && go->WillHandleMessage(kTransformChanged) ? 8 : 0;
}

// ---- Hierarchy ----

Transform& Transform::GetRoot() {
    Transform* t = this;
    while (Transform* f = t->GetParent())
        t = f;
    return *t;
}

Transform::iterator Transform::Find(const Transform* child) {
    for (iterator it = m_Children.begin(); it != m_Children.end(); ++it)
        if (it->GetPtr() == child)
            return it;
    return m_Children.end();
}

int GetTransformDepth(const Transform& transform) {
    int depth = 0;
    for (const Transform* t = transform.GetParent(); t; t = t->GetParent())
        ++depth;
    return depth;
}

bool IsChildOrSameTransform(const Transform& transform, const Transform& ancestor) {
    for (const Transform* t = &transform; t; t = t->GetParent())
        if (t == &ancestor)
            return true;
    return false;
}

void Transform::RemoveFromParent() {
    Transform* father = m_Father;
    if (!father)
        return;
    iterator it = father->Find(this);
    if (it != father->m_Children.end())
        father->m_Children.erase(it);
    father->SetDirty();
}

bool Transform::SetParent(Transform* parent, int options) {
    // Walking up from the new parent meets this transform if the move would close a loop, which
    // would make every later walk up the parents endless.
    for (Transform* t = parent; t; t = t->GetParent())
        if (t == this)
            return false;
    // World values have to be read before the links change, since they depend on the old
    // ancestors.
    Vector3f position = GetPosition();
    Quaternionf rotation = GetRotation();
    Matrix3x3f rotationAndScale = GetWorldRotationAndScale();
    if (Transform* old = m_Father) {
        iterator it = old->Find(this);
        if (it != old->m_Children.end())
            old->m_Children.erase(it);
        old->SetDirty();
    }
    if (parent) {
        parent->m_Children.push_back(this);
        parent->SetDirty();
    }
    m_Father = parent;
    if (options & kWorldPositionStays) {
        // Rotation goes first because SetWorldRotationAndScale solves for the scale with the new
        // local rotation in place. The transform's own scale does not affect its position, so the
        // position can be set before the scale.
        SetRotationSafe(rotation);
        SetPosition(position);
        SetWorldRotationAndScale(rotationAndScale);
    } else {
        SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
    }
    SetDirty();
    return true;
}

// ---- Local setters ----

void Transform::SetLocalPosition(const Vector3f& p) {
    m_LocalPosition = p;
    SetDirty();
    SendTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotationSafe(const Quaternionf& q) {
    m_LocalRotation = NormalizeSafe(q);
    SetDirty();
    SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalScale(const Vector3f& s) {
    m_LocalScale = s;
    RecalculateTransformType();
    SetDirty();
    SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

// ---- World values ----

Vector3f Transform::GetPosition() const {
    Vector3f p = m_LocalPosition;
    // The own scale is not used, only the ancestors': local (1, 0, 0) under an unrotated father at
    // (5, 0, 0) with scale 2 gives 2 + 5, so (7, 0, 0).
    for (const Transform* a = GetParent(); a; a = a->GetParent())
        p = a->m_LocalRotation * ScaleVec(p, a->m_LocalScale) + a->m_LocalPosition;
    return p;
}

Quaternionf Transform::GetRotation() const {
    Quaternionf q = m_LocalRotation;
    for (const Transform* a = GetParent(); a; a = a->GetParent())
        q = a->m_LocalRotation * q;
    return q;
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const {
    position = m_LocalPosition;
    rotation = m_LocalRotation;
    for (const Transform* a = GetParent(); a; a = a->GetParent()) {
        position = a->m_LocalRotation * ScaleVec(position, a->m_LocalScale) + a->m_LocalPosition;
        rotation = a->m_LocalRotation * rotation;
    }
}

Matrix3x3f Transform::GetWorldRotationAndScale() const {
    Matrix3x3f scale;
    scale.SetScale(m_LocalScale);
    Matrix3x3f local = Multiply(RotationMatrix(m_LocalRotation), scale);
    if (const Transform* father = GetParent())
        return Multiply(father->GetWorldRotationAndScale(), local);
    return local;
}

Vector3f Transform::GetWorldScaleLossy() const {
    // Removing the world rotation leaves scale plus any shear that rotated, unevenly scaled
    // ancestors cause; only the diagonal is returned and the rest is lost.
    Matrix3x3f m = Multiply(RotationMatrix(Conjugate(GetRotation())), GetWorldRotationAndScale());
    return Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
}

void Transform::SetPosition(const Vector3f& p) {
    SetPositionWithoutNotification(p);
    SetDirty();
    SendTransformChanged(kPositionChanged);
}

void Transform::SetPositionWithoutNotification(const Vector3f& p) {
    const Transform* father = GetParent();
    m_LocalPosition = father ? father->InverseTransformPoint(p) : p;
}

void Transform::SetRotation(const Quaternionf& q) {
    const Transform* father = GetParent();
    // Undoes the father's rotation from the left, because world = father * local; the conjugate
    // equals the inverse only for unit quaternions.
    m_LocalRotation = father ? Conjugate(father->GetRotation()) * q : q;
    SetDirty();
    SendTransformChanged(kRotationChanged);
}

void Transform::SetRotationSafe(const Quaternionf& q) {
    const Transform* father = GetParent();
    m_LocalRotation = NormalizeSafe(father ? Conjugate(father->GetRotation()) * q : q);
    SetDirty();
    SendTransformChanged(kRotationChanged);
}

void Transform::SetPositionAndRotationSafeWithoutNotification(const Vector3f& p, const Quaternionf& q) {
    const Transform* father = GetParent();
    m_LocalPosition = father ? father->InverseTransformPoint(p) : p;
    m_LocalRotation = NormalizeSafe(father ? Conjugate(father->GetRotation()) * q : q);
}

void Transform::SetPositionAndRotationSafe(const Vector3f& p, const Quaternionf& q) {
    SetPositionAndRotationSafeWithoutNotification(p, q);
    SetDirty();
    SendTransformChanged(kPositionChanged | kRotationChanged);
}

void Transform::SetWorldRotationAndScale(const Matrix3x3f& m) {
    // With the own scale at 1, the matrix holds the ancestors' rotation and scale and the own
    // rotation. Its inverse times m then leaves the wanted scale: for a root, R inverse times R *
    // diag(2, 3, 4) has 2, 3, 4 on the diagonal. Entries off the diagonal are shear that a local
    // scale cannot express, and they are dropped.
    m_LocalScale = Vector3f(1, 1, 1);
    Matrix3x3f inverse = GetWorldRotationAndScale();
    inverse.Invert();
    Matrix3x3f local = Multiply(inverse, m);
    m_LocalScale = Vector3f(local[0], local[4], local[8]);
    RecalculateTransformType();
    SetDirty();
    SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

void Transform::RotateAroundLocal(const Vector3f& axis, float angle) {
    // Multiplying from the left turns about an axis given in the father's space. Dividing by the
    // length stops rounding errors from building up over many calls.
    m_LocalRotation = DivideByLength(AxisAngle(axis, angle) * m_LocalRotation);
    SetDirty();
    SendTransformChanged(kRotationChanged);
}

void Transform::RotateAroundLocalSafe(const Vector3f& axis, float angle) {
    if (Dot(axis, axis) > Vector3f::epsilon)
        RotateAroundLocal(NormalizeSafe(axis), angle);
}

void Transform::RotateAroundSafe(const Vector3f& worldAxis, float angle) {
    // The world axis is taken into this transform's own space, which is why the new turn is
    // multiplied from the right here, unlike in RotateAroundLocal.
    Vector3f a = InverseTransformDirection(worldAxis);
    if (Dot(a, a) <= Vector3f::epsilon)
        return;
    a = NormalizeSafe(a);
    m_LocalRotation = DivideByLength(m_LocalRotation * AxisAngle(a, angle));
    SetDirty();
    SendTransformChanged(kRotationChanged);
}

Vector3f Transform::TransformPoint(const Vector3f& point) const {
    Vector3f p = point;
    for (const Transform* t = this; t; t = t->GetParent())
        p = t->m_LocalRotation * ScaleVec(p, t->m_LocalScale) + t->m_LocalPosition;
    return p;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const {
    const Transform* father = GetParent();
    // The ancestors are undone first, from the root down, then position, rotation and scale here,
    // the reverse of TransformPoint. For an unrotated root at (5, 0, 0) with scale 2, (7, 0, 0)
    // becomes (1, 0, 0).
    Vector3f p = father ? father->InverseTransformPoint(point) : point;
    p = Conjugate(m_LocalRotation) * (p - m_LocalPosition);
    if (m_InternalTransformType != kNoScaleTransform)
        p = ScaleVec(p, InverseSafe(m_LocalScale));
    return p;
}

Vector3f Transform::TransformDirection(const Vector3f& d) const { return GetRotation() * d; }
Vector3f Transform::InverseTransformDirection(const Vector3f& d) const {
    return Conjugate(GetRotation()) * d;
}

// ---- Matrices ----

int Transform::CalculateTransformMatrix(Matrix4x4f& out) const {
    int type = m_InternalTransformType;
    if (type & (kUniformScaleTransform | kNonUniformScaleTransform))
        out.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
    else
        out.SetTR(m_LocalPosition, m_LocalRotation);
    if (const Transform* father = GetParent()) {
        Matrix4x4f parent;
        // Flags are merged over all ancestors, so a uniform scale under a non-uniform one gives 2
        // | 4 = 6; callers have to test for either scale bit.
        type |= father->CalculateTransformMatrix(parent);
        out = parent * out;
    }
    // The merged flag says only that a negative factor occurs somewhere. It stays when an odd
    // number of world axes is mirrored: a -1 scale under an unrotated father with scale -1 yields
    // (1, 1, 1), and the flag is cleared.
    if (type & kOddNegativeScaleTransform) {
        Vector3f s = GetWorldScaleLossy();
        int negative = (s.x < 0) + (s.y < 0) + (s.z < 0);
        if (negative % 2 == 0)
            type &= ~kOddNegativeScaleTransform;
    }
    return type;
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const {
    Matrix4x4f m;
    CalculateTransformMatrix(m);
    return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const {
    Matrix4x4f m;
    m.SetTRInverse(m_LocalPosition, m_LocalRotation);
    if (m_InternalTransformType & (kUniformScaleTransform | kNonUniformScaleTransform)) {
        Matrix4x4f scale;
        scale.SetScale(InverseSafe(m_LocalScale));
        // The inverse of a product reverses the order: the own scale is undone last, and the
        // father's inverse, standing on the right below, is applied to a point first.
        m = scale * m;
    }
    if (const Transform* father = GetParent())
        m = m * father->GetWorldToLocalMatrix();
    return m;
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const {
    Vector3f p;
    Quaternionf q;
    GetPositionAndRotation(p, q);
    Matrix4x4f m;
    m.SetTR(p, q);
    return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const {
    Vector3f p;
    Quaternionf q;
    GetPositionAndRotation(p, q);
    Matrix4x4f m;
    m.SetTRInverse(p, q);
    return m;
}

int CalculateScaleOnlyTransform(const Transform& transform, Matrix4x4f& out) {
    Matrix4x4f localToWorld;
    int type = transform.CalculateTransformMatrix(localToWorld);
    if (!(type & (kUniformScaleTransform | kNonUniformScaleTransform))) {
        out.SetIdentity();
        return type;
    }
    // Cancelling world position and rotation leaves scale and shear. Both matrices share the same
    // world position, so the translation in 12 to 14 is only rounding error and is set to exact
    // zero.
    out = transform.GetWorldToLocalMatrixNoScale() * localToWorld;
    out[12] = out[13] = out[14] = 0.0f;
    return type;
}

// ---- Messages ----

void Transform::SendTransformChanged(int mask) {
    Kelvo::GameObject* go = GetGameObjectPtr();
    if (go && (go->GetSupportedMessages() & 8)) {
        MessageData data;
        data.SetData<int>(mask);
        go->SendMessageAny(kTransformChanged, data);
    }
    // A father's turn or scale also moves its children, so the position bit is added on the way
    // down: a rotation-only 2 reaches them as 3. The walk goes on even when this object itself
    // does not take the message.
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (Transform* child = m_Children[i])
            child->SendTransformChanged(mask | kPositionChanged);
}

void Transform::BroadcastMessageAny(const MessageIdentifier& message, MessageData& data) {
    if (Kelvo::GameObject* go = GetGameObjectPtr())
        go->SendMessageAny(message, data);
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (Transform* child = m_Children[i])
            child->BroadcastMessageAny(message, data);
}

void Transform::CheckConsistency() {
    Super::CheckConsistency();
    float* values[] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                       &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z,
                       &m_LocalScale.x,    &m_LocalScale.y,    &m_LocalScale.z};
    // Non-finite values become 0 before the rotation is normalized, since one NaN would spread to
    // all four components.
    for (float* v : values)
        if (!IsValidFloatValue(*v))
            *v = 0.0f;
    m_LocalRotation = NormalizeSafe(m_LocalRotation);

    // Repairs a one-sided link from the child's end; the loop below drops entries whose child does
    // not point back.
    if (Transform* father = m_Father) {
        if (father->Find(this) == father->m_Children.end())
            father->m_Children.push_back(this);
    }
    for (size_t i = 0; i < m_Children.size();) {
        Transform* child = m_Children[i];
        if (!child) {
            DebugStringToFile("CheckConsistency: Transform child cant be loaded", 0, "Transform",
                              __LINE__, kLogError, this);
            m_Children.erase(m_Children.begin() + static_cast<long>(i));
        } else if (child->GetParent() != this) {
            DebugStringToFile("CheckConsistency: Transform child has another father", 0,
                              "Transform", __LINE__, kLogError, child);
            m_Children.erase(m_Children.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

template <class TransferFunction> void Transform::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", kRecordedFlag800);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", kRecordedFlag800);
    transfer.Transfer(m_LocalScale, "m_LocalScale", kRecordedFlag800);
    if (!transfer.SkipsHierarchyLinks()) {
        transfer.Transfer(m_Children, "m_Children",
                          kRecordedFlag1 | kRecordedFlag20 | kCollectReferencesFlag | kRecordedFlag10000);
        transfer.Transfer(m_Father, "m_Father",
                          kRecordedFlag1 | kClearUnmappedReferenceFlag | kRecordedFlag10000);
    }
    // The type is not part of the data, so it is derived again from the scale just read.
    RecalculateTransformType();
}
IMPLEMENT_OBJECT_SERIALIZE(Transform)
