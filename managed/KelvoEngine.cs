// The engine's managed API. An engine object's wrapper holds the object's instance ID as its
// first field and the native object pointer as its second; the engine fills both.
//
// The engine looks these classes and static methods up by name once the assembly is loaded,
// and reads the first fields and layouts given here. The base classes of scripts declare no
// instance method named like an engine callback or message: the engine finds a script's
// methods by walking up to the root class.
using System;
using System.Collections;
using System.Diagnostics;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

namespace KelvoEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
        private int m_InstanceID;
        private IntPtr m_CachedPtr;

        public int GetInstanceID()
        {
            return m_InstanceID;
        }
    }

    public class Component : Object
    {
    }

    public class Behaviour : Component
    {
    }

    // The engine makes a script's native component and its instance; a script's constructor
    // runs on an instance already bound to it.
    public class MonoBehaviour : Behaviour
    {
        // Calls the named method after time seconds (once).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Invoke(string methodName, float time);

        // Calls the named method after time seconds, then every repeatRate seconds.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void InvokeRepeating(string methodName, float time, float repeatRate);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CancelInvoke(string methodName);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Internal_CancelInvokeAll();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsInvoking(string methodName);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool Internal_IsInvokingAll();

        // Runs the enumerator's first step at once; null when it ended there.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Coroutine StartCoroutine_Auto(IEnumerator routine);

        // Calls the named method with the value (null: none) and runs what it returns as a
        // coroutine.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Coroutine StartCoroutine(string methodName, object value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void StopCoroutine(string methodName);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void StopAllCoroutines();
    }

    // A script object without a game object. Constructing one from a script binds it to a new
    // native component of its script.
    public class ScriptableObject : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern ScriptableObject();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern ScriptableObject CreateInstance(string className);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetDirty();
    }

    public sealed class GameObject : Object
    {
    }

    public class Transform : Component
    {
    }

    public class Collider : Component
    {
    }

    public sealed class Camera : Behaviour
    {
    }

    public class RenderTexture : Object
    {
    }

    public sealed class Mesh : Object
    {
    }

    public class Material : Object
    {
    }

    public class Renderer : Component
    {
    }

    // The built-in script of the GUI's skins.
    public sealed class GUISkin : ScriptableObject
    {
    }

    // ---- Value types, laid out as the engine's own ----

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector2
    {
        public float x, y;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector3
    {
        public float x, y, z;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector4
    {
        public float x, y, z, w;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Quaternion
    {
        public float x, y, z, w;
    }

    // Sixteen floats, column by column.
    [StructLayout(LayoutKind.Sequential)]
    public struct Matrix4x4
    {
        public float m00, m10, m20, m30;
        public float m01, m11, m21, m31;
        public float m02, m12, m22, m32;
        public float m03, m13, m23, m33;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Color
    {
        public float r, g, b, a;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Rect
    {
        public float x, y, width, height;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct LayerMask
    {
        public int m_Mask;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Resolution
    {
        public int width, height, refreshRate;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
        public Vector3 position, velocity;
        public float energy, startEnergy, size, rotation, angularVelocity;
        public Color color;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct RaycastHit
    {
        public Vector3 point, normal;
        public float distance;
        public IntPtr collider;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ContactPoint
    {
        public Vector3 point, normal;
        public IntPtr thisCollider, otherCollider;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkPlayer
    {
        public int index;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkViewID
    {
        public int a, b, c;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkMessageInfo
    {
        public double timeStamp;
        public NetworkPlayer sender;
        public NetworkViewID viewID;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Keyframe
    {
        public float time, value, inTangent, outTangent;

        public Keyframe(float time, float value)
        {
            this.time = time;
            this.value = value;
            inTangent = 0;
            outTangent = 0;
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
        public float weight0, weight1, weight2, weight3;
        public int boneIndex0, boneIndex1, boneIndex2, boneIndex3;
    }

    // ---- Objects that hold a native pointer first ----

    [StructLayout(LayoutKind.Sequential)]
    public class RefCounted
    {
        private IntPtr m_Ptr;
    }

    // A coroutine that runs on; made only by the engine.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Coroutine
    {
        private IntPtr m_Ptr;

        private Coroutine()
        {
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void ReleaseCoroutine();

        ~Coroutine()
        {
            ReleaseCoroutine();
        }
    }

    // A float keyframe curve; the native curve is this object's own.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationCurve
    {
        private IntPtr m_Ptr;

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

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Init(Keyframe[] keys);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Cleanup();
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationState
    {
        private IntPtr m_Ptr;
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class WaitAsyncOperationFinish
    {
        private IntPtr m_Command;
    }

    [StructLayout(LayoutKind.Sequential)]
    public class Collision
    {
        private IntPtr m_Ptr;
    }

    public class ControllerColliderHit
    {
    }

    public class ControllerControllerHit
    {
    }

    // A clip event as a script sees it: the native event (null when there is none), then
    // whether this object owns it (1) or borrows it for one event call (0).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationEvent
    {
        private IntPtr m_Ptr;
        private int m_Source;
    }

    public sealed class HostData
    {
    }

    public sealed class BitStream
    {
    }

    public sealed class GUIStyle
    {
    }

    // A GUI event: the engine's input event record after the object header (96 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Event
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
    public sealed class WaitForSeconds
    {
        private float m_Seconds;

        public WaitForSeconds(float seconds)
        {
            m_Seconds = seconds;
        }
    }

    public sealed class WaitForFixedUpdate
    {
    }

    public sealed class WaitForEndOfFrame
    {
    }

    // ---- Attributes ----

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class HideInInspector : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Class)]
    public sealed class SerializePrivateVariables : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Method)]
    public sealed class RPC : Attribute
    {
    }

    // The render queues an OnRenderObject method is drawn at.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class RenderBeforeQueues : Attribute
    {
        public int[] queues;

        public RenderBeforeQueues(params int[] queues)
        {
            this.queues = queues;
        }
    }

    // What the engine raises into scripts. The runtime makes it through the parameterless
    // constructor and sets the message.
    public class KelvoException : Exception
    {
        public KelvoException()
        {
        }

        public KelvoException(string message) : base(message)
        {
        }
    }

    // ---- Helpers the engine calls ----

    internal static class SetupCoroutine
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

    internal static class AttributeHelperEngine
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
    public static class StackTraceUtility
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
    public sealed class ExitGUIException : Exception
    {
    }

    public sealed class GUIUtility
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

    public sealed class GUI
    {
        public static void BeginWindows()
        {
        }

        public static void EndWindows()
        {
        }
    }

    internal static class SendMouseEvents
    {
        // The pointer's enter, exit, over, down and up messages come with the mouse-event
        // bindings.
        public static void DoSendMouseEvents()
        {
        }
    }

    public sealed class Debug
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Internal_Log(int level, string message, Object context);
    }
}
