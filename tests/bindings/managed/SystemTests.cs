// The math, random, time, input, layer, log, preference and system information bindings,
// driven from managed code as scripts call them. Each table method returns its failures, one a
// line (empty when every case holds); the value methods hand their raw results to the native
// side, which compares them bit for bit where the arithmetic is fixed.
using System;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;
using Random = KelvoEngine.Random;

namespace KelvoTest
{
    public static class SystemTests
    {

        static bool Near(float a, float b, float tolerance)
        {
            return Math.Abs(a - b) <= tolerance;
        }

        static bool Near(Vector3 a, Vector3 b, float tolerance)
        {
            return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance);
        }

        static bool Near(Quaternion a, Quaternion b, float tolerance)
        {
            return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance) &&
                   Near(a.w, b.w, tolerance);
        }

        static string Text(Vector3 v)
        {
            return "(" + v.x + ", " + v.y + ", " + v.z + ")";
        }

        static string Text(Quaternion q)
        {
            return "(" + q.x + ", " + q.y + ", " + q.z + ", " + q.w + ")";
        }

        static float Length(Vector3 v)
        {
            return (float)Math.Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        }

        // v turned by the unit quaternion q.
        static Vector3 Rotate(Quaternion q, Vector3 v)
        {
            float x2 = q.x * 2, y2 = q.y * 2, z2 = q.z * 2;
            float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
            float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
            float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
            return new Vector3((1 - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                               (xy + wz) * v.x + (1 - (xx + zz)) * v.y + (yz - wx) * v.z,
                               (xz - wy) * v.x + (yz + wx) * v.y + (1 - (xx + yy)) * v.z);
        }

        static readonly Quaternion kIdentity = new Quaternion(0, 0, 0, 1);

        static float[] Floats(Matrix4x4 m)
        {
            return new float[] {m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33};
        }

        static Matrix4x4 FromFloats(float[] v)
        {
            Matrix4x4 m;
            m.m00 = v[0]; m.m10 = v[1]; m.m20 = v[2]; m.m30 = v[3];
            m.m01 = v[4]; m.m11 = v[5]; m.m21 = v[6]; m.m31 = v[7];
            m.m02 = v[8]; m.m12 = v[9]; m.m22 = v[10]; m.m32 = v[11];
            m.m03 = v[12]; m.m13 = v[13]; m.m23 = v[14]; m.m33 = v[15];
            return m;
        }

        static Matrix4x4 Identity()
        {
            return FromFloats(new float[] {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        }

        static Bounds Box(Vector3 center, Vector3 extent)
        {
            Bounds b;
            b.m_Center = center;
            b.m_Extents = extent;
            return b;
        }

        static Ray MakeRay(Vector3 origin, Vector3 direction)
        {
            Ray r;
            r.m_Origin = origin;
            r.m_Direction = direction;
            return r;
        }

        // ---- Math ----

        public static string VectorAndQuaternionCases()
        {
            Vector3 a = new Vector3(1, 0, 0), b = new Vector3(0, 2, 0);
            Quaternion qa = kIdentity, qb = new Quaternion(0, 0.70710677f, 0, 0.70710677f);
            // t is clamped to [0, 1].
            float[] ts = {1.5f, -1f, 0f, 1f};
            Vector3[] vectorEnds = {b, a, a, b};
            Quaternion[] rotationEnds = {qb, qa, qa, qb};
            for (int i = 0; i < ts.Length; ++i)
            {
                Expect(Near(Vector3.Slerp(a, b, ts[i]), vectorEnds[i], 1e-5f), "Vector3.Slerp t " + ts[i] + ": " +
                       Text(Vector3.Slerp(a, b, ts[i])));
                Expect(Near(Quaternion.Slerp(qa, qb, ts[i]), rotationEnds[i], 1e-5f), "Quaternion.Slerp t " + ts[i]);
                Expect(Near(Quaternion.Lerp(qa, qb, ts[i]), rotationEnds[i], 1e-5f), "Quaternion.Lerp t " + ts[i]);
            }
            // Halfway: the direction halfway, the length halfway.
            Vector3 half = Vector3.Slerp(a, b, 0.5f);
            Expect(Near(half, new Vector3(1.0606602f, 1.0606602f, 0), 1e-5f), "Vector3.Slerp 0.5: " + Text(half));

            Vector3 x = new Vector3(2, 0, 0), y = new Vector3(1, 1, 0), z = new Vector3(1, 1, 1);
            Vector3.Internal_OrthoNormalize2(ref x, ref y);
            Expect(Near(x, new Vector3(1, 0, 0), 1e-6f) && Near(y, new Vector3(0, 1, 0), 1e-6f),
                   "OrthoNormalize2: " + Text(x) + " " + Text(y));
            x = new Vector3(2, 0, 0);
            y = new Vector3(1, 1, 0);
            Vector3.Internal_OrthoNormalize3(ref x, ref y, ref z);
            Expect(Near(x, new Vector3(1, 0, 0), 1e-6f) && Near(y, new Vector3(0, 1, 0), 1e-6f) &&
                   Near(z, new Vector3(0, 0, 1), 1e-6f), "OrthoNormalize3: " + Text(z));

            // A quarter of the way round, the length moved by at most 0.5.
            Vector3 turned = Vector3.RotateTowards(new Vector3(1, 0, 0), new Vector3(0, 3, 0), (float)Math.PI / 4, 0.5f);
            Expect(Near(turned, new Vector3(1.5f * 0.70710677f, 1.5f * 0.70710677f, 0), 1e-5f),
                   "RotateTowards: " + Text(turned));

            Expect(Near(Quaternion.AngleAxis(90, new Vector3(0, 0, 0)), kIdentity, 0), "AngleAxis of a zero axis");
            Expect(Near(Quaternion.AngleAxis(180, new Vector3(0, 2, 0)), new Quaternion(0, 1, 0, 0), 1e-6f),
                   "AngleAxis 180 about 2y: " + Text(Quaternion.AngleAxis(180, new Vector3(0, 2, 0))));
            Expect(Near(Quaternion.AxisAngle(new Vector3(0, 0, 1), (float)Math.PI / 2),
                        new Quaternion(0, 0, 0.70710677f, 0.70710677f), 1e-6f), "AxisAngle takes radians");

            Expect(Near(Quaternion.FromToRotation(new Vector3(0, 0, 0.000001f), new Vector3(1, 0, 0)), kIdentity, 0),
                   "FromToRotation of a short vector");
            Quaternion fromTo = Quaternion.FromToRotation(new Vector3(2, 0, 0), new Vector3(0, 0, 3));
            Expect(Near(Rotate(fromTo, new Vector3(1, 0, 0)), new Vector3(0, 0, 1), 1e-5f), "FromToRotation x to z");

            Quaternion look = Quaternion.LookRotation(new Vector3(1, 0, 0), new Vector3(0, 1, 0));
            Expect(Near(Rotate(look, new Vector3(0, 0, 1)), new Vector3(1, 0, 0), 1e-5f) &&
                   Near(Rotate(look, new Vector3(0, 1, 0)), new Vector3(0, 1, 0), 1e-5f), "LookRotation x, up y");
            // Up along forward: z is turned onto forward.
            Quaternion parallel = Quaternion.LookRotation(new Vector3(0, 2, 0), new Vector3(0, 1, 0));
            Expect(Near(Rotate(parallel, new Vector3(0, 0, 1)), new Vector3(0, 1, 0), 1e-5f),
                   "LookRotation with up along forward: " + Text(parallel));

            Quaternion inverse = Quaternion.Inverse(new Quaternion(1, 2, 3, 4));
            Expect(inverse.x == -1 && inverse.y == -2 && inverse.z == -3 && inverse.w == 4,
                   "Inverse keeps the length: " + Text(inverse));

            Vector3 euler = new Vector3(0.3f, 0.5f, 0.7f);
            Vector3 back = Quaternion.Internal_ToEulerRad(Quaternion.Internal_FromEulerRad(euler));
            Expect(Near(back, euler, 1e-5f), "Euler round trip: " + Text(back));
            // A quaternion of any length is normalised first.
            Vector3 scaled = Quaternion.Internal_ToEulerRad(new Quaternion(0, 0, 0, 3));
            Expect(Near(scaled, new Vector3(0, 0, 0), 1e-6f), "ToEulerRad of a long identity: " + Text(scaled));

            Vector3 axis;
            float angle;
            Quaternion.Internal_ToAxisAngleRad(kIdentity, out axis, out angle);
            Expect(angle == 0 && Near(axis, new Vector3(1, 0, 0), 0), "ToAxisAngle of the identity: " + angle + " " + Text(axis));
            Quaternion.Internal_ToAxisAngleRad(new Quaternion(0, 0, 0, -1), out axis, out angle);
            Expect(!float.IsNaN(axis.x) && !float.IsNaN(axis.y) && !float.IsNaN(axis.z) && !float.IsInfinity(axis.x) &&
                   Near(angle, 2 * (float)Math.PI, 1e-5f), "ToAxisAngle of a full turn: " + angle + " " + Text(axis));
            Quaternion.Internal_ToAxisAngleRad(new Quaternion(0, 0, 0.47942555f * 2, 0.87758255f * 2), out axis, out angle);
            Expect(Near(axis, new Vector3(0, 0, 1), 1e-5f) && Near(angle, 1, 1e-5f),
                   "ToAxisAngle of one radian about z: " + angle + " " + Text(axis));
            return Done();
        }

        public static string MatrixBoundsAndScalarCases()
        {
            Matrix4x4 singular = FromFloats(new float[] {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1});
            float[] inverse = Floats(Matrix4x4.Inverse(singular));
            Expect(Array.TrueForAll(inverse, v => v == 0), "Inverse of a singular matrix is the zero matrix");
            Matrix4x4 result;
            Expect(!Matrix4x4.Invert(singular, out result), "Invert of a singular matrix");
            Expect(!Matrix4x4.Invert(FromFloats(new float[16]), out result), "Invert of the zero matrix");
            Matrix4x4 trs = Matrix4x4.TRS(new Vector3(1, 2, 3), kIdentity, new Vector3(2, 2, 2));
            Expect(Matrix4x4.Invert(trs, out result), "Invert of a TRS");
            float[] inv = Floats(result);
            Expect(Near(inv[0], 0.5f, 1e-6f) && Near(inv[12], -0.5f, 1e-6f) && Near(inv[14], -1.5f, 1e-6f),
                   "Invert of a TRS: its values");

            float[] values = new float[16];
            for (int i = 0; i < 16; ++i)
                values[i] = i;
            float[] transposed = Floats(Matrix4x4.Transpose(FromFloats(values)));
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    Expect(transposed[column * 4 + row] == values[row * 4 + column], "Transpose " + row + " " + column);

            Matrix4x4 nearly = Identity();
            nearly.m03 = 0.000005f;
            Expect(nearly.isIdentity, "isIdentity within 0.00001");
            nearly.m03 = 0.00002f;
            Expect(!nearly.isIdentity, "isIdentity beyond 0.00001");
            nearly = Identity();
            nearly.m22 = 1.00002f;
            Expect(!nearly.isIdentity, "isIdentity of a diagonal beyond 0.00001");

            Bounds box = Box(new Vector3(0, 0, 0), new Vector3(1, 2, 3));
            Expect(Bounds.Internal_Contains(box, new Vector3(1, 2, 3)), "Contains a corner");
            Expect(Bounds.Internal_Contains(box, new Vector3(-1, 0, 0)), "Contains a border point");
            Expect(!Bounds.Internal_Contains(box, new Vector3(1.0001f, 0, 0)), "Contains a point beyond");
            Expect(Bounds.Internal_SqrDistance(box, new Vector3(0.5f, 1, 2)) == 0, "SqrDistance inside");
            Expect(Near(Bounds.Internal_SqrDistance(box, new Vector3(3, 0, -5)), 8, 1e-5f), "SqrDistance outside");
            Ray hit = MakeRay(new Vector3(-5, 0, 0), new Vector3(1, 0, 0));
            Ray miss = MakeRay(new Vector3(-5, 5, 0), new Vector3(1, 0, 0));
            float distance = -1;
            Expect(Bounds.Internal_IntersectRay(ref hit, ref box, out distance) && Near(distance, 4, 1e-5f),
                   "IntersectRay hit at 4: " + distance);
            Expect(!Bounds.Internal_IntersectRay(ref miss, ref box, out distance), "IntersectRay miss");
            Ray inside = MakeRay(new Vector3(0, 0, 0), new Vector3(0, 1, 0));
            Expect(Bounds.Internal_IntersectRay(ref inside, ref box, out distance), "IntersectRay from inside");

            int[] powers = {6, 8, 5, 4, 3, 4, 1, 1, 0, 0, 2, 2, 1000, 1024, 1 << 30, 1 << 30, -5, 0, -2147483647, 0,
                            int.MinValue, int.MinValue};
            for (int i = 0; i < powers.Length; i += 2)
                Expect(Mathf.ClosestPowerOfTwo(powers[i]) == powers[i + 1],
                       "ClosestPowerOfTwo " + powers[i] + ": " + Mathf.ClosestPowerOfTwo(powers[i]));
            return Done();
        }

        // Raw results for the native side.
        public static float[] AngleAxis(float angle, float x, float y, float z)
        {
            Quaternion q = Quaternion.AngleAxis(angle, new Vector3(x, y, z));
            return new float[] {q.x, q.y, q.z, q.w};
        }

        public static float[] Matrices()
        {
            float[] trs = Floats(Matrix4x4.TRS(new Vector3(1, -2, 3), new Quaternion(0.1f, 0.2f, 0.3f, 0.9273618f),
                                               new Vector3(2, 3, 0.5f)));
            float[] ortho = Floats(Matrix4x4.Ortho(-4, 6, -2, 3, 0.5f, 100));
            float[] perspective = Floats(Matrix4x4.Perspective(60, 1.5f, 0.3f, 1000));
            float[] all = new float[48];
            trs.CopyTo(all, 0);
            ortho.CopyTo(all, 16);
            perspective.CopyTo(all, 32);
            return all;
        }

        public static float PerlinNoise(float x, float y)
        {
            return Mathf.PerlinNoise(x, y);
        }

        public static Quaternion LookRotation(float x, float y, float z)
        {
            return Quaternion.LookRotation(new Vector3(x, y, z), new Vector3(0, 1, 0));
        }

        // ---- Random ----

        // Every row's draws after setting the seed, in a fixed order; the seed after each row.
        public static double[] RandomDraws(int seed)
        {
            Random.seed = seed;
            double[] out_ = new double[19];
            int n = 0;
            out_[n++] = Random.value;
            out_[n++] = Random.seed;
            out_[n++] = Random.Range(-3, 5);
            out_[n++] = Random.RandomRangeInt(-7, 100);
            out_[n++] = Random.RandomRangeInt(10, 0);
            Vector3 onSphere = Random.onUnitSphere;
            out_[n++] = onSphere.x;
            out_[n++] = onSphere.y;
            out_[n++] = onSphere.z;
            Vector3 inSphere = Random.insideUnitSphere;
            out_[n++] = inSphere.x;
            out_[n++] = inSphere.y;
            out_[n++] = inSphere.z;
            Vector2 circle;
            Random.GetRandomUnitCircle(out circle);
            out_[n++] = circle.x;
            out_[n++] = circle.y;
            Quaternion rotation = Random.rotation;
            out_[n++] = rotation.x;
            out_[n++] = rotation.y;
            out_[n++] = rotation.z;
            out_[n++] = rotation.w;
            out_[n++] = Random.value;
            out_[n++] = Random.seed;
            return out_;
        }

        public static string RandomCases(int seedOfALowestDraw)
        {
            Random.seed = 77;
            Expect(Random.RandomRangeInt(5, 5) == 5 && Random.seed == 77, "RandomRangeInt (5, 5) takes no step");
            Random.seed = 0;
            Expect(Random.value == 38 * 3.0518509e-05f, "seed 0: value is 38 units");
            Expect(Random.seed == 2531011, "seed 0: state after one step " + Random.seed);
            bool sawOne = false, sawTen = false;
            for (int i = 0; i < 500; ++i)
            {
                Expect(Random.RandomRangeInt(0, 1) == 0, "RandomRangeInt (0, 1)");
                int down = Random.RandomRangeInt(10, 0);
                Expect(down >= 1 && down <= 10, "RandomRangeInt (10, 0): " + down);
                sawOne |= down == 1;
                sawTen |= down == 10;
                int wide = Random.RandomRangeInt(int.MinValue, int.MaxValue);
                Expect(wide >= int.MinValue && wide < int.MinValue + 32768, "RandomRangeInt of the widest range: " + wide);
                float range = Random.Range(2, 1);
                Expect(range >= 1 && range <= 2, "Range (2, 1): " + range);
                Quaternion q = Random.rotation;
                Expect(q.w >= 0, "rotation with a negative w: " + Text(q));
                Expect(Near(Length(Random.onUnitSphere), 1, 1e-6f), "onUnitSphere of length 1");
                Expect(Length(Random.insideUnitSphere) <= 1 + 1e-6f, "insideUnitSphere beyond 1");
                Vector2 circle = new Vector2();
                circle.x = 5;
                circle.y = 5;
                Random.GetRandomUnitCircle(out circle);
                Expect(circle.x * circle.x + circle.y * circle.y <= 1 + 1e-6f, "GetRandomUnitCircle writes a point inside");
            }
            Expect(sawOne && sawTen, "RandomRangeInt (10, 0) reaches 1 and 10");
            Random.seed = seedOfALowestDraw;
            Expect(Random.Range(2, 7) == 7, "Range at t = 0 gives max");
            return Done();
        }

        // ---- Time ----

        public static float[] TimeValues()
        {
            return new float[] {Time.time, Time.timeSinceLevelLoad, Time.deltaTime, Time.smoothDeltaTime, Time.fixedTime,
                                Time.fixedDeltaTime, Time.timeScale, Time.frameCount, Time.renderedFrameCount,
                                Time.realtimeSinceStartup, Time.captureFramerate};
        }

        public static string TimeSetters()
        {
            float old = Time.fixedDeltaTime;
            float[] sets = {0.00001f, 0.0001f, 100, 10, 0.05f, 0.05f, float.NaN, 0.05f};
            for (int i = 0; i < sets.Length; i += 2)
            {
                Time.fixedDeltaTime = sets[i];
                Expect(Time.fixedDeltaTime == sets[i + 1], "fixedDeltaTime " + sets[i] + ": " + Time.fixedDeltaTime);
            }
            Time.fixedDeltaTime = old;
            Time.timeScale = 50;
            Expect(Time.timeScale == 50, "timeScale 50");
            Time.timeScale = 100;
            Time.timeScale = -1;
            Expect(Time.timeScale == 50, "timeScale 100 and -1 refused: " + Time.timeScale);
            Time.timeScale = 1;
            int capture = Time.captureFramerate;
            Time.captureFramerate = 25;
            Expect(Time.captureFramerate == 25, "captureFramerate round trip");
            Time.captureFramerate = capture;
            return Done();
        }

        // ---- Input ----

        const string kInvalidKey = "KelvoEngine.KelvoException: Invalid KeyCode enum.";

        // Key 32 (space) is held since an earlier frame, 97 (a) went down this frame, 98 (b) went
        // up this frame, mouse button 1 (code 324) is held; the pointer at (12.5, 30).
        public static string InputCases()
        {
            int[] invalid = {0, 530, -1, int.MinValue, int.MaxValue};
            foreach (int code in invalid)
            {
                int key = code;
                Expect(Thrown(() => Input.GetKeyInt(key)) == kInvalidKey, "GetKeyInt " + key);
                Expect(Thrown(() => Input.GetKeyDownInt(key)) == kInvalidKey, "GetKeyDownInt " + key);
                Expect(Thrown(() => Input.GetKeyUpInt(key)) == kInvalidKey, "GetKeyUpInt " + key);
            }
            Expect(Thrown(() => Input.GetKeyInt(1)) == "" && Thrown(() => Input.GetKeyInt(529)) == "", "codes 1 and 529");
            // code, held-or-down, down, up
            object[] table = {32, true, false, false, 97, true, true, false, 98, false, false, true, 99, false, false, false};
            for (int i = 0; i < table.Length; i += 4)
            {
                int code = (int)table[i];
                Expect(Input.GetKeyInt(code) == (bool)table[i + 1], "GetKeyInt " + code);
                Expect(Input.GetKeyDownInt(code) == (bool)table[i + 2], "GetKeyDownInt " + code);
                Expect(Input.GetKeyUpInt(code) == (bool)table[i + 3], "GetKeyUpInt " + code);
            }
            Expect(Input.GetKeyString("space") && !Input.GetKeyDownString("space") && !Input.GetKeyUpString("space"),
                   "the name space acts as code 32");
            Expect(Input.GetKeyDownString("a") && Input.GetKeyUpString("b"), "the names a and b");
            Expect(!Input.GetKeyString("mouse 0") && Input.GetKeyString("mouse 1"), "the names mouse 0 and mouse 1");
            string[] unknown = {"", "nokey", null};
            foreach (string name in unknown)
            {
                string n = name;
                string expected = "KelvoEngine.KelvoException: Input Key named: " + (n ?? "") + " is unknown";
                Expect(Thrown(() => Input.GetKeyString(n)) == expected, "GetKeyString of '" + n + "'");
                Expect(Thrown(() => Input.GetKeyDownString(n)) == expected, "GetKeyDownString of '" + n + "'");
                Expect(Thrown(() => Input.GetKeyUpString(n)) == expected, "GetKeyUpString of '" + n + "'");
            }
            Expect(Input.GetMouseButton(1) && !Input.GetMouseButton(0) && !Input.GetMouseButtonDown(1) &&
                   !Input.GetMouseButtonUp(1), "mouse button 1 held");
            // Buttons whose codes are keys: -291 is code 32, -226 code 97, -225 code 98.
            Expect(Input.GetMouseButton(-291) && Input.GetMouseButtonDown(-226) && Input.GetMouseButtonUp(-225),
                   "mouse buttons act on code 323 + n");
            int[] outside = {-324, 207, int.MinValue, int.MaxValue, int.MaxValue - 322};
            foreach (int button in outside)
                Expect(!Input.GetMouseButton(button) && !Input.GetMouseButtonDown(button) && !Input.GetMouseButtonUp(button),
                       "mouse button " + button + " outside the key sets");
            Expect(Near(Input.mousePosition, new Vector3(12.5f, 30, 0), 0), "mousePosition " + Text(Input.mousePosition));
            Expect(Input.anyKey && Input.anyKeyDown, "anyKey and anyKeyDown");
            Expect(Input.inputString == "", "inputString");
            Expect(Input.GetAxis("NoSuchAxis") == 0 && Input.GetAxisRaw("NoSuchAxis") == 0 && !Input.GetButton("NoSuchAxis") &&
                   !Input.GetButtonDown("NoSuchAxis") && !Input.GetButtonUp("NoSuchAxis"), "an axis no one has");
            return Done();
        }

        // Axis "Probe" has its positive button on key 97 (a) and is raw 1 once the manager has
        // processed the frame.
        public static string AxisCases()
        {
            Expect(Input.GetAxisRaw("Probe") == 1, "GetAxisRaw " + Input.GetAxisRaw("Probe"));
            Expect(Input.GetAxis("Probe") > 0, "GetAxis " + Input.GetAxis("Probe"));
            Expect(Input.GetButton("Probe") && Input.GetButtonDown("Probe") && !Input.GetButtonUp("Probe"), "the Probe button");
            return Done();
        }

        public static string NothingHeld()
        {
            Expect(!Input.anyKey && !Input.anyKeyDown, "no key after the frame");
            return Done();
        }

        public static void ResetInputAxes()
        {
            Input.ResetInputAxes();
        }

        // ---- LayerMask, Debug, PlayerPrefs ----

        public static string LayerCases()
        {
            Expect(LayerMask.NameToLayer("Default") == 0, "NameToLayer Default");
            Expect(LayerMask.NameToLayer("Ignore Raycast") == 2, "NameToLayer Ignore Raycast");
            Expect(LayerMask.NameToLayer("NoSuchLayer") == -1, "NameToLayer of an undefined name");
            Expect(LayerMask.NameToLayer("") == -1, "NameToLayer of an empty name");
            Expect(LayerMask.NameToLayer(null) == -1, "NameToLayer of null");
            Expect(LayerMask.LayerToName(2) == "Ignore Raycast", "LayerToName 2");
            Expect(LayerMask.LayerToName(0) == "Default", "LayerToName 0");
            Expect(LayerMask.LayerToName(40) == "" && LayerMask.LayerToName(-1) == "", "LayerToName 40 and -1");
            return Done();
        }

        public static string DebugCases()
        {
            bool before = Debug.logCallStack;
            Debug.logCallStack = true;
            Expect(Debug.logCallStack, "logCallStack set");
            Debug.logCallStack = false;
            Expect(!Debug.logCallStack, "logCallStack cleared");
            Debug.logCallStack = before;
            Expect(Debug.isDebugBuild, "isDebugBuild");
            Debug.DrawLine(new Vector3(0, 0, 0), new Vector3(1, 1, 1), new Color());
            Debug.Break();
            return Done();
        }

        public static bool LogCallStack()
        {
            return Debug.logCallStack;
        }

        public static void SetLogCallStack(bool value)
        {
            Debug.logCallStack = value;
        }

        public static void LogWith(KelvoEngine.Object context)
        {
            Debug.Internal_Log(0, "context probe", context);
        }

        public static string PlayerPrefsCases()
        {
            PlayerPrefs.DeleteAll();
            Expect(PlayerPrefs.TrySetInt("k", 5) && PlayerPrefs.GetInt("k", -1) == 5, "TrySetInt and GetInt");
            Expect(PlayerPrefs.GetString("k", "none") == "none", "an int is no string");
            Expect(PlayerPrefs.TrySetFloat("k", 1.5f) && PlayerPrefs.GetFloat("k", 0) == 1.5f, "TrySetFloat replaces the int");
            // Numbers share one store: the float's 32-bit pattern reads back as an int.
            Expect(PlayerPrefs.GetInt("k", -1) == 0x3FC00000, "GetInt of a float: its bits");
            Expect(PlayerPrefs.TrySetSetString("k", "text") && PlayerPrefs.GetString("k", "") == "text",
                   "TrySetSetString replaces the number");
            Expect(PlayerPrefs.GetInt("k", -1) == -1 && PlayerPrefs.GetFloat("k", 2.5f) == 2.5f,
                   "a string gives the number defaults");
            Expect(PlayerPrefs.TrySetInt("k", 9) && PlayerPrefs.GetString("k", "gone") == "gone", "an int replaces the string");
            // A null key or value reads as "".
            Expect(PlayerPrefs.TrySetSetString(null, null) && PlayerPrefs.HasKey("") && PlayerPrefs.GetString("", "x") == "",
                   "a null key and value");
            Expect(PlayerPrefs.GetString(null, null) == "", "GetString of null with a null default");
            Expect(PlayerPrefs.GetInt(null, 3) == 3 && PlayerPrefs.GetFloat(null, 4) == 4, "numbers of a null key");
            Expect(PlayerPrefs.GetString("absent", null) == "", "a null default reads as \"\"");
            PlayerPrefs.DeleteKey(null);
            Expect(!PlayerPrefs.HasKey("") && PlayerPrefs.HasKey("k"), "DeleteKey of null deletes \"\"");
            PlayerPrefs.DeleteAll();
            Expect(!PlayerPrefs.HasKey("k") && !PlayerPrefs.HasKey(null), "DeleteAll");
            return Done();
        }

        // ---- SystemInfo ----

        public static string[] SystemInfoTexts()
        {
            return new string[] {SystemInfo.operatingSystem, SystemInfo.processorType, SystemInfo.graphicsDeviceName,
                                 SystemInfo.graphicsDeviceVendor, SystemInfo.graphicsDeviceVersion};
        }

        public static int[] SystemInfoNumbers()
        {
            return new int[] {SystemInfo.processorCount, SystemInfo.systemMemorySize, SystemInfo.graphicsMemorySize};
        }

        // vertex programs, shadows, render textures, depth render textures, image effects
        public static bool[] SystemInfoFlags()
        {
            return new bool[] {SystemInfo.supportsVertexPrograms, SystemInfo.supportsShadows,
                               SystemInfo.supportsRenderTextures, SystemInfo.supportsDepthRenderTextures,
                               SystemInfo.supportsImageEffects};
        }
    }
}
