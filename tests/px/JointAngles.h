#pragma once
// What the joint tests measure: bodies kept awake and undamped, the joint frames of a
// descriptor in the world, and the relative rotation of the two frames taken apart into twist
// and swing, in degrees.
#include "PxTestSupport.h"

#include <sdk/px/Joints.h>

#include <cmath>

namespace pxtest {

constexpr double kDegree = 3.14159265358979 / 180.0;

// Plain double-precision rotations for the measurements.
struct Q {
    double x = 0, y = 0, z = 0, w = 1;
    static Q Of(const px::Quat& q) { return {q.x, q.y, q.z, q.w}; }
    static Q Turn(double ax, double ay, double az, double degrees) {
        const double n = std::sqrt(ax * ax + ay * ay + az * az), h = 0.5 * degrees * kDegree;
        const double s = std::sin(h) / n;
        return {ax * s, ay * s, az * s, std::cos(h)};
    }
    px::Quat Px() const { return px::Quat(float(x), float(y), float(z), float(w)); }
    Q operator*(const Q& b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
                w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    Q Conjugate() const { return {-x, -y, -z, w}; }
    void Rotate(const double v[3], double out[3]) const {
        const double tx = 2 * (y * v[2] - z * v[1]), ty = 2 * (z * v[0] - x * v[2]), tz = 2 * (x * v[1] - y * v[0]);
        out[0] = v[0] + w * tx + (y * tz - z * ty);
        out[1] = v[1] + w * ty + (z * tx - x * tz);
        out[2] = v[2] + w * tz + (x * ty - y * tx);
    }
};

// The rotation whose columns are the axis, the normal made orthogonal to it, and their cross
// product: a joint frame in its actor, as the library builds it.
inline Q FrameRotation(const px::Vec3& axisIn, const px::Vec3& normalIn) {
    double a[3] = {axisIn.x, axisIn.y, axisIn.z};
    double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double& c : a)
        c /= la;
    double n[3] = {normalIn.x, normalIn.y, normalIn.z};
    const double d = a[0] * n[0] + a[1] * n[1] + a[2] * n[2];
    for (int i = 0; i < 3; ++i)
        n[i] -= d * a[i];
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& c : n)
        c /= ln;
    const double t[3] = {a[1] * n[2] - a[2] * n[1], a[2] * n[0] - a[0] * n[2], a[0] * n[1] - a[1] * n[0]};
    // Rotation matrix columns a, n, t to a quaternion.
    const double m00 = a[0], m01 = n[0], m02 = t[0], m10 = a[1], m11 = n[1], m12 = t[1], m20 = a[2], m21 = n[2],
                 m22 = t[2];
    Q q;
    const double trace = m00 + m11 + m22;
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q = {(m21 - m12) * s, (m02 - m20) * s, (m10 - m01) * s, 0.25 / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        q = {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        q = {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
    }
    return q;
}

// A world point or direction in an actor's frame (the world's own without an actor).
inline px::Vec3 IntoActor(const px::Actor* actor, const px::Vec3& v, bool point) {
    if (!actor)
        return v;
    const px::Pose pose = actor->getGlobalPose();
    const double d[3] = {v.x - (point ? pose.p.x : 0.0f), v.y - (point ? pose.p.y : 0.0f), v.z - (point ? pose.p.z : 0.0f)};
    double r[3];
    Q::Of(pose.q).Conjugate().Rotate(d, r);
    return px::Vec3(float(r[0]), float(r[1]), float(r[2]));
}
// A descriptor joining actor0 to actor1 (null: the world) at a world anchor, with the world
// axis and normal, both frames taken from the actors' present poses.
template <class Desc>
Desc JoinedAt(px::Actor* actor0, px::Actor* actor1, const px::Vec3& anchor, const px::Vec3& axis, const px::Vec3& normal) {
    Desc d;
    px::Actor* actors[2] = {actor0, actor1};
    for (int i = 0; i < 2; ++i) {
        d.actor[i] = actors[i];
        d.localAnchor[i] = IntoActor(actors[i], anchor, true);
        d.localAxis[i] = IntoActor(actors[i], axis, false);
        d.localNormal[i] = IntoActor(actors[i], normal, false);
    }
    return d;
}

// Slot i's joint frame in the world (the world slot's frame is in the world already).
inline Q WorldFrame(const px::JointDesc& d, int i) {
    const Q local = FrameRotation(d.localAxis[i], d.localNormal[i]);
    return d.actor[i] ? Q::Of(d.actor[i]->getGlobalOrientation()) * local : local;
}
inline px::Vec3 WorldAnchor(const px::JointDesc& d, int i) {
    if (!d.actor[i])
        return d.localAnchor[i];
    const px::Pose pose = d.actor[i]->getGlobalPose();
    const double v[3] = {d.localAnchor[i].x, d.localAnchor[i].y, d.localAnchor[i].z};
    double r[3];
    Q::Of(pose.q).Rotate(v, r);
    return px::Vec3(float(r[0] + pose.p.x), float(r[1] + pose.p.y), float(r[2] + pose.p.z));
}
inline double Distance(const px::Vec3& a, const px::Vec3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The first actor's frame relative to the second's, as a swing of the axis toward the normal
// (swing 1, about the normal... in the frame's own y) and the third direction (swing 2, z)
// after a twist about the axis (x): degrees. The swing is the shortest turn of the axis.
struct TwistSwing {
    double twist = 0, swing1 = 0, swing2 = 0, swing = 0;
};
inline TwistSwing Decompose(const Q& relative) {
    Q r = relative;
    if (r.w < 0)
        r = {-r.x, -r.y, -r.z, -r.w};
    const double x[3] = {1, 0, 0};
    double v[3];
    r.Rotate(x, v);
    // Swing: the shortest arc from x to v, about (0, -v.z, v.y) normalised.
    const double c = std::max(-1.0, std::min(1.0, v[0]));
    const double angle = std::acos(c);
    TwistSwing out;
    out.swing = angle / kDegree;
    const double s = std::sqrt(v[1] * v[1] + v[2] * v[2]);
    Q swing;
    if (s > 1e-12) {
        const double ay = -v[2] / s, az = v[1] / s;
        out.swing1 = angle * ay / kDegree;
        out.swing2 = angle * az / kDegree;
        swing = Q::Turn(0, ay, az, angle / kDegree);
    }
    const Q twist = swing.Conjugate() * r;
    out.twist = 2.0 * std::atan2(twist.x, twist.w) / kDegree;
    if (out.twist > 180)
        out.twist -= 360;
    if (out.twist < -180)
        out.twist += 360;
    return out;
}
// Slot 0's anchor relative to slot 1's, along slot 1's axis, normal and third direction.
inline void JointOffset(const px::JointDesc& d, double out[3]) {
    const px::Vec3 a0 = WorldAnchor(d, 0), a1 = WorldAnchor(d, 1);
    const double v[3] = {double(a0.x) - a1.x, double(a0.y) - a1.y, double(a0.z) - a1.z};
    WorldFrame(d, 1).Conjugate().Rotate(v, out);
}
// A world vector along slot 1's axis, normal and third direction.
inline void InJointFrame(const px::JointDesc& d, const px::Vec3& v, double out[3]) {
    const double w[3] = {v.x, v.y, v.z};
    WorldFrame(d, 1).Conjugate().Rotate(w, out);
}
// The same relative rotation as the six-axis form takes it apart: R = Rx(x) Ry(y) Rz(z),
// degrees (x the twist, y swing 1, z swing 2).
inline TwistSwing SixAxisAngles(const Q& r) {
    // Rotation matrix of r.
    const double xx = r.x * r.x, yy = r.y * r.y, zz = r.z * r.z, xy = r.x * r.y, xz = r.x * r.z, yz = r.y * r.z,
                 wx = r.w * r.x, wy = r.w * r.y, wz = r.w * r.z;
    const double m01 = 2 * (xy - wz), m02 = 2 * (xz + wy), m00 = 1 - 2 * (yy + zz);
    const double m12 = 2 * (yz - wx), m22 = 1 - 2 * (xx + yy);
    TwistSwing out;
    out.swing1 = std::asin(std::max(-1.0, std::min(1.0, m02))) / kDegree;
    out.twist = std::atan2(-m12, m22) / kDegree;
    out.swing2 = std::atan2(-m01, m00) / kDegree;
    return out;
}
inline Q RelativeRotation(const px::JointDesc& d) { return WorldFrame(d, 1).Conjugate() * WorldFrame(d, 0); }
inline TwistSwing JointAngles(const px::JointDesc& d) { return Decompose(RelativeRotation(d)); }

// A box of half extents h and mass m at the pose, kept awake, undamped and free to spin fast.
inline px::Actor* AwakeBox(px::Scene& scene, const px::Pose& pose, const px::Vec3& h, float m, px::u32 iterations = 6) {
    px::BodyDesc body;
    body.mass = m;
    body.angularDamping = 0.0f;
    body.maxAngularVelocity = 1000.0f;
    body.sleepLinearVelocity = 0.0f;
    body.sleepAngularVelocity = 0.0f;
    body.solverIterationCount = iterations;
    px::BoxShapeDesc box;
    box.dimensions = h;
    px::ActorDesc actor;
    actor.globalPose = pose;
    actor.body = &body;
    actor.shapes.push_back(&box);
    return scene.createActor(actor);
}

} // namespace pxtest
