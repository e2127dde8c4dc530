// The custom bodies of the Handles family (src/bindings/manifest/Handles.manifest): the fixed
// gizmo answers and the GUI event's record copy and command text.
#include "bindings/BindingBodies.gen.h"
#include "platform/wii/InputEvent.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/object.h>

#include <cstdint>

// ---- KelvoEngine.Gizmos ----

ColorRGBAf Gizmos_Get_Custom_PropColor() { return ColorRGBAf(1, 1, 1, 1); }

Matrix4x4f Gizmos_Get_Custom_PropMatrix() {
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

// ---- KelvoEngine.Event ----

namespace {
// The native record after the managed event's header.
InputEvent& EventRecord(MonoObject* event) {
    if (!event)
        RaiseNullException(static_cast<MonoObject*>(nullptr));
    return *reinterpret_cast<InputEvent*>(reinterpret_cast<char*>(event) + sizeof(MonoObject));
}
} // namespace

// The whole record, the type and the owned command copy included.
void Event_CUSTOM_CopyInternal(MonoObject* from, MonoObject* to) {
    InputEvent& source = EventRecord(from);
    InputEvent& target = EventRecord(to);
    target = source;
}

// The C string of an event record's command; null for a null pointer.
MonoString* Event_CUSTOM_ConvertCStringToString(int pointer) {
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<unsigned int>(pointer)));
    return text ? MonoStringNew(text) : nullptr;
}
