// The custom bodies of the GUI family (src/bindings/manifest/GUI.manifest): the global GUI
// colours, the enabled flag and the depth of the script being called.
#include "bindings/BindingBodies.gen.h"
#include "gui/GUIManager.h"
#include "gui/GUIStyle.h"

// ---- KelvoEngine.GUI ----

void GUI_CUSTOM_Internal_UpdateColors(ColorRGBAf color, ColorRGBAf backgroundColor, ColorRGBAf contentColor) {
    GUIStyle::SetColor(color);
    GUIStyle::SetBackgroundColor(backgroundColor);
    GUIStyle::SetContentColor(contentColor);
}

void GUI_CUSTOM_Internal_SetEnabled(bool enabled) { GUIStyle::SetEnabled(enabled); }

int GUI_Get_Custom_PropDepth() { return GetGUIManager().GetCurrentDepth(); }

void GUI_Set_Custom_PropDepth(int value) { GetGUIManager().SetCurrentDepth(value); }
