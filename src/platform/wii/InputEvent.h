#pragma once
// One event of the immediate-mode GUI: a pointer press, release, move or drag, a repaint. The
// managed event class carries this record inline and copies it whole, so its layout is fixed.
#include "core/math/Ray.h"
#include "core/math/Vector2.h"

#include <cstddef>
#include <cstdint>

class InputEvent {
public:
    enum Type {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kRepaint = 7,
        kIgnore = 11, // what Init leaves; the GUI drops such events
    };

    InputEvent() : commandString(nullptr) {}
    InputEvent(const InputEvent& other);
    InputEvent& operator=(const InputEvent& other);
    ~InputEvent();

    // Every field but the two rays to its default: no event, at (0, 0), no command.
    void Init();
    // Replaces the command name with a copy of text (null for none).
    void SetCommandString(const char* text);

    int32_t type;
    Vector2f mousePosition; // GUI pixels, origin at the top left, y down
    Vector2f delta;         // zero in every event the player builds
    Ray ray;
    Ray secondRay;
    int32_t button; // 0 the first pointer button, 1 the second
    int32_t modifiers;
    float pressure;     // 1 in pointer events
    int32_t clickCount; // 1 in pointer events
    int32_t pointerWord; // 0 in pointer events
    uint16_t character;
    uint16_t keyCode;
    char* commandString; // owned; an array of its length plus one

private:
    void CopyFields(const InputEvent& other);
};

static_assert(sizeof(InputEvent) == 96, "shared with the managed event class");
static_assert(offsetof(InputEvent, mousePosition) == 4);
static_assert(offsetof(InputEvent, delta) == 12);
static_assert(offsetof(InputEvent, ray) == 20);
static_assert(offsetof(InputEvent, secondRay) == 44);
static_assert(offsetof(InputEvent, button) == 68);
static_assert(offsetof(InputEvent, modifiers) == 72);
static_assert(offsetof(InputEvent, pressure) == 76);
static_assert(offsetof(InputEvent, clickCount) == 80);
static_assert(offsetof(InputEvent, pointerWord) == 84);
static_assert(offsetof(InputEvent, character) == 88);
static_assert(offsetof(InputEvent, keyCode) == 90);
static_assert(offsetof(InputEvent, commandString) == 92);
