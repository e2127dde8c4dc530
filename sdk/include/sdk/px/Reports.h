#pragma once
// What a scene reports to its user: trigger overlaps, contacts of actor pairs, broken joints and
// sleep changes (from fetchResults), and the hits and shapes of queries (from the query).
#include "sdk/px/Joints.h"
#include "sdk/px/Physics.h"

namespace px {

enum TriggerFlag { kTriggerEnter = 1, kTriggerLeave = 2, kTriggerStay = 4 };

class UserTriggerReport {
public:
    virtual void onTrigger(Shape& triggerShape, Shape& otherShape, TriggerFlag status) = 0;
    virtual ~UserTriggerReport() {}
};

// A step's contacts of one actor pair: shape pairs, each with its patches (one normal each),
// each with its points. Normals point from the second actor towards the first.
struct ContactPoint {
    Vec3 point;
    float separation = 0.0f;
    float normalForce = 0.0f;
};
struct ContactPatch {
    Vec3 normal;
    u32 firstPoint = 0, pointCount = 0;
};
struct ContactShapePair {
    Shape* shapes[2] = {nullptr, nullptr};
    u32 firstPatch = 0, patchCount = 0;
};
struct ContactStream {
    const ContactShapePair* pairs = nullptr;
    u32 pairCount = 0;
    const ContactPatch* patches = nullptr;
    const ContactPoint* points = nullptr;
};

// Walks a contact stream: goNextPair, then goNextPatch within it, then goNextPoint.
class ContactStreamIterator {
public:
    explicit ContactStreamIterator(const ContactStream& stream) : m_Stream(stream) {}
    u32 getNumPairs() const { return m_Stream.pairCount; }
    bool goNextPair() {
        if (m_Pair + 1 >= static_cast<long>(m_Stream.pairCount))
            return false;
        ++m_Pair;
        m_Patch = -1;
        m_Point = -1;
        return true;
    }
    Shape* getShape(u32 index) const { return pair().shapes[index & 1]; }
    u32 getNumPatches() const { return pair().patchCount; }
    bool goNextPatch() {
        if (m_Patch + 1 >= static_cast<long>(pair().patchCount))
            return false;
        ++m_Patch;
        m_Point = -1;
        return true;
    }
    const Vec3& getPatchNormal() const { return patch().normal; }
    u32 getNumPoints() const { return patch().pointCount; }
    bool goNextPoint() {
        if (m_Point + 1 >= static_cast<long>(patch().pointCount))
            return false;
        ++m_Point;
        return true;
    }
    const Vec3& getPoint() const { return point().point; }
    float getSeparation() const { return point().separation; }
    float getPointNormalForce() const { return point().normalForce; }

private:
    const ContactShapePair& pair() const { return m_Stream.pairs[m_Pair]; }
    const ContactPatch& patch() const { return m_Stream.patches[pair().firstPatch + static_cast<u32>(m_Patch)]; }
    const ContactPoint& point() const {
        return m_Stream.points[patch().firstPoint + static_cast<u32>(m_Point)];
    }
    ContactStream m_Stream;
    long m_Pair = -1, m_Patch = -1, m_Point = -1;
};

struct ContactPair {
    Actor* actors[2] = {nullptr, nullptr};
    ContactStream stream;
    Vec3 sumNormalForce;   // on the first actor
    Vec3 sumFrictionForce; // on the first actor
};

class UserContactReport {
public:
    // events: the kNotifyOn* bits that happened for the pair and that its actor groups ask for.
    virtual void onContactNotify(ContactPair& pair, u32 events) = 0;
    virtual ~UserContactReport() {}
};

class UserNotify {
public:
    // True lets the library release the joint itself.
    virtual bool onJointBreak(float breakingForce, Joint& brokenJoint) = 0;
    virtual void onWake(Actor** actors, u32 count) = 0;
    virtual void onSleep(Actor** actors, u32 count) = 0;
    virtual ~UserNotify() {}
};

class UserRaycastReport {
public:
    // False stops the query.
    virtual bool onHit(const RaycastHit& hit) = 0;
    virtual ~UserRaycastReport() {}
};

class UserEntityReportShape {
public:
    // False stops the query.
    virtual bool onEvent(u32 nbEntities, Shape** entities) = 0;
    virtual ~UserEntityReportShape() {}
};

} // namespace px
