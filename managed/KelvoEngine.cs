// The engine's managed API. An engine object's wrapper holds the object's instance ID as its
// first field and the native object pointer as its second; the engine fills both.
using System;
using System.Runtime.InteropServices;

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

    public class MonoBehaviour : Behaviour
    {
    }

    public sealed class GameObject : Object
    {
    }

    public class Transform : Component
    {
    }
}
