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
// Each kind of shape is met exactly, in double precision in the shape's own frame, along
// o + t d (d of unit length) for t from 0 to the ray's length: the kit's ray test of convex
// shapes stops refining within 0.01 of a shape, so it misses a face that near the start and
// places nearby hits up to that far off, and it meets hulls on their rounding. A start on the
// surface (within a band of a few float steps of the coordinates, so that rounding cannot put it
// inside) that heads into the shape hits at 0 with the normal of the face it enters; one that
// heads out or along the surface, or starts inside a solid shape, does not hit it.

namespace {

// A direction this near a face's plane runs along it: turning a direction into the shape's frame
// rounds it by a few float steps.
constexpr double kAlong = 1e-6;

struct SegmentHit {
    double t = 0.0;
    Vec3d normal; // in the shape's frame
    int triangle = -1;
};

// The solid where every plane's n . x <= offset holds (a box's six, a hull's faces): heightAt(i)
// is the start's height above plane i (n . o - offset), rateAt(i) the ray's rate along its
// normal (n . d), normalAt(i) the normal.
template <class HeightAt, class RateAt, class NormalAt>
bool RaySolid(size_t count, HeightAt heightAt, RateAt rateAt, NormalAt normalAt, double length, double band,
              SegmentHit& hit) {
    // How far outside the solid the start is: its greatest height above a plane.
    double outside = -1e300;
    for (size_t i = 0; i < count; ++i)
        outside = std::max(outside, heightAt(i));
    if (outside < -band)
        return false; // starts inside
    // On the surface, only the faces the start is on decide: it must head in through each.
    const bool onSurface = outside <= band;
    double enter = -1e300, exit = 1e300;
    size_t entered = 0;
    for (size_t i = 0; i < count; ++i) {
        const double height = heightAt(i);
        if (onSurface && height < -band)
            continue;
        const double rate = rateAt(i);
        if (onSurface && std::fabs(rate) <= kAlong)
            return false; // slides along a face it starts on
        if (rate < 0.0) {
            // Where the start is on the surface, where it is within the band is rounding: of
            // the faces it starts on, it enters the one it meets most squarely.
            const double at = onSurface ? -rate : -height / rate;
            if (at > enter) {
                enter = at;
                entered = i;
            }
        } else if (rate > 0.0) {
            if (onSurface)
                return false; // leaves through a face it starts on
            exit = std::min(exit, -height / rate);
        } else if (height >= -band) {
            return false; // runs along a face's plane or beside the solid
        }
    }
    if (onSurface) {
        hit.t = 0.0;
    } else {
        // Out of the last plane it comes in through before it leaves through the first.
        if (!(enter < exit) || enter < 0.0 || enter > length)
            return false;
        hit.t = enter;
    }
    hit.normal = normalAt(entered);
    return true;
}

// The first time t >= 0 the ray comes within radius of the centre, the start being outside that
// ball; false when it never does.
bool RayBall(const Vec3d& centre, double radius, const Vec3d& o, const Vec3d& d, double& t) {
    const Vec3d rel = o - centre;
    const double a = d.Dot(d), b = rel.Dot(d), c = rel.Dot(rel) - radius * radius;
    if (!(c > 0.0) || !(b < 0.0))
        return false;
    const double discriminant = b * b - a * c;
    if (discriminant < 0.0)
        return false;
    t = c / (-b + std::sqrt(discriminant)); // the nearer root, without cancellation
    return true;
}

// The capsule of the radius around the axis from (0, -halfHeight, 0) to (0, halfHeight, 0); a
// sphere when halfHeight is 0.
bool RayCapsule(double halfHeight, double radius, const Vec3d& o, const Vec3d& d, double length, double band,
                SegmentHit& hit) {
    const Vec3d out = o - Vec3d(0.0, std::clamp(o.y, -halfHeight, halfHeight), 0.0);
    const double away = out.Length();
    const double height = away - radius;
    if (height < -band)
        return false; // starts inside
    if (height <= band) {
        // On the surface: a hit at once when heading in.
        if (!(away > 0.0) || out.Dot(d) >= -kAlong * away)
            return false;
        hit.t = 0.0;
        hit.normal = out * (1.0 / away);
        return true;
    }
    double best = 1e300;
    Vec3d normal;
    // The side, where the start is outside the infinite cylinder.
    const double a = d.x * d.x + d.z * d.z;
    const double b = o.x * d.x + o.z * d.z;
    const double c = o.x * o.x + o.z * o.z - radius * radius;
    if (halfHeight > 0.0 && a > 0.0 && c > 0.0 && b < 0.0) {
        const double discriminant = b * b - a * c;
        if (discriminant >= 0.0) {
            const double t = c / (-b + std::sqrt(discriminant));
            const double y = o.y + t * d.y;
            if (y >= -halfHeight && y <= halfHeight) {
                best = t;
                normal = Vec3d(o.x + t * d.x, 0.0, o.z + t * d.z);
            }
        }
    }
    // The end balls; the first entry into any part is the entry into the capsule.
    for (double end : {-halfHeight, halfHeight}) {
        const Vec3d centre(0.0, end, 0.0);
        double t;
        if (RayBall(centre, radius, o, d, t) && t < best) {
            best = t;
            normal = o + d * t - centre;
        }
        if (halfHeight == 0.0)
            break;
    }
    const double normalLength = normal.Length();
    if (best > length || !(normalLength > 0.0))
        return false;
    hit.t = best;
    hit.normal = normal * (1.0 / normalLength);
    return true;
}

// The signed volume d . (p x q) of the ray with an edge, 0 where it lies within its own
// rounding (a ray through a vertex makes the volumes of all its edges 0, and their rounding
// could give them all one sign, letting the ray pass between the triangles around it). The
// value and its bound change only sign when p and q swap, so two triangles sharing an edge
// still get exactly opposite values.
double EdgeVolume(const Vec3d& d, const Vec3d& p, const Vec3d& q) {
    const double volume = d.Dot(p.Cross(q));
    const double bound = std::fabs(d.x) * (std::fabs(p.y * q.z) + std::fabs(p.z * q.y)) +
                         std::fabs(d.y) * (std::fabs(p.z * q.x) + std::fabs(p.x * q.z)) +
                         std::fabs(d.z) * (std::fabs(p.x * q.y) + std::fabs(p.y * q.x));
    // Each product and sum rounds by at most one unit (2^-53) of its size: five of them.
    return std::fabs(volume) <= 8.0 * 1.1102230246251565e-16 * bound ? 0.0 : volume;
}

// Where the ray meets a triangle, which has no inside: where it crosses or reaches the
// triangle's plane within it, from either side; a start on the plane (within the band) counts
// as on the front, the side the winding faces. The normal faces the start. Whether the line
// passes through the triangle is told by the signed volumes it makes with each edge, taken from
// the start: an edge shared by two triangles gives them exactly opposite values, so a ray
// through an edge or a vertex finds at least one of them, however far from the origin.
bool RayTriangle(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& o, const Vec3d& d, double band,
                 double& t, Vec3d& normal) {
    Vec3d n = (b - a).Cross(c - a);
    const double area = n.Length();
    if (!(area > 0.0))
        return false;
    n = n * (1.0 / area);
    const double height = n.Dot(o - a);
    const double rate = n.Dot(d);
    const bool front = height >= -band;
    const bool onPlane = front && height <= band;
    if (front ? rate >= (onPlane ? -kAlong : 0.0) : rate <= 0.0)
        return false; // heads away from the plane or along it
    const Vec3d pa = a - o, pb = b - o, pc = c - o;
    const double ab = EdgeVolume(d, pa, pb), bc = EdgeVolume(d, pb, pc), ca = EdgeVolume(d, pc, pa);
    if (!((ab >= 0.0 && bc >= 0.0 && ca >= 0.0) || (ab <= 0.0 && bc <= 0.0 && ca <= 0.0)))
        return false;
    t = onPlane ? 0.0 : -height / rate;
    normal = front ? n : -n;
    return true;
}

struct MeshRay : btTriangleCallback {
    Vec3d o, d;
    double length = 0.0, band = 0.0;
    bool found = false;
    SegmentHit best;
    void Test(const Vec3d& a, const Vec3d& b, const Vec3d& c, int index) {
        double t;
        Vec3d normal;
        if (RayTriangle(a, b, c, o, d, band, t, normal) && t <= length && (!found || t < best.t)) {
            found = true;
            best.t = t;
            best.normal = normal;
            best.triangle = index;
        }
    }
    void processTriangle(btVector3* v, int, int index) override { Test(Vec3d(v[0]), Vec3d(v[1]), Vec3d(v[2]), index); }
};

double MaxAbs(const btVector3& v) {
    return std::max({std::fabs(double(v.x())), std::fabs(double(v.y())), std::fabs(double(v.z()))});
}

} // namespace

bool ShapeImpl::CastRay(const btVector3& origin, const btVector3& direction, float length, float& distance,
                        btVector3& normal, int& triangle) const {
    if (!(length >= 0.0f))
        return false;
    const btTransform world = WorldTransform();
    // A start this near the surface is on it: a few float steps of the coordinates, which is
    // what rounding the start or the pose to floats can move it by, and never less than 1e-5.
    const double band = 1e-5 + 2.0 * 1.1920929e-7 * std::max(MaxAbs(origin), MaxAbs(world.getOrigin()));
    // The ray in the shape's frame: o = R^T (origin - p), d = R^T direction.
    const btMatrix3x3& basis = world.getBasis();
    const Vec3d rel = Vec3d(origin) - Vec3d(world.getOrigin());
    const Vec3d x(basis[0][0], basis[1][0], basis[2][0]), y(basis[0][1], basis[1][1], basis[2][1]),
        z(basis[0][2], basis[1][2], basis[2][2]), along(direction);
    const Vec3d o(x.Dot(rel), y.Dot(rel), z.Dot(rel));
    Vec3d d(x.Dot(along), y.Dot(along), z.Dot(along));
    const double dLength = d.Length();
    if (!(dLength > 0.0))
        return false;
    d = d * (1.0 / dLength);
    SegmentHit hit;
    bool found = false;
    switch (type) {
    case kShapeBox: {
        // Planes 2a and 2a + 1 are the faces across axis a, on its positive and negative side.
        const btVector3 halfExtents = static_cast<const btBoxShape*>(kit)->getHalfExtentsWithMargin();
        const double start[3] = {o.x, o.y, o.z}, along[3] = {d.x, d.y, d.z};
        const double h[3] = {halfExtents.x(), halfExtents.y(), halfExtents.z()};
        found = RaySolid(
            6, [&](size_t i) { return ((i & 1) ? -start[i / 2] : start[i / 2]) - h[i / 2]; },
            [&](size_t i) { return (i & 1) ? -along[i / 2] : along[i / 2]; },
            [&](size_t i) {
                const double side = (i & 1) ? -1.0 : 1.0;
                return Vec3d(i / 2 == 0 ? side : 0.0, i / 2 == 1 ? side : 0.0, i / 2 == 2 ? side : 0.0);
            },
            length, band, hit);
        break;
    }
    case kShapeSphere:
        found = RayCapsule(0.0, static_cast<const btSphereShape*>(kit)->getRadius(), o, d, length, band, hit);
        break;
    case kShapeCapsule: {
        const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(kit);
        found = RayCapsule(capsule->getHalfHeight(), capsule->getRadius(), o, d, length, band, hit);
        break;
    }
    case kShapeConvex:
        if (!convex->planes.empty() && convex->thickness > 2.0 * band) {
            const std::vector<HullPlane>& planes = convex->planes;
            found = RaySolid(
                planes.size(), [&](size_t i) { return planes[i].normal.Dot(o) - planes[i].offset; },
                [&](size_t i) { return planes[i].normal.Dot(d); }, [&](size_t i) { return planes[i].normal; },
                length, band, hit);
        } else {
            // A hull too thin to have an inside within the band, or triangles that bound no
            // convex solid: met as the surface it is.
            MeshRay ray;
            ray.o = o;
            ray.d = d;
            ray.length = length;
            ray.band = band;
            const std::vector<u32>& t = convex->triangles;
            for (size_t i = 0; i + 2 < t.size(); i += 3)
                ray.Test(Vec3d(convex->vertices[t[i]]), Vec3d(convex->vertices[t[i + 1]]),
                         Vec3d(convex->vertices[t[i + 2]]), -1);
            found = ray.found;
            hit = ray.best;
        }
        break;
    case kShapeMesh: {
        MeshRay ray;
        ray.o = o;
        ray.d = d;
        ray.length = length;
        ray.band = band;
        // The tree is walked with a box of the band around a ray that starts the band early, so
        // that it hands over every triangle the exact test could meet, rounding and all.
        const float reach = static_cast<float>(2.0 * band);
        const btVector3 from(float(o.x - d.x * band), float(o.y - d.y * band), float(o.z - d.z * band));
        const btVector3 to(float(o.x + d.x * length), float(o.y + d.y * length), float(o.z + d.z * length));
        mesh->shape->performConvexcast(&ray, from, to, btVector3(-reach, -reach, -reach), btVector3(reach, reach, reach));
        found = ray.found;
        hit = ray.best;
        break;
    }
    default:
        return false; // a wheel's kit shape is met by nothing
    }
    if (!found)
        return false;
    distance = static_cast<float>(hit.t);
    normal = (basis * btVector3(float(hit.normal.x), float(hit.normal.y), float(hit.normal.z))).normalized();
    triangle = hit.triangle;
    return true;
}

bool ShapeImpl::RaycastSegment(const btVector3& from, const btVector3& to, float& fraction, btVector3& normal,
                               int& triangle) const {
    const btVector3 delta = to - from;
    const float length = delta.length();
    float distance;
    if (!(length > 0.0f) || !CastRay(from, delta / length, length, distance, normal, triangle))
        return false;
    fraction = distance / length;
    return true;
}

void ShapeImpl::FillHit(const Ray& ray, float distance, const btVector3& normal, int triangle, RaycastHit& hit) const {
    const btVector3 origin = ToBt(ray.orig);
    const btVector3 impact = origin + ToBt(ray.dir) * distance;
    hit.shape = const_cast<ShapeImpl*>(this);
    hit.worldImpact = FromBt(impact);
    hit.worldNormal = FromBt(normal);
    hit.distance = distance;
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
    Ray ray;
    if (!UnitRay(given, maxDist, ray))
        return false;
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
    float distance;
    btVector3 normal;
    int triangle;
    if (!CastRay(ToBt(ray.orig), ToBt(ray.dir), length, distance, normal, triangle))
        return false;
    FillHit(ray, distance, normal, triangle, hit);
    return true;
}

} // namespace detail
} // namespace px
