// Character controllers: a kinematic capsule actor per controller, moved by the library's own
// sweep-and-slide of the capsule (the rules are described in Controller.h).
#include "PxInternal.h"

#include "sdk/px/Controller.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace px {

bool CapsuleControllerDesc::isValid() const {
    using detail::Finite;
    return std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) && Finite(slopeLimit) &&
           Finite(skinWidth) && skinWidth >= 0.0f && Finite(stepOffset) && stepOffset >= 0.0f && Finite(radius) &&
           radius > 0.0f && Finite(height) && height >= 0.0f;
}

namespace detail {

namespace {
// How far a sweep stops short of what it hits, on top of the skin width.
constexpr float kContactOffset = 0.001f;
// A pushed body is given the controller's speed over one step of this length.
constexpr float kPushStep = 0.02f;

btVector3 ToBtVec(const ExtendedVec3& v) {
    return btVector3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

struct AabbActors : btBroadphaseAabbCallback {
    std::vector<ActorImpl*> found;
    bool process(const btBroadphaseProxy* proxy) override {
        if (ActorImpl* a = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)))
            found.push_back(a);
        return true;
    }
};
} // namespace

struct ControllerImpl;

struct ControllerManagerImpl {
    std::vector<ControllerImpl*> controllers;
    // The controllers by their actors, for the sweeps' filters.
    std::unordered_map<const ActorImpl*, ControllerImpl*> byActor;
    ControllerImpl* Find(const ActorImpl* actor) const;
    void Destroy(ControllerImpl* controller);
};

struct ControllerImpl final : Controller {
    ControllerImpl(ControllerManagerImpl& m, SceneImpl& s, const CapsuleControllerDesc& desc);
    ~ControllerImpl() override;

    void move(const Vec3& displacement, u32 activeGroups, float minDist, u32& collisionFlags, float sharpness,
              const void* groupsMask) override;
    bool setPosition(const ExtendedVec3& p) override;
    const ExtendedVec3& getPosition() const override { return position; }
    const ExtendedVec3& getFilteredPosition() const override { return filtered; }
    const ExtendedVec3& getDebugPosition() const override { return position; }
    Actor* getActor() const override { return actor; }
    void setStepOffset(float offset) override {
        if (Finite(offset) && offset >= 0.0f)
            stepOffset = offset;
    }
    float getStepOffset() const override { return stepOffset; }
    void setCollision(bool enabled) override;
    bool getCollision() const override { return collision; }
    void setRadius(float r) override;
    float getRadius() const override { return radius; }
    void setHeight(float h) override;
    float getHeight() const override { return height; }
    float getSlopeLimit() const override { return slopeLimit; }
    float getSkinWidth() const override { return skinWidth; }
    void reportSceneChanged() override {}
    void* getUserData() const override { return userData; }

    struct Hit {
        bool found = false;
        float fraction = 1.0f;
        btVector3 normal = btVector3(0, 1, 0);
        btVector3 point = btVector3(0, 0, 0);
        ShapeImpl* shape = nullptr;
        ControllerImpl* other = nullptr;
    };
    struct Touch {
        ShapeImpl* shape;
        ControllerImpl* other;
        btVector3 point, normal;
    };
    struct Attempt {
        btVector3 position;
        u32 flags = 0;
        bool steep = false;
        float climbed = 0.0f; // what the capsule rose by the move's own upward part
        std::vector<Touch> touches;
    };

    bool Sweep(const btVector3& from, const btVector3& to, u32 groups, Hit& hit) const;
    void Recover(u32 groups);
    Attempt Try(const btVector3& start, const btVector3& displacement, float step, u32 groups) const;
    // The surface under the capsule's axis, within reach below its bottom; false for none.
    bool GroundUnderAxis(const btVector3& centre, float reach, btVector3& normal) const;
    bool Selectable(const ShapeImpl& shape, u32 groups) const;
    // Whether the surface met by a sideways sweep is a walkable slope, not the edge of a step
    // (the capsule's round bottom meets both with a tilted normal): the face just below the
    // contact, found along the motion, decides.
    bool SurfaceIsWalkable(const Hit& hit, const btVector3& direction) const;
    bool StillExists(const ShapeImpl* shape) const;
    void Deliver(const std::vector<Touch>& touches, const btVector3& direction, float length);

    ControllerManagerImpl& manager;
    SceneImpl& scene;
    ActorImpl* actor = nullptr;
    ShapeImpl* capsule = nullptr;
    ExtendedVec3 position, filtered;
    float radius, height, slopeLimit, skinWidth, stepOffset;
    UserControllerHitReport* callback;
    ControllerInteraction interaction;
    void* userData;
    bool collision = true;
    bool moving = false;
    bool releasePending = false;
};

ControllerImpl* ControllerManagerImpl::Find(const ActorImpl* actor) const {
    const auto it = byActor.find(actor);
    return it == byActor.end() ? nullptr : it->second;
}

void ControllerManagerImpl::Destroy(ControllerImpl* controller) {
    controllers.erase(std::remove(controllers.begin(), controllers.end(), controller), controllers.end());
    byActor.erase(controller->actor);
    delete controller;
}

ControllerImpl::ControllerImpl(ControllerManagerImpl& m, SceneImpl& s, const CapsuleControllerDesc& desc)
    : manager(m), scene(s), position(desc.position), filtered(desc.position), radius(desc.radius),
      height(desc.height), slopeLimit(desc.slopeLimit), skinWidth(desc.skinWidth), stepOffset(desc.stepOffset),
      callback(desc.callback), interaction(desc.interactionFlag), userData(desc.userData) {
    BodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vec3(1, 1, 1);
    body.flags = kBodyKinematic | kBodyDisableGravity;
    CapsuleShapeDesc shape;
    shape.radius = radius;
    shape.height = height;
    ActorDesc actorDesc;
    actorDesc.globalPose.p = FromBt(ToBtVec(position));
    actorDesc.body = &body;
    actorDesc.shapes.push_back(&shape);
    actor = static_cast<ActorImpl*>(scene.createActor(actorDesc));
    if (actor && actor->getNbShapes())
        capsule = static_cast<ShapeImpl*>(actor->getShapes()[0]);
}

ControllerImpl::~ControllerImpl() {
    // The actor may already have gone with its scene.
    if (actor && std::find(scene.actors.begin(), scene.actors.end(), actor) != scene.actors.end())
        scene.releaseActor(*actor);
}

bool ControllerImpl::setPosition(const ExtendedVec3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return false;
    position = filtered = p;
    actor->setGlobalPosition(FromBt(ToBtVec(p)));
    return true;
}

void ControllerImpl::setCollision(bool enabled) {
    collision = enabled;
    if (enabled)
        actor->clearActorFlag(kActorDisableCollision);
    else
        actor->raiseActorFlag(kActorDisableCollision);
}

void ControllerImpl::setRadius(float r) {
    if (!Finite(r) || r <= 0.0f)
        return;
    radius = r;
    capsule->setRadius(r);
}

void ControllerImpl::setHeight(float h) {
    if (!Finite(h) || h < 0.0f)
        return;
    height = h;
    capsule->setHeight(h);
}

bool ControllerImpl::Selectable(const ShapeImpl& shape, u32 groups) const {
    if (&shape.actor == actor || shape.IsTrigger() || shape.wheel || shape.actor.readActorFlag(kActorDisableCollision))
        return false;
    if (shape.group >= 32 || !(groups & (1u << shape.group)))
        return false;
    return scene.getGroupCollisionFlag(capsule->group, shape.group) && !scene.Ignored(*capsule, shape);
}

namespace {
struct SweepCallback : btCollisionWorld::ConvexResultCallback {
    const ControllerImpl& self;
    u32 groups;
    btVector3 direction;
    ControllerImpl::Hit& hit;
    SweepCallback(const ControllerImpl& s, u32 g, const btVector3& d, ControllerImpl::Hit& h)
        : self(s), groups(g), direction(d), hit(h) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const ActorImpl* a = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!a || a == self.actor || a->readActorFlag(kActorDisableCollision))
            return false;
        if (self.manager.Find(a) && self.interaction == kInteractionExclude)
            return false;
        return true;
    }

    // Which of the actor's shapes was hit: the compound child named by the hit, else the only
    // shape, else the actor's first mesh (a mesh child names its triangle instead).
    static ShapeImpl* HitShape(const ActorImpl& a, const btCollisionWorld::LocalShapeInfo* info) {
        if (a.shapes.size() == 1)
            return static_cast<ShapeImpl*>(a.shapes[0]);
        if (info && info->m_shapePart == -1 && info->m_triangleIndex >= 0 &&
            info->m_triangleIndex < a.compound->getNumChildShapes())
            if (ShapeImpl* s = ShapeOf(a.compound->getChildShape(info->m_triangleIndex)))
                return s;
        for (Shape* s : a.shapes)
            if (static_cast<ShapeImpl*>(s)->mesh)
                return static_cast<ShapeImpl*>(s);
        return nullptr;
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const ActorImpl* a = ActorOf(r.m_hitCollisionObject);
        ShapeImpl* shape = a ? HitShape(*a, r.m_localShapeInfo) : nullptr;
        if (!shape || !self.Selectable(*shape, groups))
            return m_closestHitFraction;
        btVector3 normal = normalInWorldSpace
                               ? r.m_hitNormalLocal
                               : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (normal.length2() < 1e-12f)
            return m_closestHitFraction;
        normal.normalize();
        // Surfaces the capsule leaves or grazes do not stop it.
        if (normal.dot(direction) > -1e-4f)
            return m_closestHitFraction;
        if (r.m_hitFraction < m_closestHitFraction) {
            m_closestHitFraction = r.m_hitFraction;
            hit.found = true;
            hit.fraction = r.m_hitFraction;
            hit.normal = normal;
            hit.point = r.m_hitPointLocal;
            hit.shape = shape;
            hit.other = self.manager.Find(a);
        }
        return m_closestHitFraction;
    }
};

struct PenetrationCallback : btCollisionWorld::ContactResultCallback {
    const ControllerImpl& self;
    const btCollisionObject* probe;
    u32 groups;
    float deepest = 0.0f;
    btVector3 push = btVector3(0, 0, 0);
    PenetrationCallback(const ControllerImpl& s, const btCollisionObject* p, u32 g) : self(s), probe(p), groups(g) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const ActorImpl* a = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return a && a != self.actor && !a->readActorFlag(kActorDisableCollision) &&
               !(self.manager.Find(a) && self.interaction == kInteractionExclude);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        const bool probeIsA = w0->getCollisionObject() == probe;
        const btCollisionObjectWrapper* other = probeIsA ? w1 : w0;
        const ShapeImpl* shape = ShapeOf(other->getCollisionShape());
        if (!shape || !self.Selectable(*shape, groups))
            return 0;
        const float depth = -cp.getDistance();
        if (depth > deepest) {
            deepest = depth;
            push = probeIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        }
        return 0;
    }
};
} // namespace

bool ControllerImpl::Sweep(const btVector3& from, const btVector3& to, u32 groups, Hit& hit) const {
    hit = Hit();
    const btVector3 delta = to - from;
    if (delta.length2() < 1e-14f)
        return false;
    btCapsuleShape shape(radius + skinWidth, height);
    SweepCallback result(*this, groups, delta.normalized(), hit);
    scene.world->convexSweepTest(&shape, btTransform(btQuaternion::getIdentity(), from),
                                 btTransform(btQuaternion::getIdentity(), to), result, 0.0f);
    return hit.found;
}

void ControllerImpl::Recover(u32 groups) {
    btCapsuleShape shape(radius + skinWidth, height);
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    btVector3 last(0, 0, 0); // the direction of the last push
    for (int pass = 0; pass < 4; ++pass) {
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBtVec(position)));
        PenetrationCallback result(*this, &probe, groups);
        scene.world->contactTest(&probe, result);
        if (result.deepest <= 1e-4f)
            return;
        // Pushed back against the last push, the capsule is pinched between two surfaces it
        // does not fit between (grown under a ceiling, pressed by one): it stays out of the
        // one below, whichever it was pushed out of last, with its top in the other. Pushing
        // on would end on whichever the last pass took, up to the whole overlap into the floor.
        const bool pinched = result.push.dot(last) < -0.7f;
        if (pinched && result.push.y() <= last.y())
            return;
        const btVector3 step = result.push * (result.deepest + kContactOffset);
        position.x += step.x();
        position.y += step.y();
        position.z += step.z();
        if (pinched)
            return;
        last = result.push;
    }
}

bool ControllerImpl::SurfaceIsWalkable(const Hit& hit, const btVector3& direction) const {
    if (!hit.shape)
        return false;
    const btVector3 below = hit.point - btVector3(0, 0.005f, 0);
    float fraction;
    btVector3 n;
    int triangle;
    if (!hit.shape->RaycastSegment(below - direction * 0.1f, below + direction * 0.1f, fraction, n, triangle))
        return false;
    if (n.dot(direction) > 0.0f)
        n = -n;
    return n.y() >= slopeLimit;
}

bool ControllerImpl::GroundUnderAxis(const btVector3& centre, float reach, btVector3& normal) const {
    const btVector3 from = centre;
    // A capsule resting on a slope stands off it under its axis by up to its radius again.
    const btVector3 to = centre - btVector3(0, height * 0.5f + 2.0f * (radius + skinWidth) + reach, 0);
    AabbActors candidates;
    btVector3 low = from, high = from;
    low.setMin(to);
    high.setMax(to);
    scene.broadphase->aabbTest(low, high, candidates);
    float best = 2.0f;
    for (ActorImpl* a : candidates.found)
        for (Shape* s : a->shapes) {
            const ShapeImpl& shape = *static_cast<ShapeImpl*>(s);
            if (!Selectable(shape, 0xffffffffu))
                continue;
            float fraction;
            btVector3 n;
            int triangle;
            if (shape.RaycastSegment(from, to, fraction, n, triangle) && fraction < best) {
                best = fraction;
                normal = n.y() < 0.0f ? -n : n;
            }
        }
    return best <= 1.0f;
}

ControllerImpl::Attempt ControllerImpl::Try(const btVector3& start, const btVector3& displacement, float step,
                                            u32 groups) const {
    Attempt a;
    btVector3 p = start;
    auto touch = [&](const Hit& hit) {
        for (const Touch& t : a.touches)
            if (t.shape == hit.shape)
                return;
        a.touches.push_back({hit.shape, hit.other, hit.point, hit.normal});
    };
    const btVector3 horizontal(displacement.x(), 0.0f, displacement.z());
    const float up = std::max(0.0f, displacement.y());
    const float down = std::max(0.0f, -displacement.y());
    const float lift = horizontal.length2() > 1e-12f ? step : 0.0f;

    // Up: the upward part and the step offset, as far as the capsule is free. What it rises by
    // the upward part is the move's own; the rest is the step's lift, undone on the way down.
    if (lift + up > 0.0f) {
        Hit hit;
        const float want = lift + up;
        float rose = want;
        if (Sweep(p, p + btVector3(0, want, 0), groups, hit)) {
            rose = std::max(0.0f, hit.fraction * want - kContactOffset);
            touch(hit);
            // Stopped within the upward part: something above.
            if (up > 0.0f && hit.fraction * want <= up + kContactOffset)
                a.flags |= kControllerUp;
        }
        a.climbed = std::min(rose, up);
        p.setY(p.y() + rose);
    }

    // Sides: slide along what is hit.
    btVector3 remaining = horizontal;
    for (int pass = 0; pass < 4 && remaining.length2() > 1e-12f; ++pass) {
        Hit hit;
        if (!Sweep(p, p + remaining, groups, hit)) {
            p += remaining;
            break;
        }
        const float length = remaining.length();
        const float moved = std::max(0.0f, hit.fraction * length - kContactOffset);
        p += remaining * (moved / length);
        touch(hit);
        btVector3 rest = remaining * (1.0f - moved / length);
        if (hit.normal.y() >= slopeLimit && SurfaceIsWalkable(hit, remaining / length)) {
            rest -= hit.normal * rest.dot(hit.normal); // a walkable surface: along it
        } else {
            a.flags |= kControllerSides;
            btVector3 wall(hit.normal.x(), 0.0f, hit.normal.z());
            if (wall.length2() < 1e-8f)
                break;
            wall.normalize();
            rest -= wall * rest.dot(wall);
            rest.setY(std::min(rest.y(), 0.0f));
        }
        remaining = rest;
    }

    // Down: what was risen but the move's own upward part, and the downward part.
    const float sink = (p.y() - start.y()) - a.climbed + down;
    if (sink > 0.0f) {
        Hit hit;
        if (Sweep(p, p - btVector3(0, sink, 0), groups, hit)) {
            p.setY(p.y() - std::max(0.0f, hit.fraction * sink - kContactOffset));
            touch(hit);
            a.flags |= kControllerDown;
            // Landing on something higher than the step offset above where the capsule stood
            // (the edge of a high step met by its round bottom), or on a steep slope under its
            // axis, does not count as a step.
            const float startBottom = start.y() + a.climbed - height * 0.5f - radius - skinWidth;
            btVector3 ground;
            if (hit.point.y() > startBottom + step + kContactOffset * 2.0f)
                a.steep = true;
            else if (hit.normal.y() < slopeLimit && GroundUnderAxis(p, step + kContactOffset * 2.0f, ground) &&
                     ground.y() < slopeLimit)
                a.steep = true;
        } else {
            p.setY(p.y() - sink);
        }
    }
    a.position = p;
    return a;
}

void ControllerImpl::Deliver(const std::vector<Touch>& touches, const btVector3& direction, float length) {
    if (!callback)
        return;
    for (const Touch& t : touches) {
        // A report may have released shapes or controllers: only what still exists is told.
        if (releasePending || !StillExists(t.shape))
            continue;
        if (t.other) {
            if (std::find(manager.controllers.begin(), manager.controllers.end(), t.other) == manager.controllers.end())
                continue;
            ControllersHit hit;
            hit.controller = this;
            hit.other = t.other;
            callback->onControllerHit(hit);
            continue;
        }
        ControllerShapeHit hit;
        hit.controller = this;
        hit.shape = t.shape;
        hit.worldPos = ExtendedVec3(t.point.x(), t.point.y(), t.point.z());
        hit.worldNormal = FromBt(t.normal);
        hit.dir = FromBt(direction);
        hit.length = length;
        const ControllerAction action = callback->onShapeHit(hit);
        if (action != kActionPush || !StillExists(t.shape))
            continue;
        ActorImpl& other = t.shape->actor;
        if (!other.IsSimulated() || !(length > 0.0f))
            continue;
        const float denominator = other.body->computeImpulseDenominator(t.point, direction);
        const float wanted = length / kPushStep - ToBt(other.getPointVelocity(FromBt(t.point))).dot(direction);
        if (denominator > 0.0f && wanted > 0.0f) {
            other.wakeUp(kDefaultWakeUpCounter);
            other.addForceAtPos(FromBt(direction * (wanted / denominator)), FromBt(t.point), kImpulse);
        }
    }
}

bool ControllerImpl::StillExists(const ShapeImpl* shape) const {
    // Pointers are compared only: a released shape is never read.
    for (Actor* a : scene.actors)
        for (Shape* s : static_cast<ActorImpl*>(a)->shapes)
            if (s == shape)
                return true;
    return false;
}

void ControllerImpl::move(const Vec3& displacement, u32 activeGroups, float minDist, u32& collisionFlags, float,
                          const void*) {
    collisionFlags = 0;
    if (moving || !Finite(displacement) || !actor || !capsule)
        return;
    const btVector3 d = ToBt(displacement);
    if (d.length() < minDist)
        return;
    moving = true;
    if (collision) {
        Recover(activeGroups);
        const btVector3 start = ToBtVec(position);
        Attempt a = Try(start, d, stepOffset, activeGroups);
        if (a.steep && a.position.y() > start.y() + a.climbed + kContactOffset && stepOffset > 0.0f)
            a = Try(start, d, 0.0f, activeGroups);
        // Lifted by the step offset, the capsule meets what overhangs the way (a low lintel, a
        // table's edge) that it passes under at its own height: the move without the lift goes
        // on where it gets farther along the move.
        const btVector3 along(d.x(), 0.0f, d.z());
        if ((a.flags & kControllerSides) && stepOffset > 0.0f && along.length2() > 1e-12f) {
            Attempt low = Try(start, d, 0.0f, activeGroups);
            if ((low.position - start).dot(along) > (a.position - start).dot(along) + kContactOffset * along.length())
                a = low;
        }
        position = ExtendedVec3(a.position.x(), a.position.y(), a.position.z());
        collisionFlags = a.flags;
        actor->setGlobalPosition(FromBt(a.position));
        const float length = d.length();
        Deliver(a.touches, length > 0.0f ? d / length : btVector3(0, 0, 0), length);
    } else {
        const btVector3 p = ToBtVec(position) + d;
        position = ExtendedVec3(p.x(), p.y(), p.z());
        actor->setGlobalPosition(FromBt(p));
    }
    moving = false;
    if (releasePending)
        manager.Destroy(this);
}

} // namespace detail

struct ControllerManager::Impl : detail::ControllerManagerImpl {};

ControllerManager::ControllerManager() : m_Impl(new Impl) {}

ControllerManager::~ControllerManager() {
    purgeControllers();
    delete m_Impl;
}

Controller* ControllerManager::createController(Scene* scene, const CapsuleControllerDesc& desc) {
    if (!scene || !desc.isValid())
        return nullptr;
    detail::ControllerImpl* c = new detail::ControllerImpl(*m_Impl, *static_cast<detail::SceneImpl*>(scene), desc);
    if (!c->actor || !c->capsule) {
        delete c;
        return nullptr;
    }
    m_Impl->controllers.push_back(c);
    m_Impl->byActor[c->actor] = c;
    return c;
}

void ControllerManager::releaseController(Controller& controller) {
    detail::ControllerImpl* c = static_cast<detail::ControllerImpl*>(&controller);
    if (std::find(m_Impl->controllers.begin(), m_Impl->controllers.end(), c) == m_Impl->controllers.end())
        return;
    if (c->moving) {
        // Released from its own move's report: it goes when the move returns.
        c->releasePending = true;
        return;
    }
    m_Impl->Destroy(c);
}

void ControllerManager::purgeControllers() {
    while (!m_Impl->controllers.empty())
        m_Impl->Destroy(m_Impl->controllers.back());
}

u32 ControllerManager::getNbControllers() const { return static_cast<u32>(m_Impl->controllers.size()); }

Controller* ControllerManager::getController(u32 index) const {
    return index < m_Impl->controllers.size() ? m_Impl->controllers[index] : nullptr;
}

void ControllerManager::updateControllers() {
    for (detail::ControllerImpl* c : m_Impl->controllers)
        c->filtered = c->position;
}

} // namespace px
