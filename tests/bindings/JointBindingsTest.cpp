// The NewDynamics family's joint rows: their names and places in the table, managed cases
// (KelvoTest.JointTests) over real joint components, the hinge motor's 16-bit free spin and the
// limits' managed order, the connected body by reference, the virtual axis setters, and every
// joint record by value both ways.
#include "BindingsEnvironment.h"
#include "PhysicsBindingsSupport.h"

#include "bindings/BindingRegistration.h"
#include "bindings/NewDynamicsJointRecords.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "physics/BoxCollider.h"
#include "physics/CharacterJoint.h"
#include "physics/ConfigurableJoint.h"
#include "physics/FixedJoint.h"
#include "physics/HingeJoint.h"
#include "physics/PhysicsManager.h"
#include "physics/Rigidbody.h"
#include "physics/SpringJoint.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace bindingstest;
using namespace physicsbindingstest;

namespace {

// Checks the joint rows from both ends: a managed method of the class named here is run on a
// wrapped native joint, then the test reads the component, and often the live px joint through
// saveToDesc, to see what arrived. Managed case methods answer with a text that is empty on
// success, while single calls return a boxed value to unpack. The native checks after a case run
// depend on the values its last sets left behind, so they must stay after it. The row table itself
// is compared by name and position.
const char kCases[] = "JointTests";

std::string Cases(const char* method, std::vector<void*> arguments = {}) {
    return CasesOf(kCases, method, std::move(arguments));
}

// A static method of JointTests; its result, null when it threw.
MonoObject* Answer(const char* method, std::vector<void*> arguments) {
    // An object argument is passed as its wrapper and a struct argument as the address of the
    // native value, as mono_runtime_invoke expects. A void method also gives null, so for those a
    // null result alone does not prove success.
    return InvokeOf(kCases, method, std::move(arguments));
}

// Copies sizeof(T) raw bytes out of the box, so T must have the size and layout of the managed
// value. A null result gives a zeroed T rather than a crash, and the caller's comparison with
// non-zero values then fails.
template <class T> T Unboxed(MonoObject* boxed) {
    T value{};
    if (boxed)
        std::memcpy(&value, mono_object_unbox(boxed), sizeof value);
    return value;
}

class NewDynamicsJointFixture : public PhysicsWorldTest {
protected:
    // Gives the object a collider and a Rigidbody. The tests rely on the body for a live library
    // joint; a joint added without one has none, as the loose hinge below shows.
    Rigidbody& Body(const Vector3f& position) {
        Kelvo::GameObject& go = MakeObject(position);
        Add<BoxCollider>(go);
        return Add<Rigidbody>(go);
    }
    template <class T> T& JointOnBody(const Vector3f& position) { return Add<T>(Body(position).GetGameObject()); }
};

// The empty classes share one fixture and exist to give each joint class its own test suite name.
class NewDynamicsJointTest : public NewDynamicsJointFixture {};
class NewDynamicsHingeJointTest : public NewDynamicsJointFixture {};
class NewDynamicsSpringJointTest : public NewDynamicsJointFixture {};
class NewDynamicsCharacterJointTest : public NewDynamicsJointFixture {};
class NewDynamicsConfigurableJointTest : public NewDynamicsJointFixture {};

// Expands each property to its getter row followed by its setter row, so "axis" of Joint becomes
// KelvoEngine.Joint::get_axis, then KelvoEngine.Joint::set_axis. The order of the names is
// therefore the order expected in the table.
std::vector<std::string> Properties(const char* cls, std::vector<std::string> names) {
    std::vector<std::string> rows;
    for (const std::string& n : names) {
        rows.push_back(std::string("KelvoEngine.") + cls + "::get_" + n);
        rows.push_back(std::string("KelvoEngine.") + cls + "::set_" + n);
    }
    return rows;
}

} // namespace

TEST_F(NewDynamicsJointTest, EachClassHasItsRowsInTableOrder) {
    // The family is found by its fixed place among the tables; the name check stops the test if
    // the families are reordered.
    const BindingTable* table = gBindingTables[8];
    ASSERT_EQ(std::string(table->family), "NewDynamics");
    // Asserted, not just expected, because the code below indexes the names up to 179.
    ASSERT_GE(table->count, 187);
    std::vector<std::string> expected = Properties("Joint", {"connectedBody", "axis", "anchor", "breakForce", "breakTorque"});
    // Written out in full because velocity and angle have getters only, which Properties cannot
    // express: six pairs and two getters make 14 rows.
    for (const char* row : {"get_motor", "set_motor", "get_limits", "set_limits", "get_spring", "set_spring",
                            "get_useMotor", "set_useMotor", "get_useLimits", "set_useLimits", "get_useSpring",
                            "set_useSpring", "get_velocity", "get_angle"})
        expected.push_back(std::string("KelvoEngine.HingeJoint::") + row);
    for (const std::string& r : Properties("SpringJoint", {"spring", "damper", "minDistance", "maxDistance"}))
        expected.push_back(r);
    for (const std::string& r :
         Properties("CharacterJoint", {"swingAxis", "lowTwistLimit", "highTwistLimit", "swing1Limit", "swing2Limit",
                                       "targetRotation", "targetAngularVelocity", "rotationDrive"}))
        expected.push_back(r);
    for (const std::string& r : Properties(
             "ConfigurableJoint",
             {"xMotion", "yMotion", "zMotion", "angularXMotion", "angularYMotion", "angularZMotion", "linearLimit",
              "lowAngularXLimit", "highAngularXLimit", "angularYLimit", "angularZLimit", "targetPosition",
              "targetVelocity", "xDrive", "yDrive", "zDrive", "targetRotation", "targetAngularVelocity",
              "rotationDriveMode", "angularXDrive", "angularYZDrive", "slerpDrive", "projectionMode",
              "projectionDistance", "projectionAngle", "configuredInWorldSpace"}))
        expected.push_back(r);
    // 10 base rows, 14 hinge, 8 spring, 16 character and 52 configurable rows make 100. A mismatch
    // stops here, before the loop compares shifted names.
    ASSERT_EQ(expected.size(), 100u);
    // The joint block starts at row 79, so the last entry compared is 79 + 99 = 178, and row 179
    // must already belong to the next class. Inserting a row before the block means changing these
    // numbers.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(table->names[79 + i], expected[i]) << 79 + i;
    EXPECT_EQ(table->names[179], std::string("KelvoEngine.ConstantForce::get_force"));
    // Counts over the whole table, so a joint row added outside the block is caught too. The match
    // is at the start of the name and includes the "::", so a longer class name cannot count for a
    // shorter one.
    int counts[5] = {};
    const char* const classes[5] = {"Joint", "HingeJoint", "SpringJoint", "CharacterJoint", "ConfigurableJoint"};
    for (int i = 0; i < table->count; ++i)
        for (int c = 0; c < 5; ++c)
            counts[c] += std::string(table->names[i]).rfind(std::string("KelvoEngine.") + classes[c] + "::", 0) == 0;
    EXPECT_EQ(counts[0], 10);
    EXPECT_EQ(counts[1], 14);
    EXPECT_EQ(counts[2], 8);
    EXPECT_EQ(counts[3], 16);
    EXPECT_EQ(counts[4], 52);
}

TEST_F(NewDynamicsJointTest, TheBaseRowsReachTheComponent) {
    Kelvo::HingeJoint& hinge = JointOnBody<Kelvo::HingeJoint>(Vector3f(0, 0, 0));
    Rigidbody& other = Body(Vector3f(3, 0, 0));
    EXPECT_EQ(Cases("JointCases", {Wrap(&hinge), Wrap(&other)}), "");
    EXPECT_EQ(hinge.GetAxis(), Vector3f(0, 0, 1));
    EXPECT_EQ(hinge.GetBreakForce(), 40.0f);
    EXPECT_EQ(hinge.GetConnectedBody(), PPtr<Rigidbody>()) << "the last set was null";
    // The breaking values reach the live joint, the infinite torque as the largest float.
    float force = 0, torque = 0;
    // Reads the limits back from the library joint through its two output arguments, not from the
    // component's stored copy.
    hinge.GetLibraryJoint()->getBreakable(force, torque);
    EXPECT_EQ(force, 40.0f);
    EXPECT_EQ(torque, 3.4028235e38f);
}

TEST_F(NewDynamicsJointTest, ADestroyedBodysWrapperPassesItsInstanceID) {
    Kelvo::HingeJoint& hinge = JointOnBody<Kelvo::HingeJoint>(Vector3f(0, 0, 0));
    Rigidbody& other = Body(Vector3f(3, 0, 0));
    MonoObject* wrapper = Wrap(&other);
    // The ID and the game object are taken while the body still exists; after DestroyObject the
    // reference must not be used.
    const int id = other.GetInstanceID();
    Kelvo::GameObject& go = other.GetGameObject();
    // The component is detached before it is destroyed, since its game object lives on and must
    // not keep a pointer to it.
    go.RemoveComponent(other);
    DestroyObject(&other);
    EXPECT_EQ(Answer("Connect", {Wrap(&hinge), wrapper}), nullptr) << "void";
    // This is the real check of the call: the reference keeps the instance ID although no object
    // answers to it any more.
    EXPECT_EQ(hinge.GetConnectedBody().GetInstanceID(), id);
    EXPECT_NE(hinge.GetLibraryJoint(), nullptr) << "the world takes the second slot";
}

TEST_F(NewDynamicsJointTest, AxisRowsReadTheStoredAxisAndReachTheConcreteJoint) {
    // No Rigidbody: no library joint, the stored axis anyway.
    Kelvo::HingeJoint& loose = Add<Kelvo::HingeJoint>(MakeObject(Vector3f(0, 0, 0)));
    loose.SetAxis(Vector3f(0, 1, 0));
    ASSERT_EQ(loose.GetLibraryJoint(), nullptr);
    EXPECT_EQ(Unboxed<Vector3f>(Answer("Axis", {Wrap(&loose)})), Vector3f(0, 1, 0));

    Kelvo::HingeJoint& hinge = JointOnBody<Kelvo::HingeJoint>(Vector3f(0, 0, 0));
    Vector3f z(0, 0, 1);
    Answer("SetAxis", {Wrap(&hinge), &z});
    px::RevoluteJointDesc d;
    hinge.GetLibraryJoint()->saveToDesc(d);
    // The body was only moved, not turned, so the world z axis is also z in the frame of the
    // joint's first actor.
    EXPECT_NEAR(d.localAxis[0].z, 1.0f, 1e-6f) << "the hinge's SetAxis recomputed the frames";

    Kelvo::CharacterJoint& character = JointOnBody<Kelvo::CharacterJoint>(Vector3f(5, 0, 0));
    Answer("SetSwingAxis", {Wrap(&character), &z});
    EXPECT_EQ(character.GetSwingAxis(), z);
    px::D6JointDesc c;
    // The swing axis arrives as the D6 joint's normal, so localNormal is read here where the hinge
    // test reads localAxis.
    character.GetLibraryJoint()->saveToDesc(c);
    EXPECT_NEAR(c.localNormal[0].z, 1.0f, 1e-6f);
}

TEST_F(NewDynamicsJointTest, ANullOrDestroyedThisRaisesTheEmptyException) {
    // The same cases run twice: first with a null this, then with a wrapper whose native joint is
    // gone. That wrapper has to be made before the joint is destroyed.
    EXPECT_EQ(Cases("DeadJointCases", {nullptr, nullptr}), "");
    Kelvo::HingeJoint& hinge = JointOnBody<Kelvo::HingeJoint>(Vector3f(0, 0, 0));
    MonoObject* wrapper = Wrap(&hinge);
    Kelvo::GameObject& go = hinge.GetGameObject();
    go.RemoveComponent(hinge);
    DestroyObject(&hinge);
    EXPECT_EQ(Cases("DeadJointCases", {wrapper, nullptr}), "");
}

TEST_F(NewDynamicsHingeJointTest, RecordsCrossFieldByField) {
    Kelvo::HingeJoint& hinge = JointOnBody<Kelvo::HingeJoint>(Vector3f(0, 0, 0));
    EXPECT_EQ(Cases("HingeCases", {Wrap(&hinge)}), "");
    // The managed field has 16 bits, where -1 is 0xFFFF; widening it without the sign would give
    // 65535.
    EXPECT_EQ(hinge.GetMotor().freeSpin, -1) << "sign-extended";
    EXPECT_EQ(hinge.GetMotor().targetVelocity, 90.0f);
    const JointLimits l = hinge.GetLimits();
    EXPECT_EQ(l.min, -10.0f);
    EXPECT_EQ(l.max, 20.0f);
    EXPECT_EQ(l.minBounce, 0.25f);
    EXPECT_EQ(l.maxBounce, 0.5f);
    // The native limits also hold two hardness values, which both read 0 after the managed set.
    EXPECT_EQ(l.minHardness, 0.0f);
    EXPECT_EQ(l.maxHardness, 0.0f);
    EXPECT_TRUE(hinge.GetUseMotor());
    // Compared as a whole, so a stray spring flag would fail as well as a missing motor or limit
    // flag.
    EXPECT_EQ(hinge.GetLibraryJoint()->isRevoluteJoint()->getFlags(), px::u32(px::kRevoluteMotorEnabled | px::kRevoluteLimitEnabled));

    // Native 65537 keeps its low 16 bits in managed code.
    hinge.SetMotor(JointMotor{1.0f, 2.0f, 65537});
    MonoObject* spin = Answer("FreeSpin", {Wrap(&hinge)});
    // 65537 is 0x10001, so the low half is 1; an untruncated value would come back as 65537.
    EXPECT_EQ(Unboxed<int>(spin), 1);
}

// Each echo sends a record in by address and compares the one that comes back. One native field is
// also read for the limits, soft limit and drive, because two fields swapped on both crossings
// would cancel out in the echo.
TEST_F(NewDynamicsHingeJointTest, EveryRecordCrossesByValueBothWays) {
    Kelvo::HingeJoint& hinge = JointOnBody<Kelvo::HingeJoint>(Vector3f(0, 0, 0));
    MonoJointMotor motor{12.5f, 3.0f, -7};
    const MonoJointMotor motorBack = Unboxed<MonoJointMotor>(Answer("EchoMotor", {Wrap(&hinge), &motor}));
    EXPECT_EQ(motorBack.targetVelocity, 12.5f);
    EXPECT_EQ(motorBack.force, 3.0f);
    EXPECT_EQ(motorBack.freeSpin, -7);
    MonoJointLimits limits{-5.0f, 6.0f, 0.1f, 0.2f};
    const MonoJointLimits limitsBack = Unboxed<MonoJointLimits>(Answer("EchoLimits", {Wrap(&hinge), &limits}));
    // Comparing bytes demands bit-exact floats, which holds because the values are only copied,
    // never computed with.
    EXPECT_EQ(std::memcmp(&limitsBack, &limits, sizeof limits), 0);
    // 0.2 is the fourth value of the managed record, so this pins its last place to maxBounce.
    EXPECT_EQ(hinge.GetLimits().maxBounce, 0.2f);
    JointSpring spring{1.0f, 2.0f, 3.0f};
    const JointSpring springBack = Unboxed<JointSpring>(Answer("EchoSpring", {Wrap(&hinge), &spring}));
    EXPECT_EQ(std::memcmp(&springBack, &spring, sizeof spring), 0);

    Kelvo::CharacterJoint& character = JointOnBody<Kelvo::CharacterJoint>(Vector3f(5, 0, 0));
    SoftJointLimit soft{15.0f, 0.5f, 2.0f, 3.0f};
    const SoftJointLimit softBack = Unboxed<SoftJointLimit>(Answer("EchoSoft", {Wrap(&character), &soft}));
    EXPECT_EQ(std::memcmp(&softBack, &soft, sizeof soft), 0);
    EXPECT_EQ(character.GetSwing2Limit().damper, 3.0f);

    Kelvo::ConfigurableJoint& configurable = JointOnBody<Kelvo::ConfigurableJoint>(Vector3f(10, 0, 0));
    JointDrive drive{3, 4.0f, 5.0f, 6.0f};
    const JointDrive driveBack = Unboxed<JointDrive>(Answer("EchoDrive", {Wrap(&configurable), &drive}));
    EXPECT_EQ(std::memcmp(&driveBack, &drive, sizeof drive), 0);
    EXPECT_EQ(configurable.GetSlerpDrive().mode, 3);
}

TEST_F(NewDynamicsSpringJointTest, PropertiesReachTheJointsSetters) {
    Kelvo::SpringJoint& spring = JointOnBody<Kelvo::SpringJoint>(Vector3f(0, 0, 0));
    EXPECT_EQ(Cases("SpringCases", {Wrap(&spring)}), "");
    px::DistanceJointDesc d;
    // The descriptor is filled from the live joint, so these values prove that the rows got past
    // the component to the library.
    spring.GetLibraryJoint()->saveToDesc(d);
    EXPECT_EQ(d.spring.spring, 7.0f);
    EXPECT_EQ(d.minDistance, 1.0f) << "ordered by the setter";
    EXPECT_EQ(d.maxDistance, 3.0f);
}

TEST_F(NewDynamicsCharacterJointTest, PropertiesReachTheJointsSetters) {
    Kelvo::CharacterJoint& character = JointOnBody<Kelvo::CharacterJoint>(Vector3f(0, 0, 0));
    EXPECT_EQ(Cases("CharacterCases", {Wrap(&character)}), "");
    px::D6JointDesc d;
    character.GetLibraryJoint()->saveToDesc(d);
    // The live joint holds the twist limit in radians: pi / 3, about 1.0472, is 60 degrees. The
    // comparison allows for the rounding of that float arithmetic.
    EXPECT_FLOAT_EQ(d.twistLimit.high.value, 3.14159265f / 3.0f);
    EXPECT_EQ(d.twistLimit.low.restitution, 0.1f);
    // The spring value must arrive even though the drive type beside it is 0.
    EXPECT_EQ(d.slerpDrive.spring, 5.0f);
    EXPECT_EQ(d.slerpDrive.driveType, 0);
    EXPECT_EQ(character.GetTargetAngularVelocity(), Vector3f(1, 2, 3));
}

TEST_F(NewDynamicsConfigurableJointTest, TheTwentySixPropertiesReachTheJoint) {
    Kelvo::ConfigurableJoint& joint = JointOnBody<Kelvo::ConfigurableJoint>(Vector3f(0, 0, 0));
    EXPECT_EQ(Cases("ConfigurableCases", {Wrap(&joint)}), "");
    EXPECT_EQ(joint.GetYMotion(), 1);
    EXPECT_EQ(joint.GetProjectionAngle(), 180.0f);
    EXPECT_TRUE(joint.GetConfiguredInWorldSpace());
    px::D6JointDesc d;
    // Stops the test before the next line would dereference a null joint.
    ASSERT_NE(joint.GetLibraryJoint(), nullptr);
    joint.GetLibraryJoint()->saveToDesc(d);
    // With world space configured, the joint's own body sits in the second actor slot.
    EXPECT_EQ(d.actor[1], joint.GetGameObject().GetComponent<Rigidbody>().GetActor()) << "world space";
    // An exact comparison: the slerp drive must be the sole flag set on the joint.
    EXPECT_EQ(d.flags, px::u32(px::kD6SlerpDrive));
    EXPECT_EQ(d.linearLimit.value, 2.0f);
    EXPECT_EQ(d.drivePosition.y, 2.0f);
}
