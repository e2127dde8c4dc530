// The custom bodies of the GUIUtility family (src/bindings/manifest/GUIUtility.manifest): the GUI
// manager's per-script state, the copy buffer, the built-in skin, the native styles and the GUI
// clip and pixel matrix.
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "camera/CameraUtility.h"
#include "core/Logging.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture2D.h"
#include "gui/GUIManager.h"
#include "gui/GUIStyle.h"
#include "platform/wii/NVMem.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoUtility.h"
#include "serialize/ResourceManager.h"
#include "text/Font.h"
#include "text/UTF16String.h"

#include <mono/metadata/object.h>

#include <cstring>

namespace {

// The managed style state: its background wrapper, then its text colour.
struct MonoGUIStyleState {
    // The members must keep the order and widths of the managed object's fields, because
    // ApplyState fills this struct with a plain byte copy taken from just behind the object
    // header.
    MonoObject* background;
    ColorRGBAf textColor;
};

// The native style of a managed one; System.NullReferenceException (empty message) for a null
// style, one whose Init has not run or one after its Cleanup.
GUIStyle& NativeStyle(MonoObject* style) { return HandleReference<GUIStyle>(style); }

// A null state leaves the native one unchanged.
void ApplyState(MonoObject* managed, GUIStyleState& state) {
    if (!managed)
        return;
    // The fields are copied out before use, so the background wrapper can be resolved to its
    // texture and kept as a persistent pointer instead of as a managed reference.
    MonoGUIStyleState fields;
    std::memcpy(&fields, reinterpret_cast<const char*>(managed) + sizeof(MonoObject), sizeof(fields));
    state.m_Background = PPtr<Texture2D>(MonoObjectToObject<Texture2D>(fields.background));
    state.m_TextColor = fields.textColor;
}

// A null offset leaves the native one unchanged.
void ApplyOffset(MonoObject* managed, RectOffset& offset) {
    // The bytes go straight over the native offset, so the managed fields must match RectOffset in
    // order and size.
    if (managed)
        std::memcpy(&offset, reinterpret_cast<const char*>(managed) + sizeof(MonoObject), sizeof(offset));
}

} // namespace

// ---- KelvoEngine.GUIUtility ----

void GUIUtility_CUSTOM_SetDidGUIWindowsEatLastEvent(bool value) { GetGUIManager().SetDidGUIWindowsEatLastEvent(value); }

MonoString* GUIUtility_Get_Custom_PropSystemCopyBuffer() { return MonoStringNew(GetCopyBuffer()); }

// The text is converted to a native string first; the getter above converts the other way and
// returns a new managed string.
void GUIUtility_Set_Custom_PropSystemCopyBuffer(MonoString* value) { SetCopyBuffer(MonoStringToCpp(value)); }

// Serves skin mode 0 alone, which is the built-in game skin; the type argument is ignored. Another
// mode logs and returns null without touching the resource manager.
MonoObject* GUIUtility_CUSTOM_Internal_LoadSkin(int skinMode, MonoReflectionType*) {
    if (skinMode != 0) {
        DebugStringToFile("Asked for builtin editor skin in a player - This should NEVER happen", 0, kGUIUtilityFile,
                          GUIUtility_CUSTOM_Internal_LoadSkin_Line, 4);
        return nullptr;
    }
    Object* resource = GetBuiltinResourceManager().GetResource(114, "GameSkin/GameSkin.guiskin", 9);
    // The cast gives null for a resource that is missing or is no MonoBehaviour, and the script
    // then receives null instead of an instance of the wrong type.
    MonoBehaviour* skin = dynamic_pptr_cast<MonoBehaviour>(resource);
    return skin ? skin->GetInstance() : nullptr;
}

void GUIUtility_CUSTOM_SetHasKeyboardControl(bool value) { GetGUIManager().SetHasKeyboardControl(value); }

void GUIUtility_CUSTOM_SetKeyboardDirection(int direction) { GetGUIManager().SetKeyboardDirection(direction); }

int GUIUtility_CUSTOM_GetKeyboardDirection() { return GetGUIManager().GetKeyboardDirection(); }

bool GUIUtility_CUSTOM_CurrentScriptHasKeyboardFocus() { return GetGUIManager().CurrentScriptHasKeyboardFocus(); }

bool GUIUtility_CUSTOM_GetMouseUsed() { return GetGUIManager().GetMouseUsed(); }

void GUIUtility_CUSTOM_SetMouseUsed(bool value) { GetGUIManager().SetMouseUsed(value); }

void GUIUtility_CUSTOM_SetKeyboardScriptInstanceID(int instanceID) {
    GetGUIManager().SetKeyboardScriptInstanceID(instanceID);
}

// ---- KelvoEngine.GUIStyle ----

void GUIStyle_CUSTOM_Init(MonoObject* self) {
    // Tested before anything is allocated: SetHandleField does nothing for a null object, so a
    // style created for one would have no owner.
    if (!self)
        RaiseNullException(static_cast<MonoObject*>(nullptr));
    // A second Init replaces the style (the first is freed).
    delete GetHandleField<GUIStyle>(self);
    // Overwrites the pointer deleted just above, so the object does not keep a dangling one.
    SetHandleField(self, new GUIStyle());
}

// Receives the native pointer itself, not the managed object, so it cannot clear the field that
// held it. Deleting null does nothing, which covers a style that was never initialised.
void GUIStyle_CUSTOM_Cleanup(GUIStyle* native) { delete native; }

// Copies the managed style's settings into the native one. Plain values and the font are
// overwritten each time, while a state or offset passed as null keeps what the native style had
// from an earlier call.
void GUIStyle_CUSTOM_Internal_ApplyToCache(MonoObject* style, Reference<Font> font, MonoObject* normal,
                                           MonoObject* hover, MonoObject* active, MonoObject* focused,
                                           MonoObject* onNormal, MonoObject* onHover, MonoObject* onActive,
                                           MonoObject* onFocused, MonoObject* border, MonoObject* padding,
                                           MonoObject* margin, MonoObject* overflow, bool wordWrap, int alignment,
                                           int clipping, Vector2f contentOffset, int imagePosition, float fixedWidth,
                                           float fixedHeight) {
    // Resolved first, so a style without a native record raises before any setting is written.
    GUIStyle& s = NativeStyle(style);
    // The font is held as a persistent pointer, not as the raw object pointer the wrapper resolves
    // to.
    s.m_Font = PPtr<Font>(font.GetPtr());
    s.m_Alignment = alignment;
    s.m_WordWrap = wordWrap;
    s.m_Clipping = clipping;
    s.m_ContentOffset = contentOffset;
    s.m_FixedWidth = fixedWidth;
    s.m_FixedHeight = fixedHeight;
    s.m_ImagePosition = imagePosition;
    // The eight states go one by one to their own members; the on-states are separate records and
    // do not fall back to the plain ones here.
    ApplyState(normal, s.m_Normal);
    ApplyState(hover, s.m_Hover);
    ApplyState(active, s.m_Active);
    ApplyState(focused, s.m_Focused);
    ApplyState(onNormal, s.m_OnNormal);
    ApplyState(onHover, s.m_OnHover);
    ApplyState(onActive, s.m_OnActive);
    ApplyState(onFocused, s.m_OnFocused);
    // By name: the native members lie in the order border, margin, padding, overflow.
    ApplyOffset(border, s.m_Border);
    ApplyOffset(padding, s.m_Padding);
    ApplyOffset(margin, s.m_Margin);
    ApplyOffset(overflow, s.m_Overflow);
}

// Sets a font shared by the class, not by one style; GetPtr lets a null reference through as a
// null font.
void GUIStyle_CUSTOM_SetDefaultFont(Reference<Font> font) { GUIStyle::SetDefaultFont(font.GetPtr()); }

void GUIStyle_CUSTOM_Internal_Draw(MonoObject* style, Rectf position, MonoString* text, Reference<Texture> image,
                                   bool isHover, bool isActive, bool on, bool hasKeyboardFocus) {
    // The style is resolved before the text is converted, so a missing native style raises without
    // that work. The measuring and cursor calls below keep the same order.
    GUIStyle& s = NativeStyle(style);
    s.Draw(position, UTF16String(text), image.GetPtr(), isHover, isActive, on, hasKeyboardFocus);
}

void GUIStyle_CUSTOM_Internal_DrawWithTextSelection(MonoObject* style, Rectf position, MonoString* text,
                                                    Reference<Texture> image, bool isHover, bool isActive, bool on,
                                                    bool hasKeyboardFocus, int firstSelectedCharacter,
                                                    int lastSelectedCharacter, ColorRGBAf cursorColor,
                                                    ColorRGBAf selectionColor) {
    // The selection bounds are passed on as given: neither their order nor their range is checked
    // here.
    GUIStyle& s = NativeStyle(style);
    s.DrawWithTextSelection(position, UTF16String(text), image.GetPtr(), isHover, isActive, on, hasKeyboardFocus,
                            firstSelectedCharacter, lastSelectedCharacter, cursorColor, selectionColor);
}

// The real time of the last blink reset (not an offset).
float GUIStyle_CUSTOM_Internal_GetCursorFlashOffset() { return GetGUIManager().GetCursorFlashTime(); }

float GUIStyle_CUSTOM_Internal_GetLineHeight(MonoObject* style) { return NativeStyle(style).GetLineHeight(); }

void GUIStyle_CUSTOM_Internal_GetCursorPixelPosition(MonoObject* style, Rectf position, MonoString* text,
                                                     Reference<Texture> image, int cursorStringIndex,
                                                     Vector2f* pixel) {
    GUIStyle& s = NativeStyle(style);
    *pixel = s.GetCursorPixelPosition(position, UTF16String(text), image.GetPtr(), cursorStringIndex);
}

int GUIStyle_CUSTOM_Internal_GetCursorStringIndex(MonoObject* style, Rectf position, MonoString* text,
                                                  Reference<Texture> image, Vector2f cursorPixelPosition) {
    // The inverse of the cursor position call: a pixel position goes in and an index into the text
    // comes out.
    GUIStyle& s = NativeStyle(style);
    return s.GetCursorStringIndex(position, UTF16String(text), image.GetPtr(), cursorPixelPosition);
}

void GUIStyle_CUSTOM_Internal_CalcSize(MonoObject* style, MonoString* text, Reference<Texture> image,
                                       Vector2f* size) {
    // The result leaves through the pointer, so a raise for a missing style happens before the
    // caller's size is written.
    GUIStyle& s = NativeStyle(style);
    *size = s.CalcSize(UTF16String(text), image.GetPtr());
}

float GUIStyle_CUSTOM_Internal_CalcHeight(MonoObject* style, MonoString* text, Reference<Texture> image,
                                          float width) {
    GUIStyle& s = NativeStyle(style);
    return s.CalcHeight(UTF16String(text), image.GetPtr(), width);
}

void GUIStyle_CUSTOM_Internal_CalcMinMaxWidth(MonoObject* style, MonoString* text, Reference<Texture> image,
                                              float* minWidth, float* maxWidth) {
    // Both widths come from one measurement and are written in place, as the callee takes them by
    // reference.
    GUIStyle& s = NativeStyle(style);
    s.CalcMinMaxWidth(UTF16String(text), image.GetPtr(), *minWidth, *maxWidth);
}

// ---- KelvoEngine.GUIClip ----

// The pixel rectangle's orthographic matrix times the script's as the model-view, and the
// identity as an orthographic projection.
void GUIClip_CUSTOM_LoadPixelMatrix(float left, float right, float top, float bottom, Matrix4x4f matrix) {
    // Without a graphics device there is no matrix to load, and GetGfxDevice below must not be
    // reached.
    if (!s_device)
        return;
    Matrix4x4f pixel;
    // Edges become origin and size: left 0, right 640, top 0 and bottom 480 give the rectangle (0,
    // 0, 640, 480).
    CalcPixelMatrix(Rectf(left, top, right - left, bottom - top), pixel);
    // The order of the factors matters: the script's matrix stands on the right of the pixel
    // matrix, and swapping them would give another transform.
    pixel = pixel * matrix;
    // Runs on the finished product, so the offsets adjust the combined matrix instead of being
    // multiplied by the script's.
    ApplyTexelOffsetsToPixelMatrix(true, pixel);
    GfxDevice& device = GetGfxDevice();
    Matrix4x4f identity;
    identity.SetIdentity();
    // The model-view set below carries the whole transform, so the projection must add nothing;
    // one left over from a camera would transform the GUI a second time.
    device.SetProjectionMatrix(identity.GetPtr(), true);
    device.SetMatrix(pixel.GetPtr());
}

void GUIClip_CUSTOM_SetGUIClipRect(Rectf rect) { GUIStyle::SetGUIClipRect(rect); }
