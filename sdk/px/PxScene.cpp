// Scenes: the dynamics world, filtering, materials, actors, the step and its reports.
#include "PxInternal.h"
#include "PxPatchSolver.h"

#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexPlaneCollisionAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <unordered_map>

namespace px {
namespace detail {

namespace {

// The child wrapper of a compound's contact: below it a triangle of a mesh child may follow.
const btCollisionObjectWrapper* ChildWrapper(const btCollisionObjectWrapper* wrapper) {
    while (wrapper->m_parent && wrapper->m_parent->m_parent)
        wrapper = wrapper->m_parent;
    return wrapper;
}

// Every new contact point of our objects: the child indices go into the point (a mesh child
// writes its triangle there), and restitution comes from the two shapes' materials. Friction
// is the solver's, per patch (PatchSolver).
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* wrapper0, int part0, int index0,
                  const btCollisionObjectWrapper* wrapper1, int part1, int index1) {
    const btCollisionObjectWrapper* child0 = ChildWrapper(wrapper0);
    const btCollisionObjectWrapper* child1 = ChildWrapper(wrapper1);
    ShapeImpl* s0 = ShapeOf(child0->getCollisionShape());
    ShapeImpl* s1 = ShapeOf(child1->getCollisionShape());
    if (!s0 || !s1)
        return false;
    AdjustMeshEdgeContact(cp, wrapper0, part0, index0, wrapper1, part1, index1);
    cp.m_index0 = child0->m_index;
    cp.m_index1 = child1->m_index;
    SceneImpl& scene = s0->actor.scene;
    const MaterialDesc& m0 = scene.MaterialOrDefault(s0->material).desc;
    const MaterialDesc& m1 = scene.MaterialOrDefault(s1->material).desc;
    cp.m_combinedRestitution = std::max(0.0f, CombineMaterialValues(m0.restitution, m0.restitutionCombineMode,
                                                                     m1.restitution, m1.restitutionCombineMode));
    cp.m_combinedRollingFriction = 0.0f;
    cp.m_combinedSpinningFriction = 0.0f;
    return true;
}


// Child pairs inside two compounds (or a compound and a shape).
bool ChildShapesCollide(const btCollisionShape* a, const btCollisionShape* b) {
    ShapeImpl* s0 = ShapeOf(a);
    ShapeImpl* s1 = ShapeOf(b);
    if (!s0 || !s1)
        return true; // not ours
    return s0->actor.scene.ShapesCollide(*s0, *s1);
}

struct OverlapFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        return SceneImpl::ActorsMayPair(static_cast<const btCollisionObject*>(p0->m_clientObject),
                                        static_cast<const btCollisionObject*>(p1->m_clientObject));
    }
};

// Two boxes whose faces lie flat on each other touch over a polygon: the face of one (the
// reference) and the other's face against it, clipped to it; the manifold keeps four of its
// corners. The kit's box detector picks four that each step's rounding chooses anew and the
// manifold mixes them with the last step's, which now and then leaves points on one side of
// the polygon alone and tips a box resting on a box turned against it. Here the four that span
// the most of the polygon are found each step, and the manifold is made of them, each with the
// impulses of the last step's point at its place. Other touches (edges, corners, faces tilted
// further than kFlatFaces) keep the kit's detector.
class BoxFaceAlgorithm final : public btBoxBoxCollisionAlgorithm {
public:
    BoxFaceAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                     const btCollisionObjectWrapper* w1)
        : btBoxBoxCollisionAlgorithm(nullptr, ci, w0, w1) {}

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        btManifoldArray manifolds;
        getAllContactManifolds(manifolds);
        if (manifolds.size() != 1 || !FacePatch(w0, w1, *manifolds[0], out))
            btBoxBoxCollisionAlgorithm::processCollision(w0, w1, info, out);
    }

    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* w0,
                                                       const btCollisionObjectWrapper* w1) override {
            void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxFaceAlgorithm));
            return new (memory) BoxFaceAlgorithm(ci, w0, w1);
        }
    };

private:
    // The cosine of the largest tilt between two faces taken as lying flat on each other.
    static constexpr btScalar kFlatFaces = 0.985f;
    // A face of the second box is preferred as the reference only by more than this (m), so
    // that two faces flat on each other keep the first box's as theirs.
    static constexpr btScalar kReferenceBias = 1e-4f;

    struct Box {
        btVector3 centre, half;
        btMatrix3x3 basis;
        btVector3 Axis(int i) const { return basis.getColumn(i); }
        // Its half width along a unit direction.
        btScalar Reach(const btVector3& d) const {
            return half.x() * std::fabs(Axis(0).dot(d)) + half.y() * std::fabs(Axis(1).dot(d)) +
                   half.z() * std::fabs(Axis(2).dot(d));
        }
    };

    static bool FacePatch(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          btPersistentManifold& manifold, btManifoldResult* out) {
        const Box boxes[2] = {BoxOf(w0), BoxOf(w1)};
        const btVector3 between = boxes[1].centre - boxes[0].centre;
        // The face axis of least overlap.
        int reference = -1, axis = 0;
        btScalar best = -BT_LARGE_FLOAT;
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 3; ++i) {
                const btVector3 d = boxes[b].Axis(i);
                const btScalar gap = std::fabs(between.dot(d)) - boxes[0].Reach(d) - boxes[1].Reach(d);
                if (gap > best + (b == 1 ? kReferenceBias : btScalar(0))) {
                    best = gap;
                    reference = b;
                    axis = i;
                }
            }
        const btScalar threshold = manifold.getContactBreakingThreshold();
        if (best > threshold)
            return false;
        const Box& ref = boxes[reference];
        const Box& inc = boxes[1 - reference];
        // The reference face's normal, out of the reference box towards the other.
        btVector3 normal = ref.Axis(axis);
        if ((inc.centre - ref.centre).dot(normal) < 0)
            normal = -normal;
        // The incident face: the other box's face most against the normal.
        int face = 0;
        btScalar most = 0;
        for (int j = 0; j < 3; ++j) {
            const btScalar c = inc.Axis(j).dot(normal);
            if (std::fabs(c) > std::fabs(most)) {
                most = c;
                face = j;
            }
        }
        if (std::fabs(most) < kFlatFaces)
            return false;
        const btVector3 faceNormal = inc.Axis(face) * (most > 0 ? -1.0f : 1.0f);
        const int k = (face + 1) % 3, l = (face + 2) % 3;
        const btVector3 faceCentre = inc.centre + faceNormal * inc.half[face];
        const btVector3 ek = inc.Axis(k) * inc.half[k], el = inc.Axis(l) * inc.half[l];
        btVector3 polygon[8] = {faceCentre + ek + el, faceCentre - ek + el, faceCentre - ek - el,
                                faceCentre + ek - el};
        int count = 4;
        // Clipped to the reference face's sides.
        const btVector3 refCentre = ref.centre + normal * ref.half[axis];
        for (int side = 1; side <= 2 && count > 0; ++side) {
            const int m = (axis + side) % 3;
            const btVector3 u = ref.Axis(m);
            for (btScalar sign : {1.0f, -1.0f})
                count = Clip(polygon, count, u * sign, refCentre.dot(u * sign) + ref.half[m]);
        }
        // The corners within reach of the reference face, by depth (below it, negative).
        btVector3 points[8];
        btScalar depths[8];
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const btScalar depth = (polygon[i] - refCentre).dot(normal);
            if (depth <= threshold) {
                points[kept] = polygon[i];
                depths[kept++] = depth;
            }
        }
        if (kept == 0)
            return false;
        int chosen[4];
        const int n = Span(points, kept, normal, chosen);

        const int before = manifold.getNumContacts();
        btManifoldPoint last[MANIFOLD_CACHE_SIZE];
        for (int i = 0; i < before; ++i)
            last[i] = manifold.getContactPoint(i);
        out->setPersistentManifold(&manifold);
        manifold.clearManifold();
        for (int c = 0; c < n; ++c) {
            const btVector3& p = points[chosen[c]];
            const btScalar depth = depths[chosen[c]];
            // The kit's convention: the normal on the second box and the point on it.
            if (reference == 1)
                out->addContactPoint(normal, p - normal * depth, depth);
            else
                out->addContactPoint(-normal, p, depth);
        }
        // Each point starts from the impulses of the last step's point at its place.
        bool used[MANIFOLD_CACHE_SIZE] = {};
        const btScalar reach2 = threshold * threshold;
        for (int i = 0; i < manifold.getNumContacts(); ++i) {
            btManifoldPoint& cp = manifold.getContactPoint(i);
            int match = -1;
            btScalar nearest = reach2;
            for (int j = 0; j < before; ++j) {
                // At its place on either box (a box sliding over a wide one keeps its corners).
                const btScalar d2 = std::min((last[j].m_localPointA - cp.m_localPointA).length2(),
                                             (last[j].m_localPointB - cp.m_localPointB).length2());
                if (!used[j] && d2 < nearest) {
                    nearest = d2;
                    match = j;
                }
            }
            if (match < 0)
                continue;
            used[match] = true;
            const btManifoldPoint& was = last[match];
            cp.m_appliedImpulse = was.m_appliedImpulse;
            cp.m_appliedImpulseLateral1 = was.m_appliedImpulseLateral1;
            cp.m_appliedImpulseLateral2 = was.m_appliedImpulseLateral2;
            cp.m_lateralFrictionDir1 = was.m_lateralFrictionDir1;
            cp.m_lateralFrictionDir2 = was.m_lateralFrictionDir2;
            cp.m_prevRHS = was.m_prevRHS;
            cp.m_lifeTime = was.m_lifeTime + 1;
        }
        return true;
    }

    static Box BoxOf(const btCollisionObjectWrapper* w) {
        const btBoxShape* shape = static_cast<const btBoxShape*>(w->getCollisionShape());
        Box b;
        b.centre = w->getWorldTransform().getOrigin();
        b.basis = w->getWorldTransform().getBasis();
        b.half = shape->getHalfExtentsWithMargin();
        return b;
    }

    // The polygon's part where p . direction <= offset (corners on the line, to its rounding,
    // are in: a face clipped to a face it covers keeps its corners).
    static int Clip(btVector3 (&polygon)[8], int count, const btVector3& direction, btScalar offset) {
        const btScalar rounding = 1e-6f * (1 + std::fabs(offset));
        btVector3 result[8];
        int n = 0;
        for (int i = 0; i < count && n < 8; ++i) {
            const btVector3& a = polygon[i];
            const btVector3& b = polygon[(i + 1) % count];
            const btScalar da = a.dot(direction) - offset, db = b.dot(direction) - offset;
            const bool inA = da <= rounding, inB = db <= rounding;
            if (inA)
                result[n++] = a;
            if (inA != inB && n < 8)
                result[n++] = a + (b - a) * (da / (da - db));
        }
        for (int i = 0; i < n; ++i)
            polygon[i] = result[i];
        return n;
    }

    // Up to four of the points that span the most of their polygon: the one furthest from their
    // centre, the one furthest from it, and the furthest on either side of the line through the
    // two.
    static int Span(const btVector3* points, int count, const btVector3& normal, int (&chosen)[4]) {
        if (count <= 4) {
            for (int i = 0; i < count; ++i)
                chosen[i] = i;
            return count;
        }
        btVector3 centre(0, 0, 0);
        for (int i = 0; i < count; ++i)
            centre += points[i];
        centre /= btScalar(count);
        auto furthest = [&](const btVector3& from) {
            int index = 0;
            btScalar most = -1;
            for (int i = 0; i < count; ++i) {
                const btScalar d2 = (points[i] - from).length2();
                if (d2 > most) {
                    most = d2;
                    index = i;
                }
            }
            return index;
        };
        const int a = furthest(centre);
        const int b = furthest(points[a]);
        int n = 0;
        chosen[n++] = a;
        chosen[n++] = b;
        int left = -1, right = -1;
        btScalar mostLeft = 0, mostRight = 0;
        const btVector3 line = points[b] - points[a];
        for (int i = 0; i < count; ++i) {
            const btScalar side = line.cross(points[i] - points[a]).dot(normal);
            if (side > mostLeft) {
                mostLeft = side;
                left = i;
            } else if (side < mostRight) {
                mostRight = side;
                right = i;
            }
        }
        if (left >= 0)
            chosen[n++] = left;
        if (right >= 0)
            chosen[n++] = right;
        return n;
    }
};

// A capsule lying on a face or along another capsule touches along a line, where the kit's
// query finds one point a step: the patch then rocks from end to end and sinks, and a rolling
// capsule steers. After the kit's query each end of the capsule's segment is met as a ball
// of the capsule's radius against the other shape (or plane), so a line's two ends are points
// of the patch in every step; an end out of reach adds none.
struct CapsuleEnds {
    // Only the world's own pairs: a query's probe (the controller's recovery, an overlap
    // test) is no body of the world and keeps the kit's deepest point alone.
    static bool InWorld(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1) {
        return w0->getCollisionObject()->getBroadphaseHandle() && w1->getCollisionObject()->getBroadphaseHandle();
    }
    // The capsule is the pair's first (capsule0) or second shape.
    static void Add(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1, bool capsule0,
                    btPersistentManifold& manifold, btManifoldResult* out) {
        const btCollisionObjectWrapper* capsuleWrap = capsule0 ? w0 : w1;
        const btCollisionObjectWrapper* otherWrap = capsule0 ? w1 : w0;
        const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(capsuleWrap->getCollisionShape());
        const btTransform& pose = capsuleWrap->getWorldTransform();
        const btScalar radius = capsule->getRadius();
        const btVector3 axis = pose.getBasis().getColumn(capsule->getUpAxis()) * capsule->getHalfHeight();
        const btScalar threshold = manifold.getContactBreakingThreshold();
        // A point of the kit's query off the capsule (its query drifts against a long box) is
        // none.
        const bool first = manifold.getBody0() == capsuleWrap->getCollisionObject();
        for (int i = manifold.getNumContacts() - 1; i >= 0; --i) {
            const btManifoldPoint& cp = manifold.getContactPoint(i);
            const btVector3 on = (first ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB()) - pose.getOrigin();
            const btScalar along = btClamped(on.dot(axis) / axis.length2(), btScalar(-1), btScalar(1));
            if ((on - axis * along).length() > radius + threshold)
                manifold.removeContactPoint(i);
        }
        out->setPersistentManifold(&manifold);
        for (btScalar side : {1.0f, -1.0f}) {
            const btVector3 end = pose.getOrigin() + axis * side;
            // The other shape's point nearest the end's ball, its normal (out of the other
            // shape, towards the ball) and the ball's distance from it.
            btVector3 normal, point;
            btScalar distance;
            if (!Nearest(end, radius, otherWrap, threshold, normal, point, distance) || distance > threshold)
                continue;
            // The kit's convention: the normal on the second shape and the point on it.
            if (capsule0)
                out->addContactPoint(normal, point, distance);
            else
                out->addContactPoint(-normal, point + normal * distance, distance);
        }
    }

private:
    struct Closest : btDiscreteCollisionDetectorInterface::Result {
        bool found = false;
        btVector3 normal, point;
        btScalar depth = 0;
        void setShapeIdentifiersA(int, int) override {}
        void setShapeIdentifiersB(int, int) override {}
        void addContactPoint(const btVector3& n, const btVector3& p, btScalar d) override {
            if (!found || d < depth) {
                found = true;
                normal = n;
                point = p;
                depth = d;
            }
        }
    };

    static bool Nearest(const btVector3& centre, btScalar radius, const btCollisionObjectWrapper* other,
                        btScalar threshold, btVector3& normal, btVector3& point, btScalar& distance) {
        const btCollisionShape* shape = other->getCollisionShape();
        if (shape->getShapeType() == STATIC_PLANE_PROXYTYPE) {
            const btStaticPlaneShape* plane = static_cast<const btStaticPlaneShape*>(shape);
            const btTransform& pose = other->getWorldTransform();
            normal = pose.getBasis() * plane->getPlaneNormal();
            const btVector3 onPlane = pose * (plane->getPlaneNormal() * plane->getPlaneConstant());
            const btScalar height = normal.dot(centre - onPlane);
            distance = height - radius;
            point = centre - normal * height;
            return true;
        }
        if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            // A box's nearest point is found exactly (the kit's query drifts on a long box).
            const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
            const btTransform& pose = other->getWorldTransform();
            const btVector3 local = pose.invXform(centre);
            btVector3 nearest = local;
            nearest.setMax(-half);
            nearest.setMin(half);
            btVector3 localNormal;
            btScalar height;
            if (nearest != local) {
                localNormal = local - nearest;
                height = localNormal.length();
                localNormal /= height;
            } else {
                // Inside: out through the nearest face.
                int face = 0;
                btScalar least = BT_LARGE_FLOAT;
                for (int i = 0; i < 3; ++i) {
                    const btScalar in = half[i] - std::fabs(local[i]);
                    if (in < least) {
                        least = in;
                        face = i;
                    }
                }
                localNormal = btVector3(0, 0, 0);
                localNormal[face] = local[face] >= 0 ? 1.0f : -1.0f;
                nearest[face] = half[face] * localNormal[face];
                height = -least;
            }
            normal = pose.getBasis() * localNormal;
            point = pose * nearest;
            distance = height - radius;
            return true;
        }
        if (!shape->isConvex())
            return false;
        btSphereShape ball(radius);
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver depth;
        btGjkPairDetector detector(&ball, static_cast<const btConvexShape*>(shape), &simplex, &depth);
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA.setIdentity();
        input.m_transformA.setOrigin(centre);
        input.m_transformB = other->getWorldTransform();
        const btScalar reach = radius + shape->getMargin() + threshold;
        input.m_maximumDistanceSquared = reach * reach;
        Closest closest;
        detector.getClosestPoints(input, closest, nullptr);
        if (!closest.found)
            return false;
        normal = closest.normal;
        point = closest.point;
        distance = closest.depth;
        // A point away from the ball is none of its.
        return (point - centre).length2() <= (radius + threshold) * (radius + threshold) + SIMD_EPSILON ||
               distance < 0;
    }
};

class CapsuleConvexAlgorithm final : public btConvexConvexAlgorithm {
public:
    using btConvexConvexAlgorithm::btConvexConvexAlgorithm;
    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        btConvexConvexAlgorithm::processCollision(w0, w1, info, out);
        btManifoldArray manifolds;
        getAllContactManifolds(manifolds);
        if (manifolds.size() == 1 && CapsuleEnds::InWorld(w0, w1))
            CapsuleEnds::Add(w0, w1, w0->getCollisionShape()->getShapeType() == CAPSULE_SHAPE_PROXYTYPE, *manifolds[0], out);
    }
    struct CreateFunc : btConvexConvexAlgorithm::CreateFunc {
        using btConvexConvexAlgorithm::CreateFunc::CreateFunc;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* w0,
                                                       const btCollisionObjectWrapper* w1) override {
            void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CapsuleConvexAlgorithm));
            return new (memory) CapsuleConvexAlgorithm(ci.m_manifold, ci, w0, w1, m_pdSolver, 0, 0);
        }
    };
};

class CapsulePlaneAlgorithm final : public btConvexPlaneCollisionAlgorithm {
public:
    using btConvexPlaneCollisionAlgorithm::btConvexPlaneCollisionAlgorithm;
    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        btConvexPlaneCollisionAlgorithm::processCollision(w0, w1, info, out);
        btManifoldArray manifolds;
        getAllContactManifolds(manifolds);
        if (manifolds.size() == 1 && CapsuleEnds::InWorld(w0, w1))
            CapsuleEnds::Add(w0, w1, w0->getCollisionShape()->getShapeType() == CAPSULE_SHAPE_PROXYTYPE, *manifolds[0], out);
    }
    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* w0,
                                                       const btCollisionObjectWrapper* w1) override {
            void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CapsulePlaneAlgorithm));
            return new (memory) CapsulePlaneAlgorithm(nullptr, ci, w0, w1, m_swapped, 0, 0);
        }
    };
};

// Two flat-faced convex shapes (boxes, hulls, a mesh's triangles) or one against a plane get
// one contact point a step from the kit's GJK/EPA, so a box landing flat on a mesh floor is
// held by one corner and pivots into it. Their contact algorithms query the pair again three
// times turned slightly about the normal while the patch has fewer than three points, which
// finds a face's other points in the same step. Round shapes touch at one point anyway and
// keep the single query; so do the closest-point queries (sweeps, overlaps, the controllers'
// penetration tests). Box against box has its own algorithm (BoxFaceAlgorithm), and a capsule
// against a flat shape, a plane or a capsule gets its segment's ends (CapsuleEnds).
class FaceContactConfiguration final : public btDefaultCollisionConfiguration {
public:
    FaceContactConfiguration() : faces(m_pdSolver), lines(m_pdSolver) {
        faces.m_numPerturbationIterations = 3;
        faces.m_minimumPointsPerturbationThreshold = 3;
        for (btConvexPlaneCollisionAlgorithm::CreateFunc* f : {&facePlane, &planeFace}) {
            f->m_numPerturbationIterations = 3;
            f->m_minimumPointsPerturbationThreshold = 3;
        }
        planeFace.m_swapped = planeLine.m_swapped = true;
    }

    btCollisionAlgorithmCreateFunc* getCollisionAlgorithmCreateFunc(int type0, int type1) override {
        const bool flat0 = btBroadphaseProxy::isPolyhedral(type0), flat1 = btBroadphaseProxy::isPolyhedral(type1);
        const bool line0 = type0 == CAPSULE_SHAPE_PROXYTYPE, line1 = type1 == CAPSULE_SHAPE_PROXYTYPE;
        if (line0 && type1 == STATIC_PLANE_PROXYTYPE)
            return &linePlane;
        if (type0 == STATIC_PLANE_PROXYTYPE && line1)
            return &planeLine;
        if (flat0 && type1 == STATIC_PLANE_PROXYTYPE)
            return &facePlane;
        if (type0 == STATIC_PLANE_PROXYTYPE && flat1)
            return &planeFace;
        if (type0 == BOX_SHAPE_PROXYTYPE && type1 == BOX_SHAPE_PROXYTYPE)
            return &boxes;
        if (flat0 && flat1)
            return &faces;
        if ((line0 && (flat1 || line1)) || (line1 && flat0))
            return &lines;
        return btDefaultCollisionConfiguration::getCollisionAlgorithmCreateFunc(type0, type1);
    }

private:
    btConvexConvexAlgorithm::CreateFunc faces;
    btConvexPlaneCollisionAlgorithm::CreateFunc facePlane, planeFace;
    BoxFaceAlgorithm::CreateFunc boxes;
    CapsuleConvexAlgorithm::CreateFunc lines;
    CapsulePlaneAlgorithm::CreateFunc linePlane, planeLine;
};

struct Dispatcher : btCollisionDispatcher {
    Dispatcher(btCollisionConfiguration* configuration, SceneImpl& s) : btCollisionDispatcher(configuration), scene(s) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        return SceneImpl::ActorsMayPair(a, b) && btCollisionDispatcher::needsCollision(a, b);
    }
    // What the solver kept of a patch goes with its manifold (a new one may come at its address).
    void releaseManifold(btPersistentManifold* manifold) override {
        if (scene.solver)
            ForgetPatch(*scene.solver, manifold);
        btCollisionDispatcher::releaseManifold(manifold);
    }
    SceneImpl& scene;
};

} // namespace

bool PointShapes(const ActorImpl& a0, const ActorImpl& a1, const btManifoldPoint& cp, ShapeImpl*& s0,
                 ShapeImpl*& s1) {
    if (cp.m_index0 < 0 || cp.m_index1 < 0 || cp.m_index0 >= a0.compound->getNumChildShapes() ||
        cp.m_index1 >= a1.compound->getNumChildShapes())
        return false;
    s0 = ShapeOf(a0.compound->getChildShape(cp.m_index0));
    s1 = ShapeOf(a1.compound->getChildShape(cp.m_index1));
    return s0 && s1;
}

void InstallContactCallbacks() {
    gContactAddedCallback = &ContactAdded;
    gCompoundChildShapePairCallback = &ChildShapesCollide;
    gCompoundCompoundChildShapePairCallback = &ChildShapesCollide;
}

Scene& MaterialImpl::getScene() const { return scene; }

void MaterialImpl::loadFromDesc(const MaterialDesc& d) {
    if (!Finite(d.dynamicFriction) || !Finite(d.staticFriction) || !Finite(d.restitution) ||
        !Finite(d.dynamicFrictionV) || !Finite(d.staticFrictionV) || !Finite(d.dirOfAnisotropy)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Material::loadFromDesc: values are not finite");
        return;
    }
    desc = d;
}

SceneImpl::SceneImpl(SDKImpl& s, const SceneDesc& desc)
    : sdk(s), gravity(desc.gravity), triggerReport(desc.userTriggerReport), contactReport(desc.userContactReport),
      notify(desc.userNotify) {
    userData = desc.userData;
    std::fill(groupCollision, groupCollision + 32, 0xffffffffu);
    configuration = new FaceContactConfiguration();
    dispatcher = new Dispatcher(configuration, *this);
    broadphase = new btDbvtBroadphase();
    world = CreatePatchWorld(*this, dispatcher, broadphase, configuration, solver);
    filter = new OverlapFilter();
    world->getPairCache()->setOverlapFilterCallback(filter);
    world->setGravity(ToBt(gravity));
    // Material 0, the scene's default.
    materials.push_back(new MaterialImpl(*this, 0));
}

SceneImpl::~SceneImpl() {
    ReleaseAllJoints();
    while (!actors.empty())
        releaseActor(*actors.back());
    for (MaterialImpl* m : materials)
        delete m;
    delete world;
    delete filter;
    delete solver;
    delete broadphase;
    delete dispatcher;
    delete configuration;
}

void SceneImpl::setGravity(const Vec3& g) {
    if (!Finite(g)) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::setGravity: not finite");
        return;
    }
    gravity = g;
    world->setGravity(ToBt(g));
    // The world's own setting reaches only bodies that are awake: every body takes it here.
    for (Actor* a : actors)
        static_cast<ActorImpl*>(a)->ApplyGravity();
}

void SceneImpl::setTiming(float step, u32 iterations, TimeStepMethod m) {
    if (Finite(step))
        maxTimestep = step;
    maxIter = iterations;
    method = m;
}

void SceneImpl::getTiming(float& step, u32& iterations, TimeStepMethod& m) const {
    step = maxTimestep;
    iterations = maxIter;
    m = method;
}

void SceneImpl::setGroupCollisionFlag(u16 g1, u16 g2, bool enable) {
    if (g1 >= 32 || g2 >= 32) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::setGroupCollisionFlag: groups are 0 to 31");
        return;
    }
    if (enable) {
        groupCollision[g1] |= 1u << g2;
        groupCollision[g2] |= 1u << g1;
    } else {
        groupCollision[g1] &= ~(1u << g2);
        groupCollision[g2] &= ~(1u << g1);
    }
    for (Actor* a : actors)
        static_cast<ActorImpl*>(a)->RefreshPairs();
}

bool SceneImpl::getGroupCollisionFlag(u16 g1, u16 g2) const {
    return g1 < 32 && g2 < 32 && (groupCollision[g1] & (1u << g2)) != 0;
}

void SceneImpl::setActorGroupPairFlags(u16 g1, u16 g2, u32 flags) {
    actorGroupFlags[std::make_pair(std::min(g1, g2), std::max(g1, g2))] = flags & (kNotifyOnStartTouch | kNotifyOnEndTouch | kNotifyOnTouch);
}

u32 SceneImpl::getActorGroupPairFlags(u16 g1, u16 g2) const {
    auto it = actorGroupFlags.find(std::make_pair(std::min(g1, g2), std::max(g1, g2)));
    return it == actorGroupFlags.end() ? 0 : it->second;
}

namespace {
std::pair<u32, u32> SerialPair(const ShapeImpl& a, const ShapeImpl& b) {
    return std::make_pair(std::min(a.serial, b.serial), std::max(a.serial, b.serial));
}
} // namespace

void SceneImpl::setShapePairFlags(Shape& shape1, Shape& shape2, u32 flags) {
    ShapeImpl& a = static_cast<ShapeImpl&>(shape1);
    ShapeImpl& b = static_cast<ShapeImpl&>(shape2);
    if (&a.actor.scene != this || &b.actor.scene != this) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::setShapePairFlags: shapes of another scene");
        return;
    }
    if (flags & kIgnorePair)
        shapePairFlags[SerialPair(a, b)] = kIgnorePair;
    else
        shapePairFlags.erase(SerialPair(a, b));
    a.actor.RefreshPairs();
    b.actor.RefreshPairs();
}

u32 SceneImpl::getShapePairFlags(Shape& shape1, Shape& shape2) const {
    auto it = shapePairFlags.find(SerialPair(static_cast<ShapeImpl&>(shape1), static_cast<ShapeImpl&>(shape2)));
    return it == shapePairFlags.end() ? 0 : it->second;
}

bool SceneImpl::Ignored(const ShapeImpl& a, const ShapeImpl& b) const {
    return !shapePairFlags.empty() && shapePairFlags.count(SerialPair(a, b)) != 0;
}

bool SceneImpl::ShapesCollide(const ShapeImpl& a, const ShapeImpl& b) const {
    if (a.IsTrigger() || b.IsTrigger())
        return false; // triggers are found after the step, with no response
    if (!a.actor.IsSimulated() && !b.actor.IsSimulated())
        return false;
    return getGroupCollisionFlag(a.group, b.group) && !Ignored(a, b);
}

bool SceneImpl::ActorsMayPair(const btCollisionObject* oa, const btCollisionObject* ob) {
    ActorImpl* a = ActorOf(oa);
    ActorImpl* b = ActorOf(ob);
    if (!a || !b)
        return true; // not ours
    if (a == b || &a->scene != &b->scene)
        return false;
    if ((a->actorFlags | b->actorFlags) & kActorDisableCollision)
        return false;
    if (a->shapes.empty() || b->shapes.empty())
        return false;
    if (a->IsSimulated() || b->IsSimulated())
        return true;
    if (!a->body && !b->body)
        return false; // two static actors
    return a->TriggerCount() + b->TriggerCount() > 0;
}

MaterialImpl& SceneImpl::MaterialOrDefault(u16 index) const {
    if (index < materials.size() && materials[index])
        return *materials[index];
    return *materials[0];
}

Material* SceneImpl::createMaterial(const MaterialDesc& desc) {
    if (!Finite(desc.dynamicFriction) || !Finite(desc.staticFriction) || !Finite(desc.restitution) ||
        !Finite(desc.dynamicFrictionV) || !Finite(desc.staticFrictionV) || !Finite(desc.dirOfAnisotropy)) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::createMaterial: values are not finite");
        return nullptr;
    }
    // A released index is not handed out again while unused ones remain: a shape still naming
    // a released material keeps getting material 0, not a newcomer.
    size_t index = nextMaterialIndex;
    if (index > 0xffff) {
        index = 1;
        while (index < materials.size() && materials[index])
            ++index;
        if (index > 0xffff) {
            PX_REPORT(sdk.out, kErrorOutOfMemory, "Scene::createMaterial: no free index");
            return nullptr;
        }
    } else {
        ++nextMaterialIndex;
    }
    MaterialImpl* material = new MaterialImpl(*this, static_cast<u16>(index));
    material->desc = desc;
    if (index >= materials.size())
        materials.resize(index + 1, nullptr);
    materials[index] = material;
    return material;
}

void SceneImpl::releaseMaterial(Material& material) {
    MaterialImpl& m = static_cast<MaterialImpl&>(material);
    if (&m.scene != this || m.index == 0 || m.index >= materials.size() || materials[m.index] != &m) {
        PX_REPORT(sdk.out, kErrorInvalidOperation, "Scene::releaseMaterial: not a releasable material of this scene");
        return;
    }
    materials[m.index] = nullptr;
    while (materials.size() > 1 && !materials.back())
        materials.pop_back();
    delete &m;
}

Material* SceneImpl::getMaterialFromIndex(u16 index) const {
    return index < materials.size() ? materials[index] : nullptr;
}

namespace {
bool ValidBody(const BodyDesc& b) {
    return Finite(b.massLocalPose) && UsableRotation(b.massLocalPose.q) && Finite(b.massSpaceInertia) &&
           Finite(b.mass) && Finite(b.linearVelocity) && Finite(b.angularVelocity) && Finite(b.wakeUpCounter) &&
           Finite(b.linearDamping) && Finite(b.angularDamping) && Finite(b.maxAngularVelocity) &&
           Finite(b.sleepLinearVelocity) && Finite(b.sleepAngularVelocity);
}
} // namespace

Actor* SceneImpl::createActor(const ActorDesc& desc) {
    if (!Finite(desc.globalPose) || !UsableRotation(desc.globalPose.q) || !Finite(desc.density) ||
        (desc.body && !ValidBody(*desc.body))) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::createActor: the description has values that are not finite");
        return nullptr;
    }
    ActorImpl* actor = new ActorImpl(*this, ++actorSerial, desc);
    actors.push_back(actor);
    for (const ShapeDesc* shape : desc.shapes)
        if (shape && !actor->createShape(*shape)) {
            releaseActor(*actor);
            return nullptr;
        }
    if (actor->body) {
        const BodyDesc& b = *desc.body;
        if (b.mass > 0.0f) {
            actor->mass = b.mass;
            actor->inertia = ToBt(b.massSpaceInertia);
            if (actor->inertia.isZero() && !actor->updateMassFromShapes(0.0f, b.mass))
                actor->inertia = btVector3(1, 1, 1);
            else if (!actor->inertia.isZero())
                actor->setCMassLocalPose(b.massLocalPose);
            actor->ApplyMassToKit();
        } else if (desc.density <= 0.0f || !actor->updateMassFromShapes(desc.density, 0.0f)) {
            PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::createActor: a body needs a mass or shapes with volume");
            releaseActor(*actor);
            return nullptr;
        }
    }
    return actor;
}

void SceneImpl::releaseActor(Actor& actor) {
    auto it = std::find(actors.begin(), actors.end(), &actor);
    if (it == actors.end()) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::releaseActor: not an actor of this scene");
        return;
    }
    ActorImpl* impl = static_cast<ActorImpl*>(&actor);
    actors.erase(it);
    Forget(*impl);
    DetachJoints(*impl);
    delete impl;
}

void SceneImpl::Forget(const ActorImpl& actor) {
    for (auto it = touching.begin(); it != touching.end();)
        it = (it->second.first == &actor || it->second.second == &actor) ? touching.erase(it) : std::next(it);
    // Cleared, not erased: a report being delivered may be what releases the actor.
    for (PendingContact& c : pendingContacts)
        if (c.pair.actors[0] == &actor || c.pair.actors[1] == &actor)
            c.pair.actors[0] = c.pair.actors[1] = nullptr;
    pendingWake.erase(std::remove(pendingWake.begin(), pendingWake.end(), &actor), pendingWake.end());
    pendingSleep.erase(std::remove(pendingSleep.begin(), pendingSleep.end(), &actor), pendingSleep.end());
}

void SceneImpl::Forget(const ShapeImpl& shape) {
    ForgetWheelContacts(*this, shape);
    for (auto it = triggering.begin(); it != triggering.end();)
        it = (it->second.first == &shape || it->second.second == &shape) ? triggering.erase(it) : std::next(it);
    for (PendingTrigger& t : pendingTriggers)
        if (t.trigger == &shape || t.other == &shape)
            t.trigger = t.other = nullptr;
    for (ContactShapePair& pair : pendingShapePairs)
        for (Shape*& s : pair.shapes)
            if (s == &shape)
                s = nullptr;
    for (auto it = shapePairFlags.begin(); it != shapePairFlags.end();)
        it = (it->first.first == shape.serial || it->first.second == shape.serial) ? shapePairFlags.erase(it)
                                                                                     : std::next(it);
}

u32 SceneImpl::getNbStaticShapes() const {
    u32 n = 0;
    for (Actor* a : actors)
        if (!a->isDynamic())
            n += a->getNbShapes();
    return n;
}

u32 SceneImpl::getNbDynamicShapes() const {
    u32 n = 0;
    for (Actor* a : actors)
        if (a->isDynamic())
            n += a->getNbShapes();
    return n;
}

void SceneImpl::simulate(float dt) {
    if (!Finite(dt) || dt < 0.0f) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::simulate: the time is not a finite positive number");
        return;
    }
    if (delivering) {
        PX_REPORT(sdk.out, kErrorInvalidOperation, "Scene::simulate: called from a report of the last step");
        return;
    }
    if (btFuzzyZero(dt))
        return; // the kit makes no step of nearly no time
    pendingContacts.clear();
    pendingShapePairs.clear();
    pendingPatches.clear();
    pendingPoints.clear();
    pendingTriggers.clear();
    pendingWake.clear();
    pendingSleep.clear();

    // The kit has one iteration count for the world: the largest an awake body asks for.
    u32 iterations = 0;
    for (Actor* a : actors) {
        ActorImpl& actor = *static_cast<ActorImpl*>(a);
        actor.PreStep(dt);
        if (actor.IsSimulated() && !actor.sleeping)
            iterations = std::max(iterations, actor.solverIterations);
    }
    btContactSolverInfo& info = world->getSolverInfo();
    if (iterations)
        info.m_numIterations = static_cast<int>(iterations);
    const float bounce = sdk.parameters[kParamBounceThreshold];
    info.m_restitutionVelocityThreshold = bounce < 0.0f ? -bounce : 0.0f;

    PreStepJoints(dt);
    StepWheels(*this, dt);
    world->stepSimulation(dt, 0);
    PostStepJoints(dt);

    for (Actor* a : actors)
        static_cast<ActorImpl*>(a)->PostStep(dt, pendingWake, pendingSleep);
    RecordContacts(dt);
    RecordTriggers();
}

namespace {
struct RawPoint {
    u32 shapeA, shapeB; // serials, in the pair's order
    ShapeImpl* a;
    ShapeImpl* b;
    btVector3 point, normal, friction;
    float separation, normalForce;
};
} // namespace

void SceneImpl::RecordContacts(float dt) {
    // The touching shape pairs of this step, by actor pair, from the kit's manifolds.
    std::map<TouchKey, std::pair<ActorImpl*, ActorImpl*>> now;
    std::map<TouchKey, std::vector<RawPoint>> points;
    const float invDt = 1.0f / dt;
    const int manifolds = dispatcher->getNumManifolds();
    for (int m = 0; m < manifolds; ++m) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
        if (manifold->getNumContacts() == 0)
            continue;
        ActorImpl* a0 = ActorOf(manifold->getBody0());
        ActorImpl* a1 = ActorOf(manifold->getBody1());
        if (!a0 || !a1 || &a0->scene != this || &a1->scene != this)
            continue;
        const bool swap = a1->serial < a0->serial;
        ActorImpl* first = swap ? a1 : a0;
        ActorImpl* second = swap ? a0 : a1;
        TouchKey key{first->serial, second->serial};
        now[key] = std::make_pair(first, second);
        std::vector<RawPoint>& list = points[key];
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            const btManifoldPoint& cp = manifold->getContactPoint(i);
            ShapeImpl* s0;
            ShapeImpl* s1;
            if (!PointShapes(*a0, *a1, cp, s0, s1))
                continue;
            RawPoint p;
            p.a = swap ? s1 : s0;
            p.b = swap ? s0 : s1;
            p.shapeA = p.a->serial;
            p.shapeB = p.b->serial;
            p.point = cp.getPositionWorldOnB();
            // The kit's normal points from body 1 towards body 0; ours towards the first actor.
            p.normal = swap ? -cp.m_normalWorldOnB : cp.m_normalWorldOnB;
            btVector3 friction = cp.m_lateralFrictionDir1 * cp.m_appliedImpulseLateral1 +
                                 cp.m_lateralFrictionDir2 * cp.m_appliedImpulseLateral2;
            p.friction = (swap ? -friction : friction) * invDt;
            p.separation = cp.getDistance();
            p.normalForce = cp.getAppliedImpulse() * invDt;
            list.push_back(p);
        }
    }

    auto report = [&](const TouchKey& key, ActorImpl* first, ActorImpl* second, u32 events) {
        const u32 wanted = events & getActorGroupPairFlags(first->group, second->group);
        if (!wanted || !contactReport)
            return;
        PendingContact pending;
        pending.pair.actors[0] = first;
        pending.pair.actors[1] = second;
        pending.events = wanted;
        pending.firstShapePair = static_cast<u32>(pendingShapePairs.size());
        btVector3 normalSum(0, 0, 0), frictionSum(0, 0, 0);
        auto found = points.find(key);
        if (found != points.end()) {
            std::vector<RawPoint>& list = found->second;
            std::stable_sort(list.begin(), list.end(), [](const RawPoint& x, const RawPoint& y) {
                return x.shapeA != y.shapeA ? x.shapeA < y.shapeA : x.shapeB < y.shapeB;
            });
            for (size_t i = 0; i < list.size(); ++i) {
                const RawPoint& p = list[i];
                if (i == 0 || list[i - 1].a != p.a || list[i - 1].b != p.b) {
                    ContactShapePair pair;
                    pair.shapes[0] = p.a;
                    pair.shapes[1] = p.b;
                    pair.firstPatch = static_cast<u32>(pendingPatches.size());
                    pendingShapePairs.push_back(pair);
                }
                ContactShapePair& pair = pendingShapePairs.back();
                // Points of one normal share a patch.
                if (pair.patchCount == 0 || pendingPatches.back().pointCount == 0 ||
                    ToBt(pendingPatches.back().normal).dot(p.normal) < 0.9999f) {
                    ContactPatch patch;
                    patch.normal = FromBt(p.normal);
                    patch.firstPoint = static_cast<u32>(pendingPoints.size());
                    pendingPatches.push_back(patch);
                    ++pair.patchCount;
                }
                ContactPoint point;
                point.point = FromBt(p.point);
                point.separation = p.separation;
                point.normalForce = p.normalForce;
                pendingPoints.push_back(point);
                ++pendingPatches.back().pointCount;
                normalSum += p.normal * p.normalForce;
                frictionSum += p.friction;
            }
        }
        pending.shapePairCount = static_cast<u32>(pendingShapePairs.size()) - pending.firstShapePair;
        pending.pair.sumNormalForce = FromBt(normalSum);
        pending.pair.sumFrictionForce = FromBt(frictionSum);
        pendingContacts.push_back(pending);
    };

    for (const auto& entry : now) {
        const bool before = touching.count(entry.first) != 0;
        report(entry.first, entry.second.first, entry.second.second,
               before ? u32(kNotifyOnTouch) : u32(kNotifyOnStartTouch | kNotifyOnTouch));
    }
    for (const auto& entry : touching)
        if (!now.count(entry.first))
            report(entry.first, entry.second.first, entry.second.second, kNotifyOnEndTouch);
    touching.swap(now);
}

void SceneImpl::RecordTriggers() {
    std::map<TouchKey, std::pair<ShapeImpl*, ShapeImpl*>> now;
    btBroadphasePairArray& pairs = world->getPairCache()->getOverlappingPairArray();
    auto check = [&](ActorImpl& triggers, ActorImpl& others) {
        for (Shape* t : triggers.shapes) {
            ShapeImpl& trigger = *static_cast<ShapeImpl*>(t);
            if (!trigger.IsTrigger())
                continue;
            btVector3 tmin, tmax;
            trigger.kit->getAabb(trigger.WorldTransform(), tmin, tmax);
            for (Shape* o : others.shapes) {
                ShapeImpl& other = *static_cast<ShapeImpl*>(o);
                if (other.IsTrigger() || !getGroupCollisionFlag(trigger.group, other.group) || Ignored(trigger, other))
                    continue;
                btVector3 omin, omax;
                other.kit->getAabb(other.WorldTransform(), omin, omax);
                if (!TestAabbAgainstAabb2(tmin, tmax, omin, omax))
                    continue;
                if (ShapesOverlap(*world, *trigger.kit, trigger.WorldTransform(), *other.kit, other.WorldTransform()))
                    now[TouchKey{trigger.serial, other.serial}] = std::make_pair(&trigger, &other);
            }
        }
    };
    for (int i = 0; i < pairs.size(); ++i) {
        const btCollisionObject* o0 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
        const btCollisionObject* o1 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
        ActorImpl* a0 = ActorOf(o0);
        ActorImpl* a1 = ActorOf(o1);
        if (!a0 || !a1 || !ActorsMayPair(o0, o1))
            continue;
        if (a0->TriggerCount())
            check(*a0, *a1);
        if (a1->TriggerCount())
            check(*a1, *a0);
    }
    auto report = [&](ShapeImpl* trigger, ShapeImpl* other, TriggerFlag status) {
        if (triggerReport && (trigger->flags & status))
            pendingTriggers.push_back(PendingTrigger{trigger, other, status});
    };
    for (const auto& entry : now)
        report(entry.second.first, entry.second.second, triggering.count(entry.first) ? kTriggerStay : kTriggerEnter);
    for (const auto& entry : triggering)
        if (!now.count(entry.first))
            report(entry.second.first, entry.second.second, kTriggerLeave);
    triggering.swap(now);
}

bool SceneImpl::fetchResults(SimulationStatus, bool, u32* errorState) {
    if (errorState)
        *errorState = 0;
    if (delivering) {
        PX_REPORT(sdk.out, kErrorInvalidOperation, "Scene::fetchResults: called from a report of the last step");
        return false;
    }
    // The lists are walked in place, by index: a report may release actors and shapes, whose
    // later entries Forget clears (nothing is added or erased meanwhile), so nothing released
    // is reported and no entry points at freed memory.
    delivering = true;
    for (size_t i = 0; i < pendingTriggers.size(); ++i) {
        const PendingTrigger t = pendingTriggers[i];
        if (triggerReport && t.trigger && t.other)
            triggerReport->onTrigger(*t.trigger, *t.other, t.status);
    }
    for (size_t i = 0; i < pendingContacts.size() && contactReport; ++i) {
        PendingContact& c = pendingContacts[i];
        if (!c.pair.actors[0] || !c.pair.actors[1])
            continue;
        c.pair.stream.pairs = pendingShapePairs.data() + c.firstShapePair;
        c.pair.stream.pairCount = c.shapePairCount;
        c.pair.stream.patches = pendingPatches.data();
        c.pair.stream.points = pendingPoints.data();
        contactReport->onContactNotify(c.pair, c.events);
    }
    pendingTriggers.clear();
    pendingContacts.clear();

    // The sleepers' list is taken only after the wake report, which may release some of them.
    if (notify) {
        std::vector<Actor*> list(pendingWake.begin(), pendingWake.end());
        pendingWake.clear();
        if (!list.empty())
            notify->onWake(list.data(), static_cast<u32>(list.size()));
        list.assign(pendingSleep.begin(), pendingSleep.end());
        pendingSleep.clear();
        if (!list.empty())
            notify->onSleep(list.data(), static_cast<u32>(list.size()));
    }
    DeliverJointBreaks();
    delivering = false;
    return true;
}

} // namespace detail
} // namespace px
