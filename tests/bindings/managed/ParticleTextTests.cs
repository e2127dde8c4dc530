// The particle, line, trail, text, font and GUI element bindings driven from managed code as
// scripts call them. Each table method returns its failures, one a line (empty when every case
// holds); the small ones act for the native side, which then reads the engine's state.
using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using KelvoEngine;
using static KelvoTest.Checks;
using Object = KelvoEngine.Object;

namespace KelvoTest
{
    public static class ParticleTextTests
    {
        const string kEmptyNull = "System.NullReferenceException: ";
        const string kFiveColors = "KelvoEngine.KelvoException:  Array needs to contain exactly 5 Colors for colorAnimation.";

        static Vector3 V3(float x, float y, float z)
        {
            return new Vector3(x, y, z);
        }

        static bool Same(Vector3 a, Vector3 b)
        {
            return a.x == b.x && a.y == b.y && a.z == b.z;
        }

        static bool Near(float a, float b, float tolerance)
        {
            return Math.Abs(a - b) <= tolerance;
        }

        static bool SameKeys(Keyframe[] a, Keyframe[] b)
        {
            if (a.Length != b.Length)
                return false;
            for (int i = 0; i < a.Length; ++i)
                if (a[i].time != b[i].time || a[i].value != b[i].value || a[i].inTangent != b[i].inTangent ||
                    a[i].outTangent != b[i].outTangent)
                    return false;
            return true;
        }

        // ---- Particle emitters ----

        public static string EmitterPlainRows(ParticleEmitter e)
        {
            e.minSize = 0.25f;
            e.maxSize = -3;
            e.minEnergy = 7;
            e.maxEnergy = 2;
            e.minEmission = 40;
            e.maxEmission = 1;
            e.emitterVelocityScale = -0.5f;
            e.worldVelocity = V3(1, 2, 3);
            e.localVelocity = V3(-1, 0, 4);
            e.rndVelocity = V3(0, 9, 0);
            e.useWorldSpace = false;
            Expect(e.minSize == 0.25f && e.maxSize == -3, "sizes stored as given");
            Expect(e.minEnergy == 7 && e.maxEnergy == 2, "energies stored as given");
            Expect(e.minEmission == 40 && e.maxEmission == 1, "emissions stored as given");
            Expect(e.emitterVelocityScale == -0.5f, "emitterVelocityScale");
            Expect(Same(e.worldVelocity, V3(1, 2, 3)) && Same(e.localVelocity, V3(-1, 0, 4)) &&
                   Same(e.rndVelocity, V3(0, 9, 0)), "velocities");
            Expect(!e.useWorldSpace, "useWorldSpace");
            e.useWorldSpace = true;
            Expect(e.useWorldSpace, "useWorldSpace back on");
            return Done();
        }

        public static void SetEmit(ParticleEmitter e, bool emit)
        {
            e.emit = emit;
        }

        public static bool GetEmit(ParticleEmitter e)
        {
            return e.emit;
        }

        // 25 particles written and read back; energies in seconds within one unit.
        public static string ParticleRoundTrip(ParticleEmitter e)
        {
            Particle[] written = new Particle[25];
            for (int i = 0; i < written.Length; ++i)
            {
                written[i].position = V3(i, -i, 0.5f * i);
                written[i].velocity = V3(0, i, 1);
                written[i].size = 0.1f * (i + 1);
                written[i].energy = 0.37f * i + 0.5f;
                written[i].color = MakeColor(i / 25.0f, 0.5f, 1, 0.25f);
            }
            e.particles = written;
            Expect(e.particleCount == 25, "25 live after the write, not " + e.particleCount);
            Particle[] read = e.particles;
            Expect(read.Length == 25, "25 read back, not " + read.Length);
            for (int i = 0; i < Math.Min(read.Length, written.Length); ++i)
            {
                Particle a = read[i], b = written[i];
                Expect(Same(a.position, b.position) && Same(a.velocity, b.velocity) && a.size == b.size,
                       "particle " + i + " keeps position, velocity and size");
                Expect(Near(a.energy, b.energy, 1.0f / 1024), "particle " + i + " energy " + a.energy + " for " + b.energy);
                Expect(Near(a.color.r, b.color.r, 0.5f / 255 + 1e-6f) && Near(a.color.g, 128 / 255.0f, 1e-6f) &&
                       a.color.b == 1 && a.color.a == 64 / 255.0f, "particle " + i + " colour in bytes");
            }
            return Done();
        }

        public static int WriteParticles(ParticleEmitter e, int count)
        {
            Particle[] particles = new Particle[count];
            for (int i = 0; i < count; ++i)
            {
                particles[i].energy = 10;
                particles[i].size = 1;
            }
            e.particles = particles;
            return e.particleCount;
        }

        public static string EmptyAndNullParticleArrays(ParticleEmitter e)
        {
            WriteParticles(e, 3);
            e.particles = new Particle[0];
            Expect(e.particleCount == 0 && e.particles.Length == 0, "an empty array removes every particle");
            WriteParticles(e, 3);
            string thrown = Thrown(() => e.particles = null);
            Expect(thrown == "", "null threw '" + thrown + "'");
            Expect(e.particleCount == 0, "null removes every particle too");
            return Done();
        }

        public static int Emit2(ParticleEmitter e, int count)
        {
            e.Emit2(count);
            return e.particleCount;
        }

        public static int Emit3(ParticleEmitter e)
        {
            e.Emit3(V3(1, 2, 3), V3(0, 1, 0), 0.5f, 2, MakeColor(1, 0.5f, 0, 1));
            return e.particleCount;
        }

        public static int ClearParticles(ParticleEmitter e)
        {
            e.ClearParticles();
            return e.particleCount;
        }

        // ---- Particle animators ----

        public static string AnimatorRows(ParticleAnimator a)
        {
            a.doesAnimateColor = true;
            a.worldRotationAxis = V3(0, 1, 0);
            a.localRotationAxis = V3(1, 0, 0);
            a.sizeGrow = -0.5f;
            a.rndForce = V3(2, 2, 2);
            a.force = V3(0, -9, 0);
            a.damping = 0.75f;
            a.autodestruct = true;
            Expect(a.doesAnimateColor && Same(a.worldRotationAxis, V3(0, 1, 0)) && Same(a.localRotationAxis, V3(1, 0, 0)),
                   "colour flag and axes");
            Expect(a.sizeGrow == -0.5f && Same(a.rndForce, V3(2, 2, 2)) && Same(a.force, V3(0, -9, 0)) && a.damping == 0.75f,
                   "growth, forces and damping");
            Expect(a.autodestruct, "autodestruct");
            a.autodestruct = false;
            Expect(!a.autodestruct, "autodestruct off");

            Color[] colors = { MakeColor(1.5f, 0.5f, 0, 1), MakeColor(0, 0, 0, 0), MakeColor(1, 1, 1, 1), MakeColor(-1, 0.25f, 0.75f, 2), MakeColor(0.2f, 0.4f, 0.6f, 0.8f) };
            a.colorAnimation = colors;
            Color[] read = a.colorAnimation;
            Expect(read.Length == 5, "five colours read");
            if (read.Length == 5)
            {
                Expect(read[0].r == 1 && read[0].g == 128 / 255.0f && read[0].b == 0 && read[0].a == 1, "clamped and rounded");
                Expect(read[3].r == 0 && read[3].a == 1, "negative and above one clamp");
            }
            string four = Thrown(() => a.colorAnimation = new Color[] { MakeColor(0, 0, 0, 0), MakeColor(0, 0, 0, 0), MakeColor(0, 0, 0, 0), MakeColor(0, 0, 0, 0) });
            Expect(four == kFiveColors, "four colours threw '" + four + "'");
            string none = Thrown(() => a.colorAnimation = null);
            Expect(none == kEmptyNull, "null colours threw '" + none + "'");
            Color[] after = a.colorAnimation;
            Expect(after.Length == 5 && after[0].r == 1 && after[2].g == 1, "a refused set leaves the animation");
            return Done();
        }

        // ---- Particle renderers ----

        public static string RendererRows(ParticleRenderer r)
        {
            r.particleRenderMode = 3;
            r.lengthScale = 4;
            r.velocityScale = -1;
            r.cameraVelocityScale = 0.5f;
            r.maxParticleSize = 0.125f;
            r.uvAnimationXTile = 4;
            r.uvAnimationYTile = 2;
            r.uvAnimationCycles = 3;
            Expect(r.particleRenderMode == 3 && r.lengthScale == 4 && r.velocityScale == -1 && r.cameraVelocityScale == 0.5f &&
                   r.maxParticleSize == 0.125f, "render fields");
            Expect(r.uvAnimationXTile == 4 && r.uvAnimationYTile == 2 && r.uvAnimationCycles == 3, "tile fields");

            Rect[] frames = { MakeRect(0, 0, 0.5f, 0.5f), MakeRect(0.5f, 0, 0.5f, 0.5f), MakeRect(0, 0.5f, 1, 0.5f) };
            r.uvTiles = frames;
            Rect[] read = r.uvTiles;
            Expect(read.Length == 3 && read[2].width == 1 && read[1].x == 0.5f, "three frames read back");
            read[0].x = 7;
            Expect(r.uvTiles[0].x == 0, "uvTiles reads a copy");
            string none = Thrown(() => r.uvTiles = null);
            Expect(none == kEmptyNull, "null frames threw '" + none + "'");
            Expect(r.uvTiles.Length == 3, "a refused set leaves the frames");
            r.uvTiles = new Rect[0];
            Expect(r.uvTiles.Length == 0, "an empty array leaves no table");
            return Done();
        }

        // Two reads are two curves with equal keys; an edit of one reaches neither the other nor
        // the renderer until it is assigned.
        public static string CurveCopies(ParticleRenderer r)
        {
            r.widthCurve = new AnimationCurve(new Keyframe(0, 1), new Keyframe(1, 3));
            AnimationCurve first = r.widthCurve, second = r.widthCurve;
            Expect(!Object.ReferenceEquals(first, second), "two reads give two objects");
            Expect(SameKeys(first.GetKeys(), second.GetKeys()) && first.length == 2, "with equal keys");
            Expect(first.AddKey(0.5f, 9) >= 0, "a key added to the first");
            Expect(first.length == 3 && second.length == 2 && r.widthCurve.length == 2, "the other and the renderer keep two keys");
            Expect(r.widthCurve.Evaluate(0.5f) != 9 && first.Evaluate(0.5f) == 9, "evaluation follows the own keys");
            r.heightCurve = first;
            first.AddKey(0.75f, 1);
            Expect(r.heightCurve.length == 3, "a set copies: a later edit changes nothing");
            r.rotationCurve = second;
            Expect(r.rotationCurve.length == 2, "rotation curve set");
            r.heightCurve = null;
            AnimationCurve empty = r.heightCurve;
            Expect(empty.length == 0 && empty.preWrapMode == 8 && empty.postWrapMode == 8, "null leaves an empty constant curve");
            return Done();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void ReadCurves(ParticleRenderer r, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                AnimationCurve c = r.widthCurve;
                c.AddKey(5 + i, i);
            }
        }

        // Curves read out and dropped, then collected: their finalizers queue the releases.
        public static void DropCurves(ParticleRenderer r, int count)
        {
            ReadCurves(r, count);
            Collect();
        }

        public static void Collect()
        {
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        public static void SetRendererMode(ParticleRenderer r, int mode, int xTile, int yTile, float cycles)
        {
            r.particleRenderMode = mode;
            r.uvAnimationXTile = xTile;
            r.uvAnimationYTile = yTile;
            r.uvAnimationCycles = cycles;
        }

        public static void SetSystemValues(ParticleEmitter e, ParticleAnimator a, float maxEnergy, float damping)
        {
            e.maxEnergy = maxEnergy;
            e.minEnergy = Math.Min(e.minEnergy, maxEnergy);
            a.damping = damping;
        }

        // ---- Lines and trails ----

        public static void LineWidth(LineRenderer line, float start, float end)
        {
            line.SetWidth(start, end);
        }

        public static void LineColors(LineRenderer line, Color start, Color end)
        {
            line.SetColors(start, end);
        }

        public static void LineCount(LineRenderer line, int count)
        {
            line.SetVertexCount(count);
        }

        public static void LinePosition(LineRenderer line, int index, Vector3 position)
        {
            line.SetPosition(index, position);
        }

        public static bool LineWorldSpace(LineRenderer line, bool value)
        {
            line.useWorldSpace = value;
            return line.useWorldSpace;
        }

        public static string TrailRows(TrailRenderer trail)
        {
            trail.time = 2;
            trail.startWidth = 0.5f;
            trail.endWidth = 0.125f;
            trail.autodestruct = true;
            Expect(trail.time == 2 && trail.startWidth == 0.5f && trail.endWidth == 0.125f && trail.autodestruct,
                   "the trail's fields");
            return Done();
        }

        public static void TrailSet(TrailRenderer trail, int which, float value)
        {
            switch (which)
            {
                case 0: trail.time = value; break;
                case 1: trail.startWidth = value; break;
                case 2: trail.endWidth = value; break;
                default: trail.autodestruct = value != 0; break;
            }
        }

        // ---- Texts, fonts and GUI elements ----

        public static string TextMeshText(TextMesh mesh)
        {
            mesh.text = "Grüße, ÅŁ 3D";
            Expect(mesh.text == "Grüße, ÅŁ 3D", "non-ASCII round-trips, read '" + mesh.text + "'");
            mesh.text = "";
            Expect(mesh.text == "", "empty text");
            return Done();
        }

        public static void SetTextMeshText(TextMesh mesh, string text)
        {
            mesh.text = text;
        }

        public static Font TextMeshFont(TextMesh mesh)
        {
            return mesh.font;
        }

        public static void SetTextMeshFont(TextMesh mesh, Font font)
        {
            mesh.font = font;
        }

        public static void SetFontMaterial(Font font, Material material)
        {
            font.material = material;
        }

        public static Material FontMaterial(Font font)
        {
            return font.material;
        }

        public static bool HasCharacter(Font font, int c)
        {
            return font.HasCharacter((char)c);
        }

        public static string FontOffset(Font font)
        {
            Vector2 offset;
            offset.x = 3;
            offset.y = -1.5f;
            font.hackedOffset = offset;
            Expect(font.hackedOffset.x == 3 && font.hackedOffset.y == -1.5f, "hackedOffset");
            return Done();
        }

        public static string GuiTextRows(GUIText text, Font font)
        {
            text.text = "Hello ÅŁ";
            Expect(text.text == "Hello ÅŁ", "text");
            Vector2 offset;
            offset.x = 4;
            offset.y = -2;
            text.Internal_SetPixelOffset(offset);
            Vector2 read;
            text.Internal_GetPixelOffset(out read);
            Expect(read.x == 4 && read.y == -2, "the pixel offset");
            text.font = font;
            Expect(text.font == font, "font");
            text.alignment = 70000;
            text.anchor = 70000;
            Expect(text.alignment == 4464 && text.anchor == 4464, "alignment and anchor in 16 bits: " + text.alignment);
            text.anchor = -1;
            Expect(text.anchor == -1, "a negative anchor is stored");
            text.lineSpacing = 1.5f;
            text.tabSize = 8;
            Expect(text.lineSpacing == 1.5f && text.tabSize == 8, "lineSpacing and tabSize");
            return Done();
        }

        public static Material GuiTextMaterial(GUIText text)
        {
            return text.material;
        }

        public static void SetGuiTextMaterial(GUIText text, Material material)
        {
            text.material = material;
        }

        public static void SetGuiTextOffset(GUIText text, float x, float y)
        {
            Vector2 offset;
            offset.x = x;
            offset.y = y;
            text.Internal_SetPixelOffset(offset);
        }

        public static void SetGuiTextLayout(GUIText text, int which, int value)
        {
            switch (which)
            {
                case 0: text.alignment = value; break;
                case 1: text.anchor = value; break;
                case 2: text.lineSpacing = value; break;
                default: text.tabSize = value; break;
            }
        }

        public static string GuiTextureRows(GUITexture texture, Texture image)
        {
            texture.color = MakeColor(0.25f, 0.5f, 0.75f, 1);
            Color c = texture.color;
            Expect(c.r == 0.25f && c.g == 0.5f && c.b == 0.75f && c.a == 1, "color");
            texture.texture = image;
            Expect(texture.texture == image, "texture");
            texture.texture = null;
            Expect(texture.texture == null, "null texture");
            texture.texture = image;
            return Done();
        }

        public static void SetGuiTextureInset(GUITexture texture, Rect inset)
        {
            texture.pixelInset = inset;
        }

        public static void SetGuiTextureColor(GUITexture texture, Color color)
        {
            texture.color = color;
        }

        public static bool HitTest(GUIElement element, Vector3 position, Camera camera)
        {
            return element.HitTest(position, camera);
        }

        public static Rect ScreenRect(GUIElement element, Camera camera)
        {
            return element.GetScreenRect(camera);
        }

        // ---- Every instance row of the engine-object classes on a dead wrapper ----

        static int s_AnimationRows;

        // The instance rows of the animation classes the last DeadWrapperRows found.
        public static int AnimationRowsFound()
        {
            return s_AnimationRows;
        }

        // Every instance extern of these classes raises the empty NullReferenceException on a
        // wrapper whose object is gone (and the runtime's on null). The font and the clip come
        // dead from the native side.
        public static string DeadWrapperRows(int expectedRows, Font deadFont, AnimationClip deadClip)
        {
            GameObject system = new GameObject("doomed system");
            ParticleEmitter emitter = (ParticleEmitter)system.AddComponent("EllipsoidParticleEmitter");
            ParticleAnimator animator = (ParticleAnimator)system.AddComponent("ParticleAnimator");
            ParticleRenderer particles = (ParticleRenderer)system.AddComponent("ParticleRenderer");
            GameObject lines = new GameObject("doomed lines");
            TrailRenderer trail = (TrailRenderer)lines.AddComponent("TrailRenderer");
            GameObject line = new GameObject("doomed line");
            LineRenderer lineRenderer = (LineRenderer)line.AddComponent("LineRenderer");
            GameObject texts = new GameObject("doomed texts");
            TextMesh mesh = (TextMesh)texts.AddComponent("TextMesh");
            GUIText text = (GUIText)texts.AddComponent("GUIText");
            GameObject badge = new GameObject("doomed badge");
            GUITexture texture = (GUITexture)badge.AddComponent("GUITexture");
            Animation animation = (Animation)badge.AddComponent("Animation");
            Expect(emitter != null && animator != null && particles != null && trail != null && lineRenderer != null &&
                   mesh != null && text != null && texture != null && animation != null, "every component was added");
            foreach (GameObject go in new GameObject[] { system, lines, line, texts, badge })
                Object.DestroyImmediate(go, false);
            Expect(emitter == null && text == null && texture == null && animation == null && deadFont == null &&
                   deadClip == null, "the wrappers are dead");

            Type[] classes = { typeof(ParticleEmitter), typeof(ParticleAnimator), typeof(TrailRenderer), typeof(ParticleRenderer),
                               typeof(LineRenderer), typeof(TextMesh), typeof(GUIElement), typeof(GUITexture), typeof(GUIText),
                               typeof(Font), typeof(Animation), typeof(AnimationClip) };
            object[] dead = { emitter, animator, trail, particles, lineRenderer, mesh, text, texture, text, deadFont, animation, deadClip };
            int[] found = InstanceRowsOnDead(classes, dead);
            int rows = 0;
            s_AnimationRows = 0;
            for (int c = 0; c < classes.Length; ++c)
            {
                if (classes[c] == typeof(Animation) || classes[c] == typeof(AnimationClip))
                    s_AnimationRows += found[c];
                else
                    rows += found[c];
            }
            Expect(rows == expectedRows, rows + " instance rows, not " + expectedRows);
            return Done();
        }
    }
}
