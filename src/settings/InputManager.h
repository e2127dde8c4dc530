#pragma once
// The engine's input state (keys, pointer, joysticks) and the game's named virtual controls,
// the input axes, updated once per frame from that state.
#include "core/GameManager.h"
#include "core/dynamic_bitset.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <string>
#include <vector>

// Key codes run from 0 to kKeyCount - 1; see KeyNames.h.
constexpr int kKeyCount = 530;
constexpr int kJoystickCount = 10; // 0 stands for any joystick
constexpr int kJoystickAxisCount = 20;

// Kept by value in the input manager's list, so never a base class.
class InputAxis final {
public:
    enum Type { kKeyOrButton = 0, kMouseMovement = 1, kJoystickAxis = 2, kWindowMovement = 3 };

    InputAxis();
    explicit InputAxis(const std::string& name);
    InputAxis(const InputAxis&) = default;
    InputAxis& operator=(const InputAxis&) = default;

    // Recomputes the value and the raw value for this frame from the input manager's state.
    virtual void Update();

    float GetValue() const { return m_Value; }
    // The unsmoothed input of a key axis; the value itself for the other types.
    float GetValueRaw() const { return type == kKeyOrButton ? m_RawValue : m_Value; }
    // Moves the value towards 0 by gravity times dt without crossing 0.
    void DoGravity(float dt);
    void ResetValue() { m_Value = m_RawValue = 0.0f; }

    const std::string& GetName() const { return m_Name; }

    // The presets of the default axes; fields a preset does not name keep their values.
    void MakeAnalogKey(int positive, int negative, int altPositive, int altNegative);
    void MakeButton(int positive, int altPositive);
    void MakeMouse(int mouseAxis);
    void MakeWindowMovement(int windowAxis);
    void MakeJoystick(int joystickAxis);

    KELVO_DECLARE_SERIALIZE("InputAxis")

    std::string m_Name;
    std::string descriptiveName;
    std::string descriptiveNegativeName;
    int positiveButton;
    int negativeButton;
    int altPositiveButton;
    int altNegativeButton;
    int joyNum;
    int type;
    float m_Value;
    float m_RawValue;
    int axis;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
};

class InputManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(InputManager, GlobalGameManager, 13)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::vector<InputAxis> Axes;

    InputManager();
    ~InputManager() override;
    // Clears all input state (the loaded axes stay).
    void CheckConsistency() override;
    // Back to the default axes.
    void Reset() override;

    // Appends the default axes; the list must be empty.
    void MakeDefault();
    // Updates every axis, in list order; once per frame while the world plays.
    void ProcessInput();
    // Clears what lasts one frame: keys down and up, pointer and window movement, typed text.
    void InputEndFrame();
    // Zeroes every axis, key, joystick value and movement.
    void ResetInputAxes();

    // Keys. A code outside 0 to 529 has no state: it is ignored and reads false everywhere.
    void SetKeyState(int key, bool down);
    // Held now, or went down during this frame.
    bool GetKey(int key) const;
    bool GetKeyDown(int key) const;
    bool GetKeyUp(int key) const;
    // Any key held or gone down during this frame; any key gone down during this frame.
    bool GetAnyKey() const;
    bool GetAnyKeyDown() const;

    // Joystick numbers 0 to 9 and axis numbers 0 to 19; others read 0 and are ignored on write.
    float GetJoystickPosition(int joystick, int joystickAxis) const;
    // Also stores the value as joystick 0's (any joystick) for that axis.
    void SetJoystickPosition(int joystick, int joystickAxis, float value);

    // Over all axes of that name, the value of largest magnitude (the first on a tie); 0 when
    // no axis has the name.
    float GetAxis(const std::string& name) const;
    float GetAxisRaw(const std::string& name) const;
    // Any of the four keys of any axis of that name reads true under GetKey.
    bool GetButton(const std::string& name) const;
    // Any of the four keys of a key axis of that name went down (up) during this frame.
    bool GetButtonDown(const std::string& name) const;
    bool GetButtonUp(const std::string& name) const;

    // Pointer position in screen pixels, origin at the bottom left.
    const Vector2f& GetMousePosition() const { return m_MousePosition; }
    void SetMousePosition(const Vector2f& position) { m_MousePosition = position; }
    const Vector3f& GetMouseDelta() const { return m_MouseDelta; }
    const Vector2f& GetWindowMovement() const { return m_WindowMovement; }
    const std::string& GetInputString() const { return m_InputString; }
    bool GetQuitRequested() const { return m_QuitRequested; }
    void SetQuitRequested(bool requested) { m_QuitRequested = requested; }

    Axes& GetAxes() { return m_Axes; }
    const Axes& GetAxes() const { return m_Axes; }

private:
    static bool IsKeyInRange(int key) { return key >= 0 && key < kKeyCount; }
    bool TestKey(const dynamic_bitset& set, int key) const {
        return IsKeyInRange(key) && static_cast<size_t>(key) < set.size() && set.test(static_cast<size_t>(key));
    }
    typedef bool (InputManager::*KeyTest)(int key) const;
    // Any of the four keys of an axis of that name passes the test.
    bool AnyAxisKey(const std::string& name, bool keyAxesOnly, KeyTest test) const;
    static void ClearAll(dynamic_bitset& set);
    static bool AnySet(const dynamic_bitset& set);

    Axes m_Axes;
    dynamic_bitset m_KeysHeld;
    dynamic_bitset m_KeysDown;
    dynamic_bitset m_KeysUp;
    Vector3f m_MouseDelta;
    Vector2f m_MousePosition;
    Vector2f m_WindowMovement;
    std::vector<std::vector<float>> m_JoystickAxes;
    std::string m_InputString;
    bool m_QuitRequested;
};

InputManager& GetInputManager();
// Null before the global managers exist.
InputManager* GetInputManagerPtr();
