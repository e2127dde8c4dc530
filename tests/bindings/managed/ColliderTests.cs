// The collider, material, wheel and character controller rows as scripts call them, on the
// components the native side made.
using System;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public static class ColliderTests
    {
        static bool Near(float a, float b) { return Math.Abs(a - b) < 0.001f; }
        static bool Same(Vector3 a, Vector3 b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }
        static void Use(object value) { }
        static Ray R(Vector3 origin, Vector3 direction)
        {
            Ray r;
            r.m_Origin = origin;
            r.m_Direction = direction;
            return r;
        }
        // A destroyed object raises the empty NullReferenceException in the row; a null one may
        // already raise in the runtime's call, with its own message.
        static bool NullRaise(string thrown, bool destroyed)
        {
            return destroyed ? thrown == "System.NullReferenceException: " : thrown.StartsWith("System.NullReferenceException: ");
        }

        // A unit box at (0, 0, 5), static.
        public static string ColliderCases(BoxCollider box)
        {
            Expect(box.attachedRigidbody == null, "a static collider has no body");
            box.isTrigger = true;
            Expect(box.isTrigger, "isTrigger set");
            box.isTrigger = false;
            Expect(box.sharedMaterial == null, "no material at first");
            PhysicMaterial first = box.material;
            Expect(first != null && first.name == "Default (Instance)", "reading material gives an instance");
            Expect(box.material == first, "material twice gives the same instance");
            Expect(box.sharedMaterial == first, "sharedMaterial then returns it");
            box.sharedMaterial = null;
            Expect(box.sharedMaterial == null, "set_sharedMaterial null clears it");
            PhysicMaterial own = new PhysicMaterial("Own");
            box.material = own;
            Expect(box.sharedMaterial == own, "set_material stores the material");
            box.material = null;
            Expect(box.sharedMaterial == null, "set_material null clears it");

            Bounds b = box.bounds;
            Expect(Same(b.m_Center, new Vector3(0, 0, 5)) && Same(b.m_Extents, new Vector3(0.5f, 0.5f, 0.5f)), "bounds");
            Expect(Same(box.ClosestPointOnBounds(new Vector3(0, 10, 5)), new Vector3(0, 0.5f, 5)), "closest point");

            RaycastHit hit = new RaycastHit();
            Expect(!box.Raycast(R(new Vector3(0, 0, 0), new Vector3(0, 1, 0)), out hit, 100), "a miss");
            Expect(hit.collider == null, "a miss leaves the collider null");
            // The direction is used as given; a long one still finds the box.
            Expect(box.Raycast(R(new Vector3(0, 0, 0), new Vector3(0, 0, 3)), out hit, 100), "a hit");
            Expect((object)hit.collider == (object)box, "the hit names this very collider");
            Expect(Near(hit.distance, 4.5f) && Same(hit.point, new Vector3(0, 0, 4.5f)), "hit point and distance");
            Expect(!box.Raycast(R(new Vector3(0, 0, 0), new Vector3(0, 0, 0)), out hit, 100), "a zero direction finds nothing");
            return Done();
        }

        // Bounds and the closest point of a collider without a shape: at the Transform's position.
        public static string ShapelessBoundsCases(BoxCollider box)
        {
            Expect(Same(box.bounds.m_Center, new Vector3(7, 0, 0)) && Same(box.bounds.m_Extents, new Vector3(0, 0, 0)), "bounds");
            Expect(Same(box.ClosestPointOnBounds(new Vector3(0, 0, 0)), new Vector3(7, 0, 0)), "closest point");
            Expect(!box.Raycast(R(new Vector3(7, 5, 0), new Vector3(0, -1, 0)), out RaycastHit hit, 100), "no shape, no hit");
            return Done();
        }

        public static string PrimitiveCases(BoxCollider box, SphereCollider sphere, CapsuleCollider capsule,
                                            RaycastCollider ray, MeshCollider mesh)
        {
            box.center = new Vector3(1, 2, 3);
            box.size = new Vector3(2, 3, 4);
            Expect(Same(box.center, new Vector3(1, 2, 3)) && Same(box.size, new Vector3(2, 3, 4)), "box");
            sphere.center = new Vector3(0, 1, 0);
            sphere.radius = 2;
            Expect(Same(sphere.center, new Vector3(0, 1, 0)) && sphere.radius == 2, "sphere");
            capsule.center = new Vector3(0, 0, 1);
            capsule.radius = 0.25f;
            capsule.height = 3;
            capsule.direction = 2;
            Expect(Same(capsule.center, new Vector3(0, 0, 1)) && capsule.radius == 0.25f && capsule.height == 3 &&
                   capsule.direction == 2, "capsule");
            ray.center = new Vector3(0, 2, 0);
            ray.length = 1.5f;
            Expect(Same(ray.center, new Vector3(0, 2, 0)) && ray.length == 1.5f, "raycast collider");
            Expect(mesh.sharedMesh == null, "no mesh");
            Mesh m = new Mesh();
            mesh.sharedMesh = m;
            Expect(mesh.sharedMesh == m, "the mesh set");
            mesh.sharedMesh = null;
            Expect(mesh.sharedMesh == null, "a null mesh clears it");
            mesh.convex = true;
            mesh.smoothSphereCollisions = true;
            Expect(mesh.convex && mesh.smoothSphereCollisions, "mesh flags");
            mesh.convex = false;
            return Done();
        }

        // A wheel without a shape (its object inactive) and one on a body.
        public static string WheelCases(WheelCollider shapeless, WheelCollider live)
        {
            shapeless.steerAngle = 30;
            Expect(shapeless.steerAngle == 0, "no shape: steer reads 0");
            shapeless.motorTorque = 100;
            Expect(shapeless.motorTorque == 0 && !shapeless.isGrounded && shapeless.rpm == 0, "no shape: readings 0");
            live.steerAngle = 30;
            Expect(Math.Abs(live.steerAngle - 30) < 1e-4f, "steer round trip");
            live.motorTorque = 5;
            live.brakeTorque = 6;
            Expect(live.motorTorque == 5 && live.brakeTorque == 6, "torques");

            JointSpring spring = new JointSpring();
            spring.spring = 2000;
            spring.damper = 100;
            spring.targetPosition = 0.5f;
            live.suspensionSpring = spring;
            JointSpring back = live.suspensionSpring;
            Expect(back.spring == 2000 && back.damper == 100 && back.targetPosition == 0.5f, "spring by value");
            WheelFrictionCurve curve = new WheelFrictionCurve();
            curve.extremumSlip = 1;
            curve.extremumValue = 2;
            curve.asymptoteSlip = 3;
            curve.asymptoteValue = 4;
            curve.stiffnessFactor = 5;
            live.forwardFriction = curve;
            WheelFrictionCurve f = live.forwardFriction;
            Expect(f.extremumSlip == 1 && f.extremumValue == 2 && f.asymptoteSlip == 3 && f.asymptoteValue == 4 &&
                   f.stiffnessFactor == 5, "forward curve by value");
            WheelFrictionCurve s = live.sidewaysFriction;
            Expect(s.extremumValue == 20000 && s.stiffnessFactor == 1, "sideways curve of Reset");
            live.center = new Vector3(0, 0.1f, 0);
            live.radius = 0.3f;
            live.suspensionDistance = 0.2f;
            live.mass = 0;
            Expect(Same(live.center, new Vector3(0, 0.1f, 0)) && live.radius == 0.3f && live.suspensionDistance == 0.2f,
                   "stored sizes");
            Expect(live.mass == 0.00001f, "mass clamped");

            // No ground under either: false, the record as passed.
            WheelHit hit = new WheelHit();
            hit.force = -3;
            hit.point = new Vector3(9, 9, 9);
            Expect(!live.GetGroundHit(out hit), "no contact");
            Expect(hit.force == -3 && Same(hit.point, new Vector3(9, 9, 9)), "the record untouched");
            return Done();
        }

        // A grounded wheel: the hit names the floor and the wheel's load.
        public static string GroundHitCases(WheelCollider wheel, Collider floor)
        {
            WheelHit hit = new WheelHit();
            Expect(wheel.isGrounded, "grounded");
            Expect(wheel.GetGroundHit(out hit), "a contact");
            Expect(hit.collider == floor, "the floor's collider");
            Expect(hit.force > 1, "a load");
            Expect(Near(hit.normal.y, 1) && Near(hit.point.y, 0), "point and normal");
            Expect(!Same(hit.forwardDir, hit.sidewaysDir), "two directions");
            return Done();
        }

        public static string MaterialCases()
        {
            PhysicMaterial m = new PhysicMaterial("Ice");
            Expect(m.name == "Ice", "the given name");
            Expect(Near(m.dynamicFriction, 0.4f) && Near(m.staticFriction, 0.4f) && m.bouncyness == 0, "Reset values");
            m.dynamicFriction = 0.1f;
            m.staticFriction = 0.2f;
            m.bouncyness = 0.3f;
            m.frictionDirection2 = new Vector3(0, 0, 1);
            m.dynamicFriction2 = 0.5f;
            m.staticFriction2 = 0.6f;
            m.frictionCombine = 2;
            m.bounceCombine = 3;
            Expect(Near(m.dynamicFriction, 0.1f) && Near(m.staticFriction, 0.2f) && Near(m.bouncyness, 0.3f), "frictions");
            Expect(Same(m.frictionDirection2, new Vector3(0, 0, 1)) && Near(m.dynamicFriction2, 0.5f) &&
                   Near(m.staticFriction2, 0.6f), "second frictions");
            Expect(m.frictionCombine == 2 && m.bounceCombine == 3, "combine modes");
            PhysicMaterial unnamed = new PhysicMaterial();
            Expect(unnamed.name == "", "no name");
            return Done();
        }

        // A controller standing on a floor.
        public static string ControllerCases(CharacterController cc)
        {
            int flags = cc.Move(new Vector3(0.1f, -0.2f, 0));
            Expect(flags == 4, "Move gives the flags: " + flags);
            Expect(cc.collisionFlags == flags && cc.isGrounded, "collisionFlags reads them");
            Expect(cc.SimpleMove(new Vector3(1, 0, 0)), "SimpleMove grounded");
            Expect(cc.velocity.x > 0.5f, "velocity");
            cc.radius = 0.4f;
            cc.height = 2.5f;
            cc.center = new Vector3(0, 0.1f, 0);
            cc.slopeLimit = 45;
            cc.stepOffset = 0.2f;
            cc.detectCollisions = false;
            Expect(cc.radius == 0.4f && cc.height == 2.5f && Same(cc.center, new Vector3(0, 0.1f, 0)), "sizes");
            Expect(cc.slopeLimit == 45 && cc.stepOffset == 0.2f && !cc.detectCollisions, "settings");
            cc.detectCollisions = true;
            return Done();
        }

        // What the hit report filled, through the public properties; the push request set.
        public static string HitCases(ControllerColliderHit hit, CharacterController cc, Collider other)
        {
            Expect(hit.controller == cc && hit.collider == other, "controller and collider");
            Expect(Same(hit.point, new Vector3(1, 2, 3)) && Same(hit.normal, new Vector3(0, 1, 0)), "point and normal");
            Expect(Same(hit.moveDirection, new Vector3(1, 0, 0)) && hit.moveLength == 0.25f, "move");
            Expect(!hit.push, "no push request at first");
            Expect(hit.gameObject == other.gameObject, "the touched game object");
            hit.push = true;
            return Done();
        }

        // Every instance row of each class raises the empty NullReferenceException on a null or
        // destroyed object.
        public static string DeadCases(Collider c, BoxCollider box, SphereCollider sphere, MeshCollider mesh,
                                       CapsuleCollider capsule, RaycastCollider ray, WheelCollider wheel,
                                       PhysicMaterial material, CharacterController cc, bool destroyed)
        {
            RaycastHit rh;
            WheelHit wh;
            Action[] actions = {
                () => Use(c.attachedRigidbody), () => Use(c.isTrigger), () => c.isTrigger = true,
                () => Use(c.material), () => c.material = null, () => Use(c.sharedMaterial),
                () => c.sharedMaterial = null, () => c.ClosestPointOnBounds(new Vector3(0, 0, 0)), () => Use(c.bounds),
                () => c.Raycast(R(new Vector3(0, 0, 0), new Vector3(0, 0, 1)), out rh, 1),
                () => Use(box.center), () => box.center = new Vector3(0, 0, 0), () => Use(box.size), () => box.size = new Vector3(1, 1, 1),
                () => Use(sphere.center), () => sphere.center = new Vector3(0, 0, 0), () => Use(sphere.radius), () => sphere.radius = 1,
                () => Use(mesh.sharedMesh), () => mesh.sharedMesh = null, () => Use(mesh.convex), () => mesh.convex = true,
                () => Use(mesh.smoothSphereCollisions), () => mesh.smoothSphereCollisions = true,
                () => Use(capsule.center), () => capsule.center = new Vector3(0, 0, 0), () => Use(capsule.radius),
                () => capsule.radius = 1, () => Use(capsule.height), () => capsule.height = 1, () => Use(capsule.direction),
                () => capsule.direction = 1,
                () => Use(ray.center), () => ray.center = new Vector3(0, 0, 0), () => Use(ray.length), () => ray.length = 1,
                () => Use(wheel.center), () => wheel.center = new Vector3(0, 0, 0), () => Use(wheel.radius), () => wheel.radius = 1,
                () => Use(wheel.suspensionDistance), () => wheel.suspensionDistance = 1, () => Use(wheel.suspensionSpring),
                () => wheel.suspensionSpring = new JointSpring(), () => Use(wheel.mass), () => wheel.mass = 1,
                () => Use(wheel.forwardFriction), () => wheel.forwardFriction = new WheelFrictionCurve(),
                () => Use(wheel.sidewaysFriction), () => wheel.sidewaysFriction = new WheelFrictionCurve(),
                () => Use(wheel.motorTorque), () => wheel.motorTorque = 1, () => Use(wheel.brakeTorque), () => wheel.brakeTorque = 1,
                () => Use(wheel.steerAngle), () => wheel.steerAngle = 1, () => Use(wheel.isGrounded), () => wheel.GetGroundHit(out wh),
                () => Use(wheel.rpm),
                () => Use(material.dynamicFriction), () => material.dynamicFriction = 1, () => Use(material.staticFriction),
                () => material.staticFriction = 1, () => Use(material.bouncyness), () => material.bouncyness = 1,
                () => Use(material.frictionDirection2), () => material.frictionDirection2 = new Vector3(0, 0, 0),
                () => Use(material.dynamicFriction2), () => material.dynamicFriction2 = 1, () => Use(material.staticFriction2),
                () => material.staticFriction2 = 1, () => Use(material.frictionCombine), () => material.frictionCombine = 1,
                () => Use(material.bounceCombine), () => material.bounceCombine = 1,
                () => cc.SimpleMove(new Vector3(0, 0, 0)), () => cc.Move(new Vector3(0, 0, 0)), () => Use(cc.isGrounded),
                () => Use(cc.velocity), () => Use(cc.collisionFlags), () => Use(cc.radius), () => cc.radius = 1,
                () => Use(cc.height), () => cc.height = 1, () => Use(cc.center), () => cc.center = new Vector3(0, 0, 0),
                () => Use(cc.slopeLimit), () => cc.slopeLimit = 1, () => Use(cc.stepOffset), () => cc.stepOffset = 1,
                () => Use(cc.detectCollisions), () => cc.detectCollisions = true,
            };
            for (int i = 0; i < actions.Length; ++i)
                Expect(NullRaise(Thrown(actions[i]), destroyed), "row " + i + " does not raise");
            Expect(actions.Length == 92, "every instance row: " + actions.Length);
            return Done();
        }
    }
}
