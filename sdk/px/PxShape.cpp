// Shapes: the kit shape of each kind as a child of the actor's compound, poses and bounds,
// mass properties, the ray test and exact overlap tests of one shape.
#include "PxInternal.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>

namespace px {
namespace detail {

namespace {

// A margin for hulls: the kit rounds them by it.
constexpr float kHullMargin = 0.01f;
constexpr float kBoxMargin = 0.01f;

bool ValidShapeDesc(const ShapeDesc& desc) {
    if (!Finite(desc.localPose) || !UsableRotation(desc.localPose.q) || !Finite(desc.density) ||
        !Finite(desc.mass) || !Finite(desc.skinWidth))
        return false;
    switch (desc.type) {
    case kShapeBox: {
        const Vec3& d = static_cast<const BoxShapeDesc&>(desc).dimensions;
        return Finite(d) && d.x >= 0.0f && d.y >= 0.0f && d.z >= 0.0f;
    }
    case kShapeSphere: {
        const float r = static_cast<const SphereShapeDesc&>(desc).radius;
        return Finite(r) && r >= 0.0f;
    }
    case kShapeCapsule: {
        const CapsuleShapeDesc& c = static_cast<const CapsuleShapeDesc&>(desc);
        return Finite(c.radius) && Finite(c.height) && c.radius >= 0.0f && c.height >= 0.0f;
    }
    case kShapeConvex:
        return static_cast<const ConvexShapeDesc&>(desc).meshData != nullptr;
    case kShapeMesh:
        return static_cast<const TriangleMeshShapeDesc&>(desc).meshData != nullptr;
    case kShapeWheel:
        return ValidWheelDesc(desc);
    default:
        return false;
    }
}

btCollisionShape* MakeBox(const Vec3& h) {
    const btVector3 half(std::max(h.x, 1e-6f), std::max(h.y, 1e-6f), std::max(h.z, 1e-6f));
    btBoxShape* box = new btBoxShape(half);
    // The kit rounds a box's edges and corners by its margin, shrinking an inner box by it: a
    // small one keeps them sharp, and one no deeper than the thinnest side keeps the inner box
    // from turning inside out. The outer size stays the half extents.
    box->setMargin(std::min({box->getMargin(), kBoxMargin, half.x(), half.y(), half.z()}));
    return box;
}

btCollisionShape* MakeConvex(const ConvexMeshImpl& mesh) {
    btConvexHullShape* hull = new btConvexHullShape();
    for (const Vec3& v : mesh.vertices)
        hull->addPoint(ToBt(v), false);
    hull->recalcLocalAabb();
    hull->setMargin(kHullMargin);
    return hull;
}

btCollisionShape* MakeKitShape(const ShapeDesc& desc) {
    switch (desc.type) {
    case kShapeBox:
        return MakeBox(static_cast<const BoxShapeDesc&>(desc).dimensions);
    case kShapeSphere:
        return new btSphereShape(static_cast<const SphereShapeDesc&>(desc).radius);
    case kShapeCapsule: {
        const CapsuleShapeDesc& c = static_cast<const CapsuleShapeDesc&>(desc);
        return MakeCapsuleKitShape(c.radius, c.height);
    }
    case kShapeWheel:
        return MakeWheelKitShape();
    case kShapeConvex:
        return MakeConvex(*static_cast<ConvexMeshImpl*>(static_cast<const ConvexShapeDesc&>(desc).meshData));
    case kShapeMesh: {
        TriangleMeshImpl* mesh =
            static_cast<TriangleMeshImpl*>(static_cast<const TriangleMeshShapeDesc&>(desc).meshData);
        return new btScaledBvhTriangleMeshShape(mesh->shape, btVector3(1, 1, 1));
    }
    default:
        return nullptr;
    }
}

} // namespace

Shape* ActorImpl::createShape(const ShapeDesc& desc) {
    if (!ValidShapeDesc(desc)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter,
                  "Actor::createShape: the description is invalid or has values that are not finite");
        return nullptr;
    }
    btCollisionShape* kit = MakeKitShape(desc);
    if (!kit)
        return nullptr;
    ShapeImpl* shape = new ShapeImpl(*this, scene.NextShapeSerial(), desc, kit);
    shapes.push_back(shape);
    if (body && (shape->capsuleFlags & kCapsuleSwept)) {
        // Continuous collision is the kit body's: it sweeps a sphere of the capsule's size.
        body->setCcdMotionThreshold(0.01f);
        body->setCcdSweptSphereRadius(std::max(shape->radius, 0.005f));
    }
    const btTransform toMass = body ? massLocal.inverse() : btTransform::getIdentity();
    compound->addChildShape(toMass * shape->local, kit);
    RefreshPairs();
    scene.world->updateSingleAabb(object);
    return shape;
}

ShapeImpl::ShapeImpl(ActorImpl& a, u32 serialNumber, const ShapeDesc& desc, btCollisionShape* kitShape)
    : actor(a), serial(serialNumber), type(desc.type), kit(kitShape), local(ToBtNormalized(desc.localPose)),
      group(desc.group), material(desc.materialIndex), flags(desc.shapeFlags) {
    userData = desc.userData;
    kit->setUserPointer(this);
    kit->setUserIndex(kShapeTag);
    switch (type) {
    case kShapeBox:
        halfExtents = static_cast<const BoxShapeDesc&>(desc).dimensions;
        break;
    case kShapeSphere:
        radius = static_cast<const SphereShapeDesc&>(desc).radius;
        break;
    case kShapeCapsule:
        radius = static_cast<const CapsuleShapeDesc&>(desc).radius;
        height = static_cast<const CapsuleShapeDesc&>(desc).height;
        capsuleFlags = static_cast<const CapsuleShapeDesc&>(desc).flags;
        break;
    case kShapeWheel:
        flags &= ~static_cast<u32>(kTriggerEnable); // a wheel is never a trigger
        wheel = CreateWheel(*this, desc);
        break;
    case kShapeConvex:
        convex = static_cast<ConvexMeshImpl*>(static_cast<const ConvexShapeDesc&>(desc).meshData);
        meshFlags = static_cast<const ConvexShapeDesc&>(desc).meshFlags;
        ++convex->references;
        break;
    case kShapeMesh:
        mesh = static_cast<TriangleMeshImpl*>(static_cast<const TriangleMeshShapeDesc&>(desc).meshData);
        meshFlags = static_cast<const TriangleMeshShapeDesc&>(desc).meshFlags;
        ++mesh->references;
        break;
    default:
        break;
    }
}

ShapeImpl::~ShapeImpl() {
    DestroyWheel(wheel);
    if (convex)
        --convex->references;
    if (mesh)
        --mesh->references;
    delete kit;
}

Actor& ShapeImpl::getActor() const { return actor; }

btTransform ShapeImpl::WorldTransform() const { return actor.ActorTransform() * local; }

void ShapeImpl::setGroup(u16 g) {
    if (g >= 32) {
        PX_REPORT(actor.scene.sdk.out, kErrorInvalidParameter, "Shape::setGroup: groups are 0 to 31");
        return;
    }
    group = g;
    actor.RefreshPairs();
}

void ShapeImpl::setFlag(ShapeFlag flag, bool value) {
    if (wheel && (flag & kTriggerEnable))
        return; // a wheel is never a trigger
    flags = value ? (flags | flag) : (flags & ~static_cast<u32>(flag));
    actor.RefreshPairs();
}

void ShapeImpl::setLocalPose(const Pose& pose) {
    if (!Finite(pose) || !UsableRotation(pose.q)) {
        PX_REPORT(actor.scene.sdk.out, kErrorInvalidParameter, "Shape::setLocalPose: not finite");
        return;
    }
    local = ToBtNormalized(pose);
    actor.UpdateChildTransforms();
}

void ShapeImpl::setGlobalPose(const Pose& pose) {
    if (!Finite(pose) || !UsableRotation(pose.q)) {
        PX_REPORT(actor.scene.sdk.out, kErrorInvalidParameter, "Shape::setGlobalPose: not finite");
        return;
    }
    setLocalPose(FromBt(actor.ActorTransform().inverse() * ToBtNormalized(pose)));
}

void ShapeImpl::getWorldBounds(Bounds3& bounds) const {
    btVector3 min, max;
    kit->getAabb(WorldTransform(), min, max);
    bounds.min = FromBt(min);
    bounds.max = FromBt(max);
}

void ShapeImpl::ReplaceKitShape(btCollisionShape* replacement) {
    const int index = actor.ChildIndexOf(*this);
    replacement->setUserPointer(this);
    replacement->setUserIndex(kShapeTag);
    actor.RefreshPairs();
    if (index >= 0)
        actor.compound->removeChildShapeByIndex(index);
    delete kit;
    kit = replacement;
    const btTransform toMass = actor.body ? actor.massLocal.inverse() : btTransform::getIdentity();
    actor.compound->addChildShape(toMass * local, kit);
    actor.scene.world->updateSingleAabb(actor.object);
}

void ShapeImpl::setDimensions(const Vec3& h) {
    if (type != kShapeBox || !Finite(h) || h.x < 0.0f || h.y < 0.0f || h.z < 0.0f)
        return;
    halfExtents = h;
    ReplaceKitShape(MakeBox(h));
}

void ShapeImpl::setRadius(float r) {
    if ((type != kShapeSphere && type != kShapeCapsule) || !Finite(r) || r < 0.0f)
        return;
    radius = r;
    ReplaceKitShape(type == kShapeSphere ? static_cast<btCollisionShape*>(new btSphereShape(r))
                                         : MakeCapsuleKitShape(r, height));
}

void ShapeImpl::setHeight(float h) {
    if (type != kShapeCapsule || !Finite(h) || h < 0.0f)
        return;
    height = h;
    ReplaceKitShape(MakeCapsuleKitShape(radius, h));
}

MassProperties ShapeImpl::OwnMassProperties() const {
    MassProperties m;
    const float pi = 3.14159265358979f;
    switch (type) {
    case kShapeBox: {
        const float x = halfExtents.x, y = halfExtents.y, z = halfExtents.z;
        m.volume = 8.0f * x * y * z;
        const float k = m.volume / 3.0f;
        m.inertia = btMatrix3x3(k * (y * y + z * z), 0, 0, 0, k * (x * x + z * z), 0, 0, 0, k * (x * x + y * y));
        break;
    }
    case kShapeSphere: {
        m.volume = 4.0f / 3.0f * pi * radius * radius * radius;
        const float k = 0.4f * m.volume * radius * radius;
        m.inertia = btMatrix3x3(k, 0, 0, 0, k, 0, 0, 0, k);
        break;
    }
    case kShapeCapsule: {
        const float r = radius, h = height;
        const float cylinder = pi * r * r * h;
        const float spheres = 4.0f / 3.0f * pi * r * r * r;
        m.volume = cylinder + spheres;
        const float axial = cylinder * r * r * 0.5f + spheres * 0.4f * r * r;
        const float across = cylinder * (h * h / 12.0f + r * r / 4.0f) +
                             spheres * (0.4f * r * r + h * h / 4.0f + 3.0f * h * r / 8.0f);
        m.inertia = btMatrix3x3(across, 0, 0, 0, axial, 0, 0, 0, across);
        break;
    }
    case kShapeConvex:
        m = convex->mass;
        break;
    default:
        break;
    }
    return m;
}

MassProperties PolyhedronMassProperties(const Vec3* vertices, const u32* triangles, u32 triangleCount) {
    // Each triangle with the origin is a signed tetrahedron; volume, first moments and the
    // covariance add up over them.
    MassProperties m;
    double volume = 0.0;
    double moment[3] = {0, 0, 0};
    double covariance[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (u32 t = 0; t < triangleCount; ++t) {
        const Vec3& a = vertices[triangles[3 * t]];
        const Vec3& b = vertices[triangles[3 * t + 1]];
        const Vec3& c = vertices[triangles[3 * t + 2]];
        const double p[3][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
        const double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                           p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                           p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        volume += det / 6.0;
        for (int i = 0; i < 3; ++i)
            moment[i] += det / 24.0 * (p[0][i] + p[1][i] + p[2][i]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0.0;
                for (int k = 0; k < 3; ++k)
                    s += p[k][i] * p[k][j];
                const double sum = (p[0][i] + p[1][i] + p[2][i]) * (p[0][j] + p[1][j] + p[2][j]);
                covariance[i][j] += det / 120.0 * (s + sum);
            }
    }
    if (volume <= 1e-12)
        return m;
    double centre[3];
    for (int i = 0; i < 3; ++i)
        centre[i] = moment[i] / volume;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            covariance[i][j] -= volume * centre[i] * centre[j];
    const double trace = covariance[0][0] + covariance[1][1] + covariance[2][2];
    double inertia[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inertia[i][j] = (i == j ? trace : 0.0) - covariance[i][j];
    m.volume = static_cast<float>(volume);
    m.centre = btVector3(static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2]));
    m.inertia = btMatrix3x3(float(inertia[0][0]), float(inertia[0][1]), float(inertia[0][2]), float(inertia[1][0]),
                            float(inertia[1][1]), float(inertia[1][2]), float(inertia[2][0]), float(inertia[2][1]),
                            float(inertia[2][2]));
    return m;
}

// ---- Overlaps ----

namespace {
struct OverlapResult : btCollisionWorld::ContactResultCallback {
    bool hit = false;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (cp.getDistance() <= 0.0f)
            hit = true;
        return 0;
    }
};

btCapsuleShape* CapsuleAlongSegment(const Capsule& capsule, btTransform& placement) {
    const btVector3 p0 = ToBt(capsule.p0), p1 = ToBt(capsule.p1);
    btVector3 axis = p1 - p0;
    const float length = axis.length();
    btQuaternion rotation = btQuaternion::getIdentity();
    if (length > 1e-6f) {
        axis /= length;
        btVector3 up(0, 1, 0);
        rotation = shortestArcQuatNormalize2(up, axis);
    }
    placement = btTransform(rotation, (p0 + p1) * 0.5f);
    return new btCapsuleShape(capsule.radius, length);
}
} // namespace

btCollisionShape* MakeCapsuleKitShape(float radius, float height) {
    // A capsule of almost no radius is a segment, which the kit's convex contact code can
    // miss: it collides as one of a few millimetres. The described radius stays as given.
    return new btCapsuleShape(std::max(radius, 0.005f), height);
}

bool ShapesOverlap(btCollisionWorld& world, const btCollisionShape& a, const btTransform& ta,
                   const btCollisionShape& b, const btTransform& tb) {
    btCollisionObject oa, ob;
    oa.setCollisionShape(const_cast<btCollisionShape*>(&a));
    oa.setWorldTransform(ta);
    ob.setCollisionShape(const_cast<btCollisionShape*>(&b));
    ob.setWorldTransform(tb);
    OverlapResult result;
    world.contactPairTest(&oa, &ob, result);
    return result.hit;
}

bool ShapeImpl::checkOverlapSphere(const Sphere& sphere) const {
    if (!Finite(sphere.center) || !Finite(sphere.radius) || sphere.radius < 0.0f)
        return false;
    btSphereShape query(std::max(sphere.radius, 1e-6f));
    return ShapesOverlap(*actor.scene.world, query, btTransform(btQuaternion::getIdentity(), ToBt(sphere.center)),
                         *kit, WorldTransform());
}

bool ShapeImpl::checkOverlapCapsule(const Capsule& capsule) const {
    if (!Finite(capsule.p0) || !Finite(capsule.p1) || !Finite(capsule.radius) || capsule.radius < 0.0f)
        return false;
    btTransform placement;
    btCapsuleShape* query = CapsuleAlongSegment(capsule, placement);
    const bool hit = ShapesOverlap(*actor.scene.world, *query, placement, *kit, WorldTransform());
    delete query;
    return hit;
}

// ---- Ray tests ----
//
// Each kind of shape is met exactly in its own frame, along o + t d for t from 0 to 1: the
// kit's ray test of convex shapes stops refining within 0.01 of a shape, so it misses a face
// that near the start and places nearby hits up to that far off, and it meets hulls on their
// rounding. A start on the surface (within the tolerance) that heads in hits at 0; a start
// inside a solid shape, or one leaving it, does not hit it.

namespace {

struct SegmentHit {
    double t = 2.0;
    btVector3 normal = btVector3(0, 0, 0); // in the shape's frame
    int triangle = -1;
};

double Dot(const btVector3& a, const btVector3& b) {
    return double(a.x()) * b.x() + double(a.y()) * b.y() + double(a.z()) * b.z();
}

// The solid where every plane's n . x <= offset holds (a box's six, a hull's faces).
template <class PlaneAt>
bool SegmentPlanes(size_t count, PlaneAt planeAt, const btVector3& o, const btVector3& d, double tolerance,
                   SegmentHit& hit) {
    double enter = -1e300, exit = 1e300, enterDistance = 0.0;
    btVector3 enterNormal(0, 0, 0);
    bool entering = false;
    for (size_t i = 0; i < count; ++i) {
        btVector3 n;
        float offset;
        planeAt(i, n, offset);
        const double distance = Dot(n, o) - offset; // above the plane when positive
        const double rate = Dot(n, d);
        if (rate == 0.0) {
            if (distance > tolerance)
                return false; // runs beside the solid
            continue;
        }
        const double at = -distance / rate;
        if (rate < 0.0) {
            if (!entering || at > enter) {
                enter = at;
                enterDistance = distance;
                enterNormal = n;
                entering = true;
            }
        } else {
            exit = std::min(exit, at);
        }
    }
    // Without a plane to come in through, or with it behind the start, the segment starts
    // inside the solid or leaves it.
    if (!entering || enterDistance < -tolerance)
        return false;
    const double t = std::max(enter, 0.0);
    if (t > exit || t > 1.0)
        return false;
    hit.t = t;
    hit.normal = enterNormal;
    return true;
}

// The first time t >= 0 the segment comes within radius of the centre, the start being outside
// that ball; false when it never does within the segment.
bool SegmentBall(const btVector3& centre, float radius, const btVector3& o, const btVector3& d, double& t) {
    const btVector3 rel = o - centre;
    const double a = Dot(d, d), b = Dot(rel, d), c = Dot(rel, rel) - double(radius) * radius;
    if (!(c > 0.0) || !(b < 0.0))
        return false;
    const double discriminant = b * b - a * c;
    if (discriminant < 0.0)
        return false;
    t = c / (-b + std::sqrt(discriminant)); // the nearer root, without cancellation
    return t <= 1.0;
}

// The capsule of the radius around the axis from (0, -halfHeight, 0) to (0, halfHeight, 0); a
// sphere when halfHeight is 0.
bool SegmentCapsule(float halfHeight, float radius, const btVector3& o, const btVector3& d, double tolerance,
                    SegmentHit& hit) {
    const btVector3 axisPoint(0, std::clamp(o.y(), -halfHeight, halfHeight), 0);
    const btVector3 out = o - axisPoint;
    const double away = std::sqrt(Dot(out, out));
    const double distance = away - radius;
    if (distance < -tolerance)
        return false; // starts inside
    if (distance <= tolerance) {
        // On the surface: a hit at once when heading in.
        if (!(away > 0.0) || Dot(out, d) >= 0.0)
            return false;
        hit.t = 0.0;
        hit.normal = out / static_cast<float>(away);
        return true;
    }
    double best = 2.0;
    btVector3 normal(0, 0, 0);
    // The side, where the start is outside the infinite cylinder.
    const double a = double(d.x()) * d.x() + double(d.z()) * d.z();
    const double b = double(o.x()) * d.x() + double(o.z()) * d.z();
    const double c = double(o.x()) * o.x() + double(o.z()) * o.z() - double(radius) * radius;
    if (halfHeight > 0.0f && a > 0.0 && c > 0.0 && b < 0.0) {
        const double discriminant = b * b - a * c;
        if (discriminant >= 0.0) {
            const double t = c / (-b + std::sqrt(discriminant));
            const double y = o.y() + t * d.y();
            if (t <= 1.0 && y >= -halfHeight && y <= halfHeight) {
                best = t;
                normal = btVector3(float(o.x() + t * d.x()), 0.0f, float(o.z() + t * d.z()));
            }
        }
    }
    // The end balls; the first entry into any part is the entry into the capsule.
    for (float end : {-halfHeight, halfHeight}) {
        const btVector3 centre(0, end, 0);
        double t;
        if (SegmentBall(centre, radius, o, d, t) && t < best) {
            best = t;
            normal = o + d * static_cast<float>(t) - centre;
        }
        if (halfHeight == 0.0f)
            break;
    }
    if (best > 1.0 || !(normal.length2() > 0.0f))
        return false;
    hit.t = best;
    hit.normal = normal.normalized();
    return true;
}

// Triangles of a mesh, which has no inside: a segment hits a triangle where it crosses or
// reaches its plane within the triangle, from either side; a start on the plane counts as on
// the front (the side the winding faces). The normal faces the start.
struct MeshSegment : btTriangleCallback {
    btVector3 o, d;
    double tolerance = 0.0;
    SegmentHit best;
    void processTriangle(btVector3* v, int, int index) override {
        const btVector3 e1 = v[1] - v[0], e2 = v[2] - v[0];
        btVector3 n = e1.cross(e2);
        const double area = std::sqrt(Dot(n, n));
        if (!(area > 0.0))
            return;
        n /= static_cast<float>(area);
        const double distance = Dot(n, o - v[0]);
        const double rate = Dot(n, d);
        const bool front = distance >= -tolerance;
        if (front ? rate >= 0.0 : rate <= 0.0)
            return; // heads away from the plane or along it
        const double t = front && distance <= tolerance ? 0.0 : -distance / rate;
        if (t > 1.0 || t >= best.t)
            return;
        // Within the triangle, with a hair of slack so that rays between two neighbours do
        // not slip through.
        const btVector3 p = o + d * static_cast<float>(t);
        const double slack = -1e-5 * area * area;
        const btVector3 m = n * static_cast<float>(area);
        if (Dot((v[1] - v[0]).cross(p - v[0]), m) < slack || Dot((v[2] - v[1]).cross(p - v[1]), m) < slack ||
            Dot((v[0] - v[2]).cross(p - v[2]), m) < slack)
            return;
        best.t = t;
        best.normal = front ? n : -n;
        best.triangle = index;
    }
};

// The kit's own ray test of one shape, for points that span no volume.
struct KitSegmentResult : btCollisionWorld::RayResultCallback {
    btTransform shapeWorld;
    btVector3 normal = btVector3(0, 0, 0);
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        if (r.m_hitFraction > m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        normal = normalInWorldSpace ? r.m_hitNormalLocal : shapeWorld.getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};

float MaxAbs(const btVector3& v) { return std::max({std::fabs(v.x()), std::fabs(v.y()), std::fabs(v.z())}); }

} // namespace

bool ShapeImpl::RaycastSegment(const btVector3& from, const btVector3& to, float& fraction, btVector3& normal,
                               int& triangle) const {
    const btTransform world = WorldTransform();
    const btVector3 delta = to - from;
    if (!(delta.length2() > 0.0f))
        return false;
    // A start this near the surface is on it, so that the transform's rounding cannot put it
    // inside.
    const double tolerance = 1e-5 + 1e-6 * std::max(MaxAbs(from), MaxAbs(world.getOrigin()));
    const btVector3 o = world.invXform(from);
    const btVector3 d = world.getBasis().transpose() * delta;
    SegmentHit hit;
    bool found = false;
    switch (type) {
    case kShapeBox: {
        const btVector3 h = static_cast<const btBoxShape*>(kit)->getHalfExtentsWithMargin();
        found = SegmentPlanes(
            6,
            [&](size_t i, btVector3& n, float& offset) {
                n = btVector3(0, 0, 0);
                n[int(i / 2)] = (i & 1) ? -1.0f : 1.0f;
                offset = h[int(i / 2)];
            },
            o, d, tolerance, hit);
        break;
    }
    case kShapeSphere:
        found = SegmentCapsule(0.0f, static_cast<const btSphereShape*>(kit)->getRadius(), o, d, tolerance, hit);
        break;
    case kShapeCapsule: {
        const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(kit);
        found = SegmentCapsule(capsule->getHalfHeight(), capsule->getRadius(), o, d, tolerance, hit);
        break;
    }
    case kShapeConvex:
        if (!convex->planes.empty()) {
            found = SegmentPlanes(
                convex->planes.size(),
                [&](size_t i, btVector3& n, float& offset) {
                    n = ToBt(convex->planes[i].normal);
                    offset = convex->planes[i].offset;
                },
                o, d, tolerance, hit);
        } else {
            // Points that span no volume are only the kit's rounding of them.
            KitSegmentResult result;
            result.shapeWorld = world;
            btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                            btTransform(btQuaternion::getIdentity(), to), actor.object, kit, world,
                                            result);
            if (!result.hasHit())
                return false;
            fraction = result.m_closestHitFraction;
            normal = result.normal.length2() > 0.0f ? result.normal.normalized() : btVector3(0, 0, 0);
            triangle = -1;
            return true;
        }
        break;
    case kShapeMesh: {
        MeshSegment segment;
        segment.o = o;
        segment.d = d;
        segment.tolerance = tolerance;
        mesh->shape->performRaycast(&segment, o, o + d);
        hit = segment.best;
        found = hit.t <= 1.0;
        break;
    }
    default:
        return false; // a wheel's kit shape is met by nothing
    }
    if (!found)
        return false;
    fraction = static_cast<float>(hit.t);
    normal = (world.getBasis() * hit.normal).normalized();
    triangle = hit.triangle;
    return true;
}

void ShapeImpl::FillHit(const Ray& ray, float length, float fraction, const btVector3& normal, int triangle,
                        RaycastHit& hit) const {
    const btVector3 origin = ToBt(ray.orig);
    const btVector3 impact = origin + ToBt(ray.dir) * (length * fraction);
    hit.shape = const_cast<ShapeImpl*>(this);
    hit.worldImpact = FromBt(impact);
    hit.worldNormal = FromBt(normal);
    hit.distance = length * fraction;
    hit.materialIndex = material;
    hit.flags = kRaycastAll;
    hit.faceID = 0;
    hit.u = hit.v = 0.0f;
    if (mesh && triangle >= 0 && static_cast<u32>(triangle) < mesh->getTriangleCount()) {
        // The kit gives no barycentrics: they come from the triangle, so that
        // impact = (1 - u - v) p0 + u p1 + v p2.
        hit.faceID = static_cast<u32>(triangle);
        const btTransform world = WorldTransform();
        const u32* t = &mesh->triangles[3 * static_cast<size_t>(triangle)];
        const btVector3 p0 = world * ToBt(mesh->vertices[t[0]]);
        const btVector3 e1 = world * ToBt(mesh->vertices[t[1]]) - p0;
        const btVector3 e2 = world * ToBt(mesh->vertices[t[2]]) - p0;
        const btVector3 d = impact - p0;
        const float d11 = e1.dot(e1), d12 = e1.dot(e2), d22 = e2.dot(e2);
        const float denominator = d11 * d22 - d12 * d12;
        if (std::fabs(denominator) > 1e-20f) {
            const float d1 = d.dot(e1), d2 = d.dot(e2);
            hit.u = (d22 * d1 - d12 * d2) / denominator;
            hit.v = (d11 * d2 - d12 * d1) / denominator;
        }
    }
}

bool ShapeImpl::raycast(const Ray& given, float maxDist, u32, RaycastHit& hit, bool) const {
    if (!Finite(given.orig) || !Finite(given.dir) || !(maxDist >= 0.0f))
        return false;
    // Any direction but a zero one, taken as its unit vector: distances are along the ray.
    const float dirLength = ToBt(given.dir).length();
    if (!(dirLength > 1e-12f))
        return false;
    const Ray ray(given.orig, FromBt(ToBt(given.dir) / dirLength));
    // Past the far side of the shape's bounds a ray finds nothing more.
    Bounds3 bounds;
    getWorldBounds(bounds);
    float reach = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const btVector3 c((corner & 1) ? bounds.max.x : bounds.min.x, (corner & 2) ? bounds.max.y : bounds.min.y,
                          (corner & 4) ? bounds.max.z : bounds.min.z);
        reach = std::max(reach, (c - ToBt(ray.orig)).length());
    }
    const float length = std::min(maxDist, reach + 1.0f);
    if (length <= 0.0f)
        return false;
    float fraction;
    btVector3 normal;
    int triangle;
    const btVector3 from = ToBt(ray.orig);
    if (!RaycastSegment(from, from + ToBt(ray.dir) * length, fraction, normal, triangle))
        return false;
    FillHit(ray, length, fraction, normal, triangle, hit);
    return true;
}

} // namespace detail
} // namespace px
