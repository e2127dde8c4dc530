// An engine assembly with pieces left out: no Vector2, no Color, no Collision, no GUI class,
// and no "AttributeHelperEngine.CheckIsEditorScript".
using System;

namespace KelvoEngine
{
    public class Object
    {
        internal int m_InstanceID;
        internal IntPtr m_CachedPtr;
    }

    public class Component : Object { }
    public class Behaviour : Component { }
    public class MonoBehaviour : Behaviour { }
    public class ScriptableObject : Object { }

    internal static class SetupCoroutine
    {
        public static object InvokeMember(object behaviour, string name, object argument) { return null; }
        public static object InvokeStatic(Type type, string name, object argument) { return null; }
    }

    internal static class AttributeHelperEngine
    {
        public static Type[] GetRequiredComponents(Type klass) { return null; }
    }

    public static class StackTraceUtility
    {
        public static string ExtractStackTrace() { return ""; }
        public static string ExtractStringFromException(object exception) { return ""; }
        public static void SetProjectFolder(string folder) { }
    }
}
