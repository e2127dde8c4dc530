#pragma once
// The spring record shared by the wheel's suspension and the joints: spring and damper
// constants and a target (a position for the wheel, an angle in degrees for the joints).

struct JointSpring {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetPosition = 0.0f;

    static const char* GetTypeString() { return "JointSpring"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(spring, "spring");
        transfer.Transfer(damper, "damper");
        transfer.Transfer(targetPosition, "targetPosition");
    }
};
static_assert(sizeof(JointSpring) == 12, "JointSpring is three floats");
