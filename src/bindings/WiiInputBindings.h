#pragma once
// The remote's whole state as the scripts receive it by value (WiiRemoteCpp): the common
// fields of the processed sample, then the nunchuk block and the classic controller block.
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "platform/wii/WiiInput.h"

struct WiiRemoteCpp {
    UInt32 held, pressed, released;
    Vector3f acc;
    float accMagnitude, accSpeed;
    Vector2f pointer, pointerMove;
    float pointerSpeed;
    Vector2f horizon, horizonMove;
    float horizonSpeed;
    float distance, distanceMove, distanceSpeed;
    Vector2f accVertical;
    UInt8 devType;
    SInt8 error;
    SInt8 pointerValid;
    UInt8 dataFormat;
    Vector2f nunchukStick;
    Vector3f nunchukAcc;
    float nunchukAccMagnitude, nunchukAccSpeed;
    UInt32 classicHeld, classicPressed, classicReleased;
    Vector2f classicLeftStick, classicRightStick;
    float classicLeftTrigger, classicRightTrigger;
};
static_assert(sizeof(WiiRemoteCpp) == 160, "returned whole to the scripts");
