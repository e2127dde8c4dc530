// The engine's managed API, the hand-written half. Every class and struct is partial: the other
// half is generated from the binding manifests (src/bindings/manifest, docs/bindings.md) and
// holds every internal call (an extern member) and the fields native code reads, with their
// [StructLayout(LayoutKind.Sequential)]. This half gives each type its kind and base class, its
// constructors and finalizers, and the members that are managed code only.
//
// An engine object's wrapper holds the object's instance ID as its first field and the native
// object pointer as its second; the engine fills both. The engine looks these classes and
// static methods up by name once the assembly is loaded, and checks the layouts it reads against
// the manifests then. The base classes of scripts declare no instance method named like an
// engine callback or message: the engine finds a script's methods by walking up to the root
// class.
using System;
using System.Collections;
using System.Diagnostics;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

namespace KelvoEngine
{
    // Wrappers compare as their engine objects: a wrapper whose object is gone (or that was
    // never bound) equals null.
    public partial class Object
    {
        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareBaseObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareBaseObjects(x, y);
        }

        // Only another wrapper (or null) can equal a wrapper.
        public override bool Equals(object other)
        {
            if (other != null && !(other is Object))
                return false;
            return CompareBaseObjects(this, other as Object);
        }

        public override int GetHashCode()
        {
            return m_InstanceID;
        }

        // True while the wrapper's engine object exists.
        public static implicit operator bool(Object exists)
        {
            return !CompareBaseObjects(exists, null);
        }
    }

    public partial class Component : Object
    {
    }

    public partial class Behaviour : Component
    {
    }

    // The engine makes a script's native component and its instance; a script's constructor
    // runs on an instance already bound to it (the base constructor is an internal call that
    // does nothing). A script made with new is never bound: it equals null.
    public partial class MonoBehaviour : Behaviour
    {
    }

    // A script object without a game object. Constructing one from a script binds it to a new
    // native component of its script (the constructor is an internal call).
    public partial class ScriptableObject : Object
    {
    }

    // A new game object has its Transform; one made without a name is "New Game Object".
    public sealed partial class GameObject : Object
    {
        public GameObject()
        {
            Internal_CreateGameObject(this, null);
        }

        public GameObject(string name)
        {
            Internal_CreateGameObject(this, name);
        }
    }

    public partial class Transform : Component
    {
    }

    public partial class Collider : Component
    {
        // The hit of a ray against this collider alone.
        public bool Raycast(Ray ray, out RaycastHit hitInfo, float distance)
        {
            return Internal_Raycast(ray, out hitInfo, distance);
        }
    }

    public sealed partial class BoxCollider : Collider
    {
    }

    public sealed partial class SphereCollider : Collider
    {
    }

    public sealed partial class MeshCollider : Collider
    {
    }

    public sealed partial class CapsuleCollider : Collider
    {
    }

    public sealed partial class RaycastCollider : Collider
    {
    }

    public sealed partial class WheelCollider : Collider
    {
    }

    public sealed partial class CharacterController : Collider
    {
    }

    public sealed partial class PhysicMaterial : Object
    {
        public PhysicMaterial()
        {
            Internal_CreateDynamicsMaterial(this, null);
        }

        public PhysicMaterial(string name)
        {
            Internal_CreateDynamicsMaterial(this, name);
        }
    }

    public partial struct JointSpring
    {
    }

    public partial struct JointMotor
    {
    }

    public partial struct JointLimits
    {
    }

    public partial struct SoftJointLimit
    {
    }

    public partial struct JointDrive
    {
    }

    public partial struct WheelFrictionCurve
    {
    }

    public partial struct WheelHit
    {
    }

    public sealed partial class Camera : Behaviour
    {
    }

    public partial class Texture : Object
    {
    }

    public partial class Texture2D : Texture
    {
        public Texture2D(int width, int height, int format, bool mipmap)
        {
            Internal_Create(this, width, height, format, mipmap);
        }
    }

    public sealed partial class Cubemap : Texture
    {
        public Cubemap(int size, int format, bool mipmap)
        {
            Internal_Create(this, size, format, mipmap);
        }
    }

    public partial class RenderTexture : Texture
    {
        public RenderTexture(int width, int height, int depth)
        {
            Internal_CreateRenderTexture(this);
            Internal_SetWidth(this, width);
            Internal_SetHeight(this, height);
            this.depth = depth;
        }
    }

    public sealed partial class MovieTexture : Texture
    {
    }

    public sealed partial class Shader : Object
    {
    }

    public sealed partial class Screen
    {
    }

    public sealed partial class RenderSettings
    {
    }

    public sealed partial class QualitySettings
    {
    }

    public sealed partial class LightmapSettings
    {
    }

    // One lightmap of the level; the native side reads and writes the field by name.
    public sealed partial class LightmapPack
    {
        public Texture2D lightmap;
    }

    public sealed partial class Flare : Object
    {
    }

    public sealed partial class LensFlare : Behaviour
    {
    }

    public sealed partial class Projector : Behaviour
    {
    }

    public sealed partial class Skybox : Behaviour
    {
    }

    public sealed partial class Graphics
    {
    }

    public sealed partial class GeometryUtility
    {
    }

    public sealed partial class GL
    {
    }

    public sealed partial class GUILayer : Behaviour
    {
    }

    public sealed partial class Mesh : Object
    {
        public Mesh()
        {
            Internal_Create(this);
        }
    }

    public sealed partial class MeshFilter : Component
    {
    }

    public sealed partial class SkinnedMeshRenderer : Renderer
    {
    }

    public partial class Material : Object
    {
        public Material(string contents)
        {
            Internal_CreateWithString(this, contents);
        }

        public Material(Shader shader)
        {
            Internal_CreateWithShader(this, shader);
        }

        public Material(Material source)
        {
            Internal_CreateWithMaterial(this, source);
        }
    }

    // Property overrides for one draw; the native block is this object's own.
    public sealed partial class MaterialPropertyBlock
    {
        public MaterialPropertyBlock()
        {
            InitBlock();
        }

        ~MaterialPropertyBlock()
        {
            DestroyBlock();
        }
    }

    public partial class Renderer : Component
    {
    }

    // ---- Component and asset classes the shortcuts and the game object's members return; their
    // members are generated from their own families' manifests ----

    public sealed partial class Rigidbody : Component
    {
    }

    public sealed partial class Light : Behaviour
    {
    }

    public sealed partial class Animation : Behaviour
    {
    }

    public sealed partial class ConstantForce : Behaviour
    {
    }

    public sealed partial class AudioSource : Behaviour
    {
    }

    public sealed partial class AudioListener : Behaviour
    {
    }

    public sealed partial class AudioClip : Object
    {
    }

    public partial class GUIElement : Behaviour
    {
    }

    public sealed partial class GUIText : GUIElement
    {
    }

    public sealed partial class GUITexture : GUIElement
    {
    }

    public sealed partial class NetworkView : Behaviour
    {
    }

    public partial class Joint : Component
    {
    }

    public sealed partial class HingeJoint : Joint
    {
    }

    public sealed partial class FixedJoint : Joint
    {
    }

    public sealed partial class SpringJoint : Joint
    {
    }

    public sealed partial class CharacterJoint : Joint
    {
    }

    public sealed partial class ConfigurableJoint : Joint
    {
    }

    public partial class ParticleEmitter : Component
    {
    }

    public sealed partial class ParticleAnimator : Component
    {
    }

    public sealed partial class ParticleRenderer : Renderer
    {
    }

    public sealed partial class TrailRenderer : Renderer
    {
    }

    public sealed partial class LineRenderer : Renderer
    {
    }

    public sealed partial class TextMesh : Component
    {
    }

    public sealed partial class AnimationClip : Object
    {
    }

    // The built-in script of the GUI's skins.
    public sealed partial class GUISkin : ScriptableObject
    {
    }

    // ---- Value types, laid out as the engine's own (their fields are generated) ----

    public partial struct Vector2
    {
    }

    public partial struct Vector3
    {
        public Vector3(float x, float y, float z)
        {
            this.x = x;
            this.y = y;
            this.z = z;
        }
    }

    public partial struct Vector4
    {
    }

    public partial struct Quaternion
    {
        public Quaternion(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }
    }

    // Sixteen floats, column by column.
    public partial struct Matrix4x4
    {
    }

    // A box as its centre and its extent on each axis.
    public partial struct Bounds
    {
    }

    public partial struct Ray
    {
    }

    public partial struct Color
    {
    }

    public partial struct Rect
    {
    }

    public partial struct LayerMask
    {
    }

    public partial struct Resolution
    {
    }

    public partial struct Plane
    {
    }

    public partial struct Particle
    {
    }

    public partial struct RaycastHit
    {
    }

    public partial struct ContactPoint
    {
    }

    public partial struct NetworkPlayer
    {
    }

    public partial struct NetworkViewID
    {
    }

    public partial struct NetworkMessageInfo
    {
    }

    public partial struct Keyframe
    {
        public Keyframe(float time, float value)
        {
            this.time = time;
            this.value = value;
            inTangent = 0;
            outTangent = 0;
        }
    }

    public partial struct BoneWeight
    {
    }

    // ---- Objects that hold a native pointer first (their fields are generated) ----

    // A record shared by count with the engine; the finalizer gives this object's count back.
    public partial class RefCounted
    {
        ~RefCounted()
        {
            Internal_ReleaseRefCounted();
        }
    }

    // A coroutine that runs on; made only by the engine.
    public sealed partial class Coroutine
    {
        private Coroutine()
        {
        }

        ~Coroutine()
        {
            ReleaseCoroutine();
        }
    }

    // A float keyframe curve; the native curve is this object's own.
    public sealed partial class AnimationCurve
    {
        public AnimationCurve(params Keyframe[] keys)
        {
            Init(keys);
        }

        public AnimationCurve()
        {
            Init(null);
        }

        ~AnimationCurve()
        {
            Cleanup();
        }
    }

    // A state of an animation component, shared by count with it; made only by the engine.
    public sealed partial class AnimationState : RefCounted
    {
        private AnimationState()
        {
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class WaitAsyncOperationFinish
    {
        private IntPtr m_Command;
    }

    // The physics world's settings and queries.
    public sealed partial class Physics
    {
    }

    public partial class Collision
    {
    }

    public partial class ControllerColliderHit
    {
        public CharacterController controller { get { return m_Controller; } }
        public Collider collider { get { return m_Collider; } }
        public Rigidbody rigidbody { get { return m_Collider != null ? m_Collider.attachedRigidbody : null; } }
        public GameObject gameObject { get { return m_Collider != null ? m_Collider.gameObject : null; } }
        public Transform transform { get { return m_Collider != null ? m_Collider.transform : null; } }
        public Vector3 point { get { return m_Point; } }
        public Vector3 normal { get { return m_Normal; } }
        public Vector3 moveDirection { get { return m_MoveDirection; } }
        public float moveLength { get { return m_MoveLength; } }
        // Set by a script: the touched dynamic body is pushed.
        public bool push { get { return m_Push != 0; } set { m_Push = (short)(value ? 1 : 0); } }
    }

    public partial class ControllerControllerHit
    {
    }

    // A clip event as a script sees it: the native event (null when there is none), then
    // whether this object owns it (1) or borrows it for one event call (0). Its constructor is
    // the engine's; the finalizer frees only an event this object owns.
    public sealed partial class AnimationEvent
    {
        ~AnimationEvent()
        {
            Destroy();
        }
    }

    public sealed partial class HostData
    {
    }

    public sealed partial class BitStream
    {
    }

    // The network interface and the master server: fixed answers, nothing sent or stored.
    public sealed partial class Network
    {
    }

    public sealed partial class MasterServer
    {
    }

    // A ping that never completes; its native record goes with the finalizer.
    public sealed partial class Ping
    {
        ~Ping()
        {
            DestroyPing();
        }
    }

    // The disc drive.
    public sealed partial class WiiDrive
    {
    }

    // A disc file read asynchronously into a script buffer; closed by Delete or the finalizer.
    public sealed partial class WiiDVDFile
    {
        public WiiDVDFile(string path)
        {
            Constructor(path);
        }

        ~WiiDVDFile()
        {
            Delete();
        }
    }

    // Memory set aside for the resource bundles of asset bundles.
    public sealed partial class AssetBundleBuffer
    {
        public AssetBundleBuffer(int size)
        {
            Construct(size);
        }

        ~AssetBundleBuffer()
        {
            Dispose();
        }
    }

    // The console's Home button menu.
    public sealed partial class WiiHomeMenu
    {
    }

    // The native style's pointer, first in every style object.
    public abstract partial class GUIStyleHandle
    {
    }

    // The look of one kind of GUI control. Its settings are applied to the native style before
    // each draw or measure; no control library is built on it.
    public sealed partial class GUIStyle : GUIStyleHandle
    {
        public Font font;
        public GUIStyleState normal = new GUIStyleState();
        public GUIStyleState hover = new GUIStyleState();
        public GUIStyleState active = new GUIStyleState();
        public GUIStyleState focused = new GUIStyleState();
        public GUIStyleState onNormal = new GUIStyleState();
        public GUIStyleState onHover = new GUIStyleState();
        public GUIStyleState onActive = new GUIStyleState();
        public GUIStyleState onFocused = new GUIStyleState();
        public RectOffset border = new RectOffset();
        public RectOffset padding = new RectOffset();
        public RectOffset margin = new RectOffset();
        public RectOffset overflow = new RectOffset();
        public bool wordWrap;
        public int alignment;     // 0 to 8: upper, middle, lower rows of left, centre, right
        public int clipping;      // 0 overflow, 1 clip
        public Vector2 contentOffset;
        public int imagePosition; // 0 image left, 1 above, 2 image only, 3 text only
        public float fixedWidth;
        public float fixedHeight;

        public GUIStyle()
        {
            Init();
        }

        ~GUIStyle()
        {
            Cleanup();
        }

        void Apply()
        {
            Internal_ApplyToCache(this, font, normal, hover, active, focused, onNormal, onHover, onActive, onFocused,
                                  border, padding, margin, overflow, wordWrap, alignment, clipping, contentOffset,
                                  imagePosition, fixedWidth, fixedHeight);
        }

        public void Draw(Rect position, string text, Texture image, bool isHover, bool isActive, bool on,
                         bool hasKeyboardFocus)
        {
            Apply();
            Internal_Draw(this, position, text, image, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, string text, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Draw(position, text, null, isHover, isActive, on, hasKeyboardFocus);
        }

        public void DrawWithTextSelection(Rect position, string text, bool isHover, bool isActive, bool on,
                                          bool hasKeyboardFocus, int firstSelected, int lastSelected,
                                          Color cursorColor, Color selectionColor)
        {
            Apply();
            Internal_DrawWithTextSelection(this, position, text, null, isHover, isActive, on, hasKeyboardFocus,
                                           firstSelected, lastSelected, cursorColor, selectionColor);
        }

        public Vector2 CalcSize(string text, Texture image)
        {
            Apply();
            Vector2 size;
            Internal_CalcSize(this, text, image, out size);
            return size;
        }

        public float CalcHeight(string text, Texture image, float width)
        {
            Apply();
            return Internal_CalcHeight(this, text, image, width);
        }

        public void CalcMinMaxWidth(string text, Texture image, out float minWidth, out float maxWidth)
        {
            Apply();
            Internal_CalcMinMaxWidth(this, text, image, out minWidth, out maxWidth);
        }

        public float lineHeight
        {
            get
            {
                Apply();
                return Internal_GetLineHeight(this);
            }
        }

        public Vector2 GetCursorPixelPosition(Rect position, string text, int cursorStringIndex)
        {
            Apply();
            Vector2 pixel;
            Internal_GetCursorPixelPosition(this, position, text, null, cursorStringIndex, out pixel);
            return pixel;
        }

        public int GetCursorStringIndex(Rect position, string text, Vector2 cursorPixelPosition)
        {
            Apply();
            return Internal_GetCursorStringIndex(this, position, text, null, cursorPixelPosition);
        }
    }

    // A style state: the background texture and the text colour, in this order.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyleState
    {
        public Texture2D background;
        public Color textColor = GUI.MakeColor(0, 0, 0, 1);
    }

    // Four insets: left, right, top, bottom (the fields are generated).
    public sealed partial class RectOffset
    {
        public RectOffset()
        {
        }

        public RectOffset(int left, int right, int top, int bottom)
        {
            this.left = left;
            this.right = right;
            this.top = top;
            this.bottom = bottom;
        }
    }

    // A font asset.
    public partial class Font : Object
    {
    }

    public sealed partial class GUISettings
    {
    }

    public sealed partial class GUIClip
    {
    }

    // An editor feature: every call does nothing.
    public sealed partial class Gizmos
    {
    }

    // A GUI event: the engine's input event record after the object header (96 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Event
    {
        public int type;
        public Vector2 mousePosition;
        public Vector2 delta;
        public Vector3 rayOrigin;
        public Vector3 rayDirection;
        public Vector3 secondRayOrigin;
        public Vector3 secondRayDirection;
        public int button;
        public int modifiers;
        public float pressure;
        public int clickCount;
        public int pointerWord;
        public char character;
        public ushort keyCode;
        public IntPtr commandName;

        // The event being handled by the GUI code that runs.
        public static Event current;

        // Marks the event as used: the controls behind the one that used it ignore it.
        public void Use()
        {
            type = 12;
        }
    }

    // ---- What scripts yield from coroutines ----

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class WaitForSeconds
    {
        private float m_Seconds;

        public WaitForSeconds(float seconds)
        {
            m_Seconds = seconds;
        }
    }

    public sealed partial class WaitForFixedUpdate
    {
    }

    public sealed partial class WaitForEndOfFrame
    {
    }

    // ---- Attributes ----

    [AttributeUsage(AttributeTargets.Field)]
    public sealed partial class HideInInspector : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Class)]
    public sealed partial class SerializePrivateVariables : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Method)]
    public sealed partial class RPC : Attribute
    {
    }

    // The render queues an OnRenderObject method is drawn at.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed partial class RenderBeforeQueues : Attribute
    {
        public int[] queues;

        public RenderBeforeQueues(params int[] queues)
        {
            this.queues = queues;
        }
    }

    // What the engine raises into scripts. The runtime makes it through the parameterless
    // constructor and sets the message.
    public partial class KelvoException : Exception
    {
        public KelvoException()
        {
        }

        public KelvoException(string message) : base(message)
        {
        }
    }

    // ---- Helpers the engine calls ----

    internal static partial class SetupCoroutine
    {
        // Calls an instance method by reflection, for arguments the engine cannot pass itself.
        public static object InvokeMember(object behaviour, string name, object argument)
        {
            object[] arguments = argument == null ? null : new object[] { argument };
            return behaviour.GetType().InvokeMember(name,
                BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.InvokeMethod,
                null, behaviour, arguments, null, null, null);
        }

        public static object InvokeStatic(Type type, string name, object argument)
        {
            object[] arguments = argument == null ? null : new object[] { argument };
            return type.InvokeMember(name,
                BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.InvokeMethod,
                null, null, arguments, null, null, null);
        }
    }

    internal static partial class AttributeHelperEngine
    {
        // The component types a script class requires; none are declared yet.
        public static Type[] GetRequiredComponents(Type klass)
        {
            return null;
        }

        public static bool CheckIsEditorScript(Type klass)
        {
            return false;
        }
    }

    // Stack traces as the engine's log reads them: one frame a line, a frame with a source
    // location ending in "(at path:line)".
    public static partial class StackTraceUtility
    {
        // The managed frames that called into the engine.
        public static string ExtractStackTrace()
        {
            return FormatTrace(new StackTrace(1, true));
        }

        public static string ExtractStringFromException(object exception)
        {
            Exception e = exception as Exception;
            if (e == null)
                return "";
            StringBuilder text = new StringBuilder();
            text.Append(e.GetType().Name);
            if (!String.IsNullOrEmpty(e.Message))
                text.Append(": ").Append(e.Message);
            text.Append('\n');
            text.Append(FormatTrace(new StackTrace(e, true)));
            return text.ToString();
        }

        public static void SetProjectFolder(string folder)
        {
            s_ProjectFolder = folder;
        }

        internal static string s_ProjectFolder = "";

        private static string FormatTrace(StackTrace trace)
        {
            StringBuilder text = new StringBuilder();
            for (int i = 0; i < trace.FrameCount; i++)
            {
                StackFrame frame = trace.GetFrame(i);
                MethodBase method = frame.GetMethod();
                if (method == null)
                    continue;
                Type type = method.DeclaringType;
                if (type == typeof(StackTraceUtility))
                    continue;
                if (type != null)
                    text.Append(type.FullName).Append(':');
                text.Append(method.Name).Append('(');
                ParameterInfo[] parameters = method.GetParameters();
                for (int p = 0; p < parameters.Length; p++)
                {
                    if (p > 0)
                        text.Append(", ");
                    text.Append(parameters[p].ParameterType.Name);
                }
                text.Append(')');
                string file = frame.GetFileName();
                int line = frame.GetFileLineNumber();
                if (!String.IsNullOrEmpty(file) && line > 0)
                    text.Append(" (at ").Append(file).Append(':').Append(line.ToString()).Append(')');
                text.Append('\n');
            }
            return text.ToString();
        }
    }

    // Thrown by GUI code to leave the layout of the current event at once.
    public sealed partial class ExitGUIException : Exception
    {
    }

    public sealed partial class GUIUtility
    {
        // The script whose GUI code runs, and the mode and flags it was called with.
        internal static int s_OwnerID;
        internal static int s_Mode;
        internal static bool s_EndFirst;
        internal static bool s_EndSecond;

        // On a repaint the screen's pixels are loaded with y growing downwards (y 0 at the top,
        // as the events have it) and the screen becomes the clip rectangle.
        public static void BeginGUI(Event e, int mode, int instanceID)
        {
            Event.current = e;
            s_Mode = mode;
            s_OwnerID = instanceID;
            if ((object)e != null && e.type == 7)
            {
                Matrix4x4 identity = new Matrix4x4();
                identity.m00 = identity.m11 = identity.m22 = identity.m33 = 1;
                GUIClip.LoadPixelMatrix(0, Screen.width, Screen.height, 0, identity);
                Rect screen = new Rect();
                screen.width = Screen.width;
                screen.height = Screen.height;
                GUIClip.SetGUIClipRect(screen);
            }
        }

        public static void EndGUI(bool first, bool second)
        {
            s_EndFirst = first;
            s_EndSecond = second;
            Event.current = null;
        }

        // True when the exception is the GUI's own way of leaving a layout.
        public static bool EndGUIFromException(Exception exception)
        {
            Event.current = null;
            return exception is ExitGUIException;
        }
    }

    public sealed partial class GUI
    {
        static Color s_Color = MakeColor(1, 1, 1, 1);
        static Color s_BackgroundColor = MakeColor(1, 1, 1, 1);
        static Color s_ContentColor = MakeColor(1, 1, 1, 1);
        static bool s_Enabled = true;

        internal static Color MakeColor(float r, float g, float b, float a)
        {
            Color c;
            c.r = r;
            c.g = g;
            c.b = b;
            c.a = a;
            return c;
        }

        // The global GUI colours: everything, backgrounds, and texts and images.
        public static Color color
        {
            get { return s_Color; }
            set { s_Color = value; Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor); }
        }

        public static Color backgroundColor
        {
            get { return s_BackgroundColor; }
            set { s_BackgroundColor = value; Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor); }
        }

        public static Color contentColor
        {
            get { return s_ContentColor; }
            set { s_ContentColor = value; Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor); }
        }

        public static bool enabled
        {
            get { return s_Enabled; }
            set { s_Enabled = value; Internal_SetEnabled(value); }
        }

        // The window pass of the GUI manager, with the event, its mode and 0. There are no
        // windows: nothing takes the event.
        public static void BeginWindows(Event e, int mode, int unused)
        {
        }

        public static void EndWindows()
        {
        }
    }

    internal static partial class SendMouseEvents
    {
        // The frame loop calls this once a frame, after the queued GUI events. The player sends
        // scripts no pointer enter, over, down or up messages (the remote's pointer reaches them
        // through the GUI events and Input), so there is nothing to send.
        public static void DoSendMouseEvents()
        {
        }
    }

    public sealed partial class Debug
    {
    }

    // ---- Static classes of the engine's services (their members are generated) ----

    public sealed partial class Input
    {
    }

    public sealed partial class Time
    {
    }

    public sealed partial class Application
    {
    }

    public sealed partial class Random
    {
    }

    public sealed partial class PlayerPrefs
    {
    }

    public sealed partial class SystemInfo
    {
    }

    public sealed partial class Mathf
    {
    }

    public sealed partial class Resources
    {
    }

    public sealed partial class AssetUtility
    {
    }

    public sealed partial class AssetBundle : Object
    {
    }

    // A text of the game's data.
    public partial class TextAsset : Object
    {
    }

    // The remotes: tuning, status, rumble, the speaker and one remote's whole state.
    public sealed partial class WiiInput
    {
    }

    // A remote's status record (GetPadInfo).
    public partial struct WPadStatusInfo
    {
    }

    // One remote's whole state (GetControllerState), with its extension blocks.
    public partial struct WiiRemoteCpp
    {
    }

    // A streamed sound: PlayStream keeps the sound and its id in the instance's fields.
    public sealed partial class WiiAudioStream
    {
    }

    // Performance metering, the memory figures and the voice counts.
    public sealed partial class WiiPerf
    {
    }

    // The console's settings.
    public sealed partial class WiiConsoleSettings
    {
    }

    // The video interface.
    public sealed partial class WiiVI
    {
    }

    // The mixer's master volume.
    public sealed partial class WiiAX
    {
    }

    // The console buttons, the reset code and leaving the program.
    public sealed partial class WiiOS
    {
    }

    // 32-byte aligned native memory (memory 0: MEM1, else MEM2) for disc and flash transfers;
    // address is 0 when the block could not be had.
    public sealed partial class AlignedBuffer
    {
        public AlignedBuffer(int size, int memory)
        {
            m_Ptr = new IntPtr(AllocBuffer(size, memory, 0));
            m_Size = m_Ptr == IntPtr.Zero ? 0 : size;
        }

        public int address { get { return m_Ptr.ToInt32(); } }
        public int size { get { return m_Size; } }

        ~AlignedBuffer()
        {
            DestroyAlignedBuffer();
        }
    }

    // A flash status: owner, group ID, attribute and permission.
    public partial struct NVStatus
    {
        public int groupId { get { return m_GroupAttributePermission & 0xFFFF; } }
        public int attribute { get { return (m_GroupAttributePermission >> 16) & 0xFF; } }
        public int permission { get { return (m_GroupAttributePermission >> 24) & 0xFF; } }
    }

    // Save data on the console's flash: each operation ending in Impl starts an asynchronous
    // operation; poll completed, then read success, result and the delivered values.
    public abstract partial class NVBase
    {
    }

    public sealed partial class NVFile : NVBase
    {
        ~NVFile()
        {
            Cleanup();
        }
    }

    public sealed partial class NVDirectory : NVBase
    {
        ~NVDirectory()
        {
            Cleanup();
        }
    }

    public sealed partial class NVSystem : NVBase
    {
        ~NVSystem()
        {
            Cleanup();
        }
    }

    // The save banner: title, subtitle, the 192 x 64 banner image and up to eight 48 x 48
    // icons, all textures in the native RGB5A3 format; CreateBufferImpl gives the bytes to write.
    public sealed partial class NVBanner
    {
        ~NVBanner()
        {
            Cleanup();
        }
    }

    // The full-screen or windowed movie player.
    public sealed partial class WiiMoviePlayer
    {
    }
}
