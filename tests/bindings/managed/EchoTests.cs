// The test assembly of the bindings: the hand-written half of the echo family's classes (the
// externs come from AbiEcho.manifest) and the tables of cases the native tests run. Each test
// method runs its table and returns its failures, one a line; empty when every case holds.
using System;
using System.Runtime.CompilerServices;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public enum EchoMode
    {
        Lowest = int.MinValue,
        Zero = 0,
        Highest = int.MaxValue,
    }

    public sealed partial class Echo
    {
    }

    public sealed partial class EchoTarget : KelvoEngine.Object
    {
    }

    public sealed partial class EchoHandle
    {
        private EchoHandle()
        {
        }
    }

    // Declared here and named by no table: it stays unbound.
    public static class Unbound
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NotInAnyTable();
    }

    public static unsafe class EchoTests
    {

        static int Bits(float value)
        {
            return *(int*)&value;
        }

        static long Bits(double value)
        {
            return *(long*)&value;
        }

        static float FloatOf(int bits)
        {
            return *(float*)&bits;
        }

        static double DoubleOf(long bits)
        {
            return *(double*)&bits;
        }

        static byte Byte(bool value)
        {
            return *(byte*)&value;
        }

        static bool BoolHolding(byte raw)
        {
            bool value = false;
            *(byte*)&value = raw;
            return value;
        }

        static void Consume(int value)
        {
        }

        // The exception's full type name, ": " and its message.
        public static string Describe(object thrown)
        {
            Exception e = thrown as Exception;
            return e == null ? "?" : e.GetType().FullName + ": " + e.Message;
        }

        // ---- Values ----

        public static string Bools()
        {
            foreach (byte raw in new byte[] { 0, 1, 2, 255 })
            {
                bool result = Echo.Bool(BoolHolding(raw));
                Expect(Byte(result) == (raw != 0 ? 1 : 0), "Bool(" + raw + ") gave the byte " + Byte(result));
            }
            foreach (int value in new int[] { 0, 1, 2, -1, int.MinValue })
            {
                bool result = Echo.BoolFromInt(value);
                Expect(Byte(result) == (value != 0 ? 1 : 0), "BoolFromInt(" + value + ") gave the byte " + Byte(result));
            }
            bool written = BoolHolding(7);
            Echo.OutBool(out written);
            Expect(Byte(written) == 1, "OutBool wrote the byte " + Byte(written));
            Expect(Echo.ConstantBool() && Byte(Echo.ConstantBool()) == 1, "ConstantBool");
            return Done();
        }

        public static string Numbers()
        {
            foreach (int value in new int[] { 0, 1, -1, int.MinValue, int.MaxValue })
                Expect(Echo.Int(value) == value, "Int(" + value + ")");
            foreach (EchoMode mode in new EchoMode[] { EchoMode.Lowest, EchoMode.Zero, EchoMode.Highest, (EchoMode)12345 })
                Expect(Echo.Mode(mode) == mode, "Mode(" + (int)mode + ")");
            int[] floats = { 0, unchecked((int)0x80000000), 0x7f800000, unchecked((int)0xff800000), 0x7fc12345,
                             unchecked((int)0xffc00001), 1, 0x3f800000 };
            foreach (int bits in floats)
            {
                int back = Bits(Echo.Float(FloatOf(bits)));
                Expect(back == bits, "Float(0x" + bits.ToString("x8") + ") gave 0x" + back.ToString("x8"));
            }
            long[] doubles = { 0, unchecked((long)0x8000000000000000), 0x7ff0000000000000, unchecked((long)0xfff0000000000000),
                               0x7ff8000000012345, 1 };
            foreach (long bits in doubles)
            {
                long back = Bits(Echo.Double(DoubleOf(bits)));
                Expect(back == bits, "Double(0x" + bits.ToString("x16") + ") gave 0x" + back.ToString("x16"));
            }
            int counted = 20;
            Echo.RefInt(ref counted);
            Expect(counted == 41, "RefInt gave " + counted);
            return Done();
        }

        public static string Strings()
        {
            Expect(Echo.StringLength(null) == 0, "a null string is empty");
            Expect(Echo.String(null) == "", "a null string comes back empty");
            Expect(Echo.StringLength("") == 0, "the empty string");
            foreach (int length in new int[] { 1, 255, 256, 257, 1000 })
            {
                string text = new string('k', length);
                Expect(Echo.StringLength(text) == length, "StringLength of " + length + " ASCII characters");
                Expect(Echo.String(text) == text, "String of " + length + " ASCII characters");
            }
            string wide = "h\u00e9llo w\u00f6rld \u4e16\u754c";
            Expect(Echo.StringLength(wide) == Encoding.UTF8.GetByteCount(wide), "the UTF-8 bytes of non-ASCII text");
            Expect(Echo.String(wide) == wide, "non-ASCII text comes back");
            string longWide = new string('x', 300) + "\u00e9";
            Expect(Echo.String(longWide) == longWide, "long non-ASCII text comes back");
            Expect(Echo.EngineString() == "engine: \u00e9t\u00e9", "an engine string: " + Echo.EngineString());
            Expect(Echo.ConstantString() == "stub text", "ConstantString");
            return Done();
        }

        public static string Arrays()
        {
            Expect(Echo.ArrayLength(null) == 0, "a null array has length 0");
            Expect(Echo.ArraySum(null) == 0, "a null array sums to 0");
            Expect(Echo.ArrayLength(new int[0]) == 0, "an empty array");
            int[] values = { 1, 2, 3, 40 };
            Expect(Echo.ArrayLength(values) == 4, "ArrayLength");
            Expect(Echo.ArraySum(values) == 46, "ArraySum");
            Echo.ArrayDouble(values);
            Expect(values[0] == 2 && values[1] == 4 && values[2] == 6 && values[3] == 80,
                   "the native side writes the elements in place");
            return Done();
        }

        // ---- Value types, by value in static and instance calls ----

        static Vector2 V2(float x, float y) { Vector2 v; v.x = x; v.y = y; return v; }
        static Vector3 V3(float x, float y, float z) { Vector3 v; v.x = x; v.y = y; v.z = z; return v; }
        static bool Same(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

        static Matrix4x4 Counting()
        {
            // Element (row r, column c) holds 10 r + c.
            Matrix4x4 m;
            m.m00 = 0; m.m01 = 1; m.m02 = 2; m.m03 = 3;
            m.m10 = 10; m.m11 = 11; m.m12 = 12; m.m13 = 13;
            m.m20 = 20; m.m21 = 21; m.m22 = 22; m.m23 = 23;
            m.m30 = 30; m.m31 = 31; m.m32 = 32; m.m33 = 33;
            return m;
        }

        static bool IsTransposeOfCounting(Matrix4x4 t)
        {
            return t.m00 == 0 && t.m01 == 10 && t.m02 == 20 && t.m03 == 30 && t.m10 == 1 && t.m11 == 11 &&
                   t.m12 == 21 && t.m13 == 31 && t.m20 == 2 && t.m21 == 12 && t.m22 == 22 && t.m23 == 32 &&
                   t.m30 == 3 && t.m31 == 13 && t.m32 == 23 && t.m33 == 33;
        }

        public static string ValueTypes()
        {
            EchoTarget target = new EchoTarget(0);
            for (int pass = 0; pass < 2; ++pass)
            {
                bool instance = pass == 1;
                string where = instance ? " (instance)" : " (static)";

                Vector2 v2 = V2(1, 2);
                Vector2 r2 = instance ? target.ReverseVector2(v2) : Echo.ReverseVector2(v2);
                Expect(r2.x == 2 && r2.y == 1, "Vector2" + where);

                Vector3 r3 = instance ? target.ReverseVector3(V3(1, 2, 3)) : Echo.ReverseVector3(V3(1, 2, 3));
                Expect(Same(r3, V3(3, 2, 1)), "Vector3" + where);

                Vector4 v4; v4.x = 1; v4.y = 2; v4.z = 3; v4.w = 4;
                Vector4 r4 = instance ? target.ReverseVector4(v4) : Echo.ReverseVector4(v4);
                Expect(r4.x == 4 && r4.y == 3 && r4.z == 2 && r4.w == 1, "Vector4" + where);

                Quaternion q; q.x = 1; q.y = 2; q.z = 3; q.w = 4;
                Quaternion rq = instance ? target.ReverseQuaternion(q) : Echo.ReverseQuaternion(q);
                Expect(rq.x == 4 && rq.y == 3 && rq.z == 2 && rq.w == 1, "Quaternion" + where);

                Color c; c.r = 1; c.g = 2; c.b = 3; c.a = 4;
                Color rc = instance ? target.ReverseColor(c) : Echo.ReverseColor(c);
                Expect(rc.r == 4 && rc.g == 3 && rc.b == 2 && rc.a == 1, "Color" + where);

                Rect rect; rect.x = 1; rect.y = 2; rect.width = 3; rect.height = 4;
                Rect rr = instance ? target.ReverseRect(rect) : Echo.ReverseRect(rect);
                Expect(rr.x == 4 && rr.y == 3 && rr.width == 2 && rr.height == 1, "Rect" + where);

                Matrix4x4 t = instance ? target.TransposeMatrix(Counting()) : Echo.TransposeMatrix(Counting());
                Expect(IsTransposeOfCounting(t), "Matrix4x4" + where);

                Bounds b; b.m_Center = V3(1, 2, 3); b.m_Extents = V3(4, 5, 6);
                Bounds rb = instance ? target.SwapBounds(b) : Echo.SwapBounds(b);
                Expect(Same(rb.m_Center, V3(4, 5, 6)) && Same(rb.m_Extents, V3(1, 2, 3)), "Bounds" + where);

                Ray ray; ray.m_Origin = V3(1, 2, 3); ray.m_Direction = V3(0, 0, 1);
                Ray rray = instance ? target.SwapRay(ray) : Echo.SwapRay(ray);
                Expect(Same(rray.m_Origin, V3(0, 0, 1)) && Same(rray.m_Direction, V3(1, 2, 3)), "Ray" + where);
            }
            // Column-major: element k is row k % 4 of column k / 4.
            for (int k = 0; k < 16; ++k)
            {
                float element = Echo.MatrixElement(Counting(), k);
                Expect(element == 10 * (k % 4) + k / 4, "Matrix4x4 element " + k + " is " + element);
            }
            Bounds box; box.m_Center = V3(1, 2, 3); box.m_Extents = V3(0.5f, 1, 2);
            Expect(Same(Echo.BoundsExtent(box), V3(0.5f, 1, 2)), "Bounds is centre, then extent");
            Ray line; line.m_Origin = V3(9, 9, 9); line.m_Direction = V3(1, 0, 0);
            Expect(Same(Echo.RayDirection(line), V3(1, 0, 0)), "Ray is origin, then direction");
            Expect(Same(Echo.ConstantDefault(), V3(0, 0, 0)), "ConstantDefault");

            Vector3 doubled = V3(1, -2, 0.5f);
            Echo.RefVector3(ref doubled);
            Expect(Same(doubled, V3(2, -4, 1)), "RefVector3");
            Bounds written;
            Echo.OutBounds(out written);
            Expect(Same(written.m_Center, V3(1, 2, 3)) && Same(written.m_Extents, V3(4, 5, 6)), "OutBounds");
            Expect(Thrown(() => Echo.MatrixElement(Counting(), 16)) == "System.IndexOutOfRangeException: index",
                   "MatrixElement(16)");
            KeepForCleanup(target);
            return Done();
        }

        // Keeps the target's instance ID for the native side, which destroys its game object.
        static void KeepForCleanup(EchoTarget target)
        {
            s_Targets.Append(target.GetInstanceID()).Append(' ');
        }

        // The instance IDs of the game objects the echo targets made, for the native side to destroy.
        static StringBuilder s_Targets = new StringBuilder();

        public static string TakeTargets()
        {
            string ids = s_Targets.ToString();
            s_Targets.Length = 0;
            return ids;
        }

        public static string TypesAndHandles()
        {
            Expect(Echo.TypeName(typeof(EchoTarget)) == "KelvoTest.EchoTarget", "TypeName(EchoTarget)");
            Expect(Echo.TypeName(typeof(Vector3)) == "KelvoEngine.Vector3", "TypeName(Vector3)");
            Expect(Thrown(() => Echo.TypeName(null)) == "System.NullReferenceException: ", "TypeName(null)");

            EchoHandle handle = Echo.NewHandle(42);
            Expect(Echo.HandleValue(handle) == 42, "the handle's pointer field");
            Expect(handle.value == 42, "a handle's accessor");
            handle.count = 5;
            Expect(handle.count == 5, "a handle's field accessor");
            Expect(Echo.HandleValue(null) == -1, "a null handle");
            EchoHandle nothing = null;
            // The runtime tests the object an instance call is made on before the call.
            Expect(Thrown(() => Consume(nothing.value)).StartsWith("System.NullReferenceException: "),
                   "a null handle's accessor");
            return Done();
        }

        // ---- Generated accessors of a wrapper ----

        public static string Accessors()
        {
            EchoTarget target = new EchoTarget(7);
            Expect(target.layer == 7, "get_layer gave " + target.layer);
            target.layer = 12;
            Expect(target.layer == 12, "set_layer");
            target.label = "t\u00e9st";
            Expect(target.label == "t\u00e9st", "get_label and set_label (the name): " + target.label);
            Expect(Byte(target.active) <= 1, "get_active is 0 or 1");
            Expect(Echo.GameObjectLayer(target) == 12, "a Reference<Kelvo::GameObject> parameter");
            KeepForCleanup(target);
            EchoTarget none = null;
            Expect(Thrown(() => Consume(none.layer)).StartsWith("System.NullReferenceException: "), "an accessor on null");
            // A wrapper whose object is gone reaches the binding, which raises the empty exception.
            EchoTarget gone = new EchoTarget(1);
            s_Gone = gone;
            KeepForCleanup(gone);
            return Done();
        }

        static EchoTarget s_Gone;

        // The accessors of the wrapper that Accessors made, after the native side destroyed its
        // object.
        public static string AccessorsOfADestroyedObject()
        {
            EchoTarget gone = s_Gone;
            s_Gone = null;
            Expect(Thrown(() => Consume(gone.layer)) == "System.NullReferenceException: ", "get_layer");
            Expect(Thrown(() => gone.label = "x") == "System.NullReferenceException: ", "set_label");
            Expect(Thrown(() => gone.ReverseVector2(V2(1, 2))) == "", "an instance call that does not resolve");
            return Done();
        }

        // ---- The wrapper rule ----

        // The instance ID the object resolves to; -1 for the empty NullReferenceException.
        public static int Resolve(KelvoEngine.Object target)
        {
            try
            {
                return Echo.ResolvedID(target);
            }
            catch (NullReferenceException e)
            {
                return e.Message == "" ? -1 : -2;
            }
        }

        public static int PPtrID(KelvoEngine.Object target)
        {
            return Echo.PPtrID(target);
        }

        // A wrapper that counts as null: a null reference, one whose object is gone, one never bound.
        public static string NullLike(KelvoEngine.Object target, int instanceID)
        {
            string what = target == null ? "(null reference)" : "(id " + instanceID + ")";
            Expect(Resolve(target) == -1, "resolving raises the empty NullReferenceException " + what);
            Expect(!Echo.HasPtr(target), "GetPtr gives null " + what);
            Expect(!Echo.HasObject(target), "MonoObjectToObject gives null " + what);
            Expect(Echo.PPtrID(target) == instanceID, "the persistent pointer keeps the instance ID " + what);
            Expect(target == null && null == target && !(target != null), "== null " + what);
            Expect(!target, "converts to false " + what);
            if ((object)target != null)
                Expect(target.Equals(null) && !target.Equals("text"), "Equals " + what);
            return Done();
        }

        public static string Live(KelvoEngine.Object target, KelvoEngine.Object other)
        {
            Expect(Resolve(target) == target.GetInstanceID(), "resolves to its own object");
            Expect(Echo.HasPtr(target) && Echo.HasObject(target), "GetPtr and MonoObjectToObject find it");
            Expect(target != null && (bool)target, "is not null");
            Expect(Equal(target, target) && target.Equals(target), "equals itself");
            Expect(target != other && !target.Equals(other), "differs from another object");
            return Done();
        }

        public static bool Equal(KelvoEngine.Object a, KelvoEngine.Object b)
        {
            return a == b;
        }

        // ---- Exceptions ----

        static bool s_AfterInnerRaise;
        static string s_CaughtInside;

        public static void ThrowsThroughBinding()
        {
            s_AfterInnerRaise = false;
            Echo.Raise(0, "inner");
            s_AfterInnerRaise = true;
        }

        public static void CatchesInside()
        {
            s_CaughtInside = Thrown(() => Echo.Raise(3, "caught inside"));
        }

        public static string Exceptions()
        {
            string[] expected = {
                "KelvoEngine.KelvoException: text 0", "System.NullReferenceException: text 1",
                "System.NullReferenceException: ", "System.IndexOutOfRangeException: text 3",
                "System.ArgumentException: text 4", "System.NotImplementedException: text 5",
            };
            for (int kind = 0; kind < expected.Length; ++kind)
            {
                int k = kind;
                string thrown = Thrown(() => Echo.Raise(k, "text " + k));
                Expect(thrown == expected[kind], "Raise(" + kind + ") threw '" + thrown + "'");
            }
            // A raise leaves the body with its C++ objects destroyed and runs nothing after it.
            foreach (int kind in new int[] { 0, 2, 5 })
            {
                int k = kind;
                Expect(Thrown(() => Echo.RaiseWithLocals(k)) != "", "RaiseWithLocals(" + kind + ") raised");
                Expect(Echo.LiveLocals() == 0, "RaiseWithLocals(" + kind + ") left " + Echo.LiveLocals() + " objects");
                Expect(!Echo.RanAfterRaise(), "RaiseWithLocals(" + kind + ") ran on after the raise");
            }
            Expect(Echo.RaiseWithLocals(-1) == 299 && Echo.RanAfterRaise() && Echo.LiveLocals() == 0,
                   "RaiseWithLocals without a raise");

            // Inside a script method that a binding called, the raise reaches that method's
            // caller; the outer binding returns normally.
            string inner = "";
            string outer = Thrown(() => inner = Echo.CallManaged("ThrowsThroughBinding"));
            Expect(outer == "", "the outer binding threw '" + outer + "'");
            Expect(inner == "KelvoEngine.KelvoException: inner", "the script method's caller received '" + inner + "'");
            Expect(!s_AfterInnerRaise, "the script method ran on after the raise");
            s_CaughtInside = null;
            Expect(Echo.CallManaged("CatchesInside") == "", "a raise the script method catches stays there");
            Expect(s_CaughtInside == "System.IndexOutOfRangeException: caught inside", "caught inside: " + s_CaughtInside);
            // The raise of the outer binding itself still reaches its own caller afterwards.
            Expect(Thrown(() => Echo.Raise(4, "after")) == "System.ArgumentException: after", "a later raise");
            return Done();
        }

        // ---- Fixed responses of unsupported operations ----

        public static string Stubs()
        {
            Expect(Echo.LogStub(5) == 0, "a logging stub gives the default result");
            Expect(Echo.LogStubWithResult() == -1.5f, "a logging stub gives its result");
            Expect(Thrown(() => Echo.NotImplementedStub()) == "System.NotImplementedException: NotImplementedStub is not implemented",
                   "NotImplementedStub");
            Expect(Echo.ConstantInt() == int.MinValue, "ConstantInt");
            Expect((object)Echo.ConstantNull() == null, "ConstantNull");
            Echo.Nothing(3);
            return Done();
        }
    }
}
