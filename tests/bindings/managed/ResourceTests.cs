// The resource, asset bundle, asset utility and text asset bindings as scripts call them. The
// native side registers the resources (a game object "Thing" with a transform and a light under
// "a", the text assets "inA" under "a", "inAB" under "a/b" and "inAb" under "ab"), makes the
// bundle and the text asset, and checks what only it can see.
using System;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;
using Object = KelvoEngine.Object;

namespace KelvoTest
{
    public static class ResourceTests
    {

        const string kEmptyNull = "System.NullReferenceException: ";

        // The names of the objects, a transform or light named by its game object's name and
        // its class: "Thing", "Thing/Transform", "inA".
        static string Names(Object[] objects)
        {
            if (objects == null)
                return "null";
            StringBuilder text = new StringBuilder();
            foreach (Object o in objects)
            {
                if (text.Length > 0)
                    text.Append(' ');
                text.Append(Name(o));
            }
            return text.ToString();
        }

        static string Name(Object o)
        {
            if (o == null)
                return "null";
            Component c = o as Component;
            return c != null ? c.gameObject.name + "/" + o.GetType().Name : o.name;
        }

        public static string ResourceCases()
        {
            Expect(Name(Resources.Load("a", typeof(Transform))) == "Thing/Transform", "Load a component of the game object");
            Expect(Name(Resources.Load("A", typeof(Light))) == "Thing/Light", "Load a light, path upper-case");
            Expect(Name(Resources.Load("a", typeof(GameObject))) == "Thing", "Load the game object");
            Expect(Name(Resources.Load("a", typeof(TextAsset))) == "inA", "Load a text asset under a");
            Expect(Name(Resources.Load("A/B", typeof(TextAsset))) == "inAB", "Load under a/b, mixed case");
            Expect(Resources.Load("a", typeof(Camera)) == null, "Load of a type no entry has");
            Expect(Resources.Load("nowhere", typeof(Object)) == null, "Load of a path no entry has");
            Expect(Resources.Load(null, typeof(Object)) == null, "Load of a null path");
            // The game object and its first component both match Object.
            Expect(Names(Resources.LoadAll("a", typeof(Object))) == "Thing Thing/Transform inA inAB",
                   "LoadAll a Object: " + Names(Resources.LoadAll("a", typeof(Object))));
            Expect(Names(Resources.LoadAll("a", typeof(TextAsset))) == "inA inAB",
                   "LoadAll a TextAsset: " + Names(Resources.LoadAll("a", typeof(TextAsset))));
            Expect(Names(Resources.LoadAll("AB", typeof(TextAsset))) == "inAb", "LoadAll ab");
            Expect(Names(Resources.LoadAll("", typeof(TextAsset))) == "inA inAB inAb", "LoadAll of every path");
            Expect(Names(Resources.LoadAll("a", typeof(Light))) == "Thing/Light", "LoadAll of a component type");
            Expect(Names(Resources.LoadAll("nowhere", typeof(Object))) == "", "LoadAll of a path no entry has");
            Expect(Resources.LoadAssetAtPath("a", typeof(Object)) == null, "LoadAssetAtPath");
            // A null type raises the empty exception in the four Load rows.
            Expect(Thrown(() => Resources.Load("a", null)) == kEmptyNull, "Load with a null type");
            Expect(Thrown(() => Resources.LoadAll("a", null)) == kEmptyNull, "LoadAll with a null type");
            return Done();
        }

        public static Object Load(string path)
        {
            return Resources.Load(path, typeof(Object));
        }

        public static void UnloadAsset(Object o)
        {
            Resources.UnloadAsset(o);
        }

        public static Object BuiltinResource(string name)
        {
            return Resources.GetBuiltinResource(typeof(TextAsset), name, 0);
        }

        // A text asset registered under the name as a built-in resource.
        public static string BuiltinMatchCases(string name)
        {
            Object asText = Resources.GetBuiltinResource(typeof(TextAsset), name, 0);
            Expect(Name(asText) == name, "its own class: " + Name(asText));
            Object asObject = Resources.GetBuiltinResource(typeof(Object), name, 0);
            Expect(asObject != null && ReferenceEquals(asObject, asText), "a base class: " + Name(asObject));
            Expect(Resources.GetBuiltinResource(typeof(Material), name, 0) == null, "a class it does not derive from");
            Expect(Resources.GetBuiltinResource(typeof(IProbe), name, 0) == null, "an interface");
            Expect(Resources.GetBuiltinResource(typeof(IDisposable), name, 0) == null, "a system interface");
            return Done();
        }

        public static string BundleCases(AssetBundle bundle, AssetBundle dead)
        {
            Expect(Name(bundle.mainAsset) == "main", "mainAsset: " + Name(bundle.mainAsset));
            Expect(Name(bundle.Load("TEX/One", typeof(TextAsset))) == "one", "Load by lower-cased name");
            Expect(Name(bundle.Load("tex/one", typeof(Object))) == "one", "Load as Object");
            Expect(bundle.Load("tex/one", typeof(Material)) == null, "Load of another type");
            Expect(bundle.Load("tex", typeof(Object)) == null, "Load takes the exact path");
            Expect(Names(bundle.LoadAll(typeof(TextAsset))) == "main one two", "LoadAll: " + Names(bundle.LoadAll(typeof(TextAsset))));
            Expect(Names(bundle.LoadAll(typeof(Material))) == "", "LoadAll of another type");
            bundle.Unload(true);
            Expect(Name(bundle.Load("tex/one", typeof(Object))) == "one", "Unload does nothing");
            Expect(Thrown(() => bundle.Load("tex/one", null)) == kEmptyNull, "AssetBundle.Load with a null type");
            Expect(Thrown(() => bundle.LoadAll(null)) == kEmptyNull, "AssetBundle.LoadAll with a null type");
            Expect(Thrown(() => Consume(dead.mainAsset)) == kEmptyNull, "mainAsset of a dead bundle");
            Expect(Thrown(() => dead.Load("tex/one", typeof(Object))) == kEmptyNull, "Load of a dead bundle");
            Expect(Thrown(() => dead.LoadAll(typeof(Object))) == kEmptyNull, "LoadAll of a dead bundle");
            dead.Unload(false);
            return Done();
        }

        static void Consume(object value)
        {
        }

        public static string UtilityCases(string path, int count)
        {
            Object material = AssetUtility.CreateEngineObject("Material");
            Expect(material is Material, "CreateEngineObject Material");
            Expect(AssetUtility.CreateEngineObject("NoSuchClass") == null, "CreateEngineObject of no class");
            Expect(AssetUtility.CreateEngineObject(null) == null, "CreateEngineObject of null");
            if (material != null)
                Object.DestroyImmediate(material, false);
            Expect(AssetUtility.GetObjectCountAtPath(path) == count, "GetObjectCountAtPath " + AssetUtility.GetObjectCountAtPath(path));
            Expect(AssetUtility.GetObjectCountAtPath("/kelvo/Data/nothing.assets") == 0, "GetObjectCountAtPath of no file");
            int[] outside = {-1, count, int.MinValue, int.MaxValue};
            foreach (int index in outside)
                Expect(AssetUtility.LoadWithPathAndFileID(path, index) == null, "LoadWithPathAndFileID " + index);
            AssetUtility.CleanupUnreferencedAssets();
            return Done();
        }

        public static Object LoadWithPathAndFileID(string path, int index)
        {
            return AssetUtility.LoadWithPathAndFileID(path, index);
        }

        public static void EditorRows(Object o)
        {
            AssetUtility.CreateAsset(o, "Assets/x.asset", "x");
            AssetUtility.AddAssetToSameFile(o, o);
            AssetUtility.SaveAsset(o);
        }

        public static string TextOf(TextAsset asset)
        {
            return asset.text;
        }

        public static byte[] BytesOf(TextAsset asset)
        {
            return asset.bytes;
        }

        public static string DeadText(TextAsset asset)
        {
            return Thrown(() => Consume(asset.text)) + "|" + Thrown(() => Consume(asset.bytes));
        }
    }
}
