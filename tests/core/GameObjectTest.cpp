/*
 * Checks the object model with components that write what happens to them into g_Journal. Recorder
 * and Spawner register message handlers in InitializeClass during start-up; tests then send
 * messages or add, remove and destroy components and compare the journal with an exact sequence.
 * Other tests cover tag and layer handling, type trees, references and notifications, whose
 * callbacks write to g_Notified. Journals, handler tables and manager slots are shared by the
 * whole program, so a test clears the journal before the step it checks and undoes changes to
 * shared tables.
 */
#include "core/GameManager.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/NamedObject.h"
#include "core/NotificationManager.h"
#include "core/Tags.h"
#include "serialize/TypeTree.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Kelvo::Component;
using Kelvo::GameObject;

// Components of this test alone. Each records what happens to it in one shared journal.
std::vector<std::string> g_Journal;

// The class ID 40 given to the macro is repeated as a plain number in the handler registrations
// and in the tests, so all of these have to change together. The overrides only journal and do not
// call the base versions.
class Recorder : public Component {
    REGISTER_DERIVED_CLASS(Recorder, Component, 40)
public:
    static void InitializeClass();
    std::string tag = "?";
    int mask = 0;
    void Activate() override { g_Journal.push_back(tag + ".Activate"); }
    void Deactivate(DeactivateOperation) override { g_Journal.push_back(tag + ".Deactivate"); }
    void AwakeFromLoad(bool) override { g_Journal.push_back(tag + ".Awake"); }
    // Returns whatever the test stored. Changing mask alone has no effect on the game object until
    // it is told that its supported messages are dirty.
    int CalculateSupportedMessages() override { return mask; }
    void SupportedMessagesDidChange(int m) override {
        g_Journal.push_back(tag + ".Mask" + std::to_string(m));
    }
    // A recorder that dies after a test's last check still leaves an entry, one more reason to
    // clear the journal before the next check.
    ~Recorder() override { g_Journal.push_back(tag + ".Destroyed"); }

    Recorder* removeOnLayers = nullptr; // removed from the game object while the message is sent
    void OnLayers() {
        g_Journal.push_back(tag + ".OnLayersChanged");
        // The member is cleared before the removal, so a later or nested layer message cannot
        // remove the same component a second time.
        if (Recorder* victim = removeOnLayers) {
            removeOnLayers = nullptr;
            GetGameObject().RemoveComponent(*victim);
        }
    }
    void OnTransformChanged(int v) { g_Journal.push_back(tag + ".OnTransformChanged" + std::to_string(v)); }
    // The cast is unchecked: it holds only while the components removed from a recorder's game
    // object are themselves Recorders.
    void OnRemove(Component* c) {
        g_Journal.push_back(tag + ".OnRemove:" + static_cast<Recorder*>(c)->tag);
    }
};

// Inherits Recorder's handlers.
class QuietRecorder : public Recorder {
    REGISTER_DERIVED_CLASS(QuietRecorder, Recorder, 41)
};

// Adds a component to its game object while "OnTransformChanged" is being sent.
class Spawner : public Recorder {
    REGISTER_DERIVED_CLASS(Spawner, Recorder, 42)
public:
    static void InitializeClass();
    Recorder* spawned = nullptr;
    // Because spawned stays set, only the first message adds a component. Later ones just journal,
    // so the object does not grow with each send. The new component is handed to the game object.
    void OnTransformChangedSpawn(int) {
        g_Journal.push_back(tag + ".Spawn");
        if (!spawned) {
            spawned = new Recorder();
            spawned->tag = "new";
            GetGameObject().AddComponent(*spawned);
        }
    }
};

// The last argument names the parameter type the handler expects, null for a message without one.
// It has to agree with the type the message was defined with, and the lambda must read the same
// type from MessageData.
void Recorder::InitializeClass() {
    GameObject::RegisterMessageHandler(
        40, Kelvo::kLayerChanged,
        [](void* r, int, MessageData&) { static_cast<Recorder*>(r)->OnLayers(); }, nullptr);
    GameObject::RegisterMessageHandler(
        40, kTransformChanged,
        [](void* r, int, MessageData& d) { static_cast<Recorder*>(r)->OnTransformChanged(d.GetData<int>()); },
        "int");
    GameObject::RegisterMessageHandler(
        40, Kelvo::kWillRemoveComponent,
        [](void* r, int, MessageData& d) { static_cast<Recorder*>(r)->OnRemove(d.GetData<Component*>()); },
        "Kelvo::Component *");
    // A handler whose parameter type disagrees with the message is never called.
    GameObject::RegisterMessageHandler(
        40, kJointBreak, [](void*, int, MessageData&) { g_Journal.push_back("JointBreak!"); }, "int");
}

// This registration for class 42 takes the place of the handler inherited from Recorder: a Spawner
// journals "Spawn" for the message and no "OnTransformChanged" entry.
void Spawner::InitializeClass() {
    GameObject::RegisterMessageHandler(
        42, kTransformChanged,
        [](void* r, int, MessageData& d) { static_cast<Spawner*>(r)->OnTransformChangedSpawn(d.GetData<int>()); },
        "int");
}

// Recorder and Spawner hand their registration functions to class initialisation. QuietRecorder
// has none and depends on inheriting the handlers of class 40.
IMPLEMENT_CLASS_HAS_INIT(Recorder, &Recorder::InitializeClass, nullptr)
IMPLEMENT_CLASS(QuietRecorder)
IMPLEMENT_CLASS_HAS_INIT(Spawner, &Spawner::InitializeClass, nullptr)

namespace {

// Pass an instance to attach a derived class; null makes a plain Recorder. The tag is set before
// AddComponent because attaching already journals, and the entry would otherwise start with "?".
Recorder* Add(GameObject& go, const char* tag, Recorder* r = nullptr) {
    if (!r)
        r = new Recorder();
    r->tag = tag;
    go.AddComponent(*r);
    return r;
}

// Walks the whole list and compares addresses.
bool InList(Kelvo::GameObjectManager::GameObjectList& list, GameObject* go) {
    for (auto& node : list)
        if (node.GetData() == go)
            return true;
    return false;
}

// An ID is a position among the sorted distinct names, so adding a message can shift the numbers
// checked here. 33 identifiers share 28 IDs because equal messages are defined more than once,
// such as the two with ID 5. Valid IDs are therefore 0 to 27, and 28 or -1 give a null name.
TEST(Messages, IdentifiersGetIDsInNameOrder) {
    EXPECT_EQ(kForceRecreateCollider.m_MessageID, 0);
    EXPECT_EQ(kOnWillRenderObject.m_MessageID, 27);
    EXPECT_EQ(Kelvo::kOnWillRenderObject.m_MessageID, 27);
    EXPECT_EQ(kEnterContact.m_MessageID, 5);
    EXPECT_EQ(kOnCollisionEnter.m_MessageID, 5);
    EXPECT_EQ(kTransformChanged.m_MessageID, 23);
    EXPECT_EQ(Kelvo::kWillRemoveComponent.m_MessageID, 15);
    MessageHandler& handler = GameObject::GetMessageHandler();
    EXPECT_EQ(handler.GetMessageCount(), 28);
    EXPECT_STREQ(handler.MessageIDToName(18), "OnLevelWasLoaded");
    EXPECT_STREQ(handler.MessageIDToParameter(24), "Collider *");
    EXPECT_EQ(handler.MessageIDToName(28), nullptr);
    EXPECT_EQ(handler.MessageIDToName(-1), nullptr);
    EXPECT_EQ(MessageIdentifier::GetRegisteredMessages().size(), 33u);
    // Out-of-range classes and messages handle nothing.
    EXPECT_FALSE(handler.HasMessageCallback(100000, 0));
    // Class 40 exists, so here the message number alone is out of range.
    EXPECT_FALSE(handler.HasMessageCallback(40, 100));
    EXPECT_FALSE(handler.HasMessageCallback(-3, 23));
}

// The bit of one class and one message, and nothing beside it; IDs outside the tables (even
// ones whose bit index would fall inside) change nothing.
TEST(Messages, SetMessageEnabledChangesExactlyItsBit) {
    MessageHandler& handler = GameObject::GetMessageHandler();
    const int message = kTransformChanged.m_MessageID;
    const int classes = handler.GetClassCount();
    const int messages = handler.GetMessageCount();
    // Reads the table class by class into one flat row, where class c and message m stand at c *
    // messages + m.
    auto snapshot = [&] {
        std::vector<bool> bits;
        for (int c = 0; c < classes; ++c)
            for (int m = 0; m < messages; ++m)
                bits.push_back(handler.HasMessageCallback(c, m));
        return bits;
    };
    const std::vector<bool> before = snapshot();
    ASSERT_TRUE(handler.HasMessageCallback(40, message));
    // The inheriting class has a bit of its own, so clearing the bit of class 40 must leave this
    // one set.
    ASSERT_TRUE(handler.HasMessageCallback(41, message));

    handler.SetMessageEnabled(40, message, false);
    EXPECT_FALSE(handler.HasMessageCallback(40, message));
    std::vector<bool> expected = before;
    // With 28 messages and message 23 this is entry 40 * 28 + 23 = 1143.
    expected[static_cast<size_t>(40 * messages + message)] = false;
    EXPECT_EQ(snapshot(), expected) << "the neighbouring classes and messages keep their bits";
    // A cleared bit keeps the message from the class's components.
    GameObject go;
    Add(go, "R");
    g_Journal.clear();
    MessageData data;
    data.SetData<int>(1);
    go.SendMessageAny(kTransformChanged, data);
    EXPECT_TRUE(g_Journal.empty());
    // The table serves all tests in the program, so the bit has to be set again before this one
    // ends.
    handler.SetMessageEnabled(40, message, true);
    EXPECT_EQ(snapshot(), before);
    go.SendMessageAny(kTransformChanged, data);
    EXPECT_EQ(g_Journal, std::vector<std::string>{"R.OnTransformChanged1"});

    // In the flat row {40, -1} would land on the last message of class 39 and {40, messages} on
    // the first of class 41, which is why each ID needs its own range check.
    for (auto ids : {std::pair<int, int>{-1, message}, {classes, 0}, {classes, message}, {40, -1}, {40, messages},
                     {100000, 0}}) {
        // The second call of each pair sets the bit, so a stray write would show in the snapshot
        // wherever the bit had been clear.
        handler.SetMessageEnabled(ids.first, ids.second, false);
        handler.SetMessageEnabled(ids.first, ids.second, true);
    }
    EXPECT_EQ(snapshot(), before);
    g_Journal.clear();
}

// The two definitions share a name but differ in both options and parameter type, so one sorting
// has to report both conflicts.
TEST(Messages, ConflictingDefinitionsAreReported) {
    testsupport::LogCapture log;
    MessageIdentifier a("ZzConflict", MessageIdentifier::kScriptMessage, "int");
    MessageIdentifier b("ZzConflict", MessageIdentifier::kNoOptions, "float");
    MessageIdentifier::GetSortedMessages(false);
    EXPECT_TRUE(log.Contains("There are conflicting definitions of the message: ZzConflict."));
    EXPECT_TRUE(log.Contains("There are conflicting options of the message: ZzConflict"));
    auto& all = MessageIdentifier::GetRegisteredMessages();
    // The list holds plain pointers, and a and b are locals. Left in, they would dangle after this
    // test and also upset the count of registered messages.
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](MessageIdentifier* m) { return m == &a || m == &b; }),
              all.end());
}

// Components hear a message in the order they were added. B's class registers nothing itself and
// is reached through Recorder's handler.
TEST(Messages, DispatchReachesHandlersInComponentOrderIncludingInheritedOnes) {
    GameObject go;
    Add(go, "A");
    Add(go, "B", new QuietRecorder());
    g_Journal.clear();
    go.SendMessage(kTransformChanged, 7);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A.OnTransformChanged7", "B.OnTransformChanged7"}));
    g_Journal.clear();
    go.SendMessage(kJointBreak, 1.0f); // mismatched handler parameter: not registered
    EXPECT_TRUE(g_Journal.empty());
    EXPECT_TRUE(go.WillHandleMessage(kTransformChanged));
    EXPECT_FALSE(go.WillHandleMessage(kPreCull));
}

// The order starts as S, A. S appends "new" while handling the message, so the walk has to look at
// the current list and reaches A and then "new", which was activated on being added.
TEST(Messages, AComponentAddedDuringDispatchIsReachedInTheSamePass) {
    GameObject go;
    Spawner* s = new Spawner();
    Add(go, "S", s);
    Add(go, "A");
    g_Journal.clear();
    go.SendMessage(kTransformChanged, 1);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"S.Spawn", "new.Activate", "A.OnTransformChanged1",
                                                   "new.OnTransformChanged1"}));
    EXPECT_EQ(go.GetComponentCount(), 3);
}

// A's handler removes B, so C moves from index 2 to index 1 in the middle of the walk and must not
// be skipped. All three, B included, hear of the removal before B is deactivated, and B never gets
// the layer message.
TEST(Messages, AComponentRemovedDuringDispatchIsSkippedAndTheRestStillHear) {
    GameObject go;
    Recorder* a = Add(go, "A");
    Recorder* b = Add(go, "B");
    Add(go, "C");
    a->removeOnLayers = b;
    g_Journal.clear();
    MessageData none;
    go.SendMessageAny(Kelvo::kLayerChanged, none);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A.OnLayersChanged", "A.OnRemove:B", "B.OnRemove:B",
                                                   "C.OnRemove:B", "B.Deactivate", "C.OnLayersChanged"}));
    // RemoveComponent detaches without destroying, so the test has to delete the component.
    delete b;
}

TEST(GameObject, NewObjectIsActiveUntaggedAndListed) {
    GameObject go;
    EXPECT_TRUE(go.IsActive());
    EXPECT_EQ(go.GetTag(), 0u);
    EXPECT_EQ(go.GetComponentCount(), 0);
    EXPECT_TRUE(InList(Kelvo::GetGameObjectManager().m_ActiveNodes, &go));
    EXPECT_FALSE(InList(Kelvo::GetGameObjectManager().m_TaggedNodes, &go));
}

TEST(GameObject, LayersAndTags) {
    GameObject go;
    Add(go, "A");
    testsupport::LogCapture log;
    g_Journal.clear();
    // 31 is the highest layer accepted; 32 and -1 below are refused and leave it in place.
    go.SetLayer(31);
    EXPECT_EQ(go.GetLayer(), 31u);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A.OnLayersChanged"}));
    for (int bad : {32, -1}) {
        go.SetLayer(bad);
        EXPECT_EQ(go.GetLayer(), 31u);
    }
    EXPECT_TRUE(log.Contains("A game object can only be in one layer. The layer needs to be in the range [0...32]"));

    auto& m = Kelvo::GetGameObjectManager();
    // An active object is in one of two lists, chosen by its tag: nonzero goes to m_TaggedNodes,
    // zero to m_ActiveNodes.
    go.SetTag(5);
    EXPECT_TRUE(InList(m.m_TaggedNodes, &go));
    EXPECT_FALSE(InList(m.m_ActiveNodes, &go));
    go.SetTag(0);
    EXPECT_TRUE(InList(m.m_ActiveNodes, &go));
    log.Clear();
    go.SetTag(65536 + 5); // would wrap to tag 5
    EXPECT_EQ(go.GetTag(), 0u);
    EXPECT_TRUE(log.Contains("out of range"));
    go.Deactivate();
    // An inactive object is in neither list, and giving it a tag must not link it.
    go.SetTag(6);
    EXPECT_FALSE(InList(m.m_TaggedNodes, &go));
    EXPECT_FALSE(InList(m.m_ActiveNodes, &go));
}

// Linking puts an object at the front, so the second one tagged leads. Setting the same tag again
// still unlinks and relinks, which brings the first one back to the front.
TEST(GameObject, MostRecentlyLinkedObjectIsWalkedFirst) {
    GameObject first, second;
    first.SetTag(6);
    second.SetTag(6);
    auto& tagged = Kelvo::GetGameObjectManager().m_TaggedNodes;
    // Guards the begin() below, which must not be dereferenced on an empty list.
    ASSERT_FALSE(tagged.empty());
    EXPECT_EQ(tagged.begin()->GetData(), &second);
    first.SetTag(6); // relinked: now first in walks
    EXPECT_EQ(tagged.begin()->GetData(), &first);
}

// Adding to an inactive object journals only Awake, and Activate follows with the object. On an
// active object adding journals Activate instead, as the spawning test shows.
TEST(GameObject, ComponentsOfAnInactiveObjectWakeButActivateOnlyWithIt) {
    GameObject go;
    go.Deactivate();
    g_Journal.clear();
    Add(go, "A");
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A.Awake"}));
    g_Journal.clear();
    go.Activate();
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A.Activate"}));
    // A query by a base class ID finds components of derived classes. The reverse fails: 41
    // derives from 40, so a plain Recorder does not answer to it.
    EXPECT_EQ(go.QueryComponentImplementation(2), &go.GetComponentAtIndex(0));
    EXPECT_EQ(go.QueryComponent<Recorder>()->tag, "A");
    EXPECT_EQ(go.QueryComponentImplementation(41), nullptr);
    EXPECT_EQ(go.CountDerivedComponents(2), 1);
}

// The message goes out while the component is still in the list, so it hears of its own removal.
// Deactivate follows only on an active object: removing A after go.Deactivate() leaves just the
// message.
TEST(GameObject, RemovingTellsEveryComponentThenDeactivatesWhenActive) {
    GameObject go;
    Recorder* a = Add(go, "A");
    Recorder* b = Add(go, "B");
    g_Journal.clear();
    go.RemoveComponent(*b);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A.OnRemove:B", "B.OnRemove:B", "B.Deactivate"}));
    EXPECT_EQ(b->GetGameObjectPtr(), nullptr);
    EXPECT_EQ(go.GetComponentCount(), 1);
    go.Deactivate();
    g_Journal.clear();
    go.RemoveComponent(*a);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A.OnRemove:A"}));
    g_Journal.clear();
    go.RemoveComponent(*b); // not in the list: only the message
    EXPECT_TRUE(g_Journal.empty()); // nobody left to hear it
    delete a;
    delete b;
}

// Each component is deactivated and destroyed before the one added earlier is touched. No removal
// message is sent on this path.
TEST(GameObject, DestroyingDestroysComponentsLastAddedFirst) {
    GameObject* go = new GameObject();
    Add(*go, "A");
    Add(*go, "B");
    Add(*go, "C");
    g_Journal.clear();
    DestroyObject(go);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"C.Deactivate", "C.Destroyed", "B.Deactivate",
                                                   "B.Destroyed", "A.Deactivate", "A.Destroyed"}));
}

// The mask goes from 0 to 8 and is told once; the second call finds 8 again and stays silent.
// While the object is inactive the change to 12 is not told either, but a later read still returns
// it.
TEST(GameObject, SupportedMessagesAreToldOnlyOnRealChanges) {
    GameObject go;
    Recorder* a = Add(go, "A");
    a->mask = 8;
    g_Journal.clear();
    go.SetSupportedMessagesDirty();
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A.Mask8"}));
    g_Journal.clear();
    go.SetSupportedMessagesDirty();
    EXPECT_TRUE(g_Journal.empty());
    go.Deactivate();
    a->mask = 12;
    g_Journal.clear();
    go.SetSupportedMessagesDirty();
    EXPECT_TRUE(g_Journal.empty());
    EXPECT_EQ(go.GetSupportedMessages(), 12u); // recomputed on use
}

TEST(GameObject, CheckConsistencyDropsComponentsThatCannotBeLoaded) {
    GameObject go;
    Add(go, "A");
    // Goes around AddComponent to plant an entry whose ID belongs to no object. It resolves to
    // null, so the check drops it and the count falls from 2 back to 1.
    go.GetComponentContainer().push_back(
        GameObject::ComponentPair(40, ImmediatePtr<Component>::FromInstanceID(123456)));
    testsupport::LogCapture log;
    go.CheckConsistency();
    EXPECT_EQ(go.GetComponentCount(), 1);
    EXPECT_TRUE(log.Contains("Component could not be loaded. Cleaning up!"));
}

TEST(GameObject, TypeTreeOfGameObjectAndComponent) {
    GameObject go;
    TypeTree tree;
    GenerateTypeTree(go, &tree);
    EXPECT_EQ(tree.m_Type, "GameObject");
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Version, 3);
    // Names, types and order are compared together, so moving a field in the transfer function
    // fails here just like renaming it.
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Component:vector", "m_Layer:UInt32", "m_Name:string",
                                                "m_Tag:UInt16", "m_IsActive:UInt8"}));
    const TypeTree* second = FindAttributeInTypeTree(tree, "m_Component.Array.data.second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_Type, "PPtr<Component>");
    // Only asks that these bits are set; others may be too. The check on the component's link
    // below wants exactly this value.
    EXPECT_EQ(second->m_MetaFlag & 0x10061, 0x10061);
    EXPECT_EQ(FindAttributeInTypeTree(tree, "m_IsActive")->m_MetaFlag, 1);

    Recorder r;
    TypeTree withLinks, withoutLinks;
    GenerateTypeTree(r, &withLinks);
    // The flag value 2 leaves the link to the game object out of the tree.
    GenerateTypeTree(r, &withoutLinks, 2);
    const TypeTree* link = FindAttributeInTypeTree(withLinks, "m_GameObject");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->m_Type, "PPtr<GameObject>");
    EXPECT_EQ(link->m_MetaFlag, 0x10061);
    EXPECT_EQ(FindAttributeInTypeTree(withoutLinks, "m_GameObject"), nullptr);
}

// A node's data pointer leads into the object, or is null where the Transfer function walks a
// copy of its own: a pointer to the copy would be left pointing into the walk's dead stack. The
// nodes below a container's "Array" are the builder's own prototypes and are not looked at.
void ExpectDataInsideTheObject(const TypeTree& node, const char* object, size_t size,
                               const std::string& path) {
    if (node.m_IsArray)
        return;
    const char* data = static_cast<const char*>(node.m_DirectPtr);
    // The end is exclusive: a pointer to object + size is already outside.
    EXPECT_TRUE(!data || (data >= object && data < object + size)) << path;
    for (const TypeTree& child : node.m_Children)
        ExpectDataInsideTheObject(child, object, size, path + "." + child.m_Name);
}

// Each listed class is produced by its ID and its tree walked. Every node outside container arrays
// must be null or point into the object; the fields held in copies must have neither pointer nor
// offset, and a real member must have both.
TEST(TypeTrees, FieldsWalkedThroughCopiesHaveNoDataPointer) {
    const struct {
        int classID;
        std::vector<const char*> copies; // fields held in copies: no pointer and no offset
        const char* member;              // a field in the object, for contrast
    } cases[] = {
        {1, {"m_IsActive"}, "m_Layer"},                                  // GameObject
        {4, {"m_GameObject.m_FileID", "m_Father.m_PathID"}, "m_Father"}, // Transform
        {19, {"m_Enabled", "m_GameObject.m_PathID"}, "m_GameObject"},    // a behaviour
        {21, {"m_Shader.m_PathID"}, "m_Shader.m_FileID"},                // Material
        {78, {"tags", "Builtin Layer 0", "User Layer 31"}, nullptr},     // TagManager
        {28,
         {"m_Width", "m_MipMap", "m_TextureDimension", "_RID", "_RID.bundleId"},
         "m_TextureSettings"},
        {152, {"m_Loop"}, "m_MovieData"}, // MovieTexture
        {43,
         {"indices_RID.data", "vertices_SIZE", "m_Vertices", "m_UV", "m_TangentSpace"},
         "m_SubMeshes"},
    };
    for (const auto& c : cases) {
        Object* object = Object::Produce(c.classID);
        ASSERT_NE(object, nullptr) << c.classID;
        TypeTree tree;
        GenerateTypeTree(*object, &tree);
        // The size registered for the class gives the end of the range in which data pointers may
        // lie.
        const Object::RTTI* rtti = Object::ClassIDToRTTI(c.classID);
        ExpectDataInsideTheObject(tree, reinterpret_cast<const char*>(object), size_t(rtti->size),
                                  std::to_string(c.classID));
        for (const char* path : c.copies) {
            const TypeTree* node = FindAttributeInTypeTree(tree, path);
            ASSERT_NE(node, nullptr) << c.classID << " " << path;
            EXPECT_EQ(node->m_DirectPtr, nullptr) << c.classID << " " << path;
            EXPECT_EQ(node->m_ByteOffset, -1) << c.classID << " " << path;
        }
        // The TagManager row names no member to contrast with, so this half is skipped for it.
        if (c.member) {
            const TypeTree* node = FindAttributeInTypeTree(tree, c.member);
            ASSERT_NE(node, nullptr) << c.classID << " " << c.member;
            EXPECT_NE(node->m_ByteOffset, -1) << c.classID << " " << c.member;
            // Pointer and offset are two accounts of the same place and have to agree.
            EXPECT_EQ(node->m_DirectPtr, reinterpret_cast<char*>(object) + node->m_ByteOffset)
                << c.member;
        }
        DestroyObject(object);
    }
}

// A reference is only an ID plus an expected class. The game object's ID gives null when read as a
// Component but the object itself when read as an Object, its base. After destruction the same ID
// no longer resolves.
TEST(References, PPtrResolvesLiveObjectsAndChecksTheClass) {
    EXPECT_EQ(static_cast<GameObject*>(PPtr<GameObject>()), nullptr);
    GameObject* go = new GameObject();
    PPtr<GameObject> p(go);
    EXPECT_EQ(static_cast<GameObject*>(p), go);
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(static_cast<Component*>(PPtr<Component>::FromInstanceID(go->GetInstanceID())), nullptr);
    EXPECT_EQ(static_cast<Object*>(PPtr<Object>::FromInstanceID(go->GetInstanceID())), go);
    int id = go->GetInstanceID();
    DestroyObject(go);
    EXPECT_FALSE(PPtr<GameObject>::FromInstanceID(id).IsValid());
    EXPECT_STREQ(PPtr<GameObject>::GetTypeString(), "PPtr<GameObject>");
    // Both pointer classes give the same type string, so a field can change between them without
    // changing its type name in a type tree.
    EXPECT_STREQ(ImmediatePtr<GameObject>::GetTypeString(), "PPtr<GameObject>");
    // IDs compare as signed numbers; unsigned, -2 would be 4294967294 and sort last.
    EXPECT_TRUE(PPtr<Object>::FromInstanceID(-2) < PPtr<Object>::FromInstanceID(2));
}

// Holds an ID until GetPtr looks it up, and the pointer from then on. GetInstanceID answers in
// both states and does not trigger the lookup.
TEST(References, ImmediatePtrResolvesOnceAndKeepsTheResult) {
    GameObject go;
    ImmediatePtr<GameObject> p = ImmediatePtr<GameObject>::FromInstanceID(go.GetInstanceID());
    EXPECT_FALSE(p.IsResolved());
    EXPECT_EQ(p.GetInstanceID(), go.GetInstanceID()); // no resolution
    EXPECT_FALSE(p.IsResolved());
    EXPECT_EQ(p.GetPtr(), &go);
    EXPECT_TRUE(p.IsResolved());
    EXPECT_EQ(p.GetInstanceID(), go.GetInstanceID());

    ImmediatePtr<GameObject> null = ImmediatePtr<GameObject>::FromInstanceID(0);
    // The raw word tells the two states apart even for null: 1 is an ID of 0 not yet looked up, 0
    // is the null pointer that the lookup left.
    EXPECT_EQ(null.GetRawWord(), 1u);
    EXPECT_EQ(null.GetPtr(), nullptr);
    EXPECT_EQ(null.GetRawWord(), 0u);
}

TEST(Managers, ContextSlotsAndManagerNames) {
    ManagerContext& context = GetManagerContext();
    // Holds only while no manager sits in this slot, so other tests must not leave theirs behind.
    // Destroying a manager empties its slot, as the end of this test checks.
    EXPECT_EQ(GetManagerPtrFromContext(ManagerContext::kBehaviourManager), nullptr);
    EXPECT_EQ(context.m_ManagerClassIDs[ManagerContext::kNotificationManager], 52);
    // 26 and -1 lie outside the slot table and give null instead of reading past it.
    EXPECT_EQ(GetManagerPtrFromContext(26), nullptr);
    EXPECT_EQ(GetManagerPtrFromContext(-1), nullptr);
    NotificationManager* manager = new NotificationManager();
    SetManagerPtrInContext(ManagerContext::kNotificationManager, manager);
    EXPECT_EQ(GetNotificationManagerPtr(), manager);
    EXPECT_EQ(manager->GetName(), "NotificationManager");
    DestroyObject(manager);
    EXPECT_EQ(GetManagerPtrFromContext(ManagerContext::kNotificationManager), nullptr);
    EXPECT_TRUE(IsWorldPlaying());
}

std::vector<std::string> g_Notified;
// Reads the target's ID, so the target must still be a usable object while its observers are
// called.
void Notified(Object* target, void* user) {
    g_Notified.push_back(std::to_string(target->GetInstanceID()) + ":" + static_cast<const char*>(user));
}

// Every observer of the target hears of its death, in the order they were added: an animation
// left unnotified would go on writing into the destroyed component.
TEST(Notifications, EveryObserverOfTheTargetIsCalledWhenItsComponentDies) {
    // Sending for the second recorder reaches only its own observer, although both share a user
    // pointer. Destroying the watched one then sends the notification by itself, and its two
    // observers are called in the order they were added.
    NotificationManager* manager = new NotificationManager();
    SetManagerPtrInContext(ManagerContext::kNotificationManager, manager);
    EXPECT_EQ(Kelvo::kDestroyedComponentNotification.m_MessageID, 0);
    static char first[] = "first", second[] = "second";
    Recorder* watched = new Recorder();
    Recorder other;
    manager->AddObserver(Kelvo::kDestroyedComponentNotification, Notified, first, *watched);
    manager->AddObserver(Kelvo::kDestroyedComponentNotification, Notified, second, *watched);
    manager->AddObserver(Kelvo::kDestroyedComponentNotification, Notified, first, other);
    manager->AddObserver(kTransformChanged, Notified, first, other); // not a notification: ignored
    g_Notified.clear();
    manager->SendNotification(Kelvo::kDestroyedComponentNotification, other);
    // Taken now because the object is gone by the time the expected entries are built.
    int id = watched->GetInstanceID();
    DestroyObject(watched);
    EXPECT_EQ(g_Notified, (std::vector<std::string>{
                              std::to_string(other.GetInstanceID()) + ":first",
                              std::to_string(id) + ":first", std::to_string(id) + ":second"}));
    // Observers are found by message and user pointer. The first call succeeds because sending
    // does not use observers up and the second recorder is still alive; the repeat finds nothing
    // left.
    EXPECT_TRUE(manager->RemoveObserver(Kelvo::kDestroyedComponentNotification, first));
    EXPECT_FALSE(manager->RemoveObserver(Kelvo::kDestroyedComponentNotification, first));
    EXPECT_FALSE(manager->RemoveObserver(kTransformChanged, second));
    DestroyObject(manager);
}

// A callback that removes a later observer of the same target and adds a new one, as an
// animation rebinding under a notification would.
char g_First[] = "first", g_Second[] = "second", g_Third[] = "third", g_Late[] = "late";
// Each call adds one more g_Late observer, so the number grows with every send. The user strings
// are globals because the callback needs their addresses.
void NotifiedAndRearranges(Object* target, void* user) {
    Notified(target, user);
    GetNotificationManager().RemoveObserver(Kelvo::kDestroyedComponentNotification, g_Second);
    GetNotificationManager().AddObserver(Kelvo::kDestroyedComponentNotification, Notified, g_Late,
                                         *target);
}

// In the first send g_First removes g_Second before its turn and adds g_Late, which must wait, so
// only "first" and "third" appear. The second send reaches that g_Late once; the one added during
// this send waits again.
TEST(Notifications, AnObserverRemovedOrAddedDuringASendIsNotCalledInIt) {
    NotificationManager* manager = new NotificationManager();
    SetManagerPtrInContext(ManagerContext::kNotificationManager, manager);
    Recorder watched;
    manager->AddObserver(Kelvo::kDestroyedComponentNotification, NotifiedAndRearranges, g_First,
                         watched);
    manager->AddObserver(Kelvo::kDestroyedComponentNotification, Notified, g_Second, watched);
    manager->AddObserver(Kelvo::kDestroyedComponentNotification, Notified, g_Third, watched);
    const std::string id = std::to_string(watched.GetInstanceID()) + ":";
    g_Notified.clear();
    manager->SendNotification(Kelvo::kDestroyedComponentNotification, watched);
    EXPECT_EQ(g_Notified, (std::vector<std::string>{id + "first", id + "third"}));
    g_Notified.clear();
    manager->SendNotification(Kelvo::kDestroyedComponentNotification, watched);
    EXPECT_EQ(g_Notified, (std::vector<std::string>{id + "first", id + "third", id + "late"}));
    for (char* user : {g_First, g_Third, g_Late})
        manager->RemoveObserver(Kelvo::kDestroyedComponentNotification, user);
    // The watched recorder lives until the end of the scope and so outlasts the manager; with the
    // slot empty its destruction finds no manager to notify.
    SetManagerPtrInContext(ManagerContext::kNotificationManager, nullptr);
    DestroyObject(manager);
}

} // namespace
