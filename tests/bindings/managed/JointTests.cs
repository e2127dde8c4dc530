// The joint rows as scripts call them: the base joint's properties, the hinge's records (its
// motor and limits converted field by field), the spring, character and configurable joints'
// properties in their order, and a null or destroyed joint.
using System;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public static class JointTests
    {
        static Vector3 V3(float x, float y, float z) { return new Vector3(x, y, z); }
        static bool Same(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
        static void Use(object o) { }

        static SoftJointLimit Soft(float limit, float bouncyness, float spring, float damper)
        {
            SoftJointLimit l;
            l.limit = limit;
            l.bouncyness = bouncyness;
            l.spring = spring;
            l.damper = damper;
            return l;
        }

        static bool Same(SoftJointLimit a, SoftJointLimit b)
        {
            return a.limit == b.limit && a.bouncyness == b.bouncyness && a.spring == b.spring && a.damper == b.damper;
        }

        static JointDrive Drive(int mode, float spring, float damper, float force)
        {
            JointDrive d;
            d.mode = mode;
            d.positionSpring = spring;
            d.positionDamper = damper;
            d.maximumForce = force;
            return d;
        }

        static bool Same(JointDrive a, JointDrive b)
        {
            return a.mode == b.mode && a.positionSpring == b.positionSpring && a.positionDamper == b.positionDamper &&
                   a.maximumForce == b.maximumForce;
        }

        static bool Same(Quaternion a, Quaternion b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

        // The base rows on a hinge: axis, anchor, break values, the connected body by reference.
        public static string JointCases(Joint joint, Rigidbody other)
        {
            joint.axis = V3(0, 0, 1);
            Expect(Same(joint.axis, V3(0, 0, 1)), "axis");
            joint.anchor = V3(0, 0.5f, 0);
            Expect(Same(joint.anchor, V3(0, 0.5f, 0)), "anchor");
            joint.breakForce = 40;
            Expect(joint.breakForce == 40, "breakForce");
            joint.breakTorque = float.PositiveInfinity;
            Expect(float.IsPositiveInfinity(joint.breakTorque), "breakTorque");
            joint.connectedBody = other;
            Expect(joint.connectedBody == other, "connectedBody");
            joint.connectedBody = null;
            Expect(joint.connectedBody == null, "connectedBody null");
            return Done();
        }

        public static void Connect(Joint joint, Rigidbody body) { joint.connectedBody = body; }

        public static Vector3 Axis(Joint joint) { return joint.axis; }

        public static void SetAxis(Joint joint, Vector3 axis) { joint.axis = axis; }

        public static void SetSwingAxis(CharacterJoint joint, Vector3 axis) { joint.swingAxis = axis; }

        // The hinge's records both ways; the motor's free spin is 16 bits in managed code.
        public static string HingeCases(HingeJoint hinge)
        {
            JointMotor motor;
            motor.targetVelocity = 90;
            motor.force = 5;
            motor.freeSpin = -1;
            hinge.motor = motor;
            JointMotor back = hinge.motor;
            Expect(back.targetVelocity == 90 && back.force == 5 && back.freeSpin == -1, "motor");
            JointLimits limits;
            limits.min = -10;
            limits.max = 20;
            limits.minBounce = 0.25f;
            limits.maxBounce = 0.5f;
            hinge.limits = limits;
            JointLimits l = hinge.limits;
            Expect(l.min == -10 && l.max == 20 && l.minBounce == 0.25f && l.maxBounce == 0.5f, "limits");
            JointSpring spring;
            spring.spring = 3;
            spring.damper = 4;
            spring.targetPosition = 45;
            hinge.spring = spring;
            Expect(hinge.spring.spring == 3 && hinge.spring.damper == 4 && hinge.spring.targetPosition == 45, "spring");
            hinge.useMotor = true;
            hinge.useLimits = true;
            hinge.useSpring = false;
            Expect(hinge.useMotor && hinge.useLimits && !hinge.useSpring, "use flags");
            Use(hinge.velocity);
            Use(hinge.angle);
            return Done();
        }

        public static int FreeSpin(HingeJoint hinge) { return hinge.motor.freeSpin; }

        public static string SpringCases(SpringJoint joint)
        {
            Expect(joint.spring == 2 && joint.damper == 0.2f && joint.minDistance == 0 && joint.maxDistance == 0.5f,
                   "the reset values");
            joint.spring = 7;
            joint.damper = 0.5f;
            joint.minDistance = 3;
            joint.maxDistance = 1;
            Expect(joint.spring == 7 && joint.damper == 0.5f, "spring and damper");
            Expect(joint.minDistance == 3 && joint.maxDistance == 1, "the distances as set");
            return Done();
        }

        public static string CharacterCases(CharacterJoint joint)
        {
            joint.swingAxis = V3(0, 0, 1);
            Expect(Same(joint.swingAxis, V3(0, 0, 1)), "swingAxis");
            joint.lowTwistLimit = Soft(-30, 0.1f, 0.2f, 0.3f);
            joint.highTwistLimit = Soft(60, 0.4f, 0.5f, 0.6f);
            joint.swing1Limit = Soft(25, 0, 1, 2);
            joint.swing2Limit = Soft(15, 0, 3, 4);
            Expect(Same(joint.lowTwistLimit, Soft(-30, 0.1f, 0.2f, 0.3f)), "lowTwistLimit");
            Expect(Same(joint.highTwistLimit, Soft(60, 0.4f, 0.5f, 0.6f)), "highTwistLimit");
            Expect(Same(joint.swing1Limit, Soft(25, 0, 1, 2)), "swing1Limit");
            Expect(Same(joint.swing2Limit, Soft(15, 0, 3, 4)), "swing2Limit");
            Quaternion q = new Quaternion(0, 0.6f, 0, 0.8f);
            joint.targetRotation = q;
            Expect(Math.Abs(joint.targetRotation.y - 0.6f) < 1e-5f && Math.Abs(joint.targetRotation.w - 0.8f) < 1e-5f,
                   "targetRotation");
            joint.targetAngularVelocity = V3(1, 2, 3);
            Expect(Same(joint.targetAngularVelocity, V3(1, 2, 3)), "targetAngularVelocity");
            joint.rotationDrive = Drive(1, 5, 6, 7);
            Expect(Same(joint.rotationDrive, Drive(1, 5, 6, 7)), "rotationDrive");
            return Done();
        }

        // All 26 properties, each set and read back.
        public static string ConfigurableCases(ConfigurableJoint j)
        {
            j.xMotion = 0; j.yMotion = 1; j.zMotion = 2;
            j.angularXMotion = 1; j.angularYMotion = 0; j.angularZMotion = 2;
            Expect(j.xMotion == 0 && j.yMotion == 1 && j.zMotion == 2, "linear motions");
            Expect(j.angularXMotion == 1 && j.angularYMotion == 0 && j.angularZMotion == 2, "angular motions");
            j.linearLimit = Soft(2, 0.1f, 0, 0);
            j.lowAngularXLimit = Soft(-40, 0, 0, 0);
            j.highAngularXLimit = Soft(40, 0, 0, 0);
            j.angularYLimit = Soft(10, 0, 0, 0);
            j.angularZLimit = Soft(20, 0, 0, 0);
            Expect(Same(j.linearLimit, Soft(2, 0.1f, 0, 0)) && Same(j.lowAngularXLimit, Soft(-40, 0, 0, 0)) &&
                   Same(j.highAngularXLimit, Soft(40, 0, 0, 0)) && Same(j.angularYLimit, Soft(10, 0, 0, 0)) &&
                   Same(j.angularZLimit, Soft(20, 0, 0, 0)), "limits");
            j.targetPosition = V3(1, 2, 3);
            j.targetVelocity = V3(4, 5, 6);
            Expect(Same(j.targetPosition, V3(1, 2, 3)) && Same(j.targetVelocity, V3(4, 5, 6)), "linear targets");
            j.xDrive = Drive(1, 1, 2, 3);
            j.yDrive = Drive(2, 4, 5, 6);
            j.zDrive = Drive(3, 7, 8, 9);
            Expect(Same(j.xDrive, Drive(1, 1, 2, 3)) && Same(j.yDrive, Drive(2, 4, 5, 6)) && Same(j.zDrive, Drive(3, 7, 8, 9)),
                   "linear drives");
            Quaternion q = new Quaternion(0.6f, 0, 0, 0.8f);
            j.targetRotation = q;
            Expect(Same(j.targetRotation, q), "targetRotation");
            j.targetAngularVelocity = V3(7, 8, 9);
            Expect(Same(j.targetAngularVelocity, V3(7, 8, 9)), "targetAngularVelocity");
            j.rotationDriveMode = 5;
            Expect(j.rotationDriveMode == 5, "rotationDriveMode");
            j.angularXDrive = Drive(1, 10, 11, 12);
            j.angularYZDrive = Drive(2, 13, 14, 15);
            j.slerpDrive = Drive(3, 16, 17, 18);
            Expect(Same(j.angularXDrive, Drive(1, 10, 11, 12)) && Same(j.angularYZDrive, Drive(2, 13, 14, 15)) &&
                   Same(j.slerpDrive, Drive(3, 16, 17, 18)), "angular drives");
            j.projectionMode = 1;
            j.projectionDistance = 0.3f;
            j.projectionAngle = 180;
            Expect(j.projectionMode == 1 && j.projectionDistance == 0.3f && j.projectionAngle == 180, "projection");
            j.configuredInWorldSpace = true;
            Expect(j.configuredInWorldSpace, "configuredInWorldSpace");
            return Done();
        }

        // A null or destroyed joint raises the empty NullReferenceException on every kind of row
        // (the runtime's own, with its message, for a null one).
        public static string DeadJointCases(HingeJoint hinge, Rigidbody body)
        {
            string nre = hinge == null ? null : "System.NullReferenceException: ";
            Func<string, string, bool> raises = (thrown, expected) =>
                expected == null ? thrown.StartsWith("System.NullReferenceException: ") : thrown == expected;
            Expect(raises(Thrown(() => Use(hinge.axis)), nre), "get_axis");
            Expect(raises(Thrown(() => hinge.axis = V3(1, 0, 0)), nre), "set_axis");
            Expect(raises(Thrown(() => Use(hinge.connectedBody)), nre), "get_connectedBody");
            Expect(raises(Thrown(() => hinge.connectedBody = body), nre), "set_connectedBody");
            Expect(raises(Thrown(() => Use(hinge.motor)), nre), "get_motor");
            Expect(raises(Thrown(() => hinge.limits = new JointLimits()), nre), "set_limits");
            Expect(raises(Thrown(() => Use(hinge.angle)), nre), "get_angle");
            return Done();
        }

        // Echo-style: each record goes in and comes back by value.
        public static JointMotor EchoMotor(HingeJoint hinge, JointMotor motor)
        {
            hinge.motor = motor;
            return hinge.motor;
        }

        public static JointLimits EchoLimits(HingeJoint hinge, JointLimits limits)
        {
            hinge.limits = limits;
            return hinge.limits;
        }

        public static SoftJointLimit EchoSoft(CharacterJoint joint, SoftJointLimit limit)
        {
            joint.swing2Limit = limit;
            return joint.swing2Limit;
        }

        public static JointDrive EchoDrive(ConfigurableJoint joint, JointDrive drive)
        {
            joint.slerpDrive = drive;
            return joint.slerpDrive;
        }

        public static JointSpring EchoSpring(HingeJoint hinge, JointSpring spring)
        {
            hinge.spring = spring;
            return hinge.spring;
        }
    }
}
