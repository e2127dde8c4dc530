// The graphics bindings driven from managed code as scripts call them: cameras, the screen and
// GUI layers. Each table method returns its failures, one a line (empty when every case holds);
// the others hand results to the native side, which compares them with the engine's state.
using System;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;
using Object = KelvoEngine.Object;

namespace KelvoTest
{
    public static class GraphicsTests
    {
        const string kEmptyNull = "System.NullReferenceException: ";


        static bool Near(float a, float b, float tolerance)
        {
            return Math.Abs(a - b) <= tolerance;
        }

        static bool Near(Vector3 a, Vector3 b, float tolerance)
        {
            return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance);
        }

        static float[] Elements(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }

        static bool Same(Matrix4x4 a, Matrix4x4 b)
        {
            float[] x = Elements(a), y = Elements(b);
            for (int i = 0; i < 16; ++i)
                if (x[i] != y[i])
                    return false;
            return true;
        }

        static Matrix4x4 Identity()
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = m.m11 = m.m22 = m.m33 = 1;
            return m;
        }

        static Vector3 MultiplyPoint(Matrix4x4 m, Vector3 p)
        {
            float w = m.m30 * p.x + m.m31 * p.y + m.m32 * p.z + m.m33;
            return new Vector3((m.m00 * p.x + m.m01 * p.y + m.m02 * p.z + m.m03) / w,
                               (m.m10 * p.x + m.m11 * p.y + m.m12 * p.z + m.m13) / w,
                               (m.m20 * p.x + m.m21 * p.y + m.m22 * p.z + m.m23) / w);
        }

        static string Text(Vector3 v)
        {
            return "(" + v.x + ", " + v.y + ", " + v.z + ")";
        }

        static string Text(Rect r)
        {
            return "(" + r.x + ", " + r.y + ", " + r.width + ", " + r.height + ")";
        }

        // ---- Camera: fields, viewport, matrices and conversions ----

        public static string CameraFieldCases(Camera camera)
        {
            Matrix4x4 before = camera.projectionMatrix;
            camera.fieldOfView = 30;
            Expect(camera.fieldOfView == 30, "fieldOfView reads " + camera.fieldOfView);
            Matrix4x4 narrow = camera.projectionMatrix;
            Expect(!Same(before, narrow), "a new field of view changes the next projection read");
            Expect(narrow.m11 > before.m11 * 1.5f, "a narrower view scales y up: " + narrow.m11 + " from " + before.m11);

            Matrix4x4 explicitProjection = Identity();
            explicitProjection.m00 = 3;
            camera.projectionMatrix = explicitProjection;
            camera.fieldOfView = 90;
            Expect(Same(camera.projectionMatrix, explicitProjection), "an explicit projection holds through a field of view change");
            camera.ResetProjectionMatrix();
            Matrix4x4 wide = camera.projectionMatrix;
            Expect(wide.m11 < before.m11, "after the reset the projection follows the field of view again: " + wide.m11);
            camera.fieldOfView = 60;

            // The other projection fields go through their setters too.
            camera.nearClipPlane = 0.5f;
            camera.farClipPlane = 200;
            camera.orthographicSize = 4;
            camera.orthographic = true;
            Expect(camera.nearClipPlane == 0.5f && camera.farClipPlane == 200 && camera.orthographicSize == 4 && camera.orthographic,
                   "near, far, size and orthographic read back");
            Matrix4x4 ortho = camera.projectionMatrix;
            Expect(Near(ortho.m11, 0.25f, 1e-6f), "an orthographic size of 4 gives y scale 1/4: " + ortho.m11);
            camera.orthographic = false;
            camera.nearClipPlane = 0.3f;
            camera.farClipPlane = 1000;

            camera.cullingMask = 0x00F0;
            camera.clearFlags = 2;
            camera.backgroundColor = MakeColor(0.25f, 0.5f, 0.75f, 1);
            Expect(camera.cullingMask == 0x00F0 && camera.clearFlags == 2 && camera.backgroundColor.r == 0.25f && camera.backgroundColor.g == 0.5f && camera.backgroundColor.b == 0.75f && camera.backgroundColor.a == 1,
                   "culling mask, clear flags and background colour read back");
            camera.cullingMask = -1;
            camera.clearFlags = 1;

            camera.aspect = 2;
            Expect(camera.aspect == 2, "an explicit aspect: " + camera.aspect);
            camera.ResetAspect();
            Expect(Near(camera.aspect, camera.pixelWidth / camera.pixelHeight, 1e-5f), "a reset aspect is the pixel rect's: " + camera.aspect);

            camera.rect = MakeRect(-0.5f, 0, 2, 1);
            Rect clamped = camera.rect;
            Expect(clamped.x == 0 && clamped.y == 0 && clamped.width == 1 && clamped.height == 1, "the viewport clamps to 0..1: " + Text(clamped));
            camera.rect = MakeRect(0.25f, 0.5f, 0.5f, 0.5f);
            Rect pixels = camera.pixelRect;
            Expect(camera.pixelWidth == pixels.width && camera.pixelHeight == pixels.height, "pixel width and height are the pixel rect's");
            Expect(Near(pixels.width, Camera.GetScreenWidth() * 0.5f, 1e-3f) && Near(pixels.height, Camera.GetScreenHeight() * 0.5f, 1e-3f),
                   "half the screen: " + Text(pixels));
            camera.pixelRect = MakeRect(10, 20, 100, 50);
            Rect back = camera.pixelRect;
            Expect(Near(back.x, 10, 1e-3f) && Near(back.y, 20, 1e-3f) && Near(back.width, 100, 1e-3f) && Near(back.height, 50, 1e-3f),
                   "the pixel rect round trip: " + Text(back));
            Expect(camera.pixelWidth == back.width && camera.pixelHeight == back.height, "pixel width and height follow");
            camera.rect = MakeRect(0, 0, 1, 1);

            Vector3 world = new Vector3(1.5f, -0.75f, 12);
            Vector3 screen = camera.WorldToScreenPoint(world);
            Expect(Near(screen.z, 12, 1e-3f), "the screen point's z is the distance: " + Text(screen));
            Expect(Near(camera.ScreenToWorldPoint(screen), world, 1e-3f), "world to screen to world: " + Text(camera.ScreenToWorldPoint(screen)));
            Vector3 viewport = camera.WorldToViewportPoint(world);
            Expect(Near(camera.ViewportToWorldPoint(viewport), world, 1e-3f), "world to viewport to world");
            Expect(Near(camera.ScreenToViewportPoint(screen), viewport, 1e-5f), "screen to viewport");
            Expect(Near(camera.ViewportToScreenPoint(viewport), screen, 1e-3f), "viewport to screen");

            Ray near = camera.ScreenPointToRay(new Vector3(100, 80, 0));
            Ray far = camera.ScreenPointToRay(new Vector3(100, 80, 50));
            Expect(Near(near.m_Origin, far.m_Origin, 0) && Near(near.m_Direction, far.m_Direction, 0), "the ray ignores z");
            Ray viewportRay = camera.ViewportPointToRay(new Vector3(0.5f, 0.5f, 7));
            Expect(Near(viewportRay.m_Direction, new Vector3(0, 0, 1), 1e-5f), "the middle of the viewport looks along z: " + Text(viewportRay.m_Direction));

            Matrix4x4 view = camera.worldToCameraMatrix;
            Expect(Near(MultiplyPoint(camera.cameraToWorldMatrix, MultiplyPoint(view, world)), world, 1e-4f),
                   "the camera-to-world matrix is the view's inverse");
            Matrix4x4 moved = Identity();
            moved.m03 = 5;
            camera.worldToCameraMatrix = moved;
            Expect(Same(camera.worldToCameraMatrix, moved), "an explicit view");
            camera.ResetWorldToCameraMatrix();
            Expect(Same(camera.worldToCameraMatrix, view), "the reset view follows the transform again");
            Expect(Near(camera.velocity, new Vector3(0, 0, 0), 0), "a camera never rendered has no velocity");
            return Done();
        }

        // The on-screen cameras, lower depth first; a depth change re-sorts; a target texture
        // moves a camera off the list and back.
        public static string AllCamerasCases(Camera low, Camera high, Camera offscreen)
        {
            Camera[] all = Camera.allCameras;
            Expect(all.Length == 2 && all[0] == low && all[1] == high, "two on-screen cameras, lower depth first: " + all.Length);
            low.depth = 5;
            all = Camera.allCameras;
            Expect(low.depth == 5 && all.Length == 2 && all[0] == high && all[1] == low, "a new depth re-sorts");
            low.depth = 0;
            RenderTexture target = offscreen.targetTexture;
            Expect(target != null, "the off-screen camera's target texture");
            offscreen.targetTexture = null;
            Expect(Camera.allCameras.Length == 3 && offscreen.targetTexture == null, "without a target it is on screen");
            offscreen.targetTexture = target;
            Expect(Camera.allCameras.Length == 2 && offscreen.targetTexture == target, "with its target back it is off screen again");
            return Done();
        }

        public static string SetupCurrentCases(Camera camera)
        {
            Camera.SetupCurrent(camera);
            Expect(Camera.current == camera, "SetupCurrent makes the camera current");
            Camera.SetupCurrent(null);
            Expect(Camera.current == null, "SetupCurrent(null) clears the current camera");

            // A current camera destroyed leaves null or a live camera, never a dangling one.
            GameObject go = new GameObject("briefly current");
            Camera brief = (Camera)go.AddComponent("Camera");
            Camera.SetupCurrent(brief);
            Expect(Camera.current == brief, "the new camera is current");
            Object.DestroyImmediate(go, false);
            Camera after = Camera.current;
            Expect((object)after == null || (after != null && after.enabled), "current after the destruction is null or live");
            Camera.SetupCurrent(null);
            return Done();
        }

        public static bool RenderToNullCubemaps(Camera camera)
        {
            return camera.Internal_RenderToCubemapRT(null, 63) || camera.Internal_RenderToCubemapTexture(null, 63);
        }

        public static Camera Current()
        {
            return Camera.current;
        }

        public static void Render(Camera camera)
        {
            camera.Render();
        }

        public static void RenderWithShader(Camera camera, Shader shader, string tag)
        {
            camera.RenderWithShader(shader, tag);
        }

        // The current camera after each render: restored (null) by Render, left by RenderDontRestore.
        public static string RenderRestores(Camera camera)
        {
            Camera.SetupCurrent(null);
            camera.Render();
            Expect(Camera.current == null, "Render restores the current camera");
            camera.RenderDontRestore();
            Expect(Camera.current == camera, "RenderDontRestore leaves the camera applied");
            Camera.SetupCurrent(null);
            return Done();
        }

        // ---- Screen ----

        public static string ScreenCases(int width, int height)
        {
            Expect(Screen.resolutions != null && Screen.resolutions.Length == 0, "no resolutions");
            Resolution current = Screen.currentResolution;
            Expect(current.width == width && current.height == height && current.refreshRate == 0,
                   "the current resolution is the virtual size: " + current.width + " x " + current.height + " @" + current.refreshRate);
            Expect(Screen.width == width && Screen.height == height, "width and height: " + Screen.width + " x " + Screen.height);
            Screen.fullScreen = false;
            Expect(Screen.fullScreen, "always full screen");
            Screen.SetResolution(width, height, true, 60);
            Expect(Screen.width == width && Screen.height == height, "the one mode again");
            Screen.showCursor = false;
            Expect(!Screen.showCursor, "cursor hidden");
            Screen.showCursor = true;
            Expect(Screen.showCursor, "cursor shown");
            return Done();
        }

        public static bool LockCursor(bool value)
        {
            Screen.lockCursor = value;
            return Screen.lockCursor;
        }

        // ---- GUILayer ----

        public static GUIElement HitTest(GUILayer layer, float x, float y)
        {
            return layer.HitTest(new Vector3(x, y, 0));
        }

        // ---- Materials, shaders and property blocks ----

        public static int PropertyToID(string name)
        {
            return Shader.PropertyToID(name);
        }

        // A material made from text, one from a shader, a copy of a material: in that order.
        public static Object[] MakeMaterials(string text, Shader shader, Material source)
        {
            return new Object[] { new Material(text), new Material(shader), new Material(source) };
        }

        public static string NullSourcesRaise()
        {
            Expect(Thrown(() => new Material((Shader)null)) == kEmptyNull, "a null shader raises");
            Expect(Thrown(() => new Material((Material)null)) == kEmptyNull, "a null source raises");
            return Done();
        }

        public static string MaterialPropertyCases(string twoPassText, string fallbackTagText)
        {
            Material m = new Material(twoPassText);
            Expect(m.passCount == 2, "two passes: " + m.passCount);
            Expect(m.SetPass(0), "pass 0 applies");
            Expect(!m.SetPass(2), "pass 2 is outside the passes");

            Color black = m.GetColor("_Absent");
            Expect(black.r == 0 && black.g == 0 && black.b == 0 && black.a == 0, "an absent colour is black");
            Expect(m.GetFloat("_Absent") == 0, "an absent float is 0");
            Expect(Same(m.GetMatrix("_Absent"), Identity()), "an absent matrix is the identity");
            Expect(m.GetTexture("_Absent") == null, "an absent texture is null");
            Expect(!m.HasProperty("_Absent"), "no absent property");
            Vector2 offset, scale;
            m.Internal_GetTextureOffset("_Absent", out offset);
            m.Internal_GetTextureScale("_Absent", out scale);
            Expect(offset.x == 0 && offset.y == 0 && scale.x == 1 && scale.y == 1, "undeclared offset (0, 0) and scale (1, 1)");

            m.SetFloat("_Shininess", 0.25f);
            m.SetColor("_Color", MakeColor(0.5f, 0.25f, 1, 1));
            Matrix4x4 mat = Identity();
            mat.m03 = 7;
            m.SetMatrix("_Placement", mat);
            Expect(m.GetFloat("_Shininess") == 0.25f && m.HasProperty("_Shininess"), "a float by name");
            Color c = m.GetColor("_Color");
            Expect(c.r == 0.5f && c.g == 0.25f && c.b == 1, "a colour by name");
            Expect(Same(m.GetMatrix("_Placement"), mat), "a matrix by name");
            Vector2 v;
            v.x = 0.5f;
            v.y = 0.25f;
            m.SetTextureOffset("_MainTex", v);
            v.x = 2;
            v.y = 3;
            m.SetTextureScale("_MainTex", v);
            m.Internal_GetTextureOffset("_MainTex", out offset);
            m.Internal_GetTextureScale("_MainTex", out scale);
            Expect(offset.x == 0.5f && offset.y == 0.25f && scale.x == 2 && scale.y == 3, "offset and scale written through");

            m.renderQueue = 3000;
            Expect(m.renderQueue == 3000, "render queue 3000 reads " + m.renderQueue);

            Material copy = new Material(m);
            Expect(copy.name == m.name && copy.shader == m.shader && copy.GetFloat("_Shininess") == 0.25f,
                   "a copy has the name, shader and saved properties");

            // Lerp clamps t.
            Material a = new Material(twoPassText), b = new Material(twoPassText);
            a.SetFloat("_Shininess", 0);
            b.SetFloat("_Shininess", 10);
            m.Lerp(a, b, -1);
            Expect(m.GetFloat("_Shininess") == 0, "t -1 is 0: " + m.GetFloat("_Shininess"));
            m.Lerp(a, b, 2);
            Expect(m.GetFloat("_Shininess") == 10, "t 2 is 1: " + m.GetFloat("_Shininess"));
            m.Lerp(a, b, 0.5f);
            Expect(m.GetFloat("_Shininess") == 5, "t 0.5: " + m.GetFloat("_Shininess"));
            Expect(Thrown(() => m.Lerp(null, b, 0.5f)) == kEmptyNull && Thrown(() => m.Lerp(a, null, 0.5f)) == kEmptyNull,
                   "a null material raises");

            b.SetFloat("_Other", 4);
            m.CopyPropertiesFromMaterial(b);
            Expect(m.GetFloat("_Shininess") == 10 && m.GetFloat("_Other") == 4, "the other's sheet copied");

            Material tagged = new Material(fallbackTagText);
            Expect(tagged.GetTag("Kind", false, "none") == "none", "without fallbacks only the first subshader: " + tagged.GetTag("Kind", false, "none"));
            Expect(tagged.GetTag("Kind", true, "none") == "second", "with fallbacks every subshader: " + tagged.GetTag("Kind", true, "none"));
            Expect(tagged.GetTag("First", false, "none") == "yes", "the first subshader's own tag");

            // Static properties reach every material of the shader.
            Material other = new Material(m.shader);
            m.shader.SetStaticFloat("_Static", 3);
            Expect(m.GetFloat("_Static") == 3 && other.GetFloat("_Static") == 3, "both materials of the shader have it");
            m.shader.SetStaticColor("_StaticColor", MakeColor(1, 0, 0, 1));
            Expect(other.GetColor("_StaticColor").r == 1 && m.GetColor("_StaticColor").r == 1, "the static colour");
            // The static getters read the shader's declared values.
            Expect(m.shader.GetStaticFloat("_Static") == 0 && m.shader.GetStaticColor("_StaticColor").b == 0, "the declared statics");
            m.shader.SetStaticTexture("_StaticTex", null);
            Expect(m.shader.GetStaticTexture("_StaticTex") == null, "a null static texture");
            m.shader = null;
            Expect(m.shader != null, "a material without shader reads the default shader");
            return Done();
        }

        public static Shader FindShader(string name)
        {
            return Shader.Find(name);
        }

        public static void Keyword(string name, bool on)
        {
            if (on)
                Shader.EnableKeyword(name);
            else
                Shader.DisableKeyword(name);
        }

        public static string GlobalCases(Texture texture)
        {
            Shader.SetGlobalColor("_GlobalTint", MakeColor(0.25f, 0.5f, 0.75f, 1));
            Shader.SetGlobalFloat("_GlobalFloat", 1.5f);
            Matrix4x4 m = Identity();
            m.m03 = 2;
            m.m13 = 3;
            Shader.SetGlobalMatrix("_GlobalMatrix", m);
            Shader.SetGlobalTexture("_GlobalTex", texture);
            Expect(Thrown(() => Shader.SetGlobalTexture("_GlobalTex", null)) == kEmptyNull, "a null global texture raises");
            Shader.SetGlobalTexGenMode("_GlobalTex", 2);
            Shader.SetGlobalTextureMatrixName("_GlobalTex", "_GlobalMatrix");
            Shader.SetGlobalTexGenMode("_NoSuchTexture", 2);
            Shader.SetGlobalTextureMatrixName("_NoSuchTexture", "_GlobalMatrix");
            return Done();
        }

        public static MaterialPropertyBlock NewBlock()
        {
            return new MaterialPropertyBlock();
        }

        public static void FillBlock(MaterialPropertyBlock block, int kind, int count, int nameID)
        {
            Vector4 v;
            v.x = 1;
            v.y = 2;
            v.z = 3;
            v.w = 4;
            for (int i = 0; i < count; ++i)
            {
                if (kind == 0)
                    block.AddFloat(nameID, i);
                else if (kind == 1)
                    block.AddVector(nameID, v);
                else if (kind == 2)
                    block.AddColor(nameID, MakeColor(1, 0, 0, 1));
                else
                    block.AddMatrix(nameID, Identity());
            }
        }

        public static void ClearBlock(MaterialPropertyBlock block)
        {
            block.Clear();
        }

        // After DestroyBlock every row of the block raises.
        public static string DestroyedBlockRaises()
        {
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.DestroyBlock();
            Expect(Thrown(() => block.AddFloat(1, 1)) == kEmptyNull, "AddFloat after DestroyBlock");
            Expect(Thrown(() => block.AddVector(1, new Vector4())) == kEmptyNull, "AddVector after DestroyBlock");
            Expect(Thrown(() => block.AddColor(1, new Color())) == kEmptyNull, "AddColor after DestroyBlock");
            Expect(Thrown(() => block.AddMatrix(1, Identity())) == kEmptyNull, "AddMatrix after DestroyBlock");
            Expect(Thrown(() => block.Clear()) == kEmptyNull, "Clear after DestroyBlock");
            Expect(Thrown(() => block.DestroyBlock()) == "", "a second DestroyBlock does nothing");
            return Done();
        }

        // ---- Textures ----

        // The exception of each creation: "" when it succeeds.
        public static string CreateTexture2D(int width, int height, int format)
        {
            return Thrown(() => new Texture2D(width, height, format, false));
        }

        public static string CreateCubemap(int size, int format)
        {
            return Thrown(() => new Cubemap(size, format, false));
        }

        public static string TextureCases()
        {
            Texture2D t = new Texture2D(8, 4, 5, true);
            Expect(t.format == 5 && Texture.Internal_GetWidth(t) == 8 && Texture.Internal_GetHeight(t) == 4, "an 8 x 4 ARGB32 texture");
            Expect(t.mipmapCount == 4, "four mip levels: " + t.mipmapCount);
            string[] expected = { "Texture::SetPixel is not implemented", "Texture2D::GetPixel is not implemented",
                                  "Texture2D::GetPixelBilinear is not implemented", "Texture2D::SetPixels is not implemented",
                                  "Texture2D::GetPixels is not implemented", "Cubemap::SetPixel is not implemented",
                                  "Cubemap::GetPixel is not implemented" };
            Cubemap cube = new Cubemap(16, 5, false);
            Action[] calls = { () => t.SetPixel(0, 0, new Color()), () => t.GetPixel(0, 0), () => t.GetPixelBilinear(0, 0),
                               () => t.SetPixels(0, 0, 1, 1, new Color[1], 0), () => t.GetPixels(0, 0, 1, 1, 0),
                               () => cube.SetPixel(0, 0, 0, new Color()), () => cube.GetPixel(0, 0, 0) };
            for (int i = 0; i < calls.Length; ++i)
            {
                string thrown = Thrown(calls[i]);
                Expect(thrown == "System.NotImplementedException: " + expected[i], "pixel row " + i + " threw '" + thrown + "'");
            }
            Expect(cube.format == 5, "the cube map's format");
            cube.Apply(false);

            Expect(t.LoadImage(new byte[] { 1, 2, 3 }), "LoadImage is true");
            Expect(Texture.Internal_GetWidth(t) == 8 && Texture.Internal_GetHeight(t) == 8 && t.format == 3, "an 8 x 8 RGB24 placeholder");
            Expect(t.LoadImage(null), "LoadImage of null is true too");
            Expect(t.EncodeToPNG() == null, "no PNG");

            Expect(t.Resize(16, 16, 5, false) && Texture.Internal_GetWidth(t) == 16 && t.format == 5, "Resize");
            Expect(t.Internal_ResizeWH(32, 8) && Texture.Internal_GetWidth(t) == 32 && Texture.Internal_GetHeight(t) == 8 && t.format == 5,
                   "Internal_ResizeWH keeps the format");
            Expect(!t.Resize(16, 16, 12, false), "Resize refuses a compressed format");

            t.filterMode = 2;
            t.anisoLevel = 3;
            t.wrapMode = 1;
            t.mipMapBias = 0.5f;
            Expect(t.filterMode == 2 && t.anisoLevel == 3 && t.wrapMode == 1 && t.mipMapBias == 0.5f, "the settings read back");
            return Done();
        }

        public static Rect[] Pack(Texture2D atlas, Texture2D[] textures, int maximum)
        {
            return atlas.PackTextures(textures, 0, maximum);
        }

        public static void ReadPixels(Texture2D texture, float x, float y, float width, float height)
        {
            texture.ReadPixels(MakeRect(x, y, width, height), 1, 2, false);
        }

        public static void Apply(Texture2D texture, bool mipmaps)
        {
            texture.Apply(mipmaps);
        }

        public static void SetFilterMode(Texture texture, int mode)
        {
            texture.filterMode = mode;
        }

        public static void SetMasterTextureLimit(int limit)
        {
            Texture.masterTextureLimit = limit;
        }

        public static string RenderTextureCases()
        {
            RenderTexture rt = new RenderTexture(64, 32, 24);
            Expect(RenderTexture.Internal_GetWidth(rt) == 64 && RenderTexture.Internal_GetHeight(rt) == 32 && rt.depth == 24, "64 x 32, depth 24");
            int[] bits = { 8, 32, -1, 0, 16, 17 };
            int[] read = { 16, 24, 0, 0, 16, 24 };
            for (int i = 0; i < bits.Length; ++i)
            {
                rt.depth = bits[i];
                Expect(rt.depth == read[i], "depth " + bits[i] + " reads " + rt.depth);
            }
            rt.isPowerOfTwo = true;
            rt.useMipMap = false;
            rt.isCubemap = false;
            rt.format = 0;
            Expect(rt.isPowerOfTwo && !rt.useMipMap && !rt.isCubemap && rt.format == 0, "the flags read back");
            Expect(!rt.IsCreated() && rt.Create() && rt.IsCreated(), "Create makes the device texture");
            RenderTexture.active = rt;
            Expect(RenderTexture.active == rt, "the active target");
            RenderTexture.active = null;
            Expect(RenderTexture.active == null, "the screen again");
            Vector2 offset;
            rt.Internal_GetTexelOffset(out offset);
            Expect(offset.x == 0 && offset.y == 0, "no half-texel offset on this device");
            rt.SetBorderColor(MakeColor(1, 0, 0, 1));
            rt.SetGlobalShaderProperty("_ScriptTarget");
            rt.Release();
            Expect(!rt.IsCreated(), "Release");
            RenderTexture temp = RenderTexture.GetTemporary(32, 32, 8);
            Expect(temp != null && temp.depth == 16, "a depth-16 temporary");
            RenderTexture.ReleaseTemporary(temp);
            RenderTexture.ReleaseTemporary(null);
            return Done();
        }

        public static RenderTexture NewRenderTexture()
        {
            return new RenderTexture(256, 256, 24);
        }

        public static void SetRenderTextureSize(RenderTexture rt, int width, int depth, bool cubemap)
        {
            RenderTexture.Internal_SetWidth(rt, width);
            rt.depth = depth;
            rt.isCubemap = cubemap;
        }

        public static void ReleaseTemporary(RenderTexture rt)
        {
            RenderTexture.ReleaseTemporary(rt);
        }

        public static bool SetRenderTexturesEnabled(bool on)
        {
            RenderTexture.enabled = on;
            return RenderTexture.enabled && SystemInfo.supportsRenderTextures;
        }

        public static string MovieCases(MovieTexture movie)
        {
            movie.Play();
            movie.Pause();
            movie.Stop();
            Expect(!movie.isPlaying && !movie.isReadyToPlay && !movie.loop, "not playing, not ready, no loop");
            movie.loop = true;
            Expect(!movie.loop, "set_loop changes nothing");
            Expect(movie.audioClip == null, "no audio clip");
            MovieTexture none = null;
            Expect(Thrown(() => { bool l = none.loop; }) .StartsWith(kEmptyNull), "get_loop on null raises");
            Expect(Thrown(() => { none.loop = false; }).StartsWith(kEmptyNull), "set_loop on null raises");
            return Done();
        }

        // ---- Meshes and renderers ----

        static Vector2 V2(float x, float y)
        {
            Vector2 v;
            v.x = x;
            v.y = y;
            return v;
        }

        static bool SameInts(int[] a, int[] b)
        {
            if (a.Length != b.Length)
                return false;
            for (int i = 0; i < a.Length; ++i)
                if (a[i] != b[i])
                    return false;
            return true;
        }

        static Mesh Quad()
        {
            Mesh m = new Mesh();
            m.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(1, 1, 0), new Vector3(0, 1, 0) };
            m.triangles = new int[] { 0, 1, 2, 0, 2, 3 };
            return m;
        }

        public static string MeshChannelCases()
        {
            Mesh m = Quad();
            Expect(m.vertexCount == 4 && m.vertices.Length == 4 && m.vertices[2].x == 1 && m.vertices[2].y == 1, "four vertices");
            Vector2[] uv = { V2(0.1f, 0.2f), V2(0.9f, 0.3f), V2(0.7f, 0.77f), V2(-0.25f, 1.5f) };
            m.uv = uv;
            Vector2[] back = m.uv;
            bool near = back.Length == 4;
            for (int i = 0; near && i < 4; ++i)
                near = Near(back[i].x, uv[i].x, 1.0f / 4096) && Near(back[i].y, uv[i].y, 1.0f / 4096);
            Expect(near, "the UVs within 1/4096");
            m.uv2 = uv;
            Expect(m.uv2.Length == 4 && Near(m.uv2[1].x, 0.9f, 1.0f / 4096), "the second UVs");
            m.uv = new Vector2[] { V2(8, 0), V2(0, 0), V2(0, 0), V2(0, 0) };
            Expect(m.uv[0].x == -8, "a UV of 8 wraps to -8: " + m.uv[0].x);
            Vector3[] normals = { new Vector3(0, 0, -1), new Vector3(0.6f, 0, -0.8f), new Vector3(0.3f, 0.4f, -0.866f), new Vector3(1, 0, 0) };
            m.normals = normals;
            Vector3[] nb = m.normals;
            near = nb.Length == 4;
            for (int i = 0; near && i < 4; ++i)
                near = Near(nb[i], normals[i], 1.0f / 16384);
            Expect(near, "the normals within 1/16384");
            Expect(m.colors.Length == 0, "no colours: an empty array, not " + m.colors.Length);
            Color[] colors = { MakeColor(1, 0, 0, 1), MakeColor(0, 0.5f, 0, 1), MakeColor(0.2f, 0.4f, 0.6f, 0.8f), MakeColor(0, 0, 0, 0) };
            m.colors = colors;
            Color[] cb = m.colors;
            near = cb.Length == 4;
            for (int i = 0; near && i < 4; ++i)
                near = Near(cb[i].r, colors[i].r, 1.0f / 255) && Near(cb[i].g, colors[i].g, 1.0f / 255) &&
                       Near(cb[i].b, colors[i].b, 1.0f / 255) && Near(cb[i].a, colors[i].a, 1.0f / 255);
            Expect(near, "four colours within 1/255");

            Expect(Thrown(() => m.vertices = null) == kEmptyNull, "null vertices raise");
            Expect(Thrown(() => m.tangents = null) == kEmptyNull, "null tangents raise");
            m.normals = null;
            m.uv = null;
            m.colors = null;
            Expect(m.normals.Length == 0 && m.uv.Length == 0 && m.colors.Length == 0 && m.vertexCount == 4, "null normals, UVs and colours clear");
            Expect(m.tangents.Length == 0, "no tangents");

            BoneWeight[] weights = new BoneWeight[4];
            for (int i = 0; i < 4; ++i)
            {
                weights[i].weight0 = 0.75f;
                weights[i].weight1 = 0.25f;
                weights[i].boneIndex0 = i % 3;
                weights[i].boneIndex1 = 2;
            }
            m.boneWeights = weights;
            BoneWeight[] wb = m.boneWeights;
            Expect(wb.Length == 4 && wb[1].weight0 == 0.75f && wb[1].weight1 == 0.25f && wb[1].boneIndex0 == 1 && wb[1].boneIndex1 == 2 &&
                   wb[3].boneIndex0 == 0, "bone weights round trip");
            Matrix4x4 pose = Identity();
            pose.m03 = 2;
            m.bindposes = new Matrix4x4[] { Identity(), pose };
            Expect(m.bindposes.Length == 2 && m.bindposes[1].m03 == 2, "bind poses round trip");

            m.RecalculateBounds();
            Bounds b = m.bounds;
            Expect(Near(b.m_Center, new Vector3(0.5f, 0.5f, 0), 1e-6f) && Near(b.m_Extents, new Vector3(0.5f, 0.5f, 0), 1e-6f), "recalculated bounds");
            Bounds set;
            set.m_Center = new Vector3(1, 2, 3);
            set.m_Extents = new Vector3(4, 5, 6);
            m.bounds = set;
            Expect(Near(m.bounds.m_Center, set.m_Center, 0) && Near(m.bounds.m_Extents, set.m_Extents, 0), "set bounds");
            m.RecalculateNormals();
            Expect(m.normals.Length == 4 && Near(m.normals[0], new Vector3(0, 0, 1), 1e-3f) || Near(m.normals[0], new Vector3(0, 0, -1), 1e-3f),
                   "recalculated normals");
            m.Clear();
            Expect(m.vertexCount == 0, "Clear");
            return Done();
        }

        public static void SetTangents(Mesh m)
        {
            m.tangents = new Vector4[4];
        }

        public static string TriangleCases()
        {
            Mesh m = Quad();
            m.subMeshCount = 2;
            m.SetTriangles(new int[] { 0, 1, 2 }, 0);
            m.SetTriangles(new int[] { 0, 2, 3 }, 1);
            Expect(m.subMeshCount == 2 && SameInts(m.GetTriangles(1), new int[] { 0, 2, 3 }), "per submesh");
            Expect(SameInts(m.triangles, new int[] { 0, 1, 2, 0, 2, 3 }), "all submeshes");
            m.triangles = new int[] { 0, 1, 2, 0, 2, 3 };
            Expect(m.subMeshCount == 1, "set_triangles leaves one submesh: " + m.subMeshCount);
            Expect(m.GetTriangleStrip(0).Length == 0, "a list submesh has no strip");
            m.Optimize();
            int[] strip = m.GetTriangleStrip(0);
            Expect(strip.Length >= 4, "Optimize makes the list a strip: " + strip.Length);
            Expect(m.GetTriangles(0).Length == 6, "a strip read as a list: " + m.GetTriangles(0).Length);
            m.subMeshCount = 2;
            m.SetTriangleStrip(new int[] { 0, 1, 3, 2 }, 1);
            Expect(SameInts(m.GetTriangleStrip(1), new int[] { 0, 1, 3, 2 }), "a strip of submesh 1");
            m.SetTriangles(new int[] { 0, 1, 2 }, 5);
            Expect(m.GetTriangles(5).Length == 0, "a bad submesh reads nothing");
            return Done();
        }

        public static string RendererCases(Renderer r, Renderer empty)
        {
            Material first = r.material;
            Material again = r.material;
            Expect(first != null && first == again, "material twice gives one instance");
            Expect(r.sharedMaterial == first, "sharedMaterial then gives it too");
            Expect(first.name.EndsWith(" (Instance)"), "an instance: " + first.name);
            Material[] shared = r.sharedMaterials;
            Expect(shared.Length == 2, "two slots: " + shared.Length);
            r.sharedMaterials = new Material[] { shared[0], shared[1], shared[1] };
            Expect(r.sharedMaterials.Length == 3, "three slots");
            r.materials = new Material[] { shared[1], null };
            Material[] two = r.sharedMaterials;
            Expect(two.Length == 2 && two[0] == shared[1] && two[1] == null, "two of three leave two; null clears its slot");
            Expect(Thrown(() => r.materials = null) == kEmptyNull && Thrown(() => r.sharedMaterials = null) == kEmptyNull, "null arrays raise");
            Material[] instances = r.materials;
            Expect(instances.Length == 2 && instances[0] != shared[1], "materials instantiates every slot");
            r.sharedMaterial = shared[0];
            Expect(r.sharedMaterial == shared[0], "sharedMaterial set");
            Expect(empty.sharedMaterial == null, "no slot: no shared material");
            empty.sharedMaterial = shared[0];
            Expect(empty.sharedMaterials.Length == 1 && empty.sharedMaterial == shared[0], "a slot made for it");

            r.castShadows = false;
            r.receiveShadows = false;
            Expect(!r.castShadows && !r.receiveShadows, "shadow flags");
            r.castShadows = true;
            r.receiveShadows = true;
            r.lightmapIndex = 3;
            Expect(r.lightmapIndex == 3, "lightmap index 3");
            r.lightmapIndex = -1;
            Expect(r.lightmapIndex == -1, "lightmap index -1");
            r.lightmapIndex = 300;
            Expect(r.lightmapIndex == -1, "300 stores none: " + r.lightmapIndex);
            Vector4 tiling;
            tiling.x = 2;
            tiling.y = 3;
            tiling.z = 0.5f;
            tiling.w = 0.25f;
            r.lightmapTilingOffset = tiling;
            Expect(r.lightmapTilingOffset.y == 3 && r.lightmapTilingOffset.w == 0.25f, "tiling and offset");
            r.enabled = false;
            Expect(!r.enabled, "disabled");
            r.enabled = true;
            return Done();
        }

        public static Bounds RendererBounds(Renderer r)
        {
            return r.bounds;
        }

        public static void RenderNow(Renderer r, int index)
        {
            r.Render(index);
        }

        public static string MeshFilterCases(MeshFilter filter)
        {
            Mesh shared = filter.sharedMesh;
            Mesh own = filter.mesh;
            Expect(own != shared && own.name == shared.name + " Instance", "mesh copies the shared mesh: " + own.name);
            Expect(filter.mesh == own && filter.sharedMesh == own, "once");
            filter.sharedMesh = shared;
            Expect(filter.sharedMesh == shared, "the shared mesh again");
            filter.mesh = own;
            Expect(filter.sharedMesh == own, "set_mesh");
            filter.sharedMesh = shared;
            return Done();
        }

        public static string SkinnedCases(SkinnedMeshRenderer skinned, Transform a, Transform b)
        {
            Transform[] bones = skinned.bones;
            Expect(bones.Length == 3, "three bones: " + bones.Length);
            skinned.bones = new Transform[] { a, null, b };
            Transform[] back = skinned.bones;
            Expect(back.Length == 3 && back[0] == a && (object)back[1] == null && back[2] == b, "a null bone stays null");
            skinned.bones = null;
            Expect(skinned.bones.Length == 0, "null gives no bones");
            skinned.quality = 2;
            Expect(skinned.quality == 2, "quality");
            Mesh mesh = skinned.sharedMesh;
            skinned.sharedMesh = null;
            Expect(skinned.sharedMesh == null, "no mesh");
            skinned.sharedMesh = mesh;
            Expect(skinned.sharedMesh == mesh, "the mesh again");
            skinned.skinNormals = false;
            Expect(!skinned.skinNormals, "skin normals");
            skinned.updateWhenOffscreen = true;
            Expect(skinned.updateWhenOffscreen, "updated off screen");
            return Done();
        }

        // ---- Immediate drawing ----

        // A batch of count vertices in the mode; "" or the exception.
        public static string Batch(int mode, int count)
        {
            return Thrown(() =>
            {
                GL.Begin(mode);
                for (int i = 0; i < count; ++i)
                {
                    GL.Color(MakeColor(1, 0, 0, 1));
                    GL.Vertex3(i % 2, i / 2 % 2, 0);
                }
                GL.End();
            });
        }

        public static void End()
        {
            GL.End();
        }

        public static void TexCoords()
        {
            GL.TexCoord(new Vector3(0.25f, 0.5f, 0));
            GL.MultiTexCoord(2, new Vector3(0.75f, 0.75f, 0));
            GL.MultiTexCoord(-1, new Vector3(0.75f, 0.75f, 0));
            GL.MultiTexCoord2(2, 0.9f, 0.9f);
            GL.MultiTexCoord3(-1, 0.9f, 0.9f, 0);
            GL.TexCoord2(0.25f, 0.5f);
            GL.TexCoord3(0.25f, 0.5f, 0);
        }

        public static void OrthoQuad()
        {
            GL.PushMatrix();
            GL.LoadOrtho();
            GL.Begin(7);
            GL.Color(MakeColor(0, 1, 0, 1));
            GL.Vertex3(0.25f, 0.25f, 0);
            GL.Vertex3(0.75f, 0.25f, 0);
            GL.Vertex3(0.75f, 0.75f, 0);
            GL.Vertex3(0.25f, 0.75f, 0);
            GL.End();
            GL.PopMatrix();
        }

        public static void LoadPixelMatrix()
        {
            GL.LoadPixelMatrix();
        }

        public static void Viewport(float x, float y, float width, float height)
        {
            GL.Viewport(MakeRect(x, y, width, height));
        }

        public static void Push(int times)
        {
            for (int i = 0; i < times; ++i)
                GL.PushMatrix();
        }

        public static void Pop(int times)
        {
            for (int i = 0; i < times; ++i)
                GL.PopMatrix();
        }

        public static string MatrixCases()
        {
            Matrix4x4 m = Identity();
            m.m03 = 4;
            GL.PushMatrix();
            GL.modelview = m;
            Expect(GL.modelview.m03 == 4, "the model-view set");
            GL.MultMatrix(m);
            Expect(GL.modelview.m03 == 8, "multiplied: " + GL.modelview.m03);
            GL.LoadIdentity();
            Expect(Same(GL.modelview, Identity()), "identity");
            GL.LoadProjectionMatrix(m);
            GL.LoadPixelMatrixArgs(0, 100, 0, 50);
            GL.PopMatrix();
            return Done();
        }

        public static void RevertBackfacing(bool on)
        {
            GL.SetRevertBackfacing(on);
        }

        public static void Clear(bool depth, bool color)
        {
            GL.Clear(depth, color, MakeColor(0, 0, 1, 1));
        }

        public static void DrawMesh(Mesh mesh, Material material, int layer, Camera camera, MaterialPropertyBlock block)
        {
            Matrix4x4 m = Identity();
            m.m23 = 5;
            Graphics.Internal_DrawMeshMatrix(mesh, m, material, layer, camera, 0, block, true, true);
        }

        public static void DrawMeshTR(Mesh mesh, Material material, int layer, Camera camera)
        {
            Quaternion q = new Quaternion(0, 0, 0, 1);
            Graphics.Internal_DrawMeshTR(mesh, new Vector3(0, 0, 5), q, material, layer, camera, 0, null, false, false);
        }

        public static string DrawMeshNow(Mesh mesh)
        {
            Quaternion q = new Quaternion(0, 0, 0, 1);
            Graphics.Internal_DrawMeshNow1(mesh, new Vector3(0, 0, 5), q, 0);
            Graphics.Internal_DrawMeshNow2(mesh, Identity(), -1);
            Expect(Thrown(() => Graphics.Internal_DrawMeshNow1(null, new Vector3(0, 0, 5), q, 0)) == kEmptyNull, "a null mesh raises");
            Expect(Thrown(() => Graphics.Internal_DrawMeshNow2(null, Identity(), 0)) == kEmptyNull, "a null mesh raises (matrix)");
            return Done();
        }

        public static void DrawTexture(Texture texture)
        {
            Graphics.DrawTexture(MakeRect(10, 10, 64, 32), texture, MakeRect(0, 0, 1, 1), 0, 0, 0, 0, MakeColor(0.5f, 0.5f, 0.5f, 0.5f), null);
        }

        public static void SetupVertexLights(Light[] lights)
        {
            Graphics.SetupVertexLights(lights);
        }

        public static Plane[] ExtractPlanes(Matrix4x4 m, int count)
        {
            Plane[] planes = new Plane[count];
            GeometryUtility.Internal_ExtractPlanes(planes, m);
            GeometryUtility.Internal_ExtractPlanes(null, m);
            return planes;
        }

        public static bool TestPlanes(Plane[] planes, Vector3 center, Vector3 extent)
        {
            Bounds b;
            b.m_Center = center;
            b.m_Extents = extent;
            return GeometryUtility.TestPlanesAABB(planes, b);
        }

        // ---- Lights and settings ----

        public static string LightCases(Light l)
        {
            l.intensity = 10;
            Expect(l.intensity == 8, "intensity 10 reads " + l.intensity);
            l.intensity = -1;
            Expect(l.intensity == 0, "intensity -1 reads " + l.intensity);
            l.intensity = 1;
            l.range = -5;
            Expect(l.range == 0, "range -5 reads " + l.range);
            l.range = 10;
            l.shadowConstantBias = 20;
            Expect(l.shadowConstantBias == 20, "the bias is stored unclamped");
            l.spotAngle = 200;
            Expect(l.spotAngle == 179 && l.shadowConstantBias == 10, "the spot angle's check clamps: " + l.spotAngle + ", " + l.shadowConstantBias);
            l.spotAngle = 30;
            l.type = 2;
            l.color = MakeColor(1, 0.5f, 0.25f, 1);
            l.attenuate = false;
            Expect(l.type == 2 && l.color.g == 0.5f && !l.attenuate, "type, colour and attenuation");
            l.attenuate = true;
            l.shadows = 1;
            l.shadowStrength = 0.5f;
            l.shadowObjectSizeBias = 3;
            l.renderMode = 1;
            l.cullingMask = 0x0F;
            Expect(l.shadows == 1 && l.shadowStrength == 0.5f && l.shadowObjectSizeBias == 3 && l.renderMode == 1 && l.cullingMask == 0x0F,
                   "the stored-only fields, unclamped");
            l.cullingMask = -1;
            l.cookie = null;
            l.flare = null;
            Expect(l.cookie == null && l.flare == null, "no cookie, no flare");
            return Done();
        }

        // Calls setter i of the light's plain setters with a new value.
        public static void SetLightField(Light l, int i)
        {
            switch (i)
            {
                case 0: l.type = l.type == 1 ? 2 : 1; break;
                case 1: l.color = MakeColor(l.color.r * 0.5f, 1, 1, 1); break;
                case 2: l.intensity = l.intensity == 2 ? 3 : 2; break;
                case 3: l.attenuate = !l.attenuate; break;
                case 4: l.range = l.range + 1; break;
                case 5: l.spotAngle = l.spotAngle == 40 ? 50 : 40; break;
                case 6: l.shadows = l.shadows == 1 ? 2 : 1; break;
                case 7: l.shadowStrength = l.shadowStrength * 0.5f; break;
                case 8: l.shadowConstantBias = l.shadowConstantBias * 0.5f; break;
                case 9: l.shadowObjectSizeBias = l.shadowObjectSizeBias * 0.5f; break;
                case 10: l.renderMode = l.renderMode == 1 ? 2 : 1; break;
                case 11: l.cullingMask = l.cullingMask ^ 4; break;
            }
        }

        public static Light[] GetLights(int type, int layer)
        {
            return Light.GetLights(type, layer);
        }

        public static string SettingsCases()
        {
            RenderSettings.fog = true;
            Expect(RenderSettings.fog, "fog on");
            RenderSettings.fogColor = MakeColor(0.5f, 0.5f, 0.5f, 1);
            RenderSettings.fogDensity = 0.25f;
            RenderSettings.ambientLight = MakeColor(0.1f, 0.2f, 0.3f, 1);
            RenderSettings.haloStrength = 0.75f;
            RenderSettings.flareStrength = 0.5f;
            Expect(RenderSettings.fogColor.r == 0.5f && RenderSettings.fogDensity == 0.25f && RenderSettings.ambientLight.b == 0.3f &&
                   RenderSettings.haloStrength == 0.75f && RenderSettings.flareStrength == 0.5f, "colours and strengths");
            RenderSettings.skybox = null;
            Expect(RenderSettings.skybox == null, "no skybox");

            QualitySettings.currentLevel = 9;
            Expect(QualitySettings.currentLevel == 5, "level 9 reads " + QualitySettings.currentLevel);
            QualitySettings.currentLevel = -1;
            Expect(QualitySettings.currentLevel == 0, "level -1 reads " + QualitySettings.currentLevel);
            QualitySettings.DecreaseLevel();
            Expect(QualitySettings.currentLevel == 0, "DecreaseLevel at 0 stays 0");
            QualitySettings.IncreaseLevel();
            Expect(QualitySettings.currentLevel == 1, "IncreaseLevel");
            QualitySettings.pixelLightCount = 7;
            QualitySettings.shadowCascades = 2;
            QualitySettings.shadowDistance = 33;
            QualitySettings.softVegetation = true;
            Expect(QualitySettings.pixelLightCount == 7 && Light.pixelLightCount == 7 && QualitySettings.shadowCascades == 2 &&
                   QualitySettings.shadowDistance == 33 && QualitySettings.softVegetation, "the current level's values");
            Light.pixelLightCount = 3;
            Expect(QualitySettings.pixelLightCount == 3, "Light.pixelLightCount is the level's");
            QualitySettings.currentLevel = 5;
            return Done();
        }

        public static string FogOff()
        {
            RenderSettings.fog = true;
            RenderSettings.fog = false;
            Expect(!RenderSettings.fog, "fog off");
            return Done();
        }

        public static void IncreaseLevel()
        {
            QualitySettings.IncreaseLevel();
        }

        public static LightmapPack[] GetLightmaps()
        {
            return LightmapSettings.lightmaps;
        }

        public static string SetLightmaps(Texture2D a)
        {
            LightmapPack first = new LightmapPack();
            first.lightmap = a;
            LightmapPack none = new LightmapPack();
            LightmapSettings.lightmaps = new LightmapPack[] { first, none };
            Expect(Thrown(() => LightmapSettings.lightmaps = null) == kEmptyNull, "a null array raises");
            Expect(Thrown(() => LightmapSettings.lightmaps = new LightmapPack[] { first, null }) == kEmptyNull, "a null element raises");
            LightmapPack[] back = LightmapSettings.lightmaps;
            Expect(back.Length == 2 && back[0].lightmap == a && back[1].lightmap == null, "the packs read back");
            return Done();
        }

        public static string EffectCases(Skybox sky, LensFlare flare, Projector projector, Material material)
        {
            sky.material = material;
            Expect(sky.material == material, "the skybox material");
            sky.material = null;
            Expect(sky.material == null, "no skybox material");
            flare.brightness = 2;
            flare.color = MakeColor(1, 0, 0, 1);
            flare.flare = null;
            Expect(flare.brightness == 2 && flare.color.r == 1 && flare.flare == null, "the lens flare");
            projector.nearClipPlane = 0.5f;
            projector.farClipPlane = 50;
            projector.fieldOfView = 45;
            projector.aspectRatio = 2;
            projector.orthographic = true;
            projector.orthographicSize = 3;
            projector.ignoreLayers = 6;
            Expect(projector.nearClipPlane == 0.5f && projector.farClipPlane == 50 && projector.fieldOfView == 45 &&
                   projector.aspectRatio == 2 && projector.orthographic && projector.orthographicSize == 3 && projector.ignoreLayers == 6,
                   "the projector's fields");
            return Done();
        }

        public static void SetProjectorMaterial(Projector projector, Material material)
        {
            projector.material = material;
        }

        public static void SetProjectorNear(Projector projector, float near)
        {
            projector.nearClipPlane = near;
        }

        // ---- Every instance row of the family's engine-object classes on a dead wrapper ----

        static MovieTexture s_DeadMovie;
        static SkinnedMeshRenderer s_DeadSkinned;

        public static string DeadWrapperRows(int expectedRows, MovieTexture deadMovie, SkinnedMeshRenderer deadSkinned)
        {
            s_DeadMovie = deadMovie;
            s_DeadSkinned = deadSkinned;
            GameObject go = new GameObject("doomed camera");
            Camera camera = (Camera)go.AddComponent("Camera");
            GUILayer layer = (GUILayer)go.AddComponent("GUILayer");
            Object.DestroyImmediate(go, false);
            Expect(camera == null && layer == null, "the wrappers are dead");

            Material material = new Material("Shader \"Doomed\" { SubShader { Pass { } } }");
            Shader shader = material.shader;
            Object.DestroyImmediate(material, true);
            Object.DestroyImmediate(shader, true);
            Expect(material == null && shader == null, "the asset wrappers are dead");

            Texture2D texture = new Texture2D(4, 4, 5, false);
            Cubemap cube = new Cubemap(4, 5, false);
            RenderTexture rt = new RenderTexture(16, 16, 0);
            Object.DestroyImmediate(texture, true);
            Object.DestroyImmediate(cube, true);
            Object.DestroyImmediate(rt, true);
            Expect(texture == null && cube == null && rt == null, "the texture wrappers are dead");

            GameObject drawn = new GameObject("doomed renderer");
            MeshFilter filter = (MeshFilter)drawn.AddComponent("MeshFilter");
            Renderer renderer = (Renderer)drawn.AddComponent("MeshRenderer");
            Mesh mesh = new Mesh();
            Object.DestroyImmediate(drawn, false);
            Object.DestroyImmediate(mesh, true);
            Expect(filter == null && renderer == null && mesh == null && s_DeadSkinned == null, "the mesh wrappers are dead");

            GameObject effects = new GameObject("doomed effects");
            Light lamp = (Light)effects.AddComponent("Light");
            LensFlare lens = (LensFlare)effects.AddComponent("LensFlare");
            Projector projector = (Projector)effects.AddComponent("Projector");
            Skybox sky = (Skybox)effects.AddComponent("Skybox");
            Object.DestroyImmediate(effects, false);
            Expect(lamp == null && lens == null && projector == null && sky == null, "the effect wrappers are dead");

            Type[] classes = { typeof(Light), typeof(Camera), typeof(Shader), typeof(Texture), typeof(Texture2D), typeof(Cubemap), typeof(MeshFilter),
                               typeof(Mesh), typeof(SkinnedMeshRenderer), typeof(Material), typeof(Renderer), typeof(RenderTexture),
                               typeof(MovieTexture), typeof(GUILayer), typeof(LensFlare), typeof(Projector), typeof(Skybox) };
            object[] dead = { lamp, camera, shader, texture, texture, cube, filter, mesh, s_DeadSkinned, material, renderer, rt, s_DeadMovie, layer, lens, projector, sky };
            int rows = Sum(InstanceRowsOnDead(classes, dead));
            Expect(rows == expectedRows, rows + " instance rows, not " + expectedRows);
            return Done();
        }
    }
}
