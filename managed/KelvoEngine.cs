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
    }

    public sealed partial class Camera : Behaviour
    {
    }

    public partial class RenderTexture : Object
    {
    }

    public sealed partial class Mesh : Object
    {
    }

    public partial class Material : Object
    {
    }

    public partial class Renderer : Component
    {
    }

    // ---- Component and asset classes the shortcuts and the game object's members return; their
    // members come with their own families ----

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

    public partial class ParticleEmitter : Component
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

    // A state of an animation component, shared by count with it.
    public sealed partial class AnimationState : RefCounted
    {
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class WaitAsyncOperationFinish
    {
        private IntPtr m_Command;
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial class Collision
    {
        private IntPtr m_Ptr;
    }

    public partial class ControllerColliderHit
    {
    }

    public partial class ControllerControllerHit
    {
    }

    // A clip event as a script sees it: the native event (null when there is none), then
    // whether this object owns it (1) or borrows it for one event call (0).
    public sealed partial class AnimationEvent
    {
    }

    public sealed partial class HostData
    {
    }

    public sealed partial class BitStream
    {
    }

    public sealed partial class GUIStyle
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

        public static void BeginGUI(Event e, int mode, int instanceID)
        {
            Event.current = e;
            s_Mode = mode;
            s_OwnerID = instanceID;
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
        public static void BeginWindows()
        {
        }

        public static void EndWindows()
        {
        }
    }

    internal static partial class SendMouseEvents
    {
        // The pointer's enter, exit, over, down and up messages come with the mouse-event
        // bindings.
        public static void DoSendMouseEvents()
        {
        }
    }

    public sealed partial class Debug
    {
    }
}
