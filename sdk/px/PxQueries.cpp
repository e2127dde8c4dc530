// Scene queries: the broadphase finds the actors whose bounds the ray or box meets, then each
// selected shape is tested on its own.
#include "PxInternal.h"

#include <algorithm>
#include <limits>

namespace px {
namespace detail {

namespace {

// Gathers actors only; their shapes are tested after the broadphase walk is over. The constructor
// fills the base fields that Bullet's tree walk reads for its ray-against-box tests.
struct RayCandidates : btBroadphaseRayCallback {
    std::vector<ActorImpl*> found;
    RayCandidates(const btVector3& from, const btVector3& to) {
        btVector3 direction = to - from;
        const float length = direction.length();
        // A ray of zero length has no direction to normalise, so an arbitrary unit axis stands in
        // and the division by zero is avoided.
        direction = length > 0.0f ? direction / length : btVector3(1, 0, 0);
        for (int i = 0; i < 3; ++i) {
            // A zero component gets a huge finite inverse, since an infinite one could turn into
            // NaN when multiplied by zero. Direction (0, 0, -1) gives two large positive inverses
            // and -1, with signs 0, 0, 1.
            m_rayDirectionInverse[i] = direction[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / direction[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
        }
        // The direction is of unit length, so this limit is a plain distance.
        m_lambda_max = length;
    }
    bool process(const btBroadphaseProxy* proxy) override {
        if (ActorImpl* a = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)))
            found.push_back(a);
        return true;
    }
};

struct BoundsCandidates : btBroadphaseAabbCallback {
    std::vector<ActorImpl*> found;
    bool process(const btBroadphaseProxy* proxy) override {
        if (ActorImpl* a = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)))
            found.push_back(a);
        return true;
    }
};

// The squared distance from the point to the box.
float DistanceSquared(const btVector3& p, const btVector3& min, const btVector3& max) {
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Each axis adds only the gap outside the box: with a range of 1 to 3, p = 5 gives 2 and p
        // = 2 gives 0. A point inside the box is at distance 0.
        const float v = p[i] < min[i] ? min[i] - p[i] : (p[i] > max[i] ? p[i] - max[i] : 0.0f);
        d += v * v;
    }
    return d;
}

} // namespace

// An actor without a body counts as static. Groups are bits of the mask, so group 3 needs bit
// value 8 set.
bool SceneImpl::Selected(const ShapeImpl& shape, ShapesType shapesType, u32 groups) const {
    const bool dynamic = shape.actor.body != nullptr;
    if (!(shapesType & (dynamic ? kDynamicShapes : kStaticShapes)))
        return false;
    // The range is checked first because shifting a 32-bit value by 32 or more is undefined; such
    // a shape is never selected.
    return shape.group < 32 && (groups & (1u << shape.group)) != 0;
}

// Cuts a very long ray down to what the broadphase bounds can hold. No point of a box is farther
// away than its farthest corner, so nothing within the bounds is lost. From the centre of a box of
// half-size 10 the reach is about 17.3, and a maxDist of 1e30 becomes about 18.3.
float SceneImpl::UsableRayLength(const Ray& ray, float maxDist) const {
    btVector3 min, max;
    broadphase->getBroadphaseAabb(min, max);
    float reach = 0.0f;
    const btVector3 origin = ToBt(ray.orig);
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner pick max or min per axis: 5 gives max x, min y, max z.
        const btVector3 c((corner & 1) ? max.x() : min.x(), (corner & 2) ? max.y() : min.y(),
                          (corner & 4) ? max.z() : min.z());
        reach = std::max(reach, (c - origin).length());
    }
    // The squares inside length() can overflow for huge coordinates; the caller's limit then
    // stands.
    if (!Finite(reach))
        return maxDist;
    return std::min(maxDist, reach + 1.0f);
}

template <class Visit>
void SceneImpl::ForRayCandidates(const btVector3& origin, const btVector3& direction, float length, Visit visit) const {
    // The search starts a little before the ray, so that a shape whose surface the start is on
    // is found however its bounds were rounded.
    const float before = 1e-5f + 4.0f * 1.1920929e-7f *
                                     std::max({std::fabs(origin.x()), std::fabs(origin.y()), std::fabs(origin.z())});
    // The step back is a true distance only if direction is of unit length. It widens the
    // broadphase search alone: ForRayHits casts against the shapes from the real origin.
    const btVector3 from = origin - direction * before, to = origin + direction * length;
    RayCandidates candidates(from, to);
    broadphase->rayTest(from, to, candidates);
    // Candidates come in broadphase order, not by distance. A visit that returns false ends the
    // whole search, the remaining actors included.
    for (ActorImpl* actor : candidates.found)
        for (Shape* s : actor->shapes)
            if (!visit(*static_cast<ShapeImpl*>(s)))
                return;
}

template <class Visit>
void SceneImpl::ForBoundsCandidates(const btVector3& min, const btVector3& max, Visit visit) const {
    BoundsCandidates candidates;
    broadphase->aabbTest(min, max, candidates);
    for (ActorImpl* actor : candidates.found)
        for (Shape* s : actor->shapes)
            if (!visit(*static_cast<ShapeImpl*>(s)))
                return;
}

namespace {
bool Raycastable(const ShapeImpl& shape) { return !(shape.flags & kShapeDisableRaycasting); }
} // namespace

// Calls found for each selected shape that the ray hits, until found returns false. It is handed
// the ray that UnitRay filled in, not the caller's, because the hit distances are measured along
// that one.
template <class Found>
void SceneImpl::ForRayHits(const Ray& given, ShapesType shapesType, u32 groups, float maxDist, Found found) const {
    Ray ray;
    if (actors.empty() || !UnitRay(given, maxDist, ray))
        return;
    const float length = UsableRayLength(ray, maxDist);
    const btVector3 origin = ToBt(ray.orig), direction = ToBt(ray.dir);
    ForRayCandidates(origin, direction, length, [&](const ShapeImpl& shape) {
        RayHitAt at;
        // The cheap filters run before the cast. Returning true on a miss moves on to the next
        // shape.
        if (!Selected(shape, shapesType, groups) || !Raycastable(shape) ||
            !shape.CastRay(origin, direction, length, at.distance, at.normal, at.triangle))
            return true;
        return found(ray, shape, at);
    });
}

bool SceneImpl::raycastAnyShape(const Ray& ray, ShapesType shapesType, u32 groups, float maxDist) const {
    bool hit = false;
    ForRayHits(ray, shapesType, groups, maxDist, [&](const Ray&, const ShapeImpl&, const RayHitAt&) {
        hit = true;
        return false;
    });
    return hit;
}

Shape* SceneImpl::raycastClosestShape(const Ray& ray, ShapesType shapesType, RaycastHit& hit, u32 groups,
                                      float maxDist, u32) const {
    const ShapeImpl* best = nullptr;
    RayHitAt closest;
    Ray unit;
    ForRayHits(ray, shapesType, groups, maxDist, [&](const Ray& along, const ShapeImpl& shape, const RayHitAt& at) {
        // Every hit must be compared, as they arrive unsorted. At equal distances the first one
        // found stays.
        if (!best || at.distance < closest.distance) {
            best = &shape;
            closest = at;
            // The ray is copied because along refers to a local of ForRayHits, which is gone by
            // the time FillHit needs it.
            unit = along;
        }
        return true;
    });
    if (!best)
        return nullptr;
    best->FillHit(unit, closest.distance, closest.normal, closest.triangle, hit);
    return hit.shape;
}

// Hits are reported unsorted. The count includes the hit at which the report returned false:
// stopping at the second of five returns 2.
u32 SceneImpl::raycastAllShapes(const Ray& ray, UserRaycastReport& report, ShapesType shapesType, u32 groups,
                                float maxDist, u32) const {
    // The hits are gathered first, so the report may do what it likes with the scene.
    std::vector<RaycastHit> hits;
    ForRayHits(ray, shapesType, groups, maxDist, [&](const Ray& along, const ShapeImpl& shape, const RayHitAt& at) {
        RaycastHit hit;
        shape.FillHit(along, at.distance, at.normal, at.triangle, hit);
        hits.push_back(hit);
        return true;
    });
    u32 count = 0;
    for (const RaycastHit& hit : hits) {
        ++count;
        if (!report.onHit(hit))
            break;
    }
    return count;
}

// Returns the number of shapes found, even when out is too small or the callback stops early. With
// 100 found and nbShapes 10, out gets the first 10, the callback gets batches of 64 and 36, and
// the result is 100.
u32 SceneImpl::overlapSphereShapes(const Sphere& sphere, ShapesType shapesType, u32 nbShapes, Shape** out,
                                   UserEntityReportShape* callback, u32 activeGroups, const void*,
                                   bool accurateCollision) {
    // A negative radius has to be refused here, since squaring it below would hide the sign.
    if (!Finite(sphere.center) || !Finite(sphere.radius) || sphere.radius < 0.0f)
        return 0;
    const btVector3 centre = ToBt(sphere.center);
    const btVector3 extent(sphere.radius, sphere.radius, sphere.radius);
    std::vector<Shape*> found;
    ForBoundsCandidates(centre - extent, centre + extent, [&](const ShapeImpl& shape) {
        if (!Selected(shape, shapesType, activeGroups))
            return true;
        btVector3 min, max;
        shape.kit->getAabb(shape.WorldTransform(), min, max);
        // The sphere's box has corners the sphere doesn't reach: with radius 1, bounds lying 0.9
        // away on two axes give 1.62 > 1 and are dropped. Without accurateCollision this bounds
        // test is the last word.
        if (DistanceSquared(centre, min, max) > sphere.radius * sphere.radius)
            return true;
        if (accurateCollision && !shape.checkOverlapSphere(sphere))
            return true;
        found.push_back(const_cast<ShapeImpl*>(&shape));
        return true;
    });
    for (size_t i = 0; out && i < found.size() && i < nbShapes; ++i)
        out[i] = found[i];
    constexpr size_t kBatch = 64;
    for (size_t i = 0; callback && i < found.size(); i += kBatch) {
        const u32 n = static_cast<u32>(std::min(kBatch, found.size() - i));
        if (!callback->onEvent(n, found.data() + i))
            break;
    }
    return static_cast<u32>(found.size());
}

bool SceneImpl::checkOverlapSphere(const Sphere& sphere, ShapesType shapesType, u32 activeGroups) const {
    if (!Finite(sphere.center) || !Finite(sphere.radius) || sphere.radius < 0.0f)
        return false;
    const btVector3 centre = ToBt(sphere.center);
    const btVector3 extent(sphere.radius, sphere.radius, sphere.radius);
    bool hit = false;
    ForBoundsCandidates(centre - extent, centre + extent, [&](const ShapeImpl& shape) {
        if (Selected(shape, shapesType, activeGroups) && shape.checkOverlapSphere(sphere))
            hit = true;
        // The first overlap ends the search.
        return !hit;
    });
    return hit;
}

bool SceneImpl::checkOverlapCapsule(const Capsule& capsule, ShapesType shapesType, u32 activeGroups) const {
    if (!Finite(capsule.p0) || !Finite(capsule.p1) || !Finite(capsule.radius) || capsule.radius < 0.0f)
        return false;
    const btVector3 p0 = ToBt(capsule.p0), p1 = ToBt(capsule.p1);
    const btVector3 extent(capsule.radius, capsule.radius, capsule.radius);
    // The box around both end points, grown by the radius, encloses the capsule: (0, 0, 0) to (0,
    // 4, 0) with radius 1 gives (-1, -1, -1) to (1, 5, 1).
    btVector3 min = p0, max = p0;
    min.setMin(p1);
    max.setMax(p1);
    bool hit = false;
    ForBoundsCandidates(min - extent, max + extent, [&](const ShapeImpl& shape) {
        if (Selected(shape, shapesType, activeGroups) && shape.checkOverlapCapsule(capsule))
            hit = true;
        return !hit;
    });
    return hit;
}

} // namespace detail
} // namespace px
