// The physics manager's ray and overlap questions about the active scene, and the per-pair
// ignore flag.
#include "core/Logging.h"
#include "physics/Collider.h"
#include "physics/PhysicsConversions.h"
#include "physics/PhysicsManager.h"

#include <sdk/px/Physics.h>
#include <sdk/px/Reports.h>

#include <cmath>
#include <limits>

namespace {

// The library's ray for the engine's, with a unit direction, and the distance with +infinity
// as the largest float; false when the ray cannot hit anything.
bool LibraryRay(const Ray& ray, float& distance, px::Ray& out) {
    // The length is tested before it is used as a divisor. A NaN component, or a direction so long
    // that its length overflows, fails the finite test.
    const float length = Magnitude(ray.direction);
    if (!std::isfinite(length) || !(length > 0.0f) || !std::isfinite(ray.origin.x) ||
        !std::isfinite(ray.origin.y) || !std::isfinite(ray.origin.z))
        return false;
    if (std::isinf(distance) && distance > 0.0f)
        distance = std::numeric_limits<float>::max();
    // Written as a negated comparison so that NaN is refused along with negative distances. Zero
    // passes.
    if (!(distance >= 0.0f))
        return false;
    // Dividing by the length keeps the distance in world units: a direction of (0, 0, 5) becomes
    // (0, 0, 1), and a distance of 10 still means 10, not 50.
    out = px::Ray(ToPx(ray.origin), ToPx(ray.direction / length));
    return true;
}

// CapsuleTest uses this once for each end of its segment, with the same radius.
bool FiniteSphere(const Vector3f& centre, float radius) {
    return std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z) && std::isfinite(radius);
}

// Appends each hit, converted, and goes on.
class RaycastCollector : public px::UserRaycastReport {
public:
    // Holds only a reference, so the list must outlive the query that uses the collector.
    explicit RaycastCollector(std::vector<RaycastHit>& hits) : m_Hits(hits) {}
    bool onHit(const px::RaycastHit& hit) override {
        RaycastHit converted;
        NxToRaycastHit(hit, converted);
        m_Hits.push_back(converted);
        return true;
    }

private:
    std::vector<RaycastHit>& m_Hits;
};

// Keeps the reported shapes (found by their bounds) that really overlap the sphere.
class CollideShapesReport : public px::UserEntityReportShape {
public:
    CollideShapesReport(std::vector<Collider*>& results, const px::Sphere& sphere)
        : m_Results(results), m_Sphere(sphere) {}
    bool onEvent(px::u32 count, px::Shape** shapes) override {
        // Room for the case that every candidate passes; fewer may be added. The library may
        // report in several batches, so the size so far is counted in.
        m_Results.reserve(m_Results.size() + count);
        // A sphere near the corner of a shape's bounding box can touch the box and miss the shape,
        // so each candidate gets the exact test. userData is taken to be the Collider that owns
        // the shape.
        for (px::u32 i = 0; i < count; ++i)
            if (shapes[i] && shapes[i]->checkOverlapSphere(m_Sphere))
                m_Results.push_back(static_cast<Collider*>(shapes[i]->userData));
        return true;
    }

private:
    std::vector<Collider*>& m_Results;
    px::Sphere m_Sphere;
};

// The bits stay as they are: a mask of -1 becomes all 32 bits set, which is every layer.
px::u32 Groups(int layerMask) { return static_cast<px::u32>(layerMask); }

} // namespace

bool PhysicsManager::RaycastTest(const Ray& ray, float distance, int layerMask) const {
    px::Scene* scene = GetDynamicsScene();
    px::Ray libraryRay;
    // LibraryRay may change distance, the local copy, so it has to run before the query that uses
    // it.
    if (!scene || !LibraryRay(ray, distance, libraryRay))
        return false;
    return scene->raycastAnyShape(libraryRay, px::kAllShapes, Groups(layerMask), distance);
}

bool PhysicsManager::Raycast(const Ray& ray, float distance, RaycastHit& hit, int layerMask) const {
    px::Scene* scene = GetDynamicsScene();
    px::Ray libraryRay;
    if (!scene || !LibraryRay(ray, distance, libraryRay))
        return false;
    px::RaycastHit result;
    // On a miss the method returns before the conversion, and the caller's hit keeps its old
    // contents.
    if (!scene->raycastClosestShape(libraryRay, px::kAllShapes, result, Groups(layerMask), distance, px::kRaycastAll))
        return false;
    NxToRaycastHit(result, hit);
    return true;
}

std::vector<RaycastHit>& PhysicsManager::RaycastAll(const Ray& ray, float distance, int layerMask) {
    static std::vector<RaycastHit> s_Hits;
    // Cleared before the checks, so a refused ray returns an empty list and not the hits of the
    // call before.
    s_Hits.clear();
    px::Scene* scene = GetDynamicsScene();
    px::Ray libraryRay;
    if (!scene || !LibraryRay(ray, distance, libraryRay))
        return s_Hits;
    RaycastCollector collector(s_Hits);
    scene->raycastAllShapes(libraryRay, collector, px::kAllShapes, Groups(layerMask), distance, px::kRaycastAll);
    return s_Hits;
}

std::vector<Collider*>& PhysicsManager::OverlapSphere(const Vector3f& centre, float radius, int layerMask) {
    // Cleared first for the same reason as in RaycastAll. The collider pointers are not owned, so
    // they are good only while the colliders live.
    m_OverlapResults.clear();
    px::Scene* scene = GetDynamicsScene();
    if (!scene || !FiniteSphere(centre, radius))
        return m_OverlapResults;
    const px::Sphere sphere(ToPx(centre), radius);
    CollideShapesReport report(m_OverlapResults, sphere);
    // The zero count and null array mean that no shapes are returned directly; they all arrive
    // through the report, which filters them into m_OverlapResults.
    scene->overlapSphereShapes(sphere, px::kAllShapes, 0, nullptr, &report, Groups(layerMask), nullptr, false);
    return m_OverlapResults;
}

bool PhysicsManager::SphereTest(const Vector3f& centre, float radius, int layerMask) const {
    px::Scene* scene = GetDynamicsScene();
    if (!scene || !FiniteSphere(centre, radius))
        return false;
    // A yes or no answer needs no report object and leaves m_OverlapResults as it was.
    return scene->checkOverlapSphere(px::Sphere(ToPx(centre), radius), px::kAllShapes, Groups(layerMask));
}

bool PhysicsManager::CapsuleTest(const Vector3f& start, const Vector3f& end, float radius, int layerMask) const {
    px::Scene* scene = GetDynamicsScene();
    if (!scene || !FiniteSphere(start, radius) || !FiniteSphere(end, radius))
        return false;
    return scene->checkOverlapCapsule(px::Capsule(ToPx(start), ToPx(end), radius), px::kAllShapes, Groups(layerMask));
}

// The flag belongs to the pair of library shapes, not to the colliders, which is why both shapes
// must exist and why it does not outlast them.
void PhysicsManager::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
    px::Scene* scene = GetDynamicsScene();
    if (!a.GetShape() || !b.GetShape()) {
        DebugStringToFile("Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision",
                          0, "PhysicsManager", 0, kLogError);
        return;
    }
    if (scene)
        scene->setShapePairFlags(*a.GetShape(), *b.GetShape(), ignore ? px::kIgnorePair : 0);
}

// The null test comes first, so without a manager hit is left untouched.
bool RaycastInWorld(const Ray& ray, float distance, RaycastHit& hit, int layerMask) {
    PhysicsManager* physics = GetPhysicsManagerPtr();
    return physics && physics->Raycast(ray, distance, hit, layerMask);
}
