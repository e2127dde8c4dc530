// The GUI, GUIUtility, GUIStyle and Handles bindings driven from managed code as scripts call
// them. Each table method returns its failures, one a line (empty when every case holds); the
// native side sets up and checks what only it can see.
using System;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public static class GUITests
    {
        // Colours, enabled and depth; the native side reads what they set.
        public static string GUIBindings()
        {
            GUI.color = MakeColor(1, 0, 0, 1);
            GUI.backgroundColor = MakeColor(0, 1, 0, 1);
            GUI.contentColor = MakeColor(0, 0, 1, 0.5f);
            GUI.enabled = false;
            GUI.depth = 5;
            Expect(GUI.depth == 5, "depth " + GUI.depth);
            GUI.depth = -3;
            Expect(GUI.depth == -3, "depth " + GUI.depth);
            return Done();
        }

        // The manager's state, the copy buffer, the skin and the settings.
        public static string GUIUtilityBindings()
        {
            GUIUtility.SetKeyboardDirection(-1);
            Expect(GUIUtility.GetKeyboardDirection() == -1, "direction " + GUIUtility.GetKeyboardDirection());
            GUIUtility.SetMouseUsed(true);
            Expect(GUIUtility.GetMouseUsed(), "mouse used");
            GUIUtility.SetMouseUsed(false);
            Expect(!GUIUtility.GetMouseUsed(), "mouse not used");
            Expect(!GUIUtility.CurrentScriptHasKeyboardFocus(), "no script is being called");
            GUIUtility.SetKeyboardScriptInstanceID(4321);
            GUIUtility.SetDidGUIWindowsEatLastEvent(true);
            GUIUtility.SetHasKeyboardControl(true);
            GUIUtility.systemCopyBuffer = "copied text";
            Expect(GUIUtility.systemCopyBuffer == "copied text", "copy buffer " + GUIUtility.systemCopyBuffer);
            Expect((object)GUIUtility.Internal_LoadSkin(1, typeof(GUISkin)) == null, "editor skin");
            Expect(GUISettings.Internal_GetCursorFlashSpeed() == 2.0f, "flash speed");
            return Done();
        }

        public static GUISkin LoadGameSkin()
        {
            return GUIUtility.Internal_LoadSkin(0, null);
        }

        public static float CursorFlashOffset()
        {
            return GUIStyle.Internal_GetCursorFlashOffset();
        }

        // A style with every setting given; applied by the measure.
        public static GUIStyle MakeStyle(Texture2D background, Font font)
        {
            GUIStyle s = new GUIStyle();
            s.font = font;
            s.padding = new RectOffset(1, 2, 3, 4);
            s.margin = new RectOffset(5, 6, 7, 8);
            s.border = new RectOffset(9, 10, 11, 12);
            s.overflow = new RectOffset(13, 14, 15, 16);
            s.normal.background = background;
            s.normal.textColor = MakeColor(0.25f, 0.5f, 0.75f, 1);
            s.onFocused.textColor = MakeColor(1, 0, 1, 1);
            s.wordWrap = true;
            s.alignment = 7;
            s.clipping = 1;
            Vector2 offset;
            offset.x = 3;
            offset.y = -2;
            s.contentOffset = offset;
            s.imagePosition = 3;
            s.fixedWidth = 0;
            s.fixedHeight = 0;
            s.CalcSize("", null);
            return s;
        }

        // A null state and offset leave the native ones as they were.
        public static void ApplyWithNulls(GUIStyle s)
        {
            s.normal = null;
            s.padding = null;
            s.alignment = 2;
            s.CalcSize("", null);
        }

        // The draw and measure calls, their results in one array: size x, y, height, min, max,
        // cursor x, y, index, line height.
        public static float[] Measure(GUIStyle s, string text)
        {
            Vector2 size = s.CalcSize(text, null);
            float height = s.CalcHeight(text, null, 40);
            float min, max;
            s.CalcMinMaxWidth(text, null, out min, out max);
            Rect r = MakeRect(10, 20, 100, 50);
            Vector2 cursor = s.GetCursorPixelPosition(r, text, 1);
            Vector2 at;
            at.x = cursor.x + 1;
            at.y = cursor.y + 1;
            int index = s.GetCursorStringIndex(r, text, at);
            s.Draw(r, text, true, false, false, false);
            s.DrawWithTextSelection(r, text, false, false, false, true, 0, 1, MakeColor(1, 1, 1, 1), MakeColor(1, 1, 1, 1));
            return new float[] { size.x, size.y, height, min, max, cursor.x, cursor.y, index, s.lineHeight };
        }

        // Calls on a style without its native half raise the empty NullReferenceException; a
        // second Cleanup does nothing.
        public static string StyleLifetime()
        {
            GUIStyle s = new GUIStyle();
            s.Cleanup();
            string npe = "System.NullReferenceException: ";
            Expect(Thrown(delegate { s.CalcSize("a", null); }) == npe, "size after cleanup: " + Thrown(delegate { s.CalcSize("a", null); }));
            Expect(Thrown(delegate { s.Draw(MakeRect(0, 0, 1, 1), "a", false, false, false, false); }) == npe, "draw after cleanup");
            Expect(Thrown(delegate { float f = s.lineHeight; f += 1; }) == npe, "line height after cleanup");
            Expect(Thrown(delegate { GUIStyle.Internal_GetLineHeight(null); }) == npe, "null style");
            Expect(Thrown(delegate { s.Cleanup(); }) == "", "second cleanup");
            return Done();
        }

        // Gizmos: fixed answers, calls that do nothing.
        public static string HandlesBindings()
        {
            Gizmos.color = MakeColor(1, 0, 0, 1);
            Color c = Gizmos.color;
            Expect(c.r == 1 && c.g == 1 && c.b == 1 && c.a == 1, "gizmo colour");
            Matrix4x4 m = Gizmos.matrix;
            Expect(m.m00 == 1 && m.m11 == 1 && m.m22 == 1 && m.m33 == 1 && m.m01 == 0 && m.m30 == 0 && m.m23 == 0,
                   "gizmo matrix");
            Gizmos.matrix = m;
            Vector3 v;
            v.x = v.y = v.z = 1;
            Gizmos.DrawLine(v, v);
            Gizmos.DrawWireSphere(v, 1);
            Gizmos.DrawSphere(v, 1);
            Gizmos.DrawWireCube(v, v);
            Gizmos.DrawCube(v, v);
            Gizmos.DrawIcon(v, "icon");
            Gizmos.DrawGUITexture(MakeRect(0, 0, 1, 1), null, 0, 0, 0, 0, null);
            Gizmos.DrawFrustum(v, 60, 10, 1, 1);
            Expect(Event.ConvertCStringToString(0) == null, "null command");
            return Done();
        }

        // Every field of the record crosses, the type included.
        public static string CopyEvent(Event from)
        {
            Event to = new Event();
            Event.CopyInternal(from, to);
            Expect(to.type == from.type, "type " + to.type);
            Expect(to.mousePosition.x == from.mousePosition.x && to.mousePosition.y == from.mousePosition.y, "position");
            Expect(to.delta.x == from.delta.x && to.delta.y == from.delta.y, "delta");
            Expect(to.rayOrigin.x == from.rayOrigin.x && to.rayDirection.z == from.rayDirection.z, "ray");
            Expect(to.secondRayOrigin.y == from.secondRayOrigin.y && to.secondRayDirection.x == from.secondRayDirection.x,
                   "second ray");
            Expect(to.button == from.button && to.modifiers == from.modifiers && to.pressure == from.pressure &&
                   to.clickCount == from.clickCount && to.pointerWord == from.pointerWord, "pointer fields");
            Expect(to.character == from.character && to.keyCode == from.keyCode, "keys");
            Expect(Event.ConvertCStringToString(to.commandName.ToInt32()) == "SelectAll",
                   "command " + Event.ConvertCStringToString(to.commandName.ToInt32()));
            Expect(to.commandName != from.commandName, "the copy owns its command");
            return Done();
        }

        public static void LoadPixelMatrix(Matrix4x4 m)
        {
            GUIClip.LoadPixelMatrix(0, 640, 456, 0, m);
        }
    }
}
