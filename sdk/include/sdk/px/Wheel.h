#pragma once
// Wheel shapes: a ray-cast wheel with its own suspension, tire friction, motor, brake and
// steering, made on any actor like the other shapes.
//
// The model, once per simulate call, for each wheel on a dynamic actor that is awake:
// - One ray from the wheel's pose along its local -Y, of length suspension travel + radius,
//   against the world without the own actor's shapes and without trigger shapes, honouring
//   the group collision table and the ignored shape pairs of the wheel's shape.
// - On a hit the suspension is compressed by travel + radius - hit distance. Its force along
//   the contact normal is spring × (compression - targetValue × travel) + damper × the
//   compression speed, both taken at the end of the step (implicit, so that stiff springs and
//   strong dampers stay stable); it only pushes.
// - The longitudinal direction is the wheel's forward (its local +Z turned by the steer angle
//   about its Y axis) projected into the contact plane; the lateral one is the contact
//   normal × longitudinal. Slips: longitudinal (axle speed × radius - ground speed along it)
//   over max(|ground speed|, 1), lateral the angle of the ground speed off the longitudinal
//   direction (atan2 of its lateral part over |its longitudinal part|, in radians; 0 while the
//   ground moves under the wheel at less than 1 mm/s).
// - Each tire function maps |slip| to a force: linear from 0 up to the extremum, linear from
//   the extremum to the asymptote, then flat, scaled by stiffnessFactor. On the ground it is
//   scaled by the pair's frictions: the extremum's value by the static friction, the
//   asymptote's by the dynamic one, the wheel's material and the ground's combined as a
//   contact's are (the larger combine code wins; a static friction below the dynamic one holds
//   as the dynamic one). A wheel material that switches friction off (the components' wheels
//   all have one) takes no part: the ground's frictions scale the curves alone; a ground
//   material that switches it off gives the tire no grip. So friction 0 passes nothing and
//   friction 1 leaves the curves as they are. The axle is a ring of the wheel's mass at its
//   radius (inertia mass × radius²); each step motor torque turns it.
// - The suspension, the tire forces and the brake are solved with the body, in the kit's
//   solver beside its contacts and joints, so the body's pitch and roll and its other wheels
//   count as they are. The tire along the wheel matches the tread (axle speed × radius) to the
//   ground, pushing the body and holding back the axle, and the brake stops the axle: each
//   stops the slip the step would end with (gravity and the forces on the body included),
//   bounded over the step, the tire by its curve at the slip the step would end with without
//   it, or by the curve's peak (its extremum value) while that slip is within the extremum
//   slip, and the brake by brake torque / radius. A tread that does not slip thus holds as
//   static friction does, so a parked car of any mass holds on a slope its tires can hold; a
//   held brake holds its body back with up to brake torque / radius, at rest too, where the
//   slip the step starts with is 0; a weaker one gives way and passes that much, the axle
//   turning with the ground. The tire across the wheel
//   passes its curve's force at the lateral slip the step ends with (implicit, as the spring):
//   a force of the slip, not a row that stops the slide, so two wheels that would keep
//   different circles (two front wheels steered alike) share the difference by their curves,
//   each slipping by part of it, as tires do. With the ground not moving along the wheel every
//   slide is at right angles to it, and the tire holds the slide with up to its curve's force
//   there. The sideways forces of an actor's wheels are found together (they meet through the
//   body's roll and yaw too strongly for passes over one wheel at a time to agree), and so are
//   its suspensions and its treads with their axles and brakes (a side's front and rear treads
//   push along one line: passes over one wheel at a time would leave their share to the
//   passes' order, so a car and its mirror image would brake differently). A tire gives
//   nothing while the suspension pushes with no force. Off the ground (and on a body the solver
//   does not reach) the brake pulls the axle towards 0 without passing it. The forces act on
//   the actor at the contact point, and on a dynamic ground equal and opposite at the same
//   point, within the same solve (the wheel's rows are between the two bodies, and the ground
//   is joined to the actor's island for the step), so car and ground keep their momentum
//   between them: a car braking on a free board pushes it forward, one parked on a seesaw tips
//   it. A kinematic or static ground takes nothing; the tires match its turn and the motion
//   over the step of its point under the body's centre (the chord of that point's arc, not its
//   tangent), so a braked car keeps its place on a turntable.
// - The contact's slips are those the step ends with: read from the body and the axle as the
//   solve leaves them (the spin the motor gave the axle and the tread's grip both counted).
// getContact answers the touched shape of the last step (null without contact) and fills the
// contact data. A wheel shape adds no mass when the actor's mass is computed from its shapes,
// is never a trigger (trigger flags are ignored), collides with nothing itself and is missed
// by ray and overlap queries.
#include "sdk/px/Physics.h"

namespace px {

// Shape flags of a wheel, stored and answered; the model above uses none of them.
enum WheelShapeFlag {
    kWheelAxleSpeedOverride = 1,
    kWheelAxisContactNormal = 2,
    kWheelInputLatSlipVelocity = 4,
};

// The tire's force factor over slip.
struct TireFunctionDesc {
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;
    void setToDefault() { *this = TireFunctionDesc(); }
    // |slip| to the force factor, stiffness included.
    float Evaluate(float slip) const;
};

struct SpringDesc {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};

struct WheelShapeDesc : ShapeDesc {
    float radius = 1.0f;
    float suspensionTravel = 1.0f;
    SpringDesc suspension;
    TireFunctionDesc longitudalTireForceFunction;
    TireFunctionDesc lateralTireForceFunction;
    float inverseWheelMass = 1.0f;
    u32 wheelFlags = 0;
    float motorTorque = 0.0f;
    float brakeTorque = 0.0f;
    float steerAngle = 0.0f; // radians
    WheelShapeDesc() : ShapeDesc(kShapeWheel) {}
};

struct WheelContactData {
    Vec3 contactPoint;
    Vec3 contactNormal;
    Vec3 longitudalDirection;
    Vec3 lateralDirection;
    float contactForce = 0.0f;
    float longitudalSlip = 0.0f;
    float lateralSlip = 0.0f;
    float contactPosition = 0.0f; // the hit distance along the ray
    u16 otherShapeMaterialIndex = 0;
};

// The wheel side of a wheel shape; values that are not finite are ignored.
class WheelShape {
public:
    virtual ~WheelShape() {}
    virtual Shape& getShape() const = 0;
    virtual void setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
    virtual void setSuspensionTravel(float travel) = 0;
    virtual float getSuspensionTravel() const = 0;
    virtual void setSuspension(const SpringDesc& spring) = 0;
    virtual SpringDesc getSuspension() const = 0;
    virtual void setLongitudalTireForceFunction(const TireFunctionDesc& function) = 0;
    virtual TireFunctionDesc getLongitudalTireForceFunction() const = 0;
    virtual void setLateralTireForceFunction(const TireFunctionDesc& function) = 0;
    virtual TireFunctionDesc getLateralTireForceFunction() const = 0;
    virtual void setInverseWheelMass(float inverseMass) = 0;
    virtual float getInverseWheelMass() const = 0;
    virtual void setWheelFlags(u32 flags) = 0;
    virtual u32 getWheelFlags() const = 0;
    virtual void setMotorTorque(float torque) = 0;
    virtual float getMotorTorque() const = 0;
    virtual void setBrakeTorque(float torque) = 0;
    virtual float getBrakeTorque() const = 0;
    virtual void setSteerAngle(float radians) = 0;
    virtual float getSteerAngle() const = 0;
    virtual void setAxleSpeed(float radiansPerSecond) = 0;
    virtual float getAxleSpeed() const = 0;
    // The touched shape of the last step, or null; the data is filled only on contact.
    virtual Shape* getContact(WheelContactData& data) const = 0;
};

// The wheel of a wheel shape; null for every other shape.
WheelShape* GetWheelShape(Shape* shape);

} // namespace px
