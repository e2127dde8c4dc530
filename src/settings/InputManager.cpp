/*
 * Turns raw key, pointer, joystick and window state into smoothed, named axis values, and answers
 * queries about keys, buttons and axes. Setters such as SetKeyState and SetJoystickPosition fill
 * the state held by the manager. ProcessInput then lets each axis read that state back and compute
 * its value, and GetAxis and GetButton look axes up by name. InputEndFrame clears what lasts a
 * single frame, so it must run after ProcessInput and after the frame's queries. Only the axis
 * settings are serialized; values and key states exist at run time alone.
 */
#include "settings/InputManager.h"

#include "core/ManagerContext.h"
#include "serialize/TransferVisitors.h"
#include "settings/KeyNames.h"
#include "settings/TimeManager.h"

#include <cmath>

IMPLEMENT_CLASS(InputManager)

InputManager& GetInputManager() { return *GetInputManagerPtr(); }
InputManager* GetInputManagerPtr() {
    return static_cast<InputManager*>(GetManagerPtrFromContext(ManagerContext::kInputManager));
}

// ---- InputAxis ----

InputAxis::InputAxis()
    : positiveButton(0), negativeButton(0), altPositiveButton(0), altNegativeButton(0), joyNum(0),
      type(kKeyOrButton), m_Value(0.0f), m_RawValue(0.0f), axis(0), gravity(0.0f), dead(0.001f),
      sensitivity(0.1f), snap(false), invert(false) {}

InputAxis::InputAxis(const std::string& name) : InputAxis() { m_Name = name; }

void InputAxis::MakeAnalogKey(int positive, int negative, int altPositive, int altNegative) {
    positiveButton = positive;
    negativeButton = negative;
    altPositiveButton = altPositive;
    altNegativeButton = altNegative;
    type = kKeyOrButton;
    // At 3 per second the value takes a third of a second to go from 0 to 1: with a dt of 0.02 it
    // moves 0.06 a frame and reaches the limit on the 17th.
    sensitivity = 3.0f;
    gravity = 3.0f;
    snap = true;
}

void InputAxis::MakeButton(int positive, int altPositive) {
    positiveButton = positive;
    negativeButton = 0;
    altPositiveButton = altPositive;
    altNegativeButton = 0;
    type = kKeyOrButton;
    // Large enough to act as an on/off switch: with a dt of 0.02 one step is 20, which Update
    // clamps to 1, and gravity brings the value back to 0 in one frame after release.
    sensitivity = 1000.0f;
    gravity = 1000.0f;
    snap = false;
}

void InputAxis::MakeMouse(int mouseAxis) {
    type = kMouseMovement;
    axis = mouseAxis;
    dead = 0.0f;
    sensitivity = 0.1f;
}

void InputAxis::MakeWindowMovement(int windowAxis) {
    type = kWindowMovement;
    axis = windowAxis;
    dead = 0.0f;
    sensitivity = 0.1f;
}

void InputAxis::MakeJoystick(int joystickAxis) {
    type = kJoystickAxis;
    axis = joystickAxis;
    sensitivity = 1.0f;
    dead = 0.19f;
    gravity = 0.0f;
    snap = false;
    // Clears the inversion too, so a caller that wants an inverted axis must set invert after this
    // call.
    invert = false;
}

void InputAxis::DoGravity(float dt) {
    if (gravity == 0.0f)
        return;
    // The clamp at 0 keeps a large step from overshooting and swinging around the rest position:
    // from 0.05, with gravity 3 and a dt of 0.02, the step of 0.06 ends at 0, not at -0.01.
    if (m_Value > 0.0f)
        m_Value = std::max(m_Value - gravity * dt, 0.0f);
    else if (m_Value < 0.0f)
        m_Value = std::min(m_Value + gravity * dt, 0.0f);
}

void InputAxis::Update() {
    // An axis holds no link to its owner; it reads the registered manager, and keeps its last
    // value while there is none.
    const InputManager* input = GetInputManagerPtr();
    if (!input)
        return;
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager dt is 0, so key axes neither ramp nor fall back; the other types do
    // not use dt.
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    // m_Value is stored with the inversion applied, but the key branch continues from last frame's
    // value and needs it in key direction. Without this step an inverted key axis would flip sign
    // each frame instead of ramping. The raw value needs no undoing, since the branches of the
    // known types set it afresh.
    if (invert)
        m_Value = -m_Value; // undo last frame's inversion

    switch (type) {
    case kKeyOrButton: {
        // An unassigned slot holds code 0 and is tested like any other key, so it reads false only
        // as long as key 0 is never set.
        const bool positive = input->GetKey(positiveButton) || input->GetKey(altPositiveButton);
        const bool negative = input->GetKey(negativeButton) || input->GetKey(altNegativeButton);
        m_RawValue = 0.0f;
        // Opposite keys cancel out in the raw value, while the smoothed value stays where it is:
        // neither sensitivity nor gravity moves it.
        if (positive && negative)
            break;
        if (positive) {
            // A snapping axis spends this frame at 0 and starts climbing on the next one.
            if (snap && m_Value < 0.0f)
                m_Value = 0.0f;
            else
                m_Value += sensitivity * dt;
            // Without snap, a value still on the other side gets gravity on top of sensitivity, so
            // reversing is faster than starting from rest. With both at 3 and a dt of 0.1, -0.5
            // goes to -0.2 and then to 0.1.
            if (m_Value < 0.0f)
                m_Value += gravity * dt;
            if (m_Value >= 1.0f)
                m_Value = 1.0f;
            m_RawValue = 1.0f;
        } else if (negative) {
            // Mirrors the positive case, with the limit at -1.
            if (snap && m_Value > 0.0f)
                m_Value = 0.0f;
            else
                m_Value -= sensitivity * dt;
            if (m_Value > 0.0f)
                m_Value -= gravity * dt;
            if (m_Value <= -1.0f)
                m_Value = -1.0f;
            m_RawValue = -1.0f;
        } else {
            DoGravity(dt);
        }
        break;
    }
    case kMouseMovement: {
        const Vector3f& delta = input->GetMouseDelta();
        // The delta is already the movement of one frame, so it is not multiplied by dt. An axis
        // number other than 0 and 1 reads z, which the default axes use for the scroll wheel.
        const float v = axis == 0 ? delta.x : axis == 1 ? delta.y : delta.z;
        m_RawValue = v;
        m_Value = v * sensitivity;
        break;
    }
    case kJoystickAxis: {
        const float p = input->GetJoystickPosition(joyNum, axis);
        m_RawValue = p;
        // Sensitivity is applied before the dead zone, so dead is measured on the scaled value.
        // What lies outside the zone is stretched to start at 0 and still reach 1: with dead 0.19
        // and sensitivity 1, a position of 0.1 gives 0 and 0.595 gives 0.405 / 0.81 = 0.5.
        const float v = p * sensitivity;
        if (v > 1.0f)
            m_Value = 1.0f;
        else if (v < -1.0f)
            m_Value = -1.0f;
        else if (!(dead < 1.0f))
            m_Value = 0.0f; // a dead zone of the whole range leaves nothing to stretch
        else if (-dead < v && v < dead)
            m_Value = 0.0f;
        else if (v > 0.0f)
            m_Value = (v - dead) / (1.0f - dead);
        else
            m_Value = -((-v - dead) / (1.0f - dead));
        break;
    }
    case kWindowMovement: {
        const Vector2f& movement = input->GetWindowMovement();
        // Any axis number other than 0 reads y.
        const float v = axis == 0 ? movement.x : movement.y;
        m_RawValue = v;
        m_Value = v * sensitivity;
        break;
    }
    // The type is a plain int that can come from stored data; an unknown one leaves m_Value as it
    // was, because the inversion undone above is applied again below.
    default:
        break;
    }

    if (invert) {
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }
}

namespace {
// Keys are stored by name. The writer and the tolerant reader start from the current key's
// name (so a field the data lacks keeps its key); the other visitors walk an empty string.
template <class TransferFunction>
void TransferKey(TransferFunction& transfer, int& key, const char* name, int metaFlags) {
    std::string keyName;
    if (transfer.IsWriting() || transfer.IsTolerantReading())
        keyName = KeyToString(key);
    transfer.Transfer(keyName, name, metaFlags);
    // Codes are never stored, so a reading pass has to turn the name back into one.
    if (transfer.IsReading())
        key = StringToKey(keyName);
}
} // namespace

template <class TransferFunction> void InputAxis::Transfer(TransferFunction& transfer) {
    // The calls below define the stored layout: changing their order, names or types changes the
    // format. m_Value and m_RawValue are left out because they are recomputed while running.
    transfer.SetVersion(3);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(descriptiveName, "descriptiveName");
    transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
    TransferKey(transfer, negativeButton, "negativeButton", kRecordedFlag800);
    TransferKey(transfer, positiveButton, "positiveButton", kRecordedFlag800);
    TransferKey(transfer, altNegativeButton, "altNegativeButton", kNoTransferFlags);
    TransferKey(transfer, altPositiveButton, "altPositiveButton", kNoTransferFlags);
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity", kRecordedFlag800);
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    // Moves on to a 4-byte boundary after the two bools, so that the 32-bit type starts aligned.
    transfer.Align();
    transfer.Transfer(type, "type", kRecordedFlag800);
    transfer.Transfer(axis, "axis");
    transfer.Transfer(joyNum, "joyNum");
}

// ---- InputManager ----

InputManager::InputManager()
    : m_MouseDelta(0.0f, 0.0f, 0.0f), m_MousePosition(0.0f, 0.0f), m_WindowMovement(0.0f, 0.0f),
      m_JoystickAxes(kJoystickCount, std::vector<float>(kJoystickAxisCount, 0.0f)),
      m_QuitRequested(false) {
    // Must come before MakeDefault, which finds its key codes by name through StringToKey.
    SetupKeyNameMapping();
    MakeDefault();
    // One bit for each code from 0 to kKeyCount - 1. SetKeyState and TestKey also check these
    // sizes, so a code without a bit is ignored.
    m_KeysHeld.resize(kKeyCount, false);
    m_KeysDown.resize(kKeyCount, false);
    m_KeysUp.resize(kKeyCount, false);
}

InputManager::~InputManager() {}

void InputManager::MakeDefault() {
    struct AnalogKeys {
        const char* name;
        const char *positive, *negative, *altPositive, *altNegative;
    };
    struct Button {
        const char* name;
        const char *positive, *altPositive;
    };
    // A null name marks an unused slot and becomes code 0.
    auto key = [](const char* name) { return name ? StringToKey(name) : 0; };
    auto analog = [&](const AnalogKeys& a) {
        InputAxis axis(a.name);
        axis.MakeAnalogKey(key(a.positive), key(a.negative), key(a.altPositive), key(a.altNegative));
        m_Axes.push_back(axis);
    };
    auto button = [&](const Button& b) {
        InputAxis axis(b.name);
        axis.MakeButton(key(b.positive), key(b.altPositive));
        m_Axes.push_back(axis);
    };

    analog({"Horizontal", "right", "left", "d", "a"});
    analog({"Vertical", "up", "down", "w", "s"});
    button({"Fire1", "left ctrl", "mouse 0"});
    button({"Fire2", "left alt", "mouse 1"});
    button({"Fire3", "left cmd", "mouse 2"});
    button({"Jump", "space", nullptr});
    const char* const mouse[] = {"Mouse X", "Mouse Y", "Mouse ScrollWheel"};
    for (int i = 0; i < 3; ++i) {
        InputAxis axis(mouse[i]);
        axis.MakeMouse(i);
        m_Axes.push_back(axis);
    }
    const char* const window[] = {"Window Shake X", "Window Shake Y"};
    for (int i = 0; i < 2; ++i) {
        InputAxis axis(window[i]);
        axis.MakeWindowMovement(i);
        m_Axes.push_back(axis);
    }
    // These repeat names used above, so that one control works from keyboard, mouse or joystick:
    // GetAxis takes the strongest reading and GetButton accepts any match. joyNum stays 0, which
    // means any joystick.
    InputAxis horizontal("Horizontal");
    horizontal.MakeJoystick(0);
    m_Axes.push_back(horizontal);
    InputAxis vertical("Vertical");
    vertical.MakeJoystick(1);
    // Set after MakeJoystick, which resets it. A position of -1 on this axis then reads as +1, the
    // same as the "up" key.
    vertical.invert = true;
    m_Axes.push_back(vertical);
    button({"Fire1", "joystick button 0", nullptr});
    button({"Fire2", "joystick button 1", nullptr});
    button({"Fire3", "joystick button 2", nullptr});
    button({"Jump", "joystick button 3", nullptr});
}

void InputManager::Reset() {
    Super::Reset();
    // MakeDefault only appends, so without this the default axes would be added to the old ones.
    m_Axes.clear();
    MakeDefault();
}

void InputManager::CheckConsistency() {
    Super::CheckConsistency();
    ResetInputAxes();
}

void InputManager::ProcessInput() {
    for (InputAxis& axis : m_Axes)
        axis.Update();
}

void InputManager::ClearAll(dynamic_bitset& set) {
    for (size_t i = 0; i < set.size(); ++i)
        set[i] = false;
}

bool InputManager::AnySet(const dynamic_bitset& set) {
    // Tests whole 32-bit words instead of single bits: 530 keys take (530 + 31) / 32 = 17 words.
    // Bits past size() in the last word must stay 0, or they would count as set keys.
    const size_t words = (set.size() + 31) / 32;
    for (size_t i = 0; i < words; ++i)
        if (set.data()[i])
            return true;
    return false;
}

// Held keys, joystick values and the pointer position describe a lasting state and carry over into
// the next frame.
void InputManager::InputEndFrame() {
    ClearAll(m_KeysDown);
    ClearAll(m_KeysUp);
    m_MouseDelta.Set(0.0f, 0.0f, 0.0f);
    m_WindowMovement.Set(0.0f, 0.0f);
    m_InputString.clear();
}

void InputManager::ResetInputAxes() {
    for (InputAxis& axis : m_Axes)
        axis.ResetValue();
    // Held keys are forgotten without a key-up event: a later release reports nothing, and a later
    // press report counts as a new press.
    ClearAll(m_KeysHeld);
    ClearAll(m_KeysDown);
    ClearAll(m_KeysUp);
    for (std::vector<float>& joystick : m_JoystickAxes)
        for (float& value : joystick)
            value = 0.0f;
    m_MouseDelta.Set(0.0f, 0.0f, 0.0f);
    m_WindowMovement.Set(0.0f, 0.0f);
}

void InputManager::SetKeyState(int key, bool down) {
    if (!IsKeyInRange(key) || static_cast<size_t>(key) >= m_KeysHeld.size() ||
        static_cast<size_t>(key) >= m_KeysDown.size() || static_cast<size_t>(key) >= m_KeysUp.size())
        return;
    const size_t k = static_cast<size_t>(key);
    // The old state is read before it is overwritten, so only real changes mark a press or a
    // release. A repeated down report for a held key does not make GetKeyDown true again.
    const bool held = m_KeysHeld.test(k);
    if (down && !held)
        m_KeysDown[k] = true;
    if (!down && held)
        m_KeysUp[k] = true;
    m_KeysHeld[k] = down;
}

// Testing the down set as well catches a key pressed and released within one frame: it is no
// longer held, yet reads true until InputEndFrame.
bool InputManager::GetKey(int key) const { return TestKey(m_KeysHeld, key) || TestKey(m_KeysDown, key); }
bool InputManager::GetKeyDown(int key) const { return TestKey(m_KeysDown, key); }
bool InputManager::GetKeyUp(int key) const { return TestKey(m_KeysUp, key); }
bool InputManager::GetAnyKey() const { return AnySet(m_KeysHeld) || AnySet(m_KeysDown); }
bool InputManager::GetAnyKeyDown() const { return AnySet(m_KeysDown); }

float InputManager::GetJoystickPosition(int joystick, int joystickAxis) const {
    // joyNum and axis can come from stored data, so numbers outside the table read as a centred
    // stick.
    if (joystick < 0 || static_cast<size_t>(joystick) >= m_JoystickAxes.size())
        return 0.0f;
    const std::vector<float>& axes = m_JoystickAxes[static_cast<size_t>(joystick)];
    if (joystickAxis < 0 || static_cast<size_t>(joystickAxis) >= axes.size())
        return 0.0f;
    return axes[static_cast<size_t>(joystickAxis)];
}

void InputManager::SetJoystickPosition(int joystick, int joystickAxis, float value) {
    if (joystickAxis < 0)
        return;
    const size_t a = static_cast<size_t>(joystickAxis);
    if (joystick >= 0 && static_cast<size_t>(joystick) < m_JoystickAxes.size() &&
        a < m_JoystickAxes[static_cast<size_t>(joystick)].size())
        m_JoystickAxes[static_cast<size_t>(joystick)][a] = value;
    // Joystick 0 stands for any joystick.
    if (!m_JoystickAxes.empty() && a < m_JoystickAxes[0].size())
        m_JoystickAxes[0][a] = value;
}

namespace {
// Over the axes of that name, the reading of largest magnitude; the first wins a tie.
float LargestReading(const InputManager::Axes& axes, const std::string& name,
                     float (InputAxis::*reading)() const) {
    // Starting from 0 with a strict comparison gives 0 when no axis matches. The sign survives:
    // readings of 0.5 and -0.7 give -0.7.
    float best = 0.0f;
    for (const InputAxis& axis : axes)
        if (axis.m_Name == name && std::fabs((axis.*reading)()) > std::fabs(best))
            best = (axis.*reading)();
    return best;
}
} // namespace

float InputManager::GetAxis(const std::string& name) const {
    return LargestReading(m_Axes, name, &InputAxis::GetValue);
}
float InputManager::GetAxisRaw(const std::string& name) const {
    return LargestReading(m_Axes, name, &InputAxis::GetValueRaw);
}

bool InputManager::AnyAxisKey(const std::string& name, bool keyAxesOnly, KeyTest test) const {
    for (const InputAxis& axis : m_Axes) {
        // Names need not be unique, so the search goes on past an axis whose keys fail the test.
        if (axis.m_Name != name || (keyAxesOnly && axis.type != InputAxis::kKeyOrButton))
            continue;
        if ((this->*test)(axis.positiveButton) || (this->*test)(axis.negativeButton) ||
            (this->*test)(axis.altPositiveButton) || (this->*test)(axis.altNegativeButton))
            return true;
    }
    return false;
}

bool InputManager::GetButton(const std::string& name) const {
    // Unlike the down and up queries, this one also tests keys assigned to mouse, joystick and
    // window axes.
    return AnyAxisKey(name, false, &InputManager::GetKey);
}
bool InputManager::GetButtonDown(const std::string& name) const {
    return AnyAxisKey(name, true, &InputManager::GetKeyDown);
}
bool InputManager::GetButtonUp(const std::string& name) const {
    return AnyAxisKey(name, true, &InputManager::GetKeyUp);
}

template <class TransferFunction> void InputManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Axes, "m_Axes", kRecordedFlag800);
}
IMPLEMENT_OBJECT_SERIALIZE(InputManager)
