// The object, game object, component, behaviour and transform bindings, driven from managed code
// as scripts use them: the scripts build what they need through these very bindings, and the
// native tests give them what scripts cannot make. Each test method runs its table and returns
// its failures, one a line; empty when every case holds.
using System;
using System.Globalization;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;
using Object = KelvoEngine.Object;

// ---- Script components the tests add by name (registered with the script manager by the native
// side); each notes what it receives in ObjectTests' journal ----

public interface IProbe
{
}

public class ProbeReceiver : MonoBehaviour
{
    void Ping(object value) { KelvoTest.ObjectTests.Note(gameObject.name + ":" + value); }
}

public class ProbeBase : MonoBehaviour
{
}

public class ProbeDerived : ProbeBase, IProbe
{
}

// Destroys the game object it is on, or the child it is given by name, when it gets the message.
public class ProbeDestroyer : MonoBehaviour
{
    void Ping(object value)
    {
        KelvoTest.ObjectTests.Note("destroyer");
        Transform child = transform.Find("Doomed");
        Object.DestroyImmediate(child != null ? (Object)child.gameObject : gameObject, false);
    }
}

public class ProbeAdder : MonoBehaviour
{
    void Ping(object value)
    {
        KelvoTest.ObjectTests.Note("adder");
        gameObject.AddComponent("ProbeReceiver");
    }
}

// Raises inside the method a send calls: a child it does not have.
public class ProbeThrower : MonoBehaviour
{
    void Ping(object value)
    {
        KelvoTest.ObjectTests.Note("thrower");
        transform.GetChild(7);
        KelvoTest.ObjectTests.Note("after the raise");
    }
}

// Sends "Ping" to the game object it is given, from inside the send that called it.
public class ProbeRelay : MonoBehaviour
{
    void Relay(object target)
    {
        KelvoTest.ObjectTests.Note("relay");
        ((GameObject)target).SendMessage("Ping", 9, 0);
        KelvoTest.ObjectTests.Note("relay goes on");
    }
}

public class ProbeCounter : MonoBehaviour
{
    public int updates;

    void Update() { ++updates; }
}

public class ProbeSettings : ScriptableObject
{
}

namespace KelvoTest
{
    public static unsafe class ObjectTests
    {
        static StringBuilder s_Journal = new StringBuilder();

        public static void Note(string entry)
        {
            s_Journal.Append(entry).Append(';');
        }

        static string TakeJournal()
        {
            string text = s_Journal.ToString();
            s_Journal.Length = 0;
            return text;
        }

        static bool BoolHolding(byte raw)
        {
            bool value = false;
            *(byte*)&value = raw;
            return value;
        }

        static void Consume(object value)
        {
        }

        const string kEmptyNull = "System.NullReferenceException: ";
        const string kNotAttached = "KelvoEngine.KelvoException: The component is not attached to any game object!";

        static bool Near(float a, float b)
        {
            return Math.Abs(a - b) <= 1e-5f;
        }

        static bool Near(Vector3 a, Vector3 b)
        {
            return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
        }

        // The same rotation: q or -q.
        static bool Near(Quaternion a, Quaternion b)
        {
            float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
            return Math.Abs(Math.Abs(dot) - 1) <= 1e-5f;
        }

        static string Text(Vector3 v)
        {
            return "(" + v.x.ToString("R", CultureInfo.InvariantCulture) + ", " + v.y.ToString("R", CultureInfo.InvariantCulture) +
                   ", " + v.z.ToString("R", CultureInfo.InvariantCulture) + ")";
        }

        // The instance IDs of what the tests made, for the native side to destroy.
        static StringBuilder s_Made = new StringBuilder();

        static T Keep<T>(T made) where T : KelvoEngine.Object
        {
            s_Made.Append(made.GetInstanceID()).Append(' ');
            return made;
        }

        public static string TakeMade()
        {
            string ids = s_Made.ToString();
            s_Made.Length = 0;
            return ids;
        }

        static GameObject Made(string name)
        {
            return Keep(new GameObject(name));
        }

        static GameObject Child(string name, GameObject parent)
        {
            GameObject child = Made(name);
            child.transform.parent = parent.transform;
            return child;
        }

        // ---- Every instance row on a null and on a dead object ----

        public static string NullAndDeadSelves(int expectedRows)
        {
            GameObject go = new GameObject("doomed");
            Behaviour light = (Behaviour)go.AddComponent("Light");
            Transform transform = go.transform;
            Object.DestroyImmediate(go, false);
            Expect(go == null && light == null && transform == null, "the wrappers are dead");

            Type[] classes = { typeof(KelvoEngine.Object), typeof(GameObject), typeof(Component), typeof(Behaviour), typeof(Transform) };
            object[] dead = { go, go, transform, light, transform };
            int rows = Sum(InstanceRowsOnDead(classes, dead));
            Expect(rows == expectedRows, rows + " instance rows, not " + expectedRows);
            return Done();
        }

        // ---- Object ----

        public static string NamesAndHideFlags()
        {
            GameObject go = Made("first");
            Expect(go.name == "first", "name of a new game object: " + go.name);
            go.name = "renamed";
            Expect(go.name == "renamed" && go.transform.name == "renamed", "a component is named as its game object");
            go.transform.name = "by component";
            Expect(go.name == "by component", "naming a component names its game object");
            go.name = null;
            Expect(go.name == "", "a null name is empty: '" + go.name + "'");

            Expect(go.hideFlags == 0, "hide flags of a new game object");
            go.hideFlags = 21;
            Expect(go.hideFlags == 5, "the low four bits are kept: " + go.hideFlags);
            Expect(go.transform.hideFlags == 5, "the game object's hide flags go to its components");
            go.transform.hideFlags = 2;
            Expect(go.transform.hideFlags == 2 && go.hideFlags == 5, "a component's own");
            return Done();
        }

        public static string CloneAndInstantiate()
        {
            GameObject original = Made("Original");
            GameObject child = Child("Child", original);
            original.AddComponent("Light");
            original.AddComponent("ProbeReceiver");
            original.transform.position = new Vector3(1, 0, 0);

            GameObject clone = Keep((GameObject)Object.Internal_CloneSingle(original));
            Expect(clone != null && clone != original, "a new game object");
            Expect(clone.name == "Original(Clone)", "the clone's name: " + clone.name);
            Expect(clone.transform.parent == null, "a root's clone is a root");
            Expect(clone.transform.childCount == 1, "the clone has the child");
            Transform clonedChild = clone.transform.GetChild(0);
            Keep(clonedChild.gameObject);
            Expect(clonedChild.name == "Child" && clonedChild != child.transform, "the child is cloned, keeping its name");
            Expect(clone.light != null && clone.light != original.light, "the clone's own light");
            Expect(clone.GetComponent(typeof(ProbeReceiver)) != null &&
                       clone.GetComponent(typeof(ProbeReceiver)) != original.GetComponent(typeof(ProbeReceiver)),
                   "the clone's own script");
            Expect(Near(clone.transform.position, new Vector3(1, 0, 0)), "Internal_CloneSingle keeps the pose");

            // A component's clone is the corresponding component of the cloned game object.
            Light light = original.light;
            Light lightClone = (Light)Object.Internal_CloneSingle(light);
            Expect(lightClone != null && lightClone != light, "a new light");
            GameObject lightOwner = Keep(lightClone.gameObject);
            Keep(lightOwner.transform.GetChild(0).gameObject);
            Expect(lightOwner.name == "Original(Clone)" && lightOwner != original && lightOwner != clone,
                   "the component's game object is cloned: " + lightOwner.name);
            Expect(lightOwner.light == lightClone, "the clone is that game object's light");

            // At a world pose, whatever the source's parent.
            GameObject turned = Made("Turned");
            turned.transform.rotation = new Quaternion(0, 0.7071068f, 0, 0.7071068f);
            turned.transform.localScale = new Vector3(2, 1, 1);
            Quaternion rotation = new Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
            GameObject placed = Keep((GameObject)Object.Internal_InstantiateSingle(Child("Nested", turned), new Vector3(-0.8f, 3.5f, 2), rotation));
            Expect(placed.name == "Nested(Clone)", "the instance's name: " + placed.name);
            Expect(placed.transform.parent == null, "an instance is a root");
            Expect(Near(placed.transform.position, new Vector3(-0.8f, 3.5f, 2)), "the instance's position: " + Text(placed.transform.position));
            Expect(Near(placed.transform.rotation, rotation), "the instance's rotation");
            Expect(Thrown(() => Object.Internal_CloneSingle(null)) == kEmptyNull, "cloning null");
            return Done();
        }

        // Destroys later: a component and two game objects after the delay; null and a dead
        // wrapper do nothing. Gives the instance IDs of the component, its game object and the
        // two destroyed game objects.
        public static string DestroyLater(float delay)
        {
            GameObject holder = Made("holder");
            Component light = holder.AddComponent("Light");
            GameObject destroyed = Made("destroyed");
            GameObject objectDestroyed = Made("objectDestroyed");
            GameObject gone = new GameObject("gone");
            Object.DestroyImmediate(gone, false);
            string thrown = Thrown(() => {
                Object.Destroy(light, delay);
                Object.Destroy(destroyed, delay);
                Object.DestroyObject(objectDestroyed, delay);
                Object.Destroy(null, 0);
                Object.DestroyObject(null, 0);
                Object.Destroy(gone, 0);
                Object.DestroyObject(gone, 0);
                Object.DestroyImmediate(null, false);
                Object.DestroyImmediate(gone, true);
            });
            if (thrown != "")
                return "threw: " + thrown;
            return light.GetInstanceID() + " " + holder.GetInstanceID() + " " + destroyed.GetInstanceID() + " " +
                   objectDestroyed.GetInstanceID();
        }

        // Whether DestroyImmediate took the game object and the component away at once.
        public static string DestroyNow()
        {
            GameObject go = Made("now");
            Component light = go.AddComponent("Light");
            GameObject other = Made("other");
            Object.DestroyImmediate(light, false);
            Object.DestroyImmediate(other, false);
            return (light == null) + " " + (go.light == null) + " " + (other == null);
        }

        // Each find's result holds the object (1) or not (0), for each of the objects given.
        public static string Finds(Type type, KelvoEngine.Object[] objects)
        {
            KelvoEngine.Object[][] found = {
                Object.FindObjectsOfType(type), Object.FindSceneObjectsOfType(type), Object.FindObjectsOfTypeIncludingAssets(type),
                Object.FindObjectsOfTypeAll(type), Object.FindAllObjectsOfType(type),
            };
            StringBuilder text = new StringBuilder();
            foreach (KelvoEngine.Object[] result in found)
            {
                if (result == null)
                {
                    text.Append("null ");
                    continue;
                }
                if (result.GetType().GetElementType() != type)
                    text.Append("(" + result.GetType().GetElementType().Name + ")");
                foreach (KelvoEngine.Object o in objects)
                    text.Append(Array.IndexOf(result, o) >= 0 ? '1' : '0');
                text.Append(' ');
            }
            return text.ToString().TrimEnd();
        }

        public static string ScriptableSettings()
        {
            return ScriptableObject.CreateInstance("ProbeSettings").GetInstanceID().ToString();
        }

        public static void Keeping(KelvoEngine.Object kept, KelvoEngine.Object unkept, KelvoEngine.Object dead)
        {
            Object.DontDestroyOnLoad(kept);
            Object.DontDestroyOnLoad(unkept);
            Object.DestroyOnLoad(unkept);
            Object.DontDestroyOnLoad(null);
            Object.DontDestroyOnLoad(dead);
            Object.DestroyOnLoad(null);
            Object.DestroyOnLoad(dead);
        }

        // ---- GameObject ----

        public static string Creating()
        {
            GameObject named = Made("x");
            Expect(named.name == "x" && named.transform != null, "new GameObject(\"x\") with its Transform");
            Expect(named.transform.gameObject == named, "its transform's game object");
            Expect(Made(null).name == "New Game Object", "a null name");
            Expect(Made().name == "New Game Object", "no name");
            int before = Object.FindObjectsOfTypeAll(typeof(GameObject)).Length;
            Expect(Thrown(() => GameObject.Internal_CreateGameObject(null, "orphan")) == kEmptyNull,
                   "Internal_CreateGameObject without a wrapper");
            Expect(Object.FindObjectsOfTypeAll(typeof(GameObject)).Length == before, "nothing was created for it");

            string[] names = { "Sphere", "Capsule", "Cylinder", "Cube", "Plane" };
            for (int type = 0; type < names.Length; ++type)
            {
                GameObject primitive = Keep(GameObject.CreatePrimitive(type));
                Expect(primitive.name == names[type], "primitive " + type + " is " + primitive.name);
                Expect(primitive.GetComponentByName("MeshFilter") != null, names[type] + " has a mesh filter");
                Expect(primitive.renderer != null && primitive.renderer.GetType() == typeof(Renderer), names[type] + " has a renderer");
            }
            Expect(GameObject.CreatePrimitive(5) == null && GameObject.CreatePrimitive(-1) == null, "no primitive of type 5 or -1");
            return Done();
        }

        static GameObject Made()
        {
            return Keep(new GameObject());
        }

        public static string Components()
        {
            GameObject go = Made("holder");
            Component filter = go.AddComponent("MeshFilter");
            Component meshRenderer = go.AddComponent("MeshRenderer");
            Component derived = go.AddComponent("ProbeDerived");
            Component probeBase = go.AddComponent("ProbeBase");
            Expect(filter != null && meshRenderer != null && derived != null && probeBase != null, "the components were added");

            Expect(go.GetComponent(typeof(Renderer)) == meshRenderer, "a mesh renderer found as Renderer");
            Expect(go.GetComponent(typeof(Transform)) == go.transform, "the Transform");
            Expect(go.GetComponent(typeof(ProbeBase)) == derived, "a script type, by derivation");
            Expect(go.GetComponent(typeof(ProbeDerived)) == derived, "a script type");
            Expect(go.GetComponent(typeof(IProbe)) == derived, "an interface a script implements");
            Expect(go.GetComponent(typeof(Light)) == null, "a component it does not have");
            Expect(go.GetComponentByName("MeshRenderer") == meshRenderer, "an engine class by name");
            Expect(go.GetComponentByName("Renderer") == meshRenderer, "an engine base class by name");
            Expect(go.GetComponentByName("ProbeBase") == derived, "a script class by name");
            Expect(go.GetComponentByName("NoSuchComponent") == null, "no such name");

            Component[] all = go.GetComponents(typeof(Component));
            Expect(all.Length == 5 && all[0] == go.transform && all[1] == filter && all[2] == meshRenderer && all[3] == derived &&
                       all[4] == probeBase,
                   "GetComponents in component order (" + all.Length + ")");
            Expect(all.GetType() == typeof(Component[]), "an array of Component");
            Component[] scripts = go.GetComponents(typeof(ProbeBase));
            Expect(scripts.Length == 2 && scripts[0] == derived && scripts[1] == probeBase, "scripts by derivation, in order");
            Expect(go.GetComponents(typeof(Light)).Length == 0, "none of a class it lacks");

            Expect(go.AddComponent("Light") is Light, "AddComponent(\"Light\") gives the light's wrapper");
            return Done();
        }

        // AddComponent of an unknown name: null (the engine logs why).
        public static string AddUnknown()
        {
            return (Made("unknown").AddComponent("NoSuchComponentAnywhere") == null).ToString();
        }

        delegate KelvoEngine.Object Shortcut(GameObject go);
        delegate KelvoEngine.Object ComponentShortcut(Component component);

        struct ShortcutCase
        {
            public string name;
            public Shortcut ofGameObject;
            public ComponentShortcut ofComponent;
            public Type type;
            public string component; // added by this name, or null when there is none to add

            public ShortcutCase(string name, Shortcut g, ComponentShortcut c, Type type, string component)
            {
                this.name = name;
                ofGameObject = g;
                ofComponent = c;
                this.type = type;
                this.component = component;
            }
        }

        // The fifteen shortcuts in the table's order, each with a component that it finds: of
        // its own class, or of a class derived from it where its own is abstract. The classes
        // the player does not register yet have no component to add.
        static ShortcutCase[] Shortcuts()
        {
            return new ShortcutCase[] {
                new ShortcutCase("transform", g => g.transform, c => c.transform, typeof(Transform), null),
                new ShortcutCase("rigidbody", g => g.rigidbody, c => c.rigidbody, typeof(Rigidbody), "Rigidbody"),
                new ShortcutCase("camera", g => g.camera, c => c.camera, typeof(Camera), "Camera"),
                new ShortcutCase("light", g => g.light, c => c.light, typeof(Light), "Light"),
                new ShortcutCase("animation", g => g.animation, c => c.animation, typeof(Animation), "Animation"),
                new ShortcutCase("constantForce", g => g.constantForce, c => c.constantForce, typeof(ConstantForce), null),
                new ShortcutCase("renderer", g => g.renderer, c => c.renderer, typeof(Renderer), "MeshRenderer"),
                new ShortcutCase("audio", g => g.audio, c => c.audio, typeof(AudioSource), null),
                new ShortcutCase("guiText", g => g.guiText, c => c.guiText, typeof(GUIText), "GUIText"),
                new ShortcutCase("networkView", g => g.networkView, c => c.networkView, typeof(NetworkView), null),
                new ShortcutCase("guiElement", g => g.guiElement, c => c.guiElement, typeof(GUIElement), null),
                new ShortcutCase("guiTexture", g => g.guiTexture, c => c.guiTexture, typeof(GUITexture), "GUITexture"),
                new ShortcutCase("collider", g => g.collider, c => c.collider, typeof(Collider), null),
                new ShortcutCase("hingeJoint", g => g.hingeJoint, c => c.hingeJoint, typeof(HingeJoint), null),
                new ShortcutCase("particleEmitter", g => g.particleEmitter, c => c.particleEmitter, typeof(ParticleEmitter),
                                 "EllipsoidParticleEmitter"),
            };
        }

        public static string ShortcutsGiveTheirComponents()
        {
            GameObject empty = Made("empty");
            GameObject full = Made("full");
            foreach (ShortcutCase s in Shortcuts())
                if (s.component != null)
                    Expect(full.AddComponent(s.component) != null, "added " + s.component);
            foreach (ShortcutCase s in Shortcuts())
            {
                KelvoEngine.Object fromEmpty = s.ofGameObject(empty);
                KelvoEngine.Object fromEmptyComponent = s.ofComponent(empty.transform);
                if (s.name == "transform")
                    Expect(fromEmpty == empty.transform && fromEmptyComponent == empty.transform, "transform of the empty one");
                else
                    Expect((object)fromEmpty == null && (object)fromEmptyComponent == null, s.name + " of a game object without one");

                KelvoEngine.Object found = s.ofGameObject(full);
                KelvoEngine.Object viaComponent = s.ofComponent(full.transform);
                bool present = s.component != null || s.name == "transform" || s.name == "guiElement";
                if (!present)
                {
                    Expect((object)found == null && (object)viaComponent == null, s.name + " finds nothing");
                    continue;
                }
                Expect((object)found != null && (object)found == (object)viaComponent, s.name + " of the game object and of its component");
                if ((object)found == null)
                    continue;
                Expect(s.type.IsInstanceOfType(found), s.name + " is a " + found.GetType().Name);
                // A shortcut gives the component's wrapper of its own managed class: the ellipsoid
                // emitter has none of its own and is a ParticleEmitter.
                Type own = s.name == "guiElement" ? typeof(GUIText) : s.type;
                Expect(found.GetType() == own, s.name + " is of class " + found.GetType().Name);
            }
            Expect((object)full.guiElement == (object)full.guiText, "guiElement finds the first GUI element");
            Expect((object)full.renderer == (object)full.GetComponentByName("MeshRenderer"), "renderer finds the mesh renderer");
            return Done();
        }

        public static string Layers()
        {
            GameObject go = Made("layered");
            Expect(go.layer == 0, "a new game object's layer");
            go.layer = 31;
            Expect(go.layer == 31, "layer 31");
            go.layer = 5;
            go.layer = 32;
            Expect(go.layer == 5, "layer 32 is refused: " + go.layer);
            return Done();
        }

        public static string Activation()
        {
            GameObject go = Made("switching");
            Expect(go.active && go.transform.active, "a new game object is active");
            go.active = false;
            Expect(!go.active && !go.transform.active, "deactivated");
            go.transform.active = true;
            Expect(go.active, "activated through its component");
            go.active = BoolHolding(2);
            Expect(go.active, "a bool holding 2");
            return Done();
        }

        // The game object given has a tag number without a name.
        public static string Tags(GameObject unnamedTag)
        {
            GameObject go = Made("tagged");
            Expect(go.tag == "Untagged", "a new game object's tag: " + go.tag);
            go.tag = "Player";
            Expect(go.tag == "Player" && go.transform.tag == "Player", "tag set to Player");
            Expect(Thrown(() => go.tag = "Nonexistent") == "KelvoEngine.KelvoException: Tag: Nonexistent is not defined!",
                   "an undefined tag name");
            Expect(go.tag == "Player", "a refused name changes nothing");
            Expect(Thrown(() => go.tag = null) == "KelvoEngine.KelvoException: Tag:  is not defined!", "a null tag name");
            Expect(go.CompareTag("Player") && !go.CompareTag("Respawn"), "CompareTag");
            Expect(go.transform.CompareTag("Player"), "CompareTag of a component");
            Expect(Thrown(() => go.CompareTag("Nope")) == "KelvoEngine.KelvoException: Tag: Nope is not defined!",
                   "CompareTag of an undefined name raises though the game object's tag is defined");
            Expect(Thrown(() => Consume(unnamedTag.tag)) == "KelvoEngine.KelvoException: GameObject has undefined tag!",
                   "a tag number without a name");
            Expect(Thrown(() => Consume(unnamedTag.transform.tag)) == "KelvoEngine.KelvoException: GameObject has undefined tag!",
                   "a tag number without a name, through a component");
            Expect(unnamedTag.CompareTag("Untagged") == false, "CompareTag of a tag number without a name");
            return Done();
        }

        public static string TagFinds()
        {
            GameObject player = Made("player");
            player.tag = "Player";
            GameObject hidden = Made("inactive player");
            hidden.tag = "Player";
            hidden.active = false;
            GameObject respawn = Made("respawn");
            respawn.tag = "Respawn";
            GameObject second = Made("second respawn");
            second.tag = "Respawn";

            Expect(GameObject.FindGameObjectWithTag("Player") == player, "the active game object with the tag");
            Expect(GameObject.FindGameObjectWithTag("Finish") == null, "an unused tag");
            Expect(Thrown(() => GameObject.FindGameObjectWithTag("Nope")) == "KelvoEngine.KelvoException: Tag: Nope is not defined!",
                   "FindGameObjectWithTag of an undefined name");

            GameObject[] players = GameObject.FindGameObjectsWithTag("Player");
            Expect(players.Length == 1 && players[0] == player, "one active player (" + players.Length + ")");
            Expect(players.GetType() == typeof(GameObject[]), "an array of GameObject");
            GameObject[] respawns = GameObject.FindGameObjectsWithTag("Respawn");
            Expect(respawns.Length == 2 && Array.IndexOf(respawns, respawn) >= 0 && Array.IndexOf(respawns, second) >= 0,
                   "both respawns and nothing of the earlier call (" + respawns.Length + ")");
            GameObject[] none = GameObject.FindGameObjectsWithTag("Finish");
            Expect(none != null && none.Length == 0, "an unused tag gives an empty array");
            Expect(GameObject.FindGameObjectsWithTag("Player").Length == 1, "again, nothing accumulates");
            Expect(Thrown(() => GameObject.FindGameObjectsWithTag("Nope")) == "KelvoEngine.KelvoException: Tag: Nope is not defined!",
                   "FindGameObjectsWithTag of an undefined name");
            return Done();
        }

        // root -> middle -> leaf, middle -> inactive, root -> side -> sideLeaf, and a sibling root;
        // a receiver on each. Depth first, the broadcast reaches leaf before side.
        public static string Messages()
        {
            GameObject root = Made("root");
            GameObject middle = Child("middle", root);
            GameObject leaf = Child("leaf", middle);
            GameObject off = Child("off", middle);
            GameObject side = Child("side", root);
            GameObject sideLeaf = Child("sideLeaf", side);
            GameObject sibling = Made("sibling");
            foreach (GameObject go in new GameObject[] { root, middle, leaf, off, side, sideLeaf, sibling })
                go.AddComponent("ProbeReceiver");
            middle.AddComponent("ProbeBase"); // a script without the method
            off.active = false;
            TakeJournal();

            middle.SendMessage("Ping", 1, 0);
            Expect(TakeJournal() == "middle:1;", "SendMessage reaches the game object's scripts");
            leaf.SendMessageUpwards("Ping", 2, 0);
            Expect(TakeJournal() == "leaf:2;middle:2;root:2;", "SendMessageUpwards: up to the root");
            root.BroadcastMessage("Ping", 3, 0);
            string broadcast = TakeJournal();
            Expect(broadcast == "root:3;middle:3;leaf:3;side:3;sideLeaf:3;",
                   "BroadcastMessage: depth first, not the inactive one: " + broadcast);
            off.SendMessage("Ping", 4, 0);
            Expect(TakeJournal() == "", "nothing on an inactive game object");
            leaf.transform.SendMessageUpwards("Ping", 5, 1);
            middle.GetComponent(typeof(ProbeBase)).BroadcastMessage("Ping", "six", 1);
            Expect(TakeJournal() == "leaf:5;middle:5;root:5;middle:six;leaf:six;", "the component's sends act on its game object");
            foreach (int options in new int[] { 0, 1 })
            {
                int o = options;
                Expect(Thrown(() => {
                    middle.SendMessage("NoSuchMethod", 1, o);
                    middle.SendMessageUpwards("NoSuchMethod", 1, o);
                    middle.BroadcastMessage("NoSuchMethod", 1, o);
                    middle.SendMessage(null, 1, o);
                }) == "" && TakeJournal() == "",
                       "a name no script implements, options " + options);
            }
            return Done();
        }

        // Receivers that destroy the game object, add components or raise while a send runs.
        public static string ReceiversThatChangeTheWorld()
        {
            GameObject doomed = Made("doomed");
            doomed.AddComponent("ProbeDestroyer");
            doomed.AddComponent("ProbeReceiver");
            TakeJournal();
            Expect(Thrown(() => doomed.SendMessage("Ping", 1, 0)) == "", "a receiver destroying the game object");
            Expect(TakeJournal() == "destroyer;" && doomed == null, "the next receiver is gone with it");

            GameObject parent = Made("parent");
            parent.AddComponent("ProbeDestroyer");
            GameObject child = Child("Doomed", parent);
            child.AddComponent("ProbeReceiver");
            Expect(Thrown(() => parent.BroadcastMessage("Ping", 2, 0)) == "", "a receiver destroying a child");
            Expect(TakeJournal() == "destroyer;" && child == null && parent != null, "the destroyed child gets nothing");

            GameObject growing = Made("growing");
            growing.AddComponent("ProbeAdder");
            Expect(Thrown(() => growing.SendMessage("Ping", 3, 0)) == "", "a receiver adding components");
            Expect(TakeJournal() == "adder;", "the added receiver is not called by this send");
            Expect(growing.GetComponents(typeof(ProbeReceiver)).Length == 1, "the receiver was added");
            growing.SendMessage("Ping", 4, 0);
            Expect(TakeJournal() == "adder;growing:4;", "the next send reaches it: " + s_Journal);
            TakeJournal();

            GameObject raising = Made("raising");
            raising.AddComponent("ProbeThrower");
            raising.AddComponent("ProbeReceiver");
            bool after = false;
            Expect(Thrown(() => { raising.SendMessage("Ping", 5, 0); after = true; }) == "", "the raise stays with the method's caller");
            Expect(after, "the sender goes on after the send");
            Expect(TakeJournal() == "thrower;raising:5;", "the method stopped at the raise, the next receiver got it");

            // Nested: a script inside one send makes another, whose receiver raises. The raise
            // stays with that receiver's caller, the inner send; the relaying script and the
            // outer send go on.
            GameObject relaying = Made("relaying");
            relaying.AddComponent("ProbeRelay");
            bool outerReturned = false;
            Expect(Thrown(() => { relaying.SendMessage("Relay", raising, 0); outerReturned = true; }) == "",
                   "the nested raise reaches neither send's caller");
            Expect(outerReturned, "the outer send returns normally");
            string nested = TakeJournal();
            Expect(nested == "relay;thrower;raising:9;relay goes on;", "the nested sends: " + nested);
            return Done();
        }

        public static string AnimationStubs()
        {
            GameObject go = Made("stubs");
            go.PlayAnimation(null);
            go.StopAnimation();
            Expect(go.name == "stubs" && go.active, "nothing changes");
            return Done();
        }

        public static void Sample(GameObject go, AnimationClip clip, float time)
        {
            go.SampleAnimation(clip, time);
        }

        public static string SampleNull(GameObject go)
        {
            return Thrown(() => go.SampleAnimation(null, 0));
        }

        public static string FindsByPath()
        {
            GameObject root = Made("PathRoot");
            GameObject middle = Child("PathMiddle", root);
            GameObject leaf = Child("PathLeaf", middle);
            Expect(GameObject.Find("PathRoot") == root, "a root by name");
            Expect(GameObject.Find("PathRoot/PathMiddle/PathLeaf") == leaf, "a path from the roots");
            Expect(GameObject.Find("PathMiddle/PathLeaf") == leaf, "a path from any active game object");
            Expect(GameObject.Find("/PathRoot/PathMiddle") == middle, "a leading '/'");
            Expect(GameObject.Find("/PathMiddle") == null, "a leading '/' asks for a root");
            Expect(GameObject.Find("PathRoot/Nothing") == null && GameObject.Find("") == null && GameObject.Find(null) == null,
                   "a missing path");
            return Done();
        }

        // ---- Component ----

        // The component given has no game object.
        public static string DetachedComponent(Component detached)
        {
            Expect((object)detached.gameObject == null, "gameObject is null");
            Expect(!detached.active, "get_active of a component without a game object is false");
            Action[] raising = {
                () => detached.GetComponent(typeof(Transform)), () => detached.GetComponents(typeof(Transform)),
                () => detached.active = true, () => detached.active = false, () => Consume(detached.tag),
                () => detached.tag = "Player", () => detached.CompareTag("Player"), () => detached.SendMessage("Ping", 1, 0),
                () => detached.SendMessageUpwards("Ping", 1, 0), () => detached.BroadcastMessage("Ping", 1, 0),
            };
            for (int i = 0; i < raising.Length; ++i)
            {
                string thrown = Thrown(raising[i]);
                Expect(thrown == kNotAttached, "member " + i + " threw '" + thrown + "'");
            }
            foreach (ShortcutCase s in Shortcuts())
            {
                ShortcutCase c = s;
                string thrown = Thrown(() => c.ofComponent(detached));
                Expect(thrown == kNotAttached, s.name + " threw '" + thrown + "'");
            }
            return Done();
        }

        public static string AttachedComponent()
        {
            GameObject go = Made("owner");
            Component filter = go.AddComponent("MeshFilter");
            go.AddComponent("ProbeReceiver");
            Expect(filter.gameObject == go && go.transform.gameObject == go, "gameObject");
            Expect(filter.transform == go.transform, "transform");
            Expect(filter.GetComponent(typeof(Transform)) == go.transform, "GetComponent");
            Expect(filter.GetComponents(typeof(Component)).Length == 3, "GetComponents");
            filter.tag = "Finish";
            Expect(go.tag == "Finish" && filter.tag == "Finish" && filter.CompareTag("Finish"), "tag");
            filter.active = false;
            Expect(!go.active && !filter.active, "set_active false");
            filter.active = true;
            Expect(go.active && filter.active, "set_active true");
            TakeJournal();
            filter.SendMessage("Ping", 7, 0);
            Expect(TakeJournal() == "owner:7;", "SendMessage");
            return Done();
        }

        // ---- Behaviour ----

        public static ProbeCounter AddCounter()
        {
            return (ProbeCounter)Made("counted").AddComponent("ProbeCounter");
        }

        public static string Enabled(ProbeCounter counter, int step)
        {
            switch (step)
            {
            case 0:
                Expect(counter.enabled, "a new behaviour is enabled");
                counter.enabled = false;
                Expect(!counter.enabled, "disabled");
                break;
            case 1:
                counter.enabled = BoolHolding(2);
                Expect(counter.enabled, "a bool holding 2 enables");
                break;
            }
            return Done();
        }

        public static int Updates(ProbeCounter counter)
        {
            return counter.updates;
        }

        // ---- Transform ----

        static Vector3 V(float[] v, int at)
        {
            return new Vector3(v[at], v[at + 1], v[at + 2]);
        }

        static float[] F(Vector3 v)
        {
            return new float[] { v.x, v.y, v.z };
        }

        static float[] F(Quaternion q)
        {
            return new float[] { q.x, q.y, q.z, q.w };
        }

        // Sets one property from the values; the native side reads the transform.
        public static void SetProperty(Transform t, string property, float[] v)
        {
            switch (property)
            {
            case "position": t.position = V(v, 0); break;
            case "localPosition": t.localPosition = V(v, 0); break;
            case "rotation": t.rotation = new Quaternion(v[0], v[1], v[2], v[3]); break;
            case "localRotation": t.localRotation = new Quaternion(v[0], v[1], v[2], v[3]); break;
            case "localScale": t.localScale = V(v, 0); break;
            default: throw new ArgumentException(property);
            }
        }

        // One property's value through the bindings, as floats (matrices column by column).
        public static float[] GetProperty(Transform t, string property, float[] v)
        {
            switch (property)
            {
            case "position": return F(t.position);
            case "localPosition": return F(t.localPosition);
            case "rotation": return F(t.rotation);
            case "localRotation": return F(t.localRotation);
            case "localScale": return F(t.localScale);
            case "lossyScale": return F(t.lossyScale);
            case "TransformDirection": return F(t.TransformDirection(V(v, 0)));
            case "InverseTransformDirection": return F(t.InverseTransformDirection(V(v, 0)));
            case "TransformPoint": return F(t.TransformPoint(V(v, 0)));
            case "InverseTransformPoint": return F(t.InverseTransformPoint(V(v, 0)));
            case "localToWorldMatrix": return Columns(t.localToWorldMatrix);
            case "worldToLocalMatrix": return Columns(t.worldToLocalMatrix);
            default: throw new ArgumentException(property);
            }
        }

        // The managed fields in column-major order, as the engine's matrix stores them.
        static float[] Columns(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }

        public static void Rotate(Transform t, bool local, float[] axis, float angle)
        {
            if (local)
                t.RotateAroundLocal(V(axis, 0), angle);
            else
                t.RotateAround(V(axis, 0), angle);
        }

        public static void LookAt(Transform t, float[] target, float[] up)
        {
            t.LookAt(V(target, 0), V(up, 0));
        }

        static Transform Posed(string name, Vector3 position, Quaternion rotation, Vector3 scale)
        {
            Transform t = Made(name).transform;
            t.localPosition = position;
            t.localRotation = rotation;
            t.localScale = scale;
            return t;
        }

        static bool SamePose(Vector3 p, Quaternion r, Vector3 s, Transform t, string what)
        {
            bool same = Near(p, t.position) && Near(r, t.rotation) && Near(s, t.lossyScale);
            Expect(same, what + ": " + Text(t.position) + " " + Text(t.lossyScale));
            return same;
        }

        public static string Parents()
        {
            Transform a = Posed("a", new Vector3(1, 2, 3), new Quaternion(0, 0.3826834f, 0, 0.9238795f), new Vector3(2, 2, 2));
            Transform b = Posed("b", new Vector3(-1, 0, 4), new Quaternion(0.2588190f, 0, 0, 0.9659258f), new Vector3(1, 1, 1));
            Vector3 p = b.position;
            Quaternion r = b.rotation;
            Vector3 s = b.lossyScale;

            b.parent = a;
            Expect(b.parent == a && a.childCount == 1, "b is a's child");
            SamePose(p, r, s, b, "setting the parent keeps the world pose");
            Expect(b.root == a && a.root == a, "root");
            Expect(b.IsChildOf(b) && b.IsChildOf(a) && !a.IsChildOf(b), "IsChildOf itself, its ancestor, not its child");
            Transform unrelated = Made("unrelated").transform;
            Expect(!b.IsChildOf(unrelated), "IsChildOf an unrelated transform");
            Expect(Thrown(() => b.IsChildOf(null)) == kEmptyNull, "IsChildOf(null)");

            // A cycle changes nothing.
            a.parent = b;
            Expect(a.parent == null && b.parent == a, "a transform's own child cannot become its parent");
            a.parent = a;
            Expect(a.parent == null, "nor the transform itself");

            b.parent = null;
            Expect(b.parent == null && a.childCount == 0, "a null parent makes a root");
            SamePose(p, r, s, b, "becoming a root keeps the world pose");

            b.parent = a;
            Transform deadTransform = Made("soon gone").transform;
            Object.DestroyImmediate(deadTransform.gameObject, false);
            b.parent = deadTransform;
            Expect(b.parent == null, "a dead parent makes a root");
            SamePose(p, r, s, b, "the dead parent too keeps the world pose");
            return Done();
        }

        public static string Children()
        {
            // The children turn with the parent, so their poses under its non-uniform scale are
            // exactly what a transform can hold.
            Quaternion turn = new Quaternion(0, 0.7071068f, 0, 0.7071068f);
            Transform parent = Posed("parent", new Vector3(1, 0, 0), turn, new Vector3(1, 2, 3));
            Expect(parent.childCount == 0 && parent.GetChildCount() == 0, "no children");
            Expect(Thrown(() => parent.GetChild(0)) == "KelvoEngine.KelvoException: Transform child out of bounds", "GetChild(0) of none");
            Transform first = Posed("first", new Vector3(0, 1, 0), turn, new Vector3(1, 2, 3));
            Transform second = Posed("second", new Vector3(2, 0, 1), turn, new Vector3(2, 2, 3));
            first.parent = parent;
            Expect(parent.GetChild(0) == first, "GetChild(0) of one child");
            second.parent = parent;
            Expect(parent.childCount == 2 && parent.GetChildCount() == 2, "two children");
            Expect(parent.GetChild(1) == second, "GetChild(1)");
            foreach (int bad in new int[] { -1, 2, int.MinValue, int.MaxValue })
            {
                int i = bad;
                Expect(Thrown(() => parent.GetChild(i)) == "KelvoEngine.KelvoException: Transform child out of bounds", "GetChild(" + bad + ")");
            }

            Transform grandchild = Made("grandchild").transform;
            grandchild.parent = first;
            Expect(parent.Find("first") == first && parent.Find("first/grandchild") == grandchild, "Find with a relative path");
            Expect(parent.Find("/parent/first") == first, "Find with a leading '/'");
            Expect(parent.Find("grandchild") == null && parent.Find("nobody") == null && parent.Find(null) == null, "Find of a missing path");

            Vector3[] positions = { first.position, second.position };
            Quaternion[] rotations = { first.rotation, second.rotation };
            Vector3[] scales = { first.lossyScale, second.lossyScale };
            parent.DetachChildren();
            Expect(parent.childCount == 0, "DetachChildren leaves no children");
            Transform[] former = { first, second };
            for (int i = 0; i < 2; ++i)
            {
                Expect(former[i].parent == null, "child " + i + " is a root");
                SamePose(positions[i], rotations[i], scales[i], former[i], "child " + i + " keeps its world pose");
            }
            Expect(grandchild.parent == first, "DetachChildren leaves the grandchildren");
            parent.DetachChildren();
            return Done();
        }

        public static string RotationsWithoutAxis()
        {
            Transform t = Posed("still", new Vector3(0, 0, 0), new Quaternion(0, 0.3826834f, 0, 0.9238795f), new Vector3(1, 1, 1));
            Quaternion before = t.localRotation;
            // Squared length just below 0.00001 in single precision.
            float small = 0.0031622f;
            foreach (Vector3 axis in new Vector3[] { new Vector3(0, 0, 0), new Vector3(small, 0, 0) })
            {
                t.RotateAround(axis, 1.0f);
                t.RotateAroundLocal(axis, 1.0f);
                Expect(t.localRotation.x == before.x && t.localRotation.y == before.y && t.localRotation.z == before.z &&
                           t.localRotation.w == before.w,
                       "an axis of squared length " + (axis.x * axis.x) + " changes nothing");
            }
            return Done();
        }

        public static string LookAtCases()
        {
            Transform t = Posed("looker", new Vector3(1, 2, 3), new Quaternion(0, 0.3826834f, 0, 0.9238795f), new Vector3(1, 1, 1));
            Quaternion before = t.rotation;
            t.LookAt(new Vector3(1, 2, 3), new Vector3(0, 1, 0));
            Expect(Near(t.rotation, before), "LookAt its own position leaves the rotation");
            t.LookAt(new Vector3(1, 7, 3), new Vector3(0, 1, 0));
            Expect(Near(t.TransformDirection(new Vector3(0, 0, 1)), new Vector3(0, 1, 0)),
                   "up parallel to the direction: z still turns onto it: " + Text(t.TransformDirection(new Vector3(0, 0, 1))));
            t.LookAt(new Vector3(4, 2, 7), new Vector3(0, 1, 0));
            Expect(Near(t.TransformDirection(new Vector3(0, 0, 1)), new Vector3(0.6f, 0, 0.8f)), "z looks at the point");
            Expect(Near(t.TransformDirection(new Vector3(0, 1, 0)), new Vector3(0, 1, 0)), "y stays up");
            return Done();
        }
    }
}
