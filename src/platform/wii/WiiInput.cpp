/*
 * Each pass of InputProcess takes one path: ReadKPadData fills s_remotes with every channel's new
 * samples, the first usable channel is chosen, and its newest sample becomes mouse, GUI event, key
 * and joystick state. Pointer events take their position back from the input manager, so the mouse
 * position has to be set before an event is queued. Between passes, wii::ies holds what was last
 * reported and s_ValidInput remembers a nunchuk; events and the axis reset come from comparing
 * these with the new sample. InputInit has to run before the first read.
 */
#include "platform/wii/WiiInput.h"

#include "gui/GUIManager.h"
#include "platform/wii/InputEvent.h"
#include "platform/wii/WiiMemory.h"
#include "settings/InputManager.h"

#include <climits>
#include <cstring>

namespace {

RemoteState s_remotes[WPAD_MAX_CONTROLLERS];
wii::WPadStatusInfo s_StatusInfo[WPAD_MAX_CONTROLLERS];
int s_ScreenWidth = 608;
int s_ScreenHeight = 456;

bool IsChannel(long channel) { return channel >= 0 && channel < WPAD_MAX_CONTROLLERS; }

void* AllocForRemotes(u32 size) { return wii::AllocMem2(size, 32); }
BOOL FreeForRemotes(void* block) {
    wii::FreeMem2(block);
    return 1;
}

// Key codes the remote drives.
enum : int {
    kKeySpace = 32,
    kKeyPlus = 43,
    kKeyMinus = 45,
    kKey1 = 49,
    kKey2 = 50,
    kKeyC = 99,
    kKeyZ = 122,
    kKeyUp = 273,
    kKeyDown = 274,
    kKeyRight = 275,
    kKeyLeft = 276,
    kKeyRightShift = 303,
    kKeyLeftShift = 304,
    kKeyLeftCtrl = 306,
    kKeyLeftAlt = 308,
    kKeyLeftCmd = 310,
    kKeyMouse0 = 323,
    kKeyMouse1 = 324,
};

// Ties one button bit to one key. A button may have several rows: WPAD_BUTTON_1 sets both
// kKeyLeftAlt and kKey1. A key should keep to one row, since each row writes its key and a later
// row would overwrite an earlier one.
struct ButtonKey {
    u32 bit;
    int key;
};
// In the order the keys are set.
const ButtonKey kRemoteButtonKeys[] = {
    {WPAD_BUTTON_UP, kKeyUp},      {WPAD_BUTTON_DOWN, kKeyDown}, {WPAD_BUTTON_LEFT, kKeyLeft},
    {WPAD_BUTTON_RIGHT, kKeyRight}, {WPAD_BUTTON_A, kKeyLeftCtrl}, {WPAD_BUTTON_B, kKeySpace},
    {WPAD_BUTTON_1, kKeyLeftAlt},  {WPAD_BUTTON_2, kKeyLeftCmd}, {WPAD_BUTTON_PLUS, kKeyPlus},
    {WPAD_BUTTON_MINUS, kKeyMinus}, {WPAD_BUTTON_1, kKey1},      {WPAD_BUTTON_2, kKey2},
};
const ButtonKey kNunchukButtonKeys[] = {
    {WPAD_BUTTON_Z, kKeyZ},
    {WPAD_BUTTON_C, kKeyC},
    {WPAD_BUTTON_Z, kKeyRightShift},
    {WPAD_BUTTON_C, kKeyLeftShift},
};

constexpr UInt8 kNunchukSeen = 0x02;

bool CarriesPointer(u8 format) {
    return format == WPAD_FMT_CORE_ACC_DPD || format == WPAD_FMT_NUNCHUK_ACC_DPD ||
           format == WPAD_FMT_CLASSIC_ACC_DPD || format == WPAD_FMT_CORE_ACC_DPD_FULL;
}

// Towards zero, as a cast does, but defined for every float: a scripted pointer can be huge
// or not a number.
int TruncateToInt(float v) {
    // Not a number is the one value unequal to itself. It would fail both range tests below, and
    // casting it to int is undefined.
    if (v != v)
        return 0;
    if (v <= -2147483648.0f)
        return INT_MIN;
    // INT_MAX has no exact float, so the test uses 2147483648, one above it; the largest float
    // below that, 2147483520, still casts.
    if (v >= 2147483648.0f)
        return INT_MAX;
    return static_cast<int>(v);
}

void QueuePointerEvent(InputEvent& event) {
    wii::InitEventMousePosition(event);
    GetGUIManager().QueueEvent(event);
}

// A press or release event of a pointer button whose state changed.
void ReportButtonChange(int button, bool down, bool& last) {
    // last is the matching field of ies, so a button held for three passes queues one kMouseDown,
    // not three.
    if (down == last)
        return;
    InputEvent event;
    event.Init();
    event.button = button;
    event.type = down ? InputEvent::kMouseDown : InputEvent::kMouseUp;
    QueuePointerEvent(event);
    last = down;
}

void ApplyPointer(InputManager& input, const KPADStatus& s) {
    using wii::ies;
    const int w = s_ScreenWidth;
    const int h = s_ScreenHeight;
    // On a 608 by 456 screen with sensitivity 1, pointer (0, 0) gives (304, 228) and (1, 1) gives
    // about (532, 0). y is subtracted because mouse positions count up from the bottom;
    // InitEventMousePosition turns it round again for events.
    const float x = static_cast<float>(w / 2) +
                    s.pointer.x * (wii::s_Sensitivity.x / 2.66659999f) * static_cast<float>(w);
    const float y = static_cast<float>(h / 2) -
                    s.pointer.y * (wii::s_Sensitivity.y * 0.5f) * static_cast<float>(h);
    input.SetMousePosition(Vector2f(x, y));

    // A mask may name several buttons: one of them held is enough, and a mask of 0 never presses.
    const bool b0 = (s.held & wii::s_ButtonMask[0]) != 0;
    const bool b1 = (s.held & wii::s_ButtonMask[1]) != 0;
    input.SetKeyState(kKeyMouse0, b0);
    input.SetKeyState(kKeyMouse1, b1);

    // A press or release counts only while the other button was up: a second button does
    // not start or end a drag.
    const bool pressed = (b0 && !ies.button0 && !ies.button1) || (b1 && !ies.button1 && !ies.button0);
    const bool released = (!b0 && ies.button0 && !ies.button1) || (!b1 && ies.button1 && !ies.button0);

    // Whole pixels are compared, so movement within a pixel updates the mouse position but queues
    // no event.
    const int ix = TruncateToInt(x);
    const int iy = TruncateToInt(y);
    if (ix != ies.x || iy != ies.y) {
        InputEvent move;
        move.Init();
        move.type = InputEvent::kMouseMove;
        move.button = 0;
        // Motion in the pass of a lone press or release stays a move: A pressed while moving gives
        // kMouseMove, then kMouseDown, and kMouseDrag from the next moving pass. With both buttons
        // held the second test wins and the drag carries button 1.
        if (b0 && !pressed && !released)
            move.type = InputEvent::kMouseDrag;
        if (b1 && !pressed && !released) {
            move.type = InputEvent::kMouseDrag;
            move.button = 1;
        }
        ies.x = ix;
        ies.y = iy;
        QueuePointerEvent(move);
    }
    // These come last because the press, release and drag tests above need the previous pass's
    // button states, which these calls overwrite.
    ReportButtonChange(0, b0, ies.button0);
    ReportButtonChange(1, b1, ies.button1);
}

} // namespace

namespace wii {
StateForInputEvent ies = {0, 0, false, false};
Vector2f s_Sensitivity(1.0f, 1.0f);
UInt16 s_ButtonMask[2] = {WPAD_BUTTON_A, WPAD_BUTTON_B};
UInt8 s_ValidInput = 0;
} // namespace wii

void InputInit() {
    // The hooks have to be in place before KPADInit, which starts the library that allocates
    // through them.
    WPADRegisterAllocator(&AllocForRemotes, &FreeForRemotes);
    KPADInit();
    for (s32 channel = 1; channel < WPAD_MAX_CONTROLLERS; ++channel)
        WPADDisconnect(channel);
}

namespace {

// The newest sample's pressed and released words come to cover the whole read: a button that
// went down (or up) in any of its samples counts, so the users that test the newest sample (the
// Home button menu, the idle handling, the screens, the scripts' controller state) see a press
// whose edge fell in an older sample of the pass. A read of nothing new has nothing pressed.
void GatherEdges(RemoteState& r) {
    KPADStatus& newest = r.samples[0];
    const bool classic = newest.devType == WPAD_DEV_CLASSIC;
    if (r.count <= 0) {
        newest.pressed = newest.released = 0;
        if (classic)
            newest.ext.classic.pressed = newest.ext.classic.released = 0;
        return;
    }
    // Sample 0 already holds its own edges, so merging starts at 1. A quick tap pressed in sample
    // 2 and released in sample 0 leaves both bits set on the newest sample, while held, which is
    // not merged, stays clear.
    for (int i = 1; i < r.count && i < KPAD_MAX_READ_BUFS; ++i) {
        const KPADStatus& s = r.samples[i];
        newest.pressed |= s.pressed;
        newest.released |= s.released;
        // Both samples have to be classic: the extension can change during a read, and ext then
        // holds another device's data.
        if (classic && s.devType == WPAD_DEV_CLASSIC) {
            newest.ext.classic.pressed |= s.ext.classic.pressed;
            newest.ext.classic.released |= s.ext.classic.released;
        }
    }
}

} // namespace

void ReadKPadData() {
    for (s32 channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel) {
        RemoteState& r = s_remotes[channel];
        r.count = KPADRead(channel, r.samples, KPAD_MAX_READ_BUFS);
        GatherEdges(r);
        if (r.count != 0) {
            // New data ends the blanked state, so the next loss of this remote clears its sample
            // again.
            r.cleared = 0;
        } else if (WPADProbe(channel, nullptr) == WPAD_ERR_NO_CONTROLLER) {
            // A missing remote reads as a blank sample; a connected one that sent nothing
            // new keeps its last sample.
            if (!r.cleared) {
                std::memset(&r.samples[0], 0, sizeof(KPADStatus));
                r.cleared = 1;
            }
            // Set after the blanking because WPAD_ERR_NONE is 0: a zeroed sample alone would look
            // free of errors to FindFirstValidWiiRemote.
            r.samples[0].devType = WPAD_DEV_NOT_FOUND;
            r.samples[0].error = WPAD_ERR_NO_CONTROLLER;
        }
    }
}

// The pointer leads into s_remotes, so what it shows changes with the next ReadKPadData or
// ResetInput.
const KPADStatus* GetWiiRemoteState(int channel) {
    return IsChannel(channel) ? &s_remotes[channel].samples[0] : nullptr;
}

int GetWiiRemoteStateSamples(int channel) { return IsChannel(channel) ? s_remotes[channel].count : 0; }

void ResetInput() { std::memset(s_remotes, 0, sizeof(s_remotes)); }

void InputProcess() {
    ReadKPadData();
    const KPADStatus* newest[WPAD_MAX_CONTROLLERS];
    for (int channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel)
        newest[channel] = &s_remotes[channel].samples[0];
    wii::ApplyWiiRemoteToInputManager(wii::FindFirstValidWiiRemote(newest));
}

namespace wii {

int FindFirstValidWiiRemote(const KPADStatus* const newest[WPAD_MAX_CONTROLLERS]) {
    for (int channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel) {
        const KPADStatus* s = newest[channel];
        if (s && s->error == WPAD_ERR_NONE && s->devType != WPAD_DEV_UNSUPPORTED &&
            s->devType != WPAD_DEV_NOT_FOUND && s->devType != WPAD_DEV_UNKNOWN)
            return channel;
    }
    // Channel 0 is applied even when unusable. If its remote is missing, the blank sample has no
    // buttons held, so every key of kRemoteButtonKeys goes up.
    return 0;
}

void ApplyWiiRemoteToInputManager(int channel) {
    InputManager* input = GetInputManagerPtr();
    if (!input || !IsChannel(channel))
        return;
    const KPADStatus& s = s_remotes[channel].samples[0];
    if (s.pointerValid != 0 && CarriesPointer(s.dataFormat))
        ApplyPointer(*input, s);

    for (const ButtonKey& b : kRemoteButtonKeys)
        input->SetKeyState(b.key, (s.held & b.bit) != 0);

    if (s.devType == WPAD_DEV_NUNCHUK) {
        s_ValidInput |= kNunchukSeen;
        input->SetJoystickPosition(1, 0, s.ext.nunchuk.stick.x);
        input->SetJoystickPosition(1, 1, -s.ext.nunchuk.stick.y);
        for (const ButtonKey& b : kNunchukButtonKeys)
            input->SetKeyState(b.key, (s.held & b.bit) != 0);
    } else if (s_ValidInput & kNunchukSeen) {
        // Without this the axes would keep the stick's last position. Clearing the bit limits the
        // reset to one pass, so later passes leave the axes alone.
        input->SetJoystickPosition(1, 0, 0.0f);
        input->SetJoystickPosition(1, 1, 0.0f);
        s_ValidInput &= static_cast<UInt8>(~kNunchukSeen);
    }
}

void InitEventMousePosition(InputEvent& event) {
    const InputManager* input = GetInputManagerPtr();
    const Vector2f position = input ? input->GetMousePosition() : Vector2f(0.0f, 0.0f);
    // Events count y down from the top: with a height of 456, a mouse y of 356 becomes 100.
    event.mousePosition = Vector2f(position.x, static_cast<float>(s_ScreenHeight) - position.y);
    // No camera is consulted; both rays start at the origin and point along z.
    const Ray forward(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
    event.ray = forward;
    event.secondRay = forward;
    event.pressure = 1.0f;
    event.clickCount = 1;
    event.pointerWord = 0;
}

void SetMouseSensitivityForRemote(const Vector2f& sensitivity) { s_Sensitivity = sensitivity; }

void SetMouseButtonMappingForRemote(int index, unsigned int mask) {
    if (index == 0 || index == 1)
        s_ButtonMask[index] = static_cast<UInt16>(mask & 0xFFFF);
}

// channel is unsigned, so a negative number passed in turns into a huge one and fails the same
// single test.
WPadStatusInfo* GetWPadStatusInfo(unsigned int channel) {
    return channel < WPAD_MAX_CONTROLLERS ? &s_StatusInfo[channel] : nullptr;
}

void WPadStatusCallback(long channel, long result) {
    if (!IsChannel(channel))
        return;
    s_StatusInfo[channel].result = static_cast<SInt32>(result);
    s_StatusInfo[channel].ready = 1;
}

void SetRemoteScreenSize(int width, int height) {
    s_ScreenWidth = width;
    s_ScreenHeight = height;
}
int GetRemoteScreenWidth() { return s_ScreenWidth; }
int GetRemoteScreenHeight() { return s_ScreenHeight; }

} // namespace wii
