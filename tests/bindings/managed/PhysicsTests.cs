// The physics world's rows as scripts call them: settings, ray and overlap queries against the
// colliders the native side made, collision filtering and the texture coordinate of a hit.
using System;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public static class PhysicsTests
    {

        static Vector2 V2(float x, float y)
        {
            Vector2 v;
            v.x = x;
            v.y = y;
            return v;
        }

        static bool Near(float a, float b) { return Math.Abs(a - b) < 0.001f; }

        // The described exception is the expected one; a null expectation takes any
        // NullReferenceException.
        static bool Raises(string thrown, string expected)
        {
            return expected == null ? thrown.StartsWith("System.NullReferenceException: ") : thrown == expected;
        }

        // The SDK-held settings read back as set; the solver count is at least 1; the penalty
        // force pair are fixed.
        public static string SettingsCases()
        {
            Physics.gravity = new Vector3(1, -20, 2);
            Expect(Physics.gravity.x == 1 && Physics.gravity.y == -20 && Physics.gravity.z == 2, "gravity");
            Physics.minPenetrationForPenalty = 0.03f;
            Expect(Near(Physics.minPenetrationForPenalty, 0.03f), "minPenetrationForPenalty");
            Physics.bounceThreshold = 3;
            Expect(Near(Physics.bounceThreshold, 3), "bounceThreshold");
            Physics.sleepVelocity = 0.4f;
            Expect(Near(Physics.sleepVelocity, 0.4f), "sleepVelocity");
            Physics.sleepAngularVelocity = 0.5f;
            Expect(Near(Physics.sleepAngularVelocity, 0.5f), "sleepAngularVelocity");
            Physics.maxAngularVelocity = 9;
            Expect(Near(Physics.maxAngularVelocity, 9), "maxAngularVelocity");
            Physics.solverIterationCount = 12;
            Expect(Physics.solverIterationCount == 12, "solverIterationCount 12");
            Physics.solverIterationCount = 0;
            Expect(Physics.solverIterationCount == 1, "solverIterationCount 0 reads 1");
            Physics.penetrationPenaltyForce = 5;
            Expect(Physics.penetrationPenaltyForce == 0, "penetrationPenaltyForce reads 0");
            return Done();
        }

        // A box at z = 5 (a unit cube) and nothing else in the world.
        public static string QueryCases(Collider box)
        {
            Vector3 origin = new Vector3(0, 0, 0);
            Vector3 forward = new Vector3(0, 0, 2);
            RaycastHit hit = new RaycastHit();
            Expect(Physics.Internal_Raycast(origin, forward, out hit, float.PositiveInfinity, -1), "a ray hits the box");
            Expect(hit.collider == box, "the hit's collider is the box's managed object");
            Expect(Near(hit.distance, 4.5f) && Near(hit.point.z, 4.5f) && Near(hit.normal.z, -1), "point, normal, distance");
            Expect(!Physics.Internal_Raycast(origin, forward, out hit, 4, -1), "not within 4");
            Expect(!Physics.Internal_Raycast(origin, forward, out hit, 10, 0), "mask 0");

            // Too short a direction: only the collider is cleared.
            hit.collider = box;
            hit.distance = 7;
            hit.faceIndex = 3;
            Expect(!Physics.Internal_Raycast(origin, new Vector3(0, 0, 0.000005f), out hit, 10, -1), "a short direction");
            Expect(hit.collider == null && hit.distance == 7 && hit.faceIndex == 3, "only the collider is cleared");

            Expect(Physics.Internal_RaycastTest(origin, forward, 10, -1), "RaycastTest");
            Expect(!Physics.Internal_RaycastTest(origin, new Vector3(0, 0, 0), 10, -1), "RaycastTest short");
            Expect(!Physics.Internal_RaycastTest(origin, forward, 10, 0), "RaycastTest mask 0");

            RaycastHit[] all = Physics.RaycastAll(origin, forward, 10, -1);
            Expect(all != null && all.Length == 1 && all[0].collider == box && Near(all[0].distance, 4.5f), "RaycastAll");
            RaycastHit[] none = Physics.RaycastAll(origin, new Vector3(0, 0, 0), 10, -1);
            Expect(none != null && none.Length == 0, "RaycastAll of a zero direction is an empty array");

            Collider[] found = Physics.OverlapSphere(new Vector3(0, 0, 5), 0.2f, -1);
            Expect(found != null && found.GetType() == typeof(Collider[]), "OverlapSphere gives a Collider array");
            Expect(found != null && found.Length == 1 && found[0] == box, "OverlapSphere finds the box");
            Expect(Physics.OverlapSphere(new Vector3(0, 0, 5), 0.2f, 0).Length == 0, "OverlapSphere mask 0");
            Expect(Physics.CheckSphere(new Vector3(0, 0, 5), 0.2f, -1), "CheckSphere");
            Expect(!Physics.CheckSphere(new Vector3(0, 3, 5), 0.2f, -1), "CheckSphere beside");
            Expect(Physics.CheckCapsule(new Vector3(0, -3, 5), new Vector3(0, 3, 5), 0.2f, -1), "CheckCapsule");
            Expect(!Physics.CheckCapsule(new Vector3(3, -3, 5), new Vector3(3, 3, 5), 0.2f, -1), "CheckCapsule beside");
            return Done();
        }

        // A null collider raises the empty NullReferenceException, the second one before the first.
        public static string IgnoreCases(Collider a)
        {
            string nre = "System.NullReferenceException: ";
            Expect(Thrown(() => Physics.IgnoreCollision(a, null, true)) == nre, "second null");
            Expect(Thrown(() => Physics.IgnoreCollision(null, a, true)) == nre, "first null");
            Expect(Thrown(() => Physics.IgnoreCollision(null, null, true)) == nre, "both null");
            return Done();
        }

        // The floor mesh's first triangle (of two) is (0, 2, 1) with UVs (0.25, 0.5), (0.25, 1), (0.75, 0.5).
        public static string TexCoordCases(Collider floor, Collider box, Collider meshless)
        {
            Vector3 p = new Vector3(0, 0, 0);
            Vector2 uv = RaycastHit.CalculateRaycastTexCoord(floor, V2(0, 0), p, 0, 0);
            Expect(Near(uv.x, 0.25f) && Near(uv.y, 0.5f), "barycentric (0, 0) is the first vertex's: " + uv.x + " " + uv.y);
            uv = RaycastHit.CalculateRaycastTexCoord(floor, V2(1, 0), p, 0, 0);
            Expect(Near(uv.x, 0.25f) && Near(uv.y, 1), "barycentric (1, 0) is the second vertex's");
            uv = RaycastHit.CalculateRaycastTexCoord(floor, V2(0, 1), p, 0, 0);
            Expect(Near(uv.x, 0.75f) && Near(uv.y, 0.5f), "barycentric (0, 1) is the third vertex's");
            uv = RaycastHit.CalculateRaycastTexCoord(floor, V2(0.5f, 0.5f), p, 0, 1);
            Expect(Near(uv.x, 0.5f) && Near(uv.y, 0.75f), "channel 1 without a second set takes the first");
            Vector2[] zero = {
                RaycastHit.CalculateRaycastTexCoord(box, V2(0, 0), p, 0, 0),
                RaycastHit.CalculateRaycastTexCoord(null, V2(0, 0), p, 0, 0),
                RaycastHit.CalculateRaycastTexCoord(meshless, V2(0, 0), p, 0, 0),
                RaycastHit.CalculateRaycastTexCoord(floor, V2(0, 0), p, 2, 0),
                RaycastHit.CalculateRaycastTexCoord(floor, V2(0, 0), p, -1, 0),
            };
            for (int i = 0; i < zero.Length; ++i)
                Expect(zero[i].x == 0 && zero[i].y == 0, "case " + i + " gives (0, 0)");
            return Done();
        }

        static void Use(object value) { }

        static Vector3 V3(float x, float y, float z) { return new Vector3(x, y, z); }

        static bool Same(Vector3 a, Vector3 b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }

        // Every property row of a live body: a set reads back through the get (the native side
        // then reads the component). The body is at (0, 5, 0), gravity off, not yet stepped.
        public static string RigidbodyPropertyCases(Rigidbody body)
        {
            body.isKinematic = true;
            Expect(body.isKinematic, "isKinematic");
            body.isKinematic = false;
            body.velocity = V3(1, 2, 3);
            Expect(Same(body.velocity, V3(1, 2, 3)), "velocity");
            body.angularVelocity = V3(0.5f, 0, 0);
            Expect(Same(body.angularVelocity, V3(0.5f, 0, 0)), "angularVelocity");
            body.drag = 0.25f;
            Expect(Near(body.drag, 0.25f), "drag");
            body.angularDrag = 0.125f;
            Expect(Near(body.angularDrag, 0.125f), "angularDrag");
            body.mass = 4;
            Expect(Near(body.mass, 4), "mass");
            body.useGravity = false;
            Expect(!body.useGravity, "useGravity");
            body.freezeRotation = true;
            Expect(body.freezeRotation, "freezeRotation");
            body.freezeRotation = false;
            body.centerOfMass = V3(0, 0.25f, 0);
            Expect(Same(body.centerOfMass, V3(0, 0.25f, 0)), "centerOfMass");
            Expect(Same(body.worldCenterOfMass, V3(0, 5.25f, 0)), "worldCenterOfMass");
            body.inertiaTensor = V3(2, 3, 4);
            Expect(Same(body.inertiaTensor, V3(2, 3, 4)), "inertiaTensor");
            body.detectCollisions = false;
            Expect(!body.detectCollisions, "detectCollisions");
            body.detectCollisions = true;
            body.useConeFriction = true;
            Expect(body.useConeFriction, "useConeFriction");
            body.position = V3(0, 6, 0);
            Expect(Same(body.position, V3(0, 6, 0)), "position");
            body.solverIterationCount = 9;
            Expect(body.solverIterationCount == 9, "solverIterationCount");
            body.sleepVelocity = 0.3f;
            Expect(Near(body.sleepVelocity, 0.3f), "sleepVelocity");
            body.sleepAngularVelocity = 0.35f;
            Expect(Near(body.sleepAngularVelocity, 0.35f), "sleepAngularVelocity");
            body.maxAngularVelocity = 11;
            Expect(Near(body.maxAngularVelocity, 11), "maxAngularVelocity");
            body.interpolation = 1;
            Expect(body.interpolation == 1, "interpolation");
            return Done();
        }

        // The method rows on a live body: the force a script adds is the native call's.
        public static string RigidbodyMethodCases(Rigidbody body)
        {
            body.WakeUp();
            Expect(!body.IsSleeping(), "awake");
            body.Sleep();
            Expect(body.IsSleeping(), "asleep");
            body.WakeUp();
            body.AddForce(V3(0, 10, 0), 2);
            body.AddRelativeForce(V3(1, 0, 0), 2);
            body.AddTorque(V3(0, 1, 0), 2);
            body.AddRelativeTorque(V3(0, 0, 0), 2);
            body.AddForceAtPosition(V3(0, 0, 0), V3(0, 0, 0), 0);
            body.AddExplosionForce(0, V3(0, 0, 0), 1, 0, 0);
            Vector3 closest = body.ClosestPointOnBounds(V3(0, 100, 0));
            Expect(closest.y < 100, "ClosestPointOnBounds gives the point on the bounds");
            return Done();
        }

        // A destroyed body raises the empty NullReferenceException on every kind of row; a null
        // one the runtime's own (with its message).
        public static string DeadRigidbodyCases(Rigidbody body)
        {
            string nre = body == null ? null : "System.NullReferenceException: ";
            Expect(Raises(Thrown(() => Use(body.velocity)), nre), "get_velocity");
            Expect(Raises(Thrown(() => body.velocity = V3(1, 1, 1)), nre), "set_velocity");
            Expect(Raises(Thrown(() => body.AddForce(V3(1, 1, 1), 0)), nre), "AddForce");
            Expect(Raises(Thrown(() => body.ClosestPointOnBounds(V3(0, 0, 0))), nre), "ClosestPointOnBounds");
            Expect(Raises(Thrown(() => Use(body.interpolation)), nre), "get_interpolation");
            return Done();
        }

        public static int Interpolation(Rigidbody body) { return body.interpolation; }

        public static Vector3 ClosestPoint(Rigidbody body, Vector3 position) { return body.ClosestPointOnBounds(position); }

        public static string ConstantForceCases(ConstantForce force)
        {
            force.force = V3(0, 10, 0);
            force.relativeForce = V3(1, 0, 0);
            force.torque = V3(0, 1, 0);
            force.relativeTorque = V3(0, 0, 2);
            Expect(Same(force.force, V3(0, 10, 0)) && Same(force.relativeForce, V3(1, 0, 0)), "forces");
            Expect(Same(force.torque, V3(0, 1, 0)) && Same(force.relativeTorque, V3(0, 0, 2)), "torques");
            return Done();
        }

        public static string DeadConstantForceCases(ConstantForce force)
        {
            string nre = force == null ? null : "System.NullReferenceException: ";
            Expect(Raises(Thrown(() => force.force = V3(1, 1, 1)), nre), "set_force");
            Expect(Raises(Thrown(() => force.relativeForce = V3(1, 1, 1)), nre), "set_relativeForce");
            Expect(Raises(Thrown(() => force.torque = V3(1, 1, 1)), nre), "set_torque");
            Expect(Raises(Thrown(() => force.relativeTorque = V3(1, 1, 1)), nre), "set_relativeTorque");
            Expect(Raises(Thrown(() => Use(force.force)), nre), "get_force");
            return Done();
        }
    }
}
