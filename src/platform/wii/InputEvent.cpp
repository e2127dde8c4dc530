/*
 * Copies events so that each one owns its own commandString array. The plain members go through
 * CopyFields, while the string is duplicated separately, because copying its pointer would make
 * two destructors delete the same array.
 */
#include "platform/wii/InputEvent.h"

#include <cstring>

namespace {
char* CopyOf(const char* text) {
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}
} // namespace

void InputEvent::CopyFields(const InputEvent& other) {
    type = other.type;
    mousePosition = other.mousePosition;
    delta = other.delta;
    ray = other.ray;
    secondRay = other.secondRay;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    pointerWord = other.pointerWord;
    character = other.character;
    keyCode = other.keyCode;
}

InputEvent::InputEvent(const InputEvent& other) {
    CopyFields(other);
    // commandString holds no valid pointer yet, so it is assigned directly; SetCommandString would
    // delete it first.
    commandString = CopyOf(other.commandString);
}

InputEvent& InputEvent::operator=(const InputEvent& other) {
    if (this == &other)
        return *this;
    CopyFields(other);
    SetCommandString(other.commandString);
    return *this;
}

InputEvent::~InputEvent() { delete[] commandString; }

void InputEvent::Init() {
    type = kIgnore;
    mousePosition = Vector2f(0.0f, 0.0f);
    delta = Vector2f(0.0f, 0.0f);
    button = 0;
    modifiers = 0;
    pressure = 0.0f;
    clickCount = 0;
    pointerWord = 0;
    character = 0;
    keyCode = 0;
    SetCommandString(nullptr);
}

void InputEvent::SetCommandString(const char* text) {
    // The copy is made before the delete, so text may be the event's own commandString.
    char* copy = CopyOf(text);
    delete[] commandString;
    commandString = copy;
}
