// Materials: loaded from an asset file and drawn, the sheet built from the shader's
// declarations and the saved values, the accessors, the queue word, private copies, the
// stored form (current and older versions) and the records of the pass applied last.
#include "ShaderTestSupport.h"
#include "TextureFixtures.h"

#include "../serialize/DiscFolder.h"
#include "core/ManagerContext.h"
#include "core/PPtr.h"
#include "gfx/Texture2D.h"
#include "platform/wii/File.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "serialize/TypeTree.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/MaterialPropertyBlock.h"
#include "shaders/Pass.h"
#include "shaders/PropertySheet.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "shaders/TexEnv.h"
#include "shaders/Tintora.h"
#include "support/AssetFileWriter.h"
#include "support/LogCapture.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_vi.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tintora;
using Kelvo::Material;

// A texture of one RGBA colour, kept by the test's object list.
Texture2D* OneColour(int width, int height, UInt8 r, UInt8 g, UInt8 b, UInt8 a) {
    // release() ends the smart pointer's ownership, so the returned texture belongs to nobody
    // until the caller passes it to Keep, as MakeTinted does.
    return gfxtest::OneColour(width, height, r, g, b, a).release();
}

// Fixture for materials that are either built in memory or read back from an asset file. Objects
// made by hand go through Keep into m_Objects. Load puts file bytes on the test disc and starts a
// persistent manager, and Loaded then resolves an object by path and local ID. A round trip builds
// the objects, writes them with Load, calls DestroyKept and reads them back, so what it checks
// comes from the file and not from the originals.
class MaterialTest : public gfxtest::TextureDeviceTest {
protected:
    // Kept objects go in reverse order of creation, so a material made after its shader and
    // texture is destroyed before them. Objects that came from files are deleted while the manager
    // that loaded them still exists, and the base class is torn down last, once the objects listed
    // here are gone.
    void TearDown() override {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObject(*it);
        m_Objects.clear();
        DeleteObjectsOfFiles();
        m_PM.reset();
        TextureDeviceTest::TearDown();
    }
    // Returns its argument, so a creation can be wrapped in place. An object may be in the list
    // once at most, and a test that destroys one by hand must take it out first, or TearDown would
    // destroy it a second time.
    template <class T> T* Keep(T* object) {
        m_Objects.push_back(object);
        return object;
    }
    // The object name set here is separate from the name inside the shader text; the latter is
    // what GetScriptClassName returns in the tests below.
    Shader* MakeShader(const std::string& text) {
        Shader* shader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
        shader->SetName("Shader Object");
        shader->SetScript(TextAsset::ScriptString(text.c_str()));
        return Keep(shader);
    }
    // The tinted shader, a 4 x 4 texture and a material on them with saved colour and texture.
    Material* MakeTinted(Shader*& shader, Texture2D*& texture) {
        // Shader, texture and material enter the list in this order. Tests rely on it when they
        // remove an entry by position, and reverse destruction takes the material first.
        shader = MakeShader(testsupport::kTintedShaderText);
        texture = Keep(OneColour(4, 4, 200, 100, 40, 255));
        Material* material = Keep(Material::CreateMaterial(*shader, 0));
        material->SetName("Tinted Material");
        material->SetColor(Property("_Color"), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
        material->SetTexture(Property("_MainTex"), texture);
        return material;
    }
    // The file must be on the disc before Mount, and the manager is created after both. A failed
    // ASSERT_TRUE returns from this helper alone, so the calling test goes on and fails at its
    // first null object.
    void Load(const std::string& path, const std::vector<UInt8>& bytes) {
        ASSERT_TRUE(m_Disc.Put(path, std::string(bytes.begin(), bytes.end())));
        m_Disc.Mount();
        m_PM.reset(new PathNamePersistentManager(0, 2));
    }
    // The path and local ID become an instance ID, which the PPtr resolves to an object. The
    // dynamic cast gives null when the object is missing or of another class, so callers assert on
    // the result before using it.
    template <class T> T* Loaded(const std::string& path, int localID) {
        return dynamic_pptr_cast<T>(PPtr<Object>::FromInstanceID(m_PM->GetInstanceIDFromPathAndFileID(path, localID)));
    }
    // Empties the list as well as destroying its objects, which lets a test go on to keep new ones
    // and leaves nothing for TearDown to destroy twice.
    void DestroyKept() {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObject(*it);
        m_Objects.clear();
    }
    // Draws a quad over the whole screen with what is applied and presents it; the centre
    // pixel of the presented frame.
    void DrawScreenQuad(int rgba[4]) {
        // The corners are in screen units and the texture coordinates are the same corners divided
        // by 640 and 456, so the texture covers the screen exactly once.
        Device().ImmediateBegin(kPrimitiveQuads);
        const float corners[4][2] = {{0, 0}, {640, 0}, {640, 456}, {0, 456}};
        for (const auto& c : corners) {
            // The coordinate is set ahead of its vertex because immediate mode attaches the
            // current attributes when the vertex is issued.
            Device().ImmediateTexCoordAll(c[0] / 640.0f, c[1] / 456.0f, 0.0f);
            Device().ImmediateVertex(c[0], c[1], 0.0f);
        }
        Device().ImmediateEnd();
        Device().PresentFrame();
        // The index of the newest frame is the count minus one, so this must follow PresentFrame;
        // read earlier, it would give the frame before this quad.
        const sdk_vi_frame* frame = sdkctl_vi_frame(sdkctl_vi_frame_count() - 1);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->rgba, nullptr);
        // Four bytes per pixel, rows from the top of the buffer. For a frame of 640 x 456 the
        // offset is (228 * 640 + 320) * 4 = 584960. The cast makes the multiplication run in
        // size_t.
        const u8* p = frame->rgba + (size_t(frame->height / 2) * frame->width + frame->width / 2) * 4;
        for (int i = 0; i < 4; ++i)
            rgba[i] = p[i];
    }

    // Declared first among the members and so destroyed last, after the log capture, the disc and
    // the manager.
    shadertest::GlobalSheetsGuard m_Guard;
    testsupport::LogCapture m_Log;
    // Owned objects in order of creation; TearDown and DestroyKept walk it backwards.
    std::vector<Object*> m_Objects;
    DiscFolder m_Disc;
    // Stays null until a test calls Load or creates a manager itself, so Loaded must not be called
    // before that.
    std::unique_ptr<PersistentManager> m_PM;
};

TEST_F(MaterialTest, AMaterialFromAnAssetFileDrawsTextureTimesColour) {
    const std::string path = "/kelvo/Data/tinted.assets";
    {
        Shader* shader;
        Texture2D* texture;
        Material* material = MakeTinted(shader, texture);
        // Without explicit IDs the writer numbers the objects by their place in the list: shader
        // 1, texture 2, material 3. The lookups below depend on that order.
        Load(path, testsupport::WriteAssetFile(path, {shader, texture, material}));
        DestroyKept();
    }
    Material* material = Loaded<Material>(path, 3);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "Tinted Material");
    Shader* shader = material->GetShader();
    // Pointer equality shows that the material's reference and a direct lookup reach one and the
    // same loaded shader.
    ASSERT_EQ(shader, Loaded<Shader>(path, 1));
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_EQ(material->GetRenderQueue(), 3000) << "from the shader's Queue tag";
    EXPECT_EQ(material->GetTexture(Property("_MainTex")), Loaded<Texture2D>(path, 2));
    EXPECT_EQ(material->GetColor(Property("_Color")).g, 0.5f);

    const float black[4] = {0, 0, 0, 1};
    SetUpScreenDrawing(black);
    // The pass must be applied before the quad is drawn, since DrawScreenQuad uses whatever state
    // is current.
    ASSERT_TRUE(material->SetPass(0));
    int rgba[4];
    DrawScreenQuad(rgba);
    // Texture times colour per channel: 200 * 0.25 = 50, 100 * 0.5 = 50 and 40 * 0.75 = 30. The
    // tolerance of 3 leaves room for rounding on the way to the frame, yet is far too small for a
    // black screen or an untinted texture to pass. Alpha is not compared.
    const int expected[3] = {200 / 4, 100 / 2, 40 * 3 / 4};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rgba[i], expected[i], 3) << i;
    EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
}

TEST_F(MaterialTest, AVersion2MaterialKeepsItsShaderButNoSavedValues) {
    const std::string path = "/kelvo/Data/old.assets";
    {
        Shader* shader;
        Texture2D* texture;
        Material* material = MakeTinted(shader, texture);
        // The last argument stores this one object in its version 2 form; the shader and texture
        // keep their current form.
        Load(path, testsupport::WriteAssetFile(path, {shader, texture, material}, {}, {{material, 2}}));
        DestroyKept();
    }
    Material* material = Loaded<Material>(path, 3);
    ASSERT_NE(material, nullptr);
    // Compares the stored reference by ID, which holds even if the shader itself has not been
    // loaded yet.
    EXPECT_EQ(material->GetShaderPPtr().GetInstanceID(), m_PM->GetInstanceIDFromPathAndFileID(path, 1));
    EXPECT_TRUE(material->GetSavedProperties().m_Colors.empty());
    EXPECT_TRUE(material->GetSavedProperties().m_TexEnvs.empty());
    // The material was written with a green of 0.5, so 1.0 can come only from the shader's
    // declaration and proves that the saved colour was not read.
    EXPECT_EQ(material->GetColor(Property("_Color")).g, 1.0f) << "the declared default";
}

TEST_F(MaterialTest, TheStoredFormNamesTheShaderAndTheSavedValues) {
    Material* material = Keep(static_cast<Material*>(Object::Produce(Material::GetClassIDStatic())));
    TypeTree tree;
    // The tree is generated from a freshly produced material with no shader, so it describes the
    // layout and does not depend on saved values.
    GenerateTypeTree(*material, &tree);
    EXPECT_EQ(tree.m_Type, "Material");
    EXPECT_EQ(tree.m_Version, 3);
    // Asserted before the walk so that the iterator cannot run past the end. The children are then
    // checked in sequence, which means a reordered field fails just as a renamed one does.
    ASSERT_EQ(tree.m_Children.size(), 3u);
    auto child = tree.m_Children.begin();
    EXPECT_EQ(child->m_Name, "m_Name");
    ++child;
    EXPECT_EQ(child->m_Name, "m_Shader");
    EXPECT_EQ(child->m_Type, "PPtr<Shader>");
    // Masks out a single bit, so other flags on the shader reference may change without failing
    // the test.
    EXPECT_EQ(child->m_MetaFlag & 2, 2);
    ++child;
    EXPECT_EQ(child->m_Name, "m_SavedProperties");
    EXPECT_EQ(child->m_Type, "KelvoPropertySheet");
}

TEST_F(MaterialTest, AMissingShaderDrawsWithTheDefault) {
    Shader* shader = MakeShader(testsupport::kTintedShaderText);
    Material* material = Keep(Material::CreateMaterial(*shader, 0));
    // MakeShader put the shader at the front of the list. It has to leave the list before it is
    // destroyed here, or TearDown would destroy it again.
    m_Objects.erase(m_Objects.begin());
    DestroyObject(shader);
    // The material still refers to the dead shader; GetShader falls back to the default, and the
    // pass count, tags and SetPass below follow that fallback.
    EXPECT_EQ(material->GetShader(), Shader::GetDefault());
    EXPECT_EQ(material->GetPassCount(), 2);
    // The Queue tag belonged to the destroyed shader and the default has none, so the caller's own
    // string comes back.
    EXPECT_EQ(material->GetTag("Queue", false, "caller's"), "caller's");
    EXPECT_TRUE(material->SetPass(1));
    EXPECT_EQ(gDefaultTintoraShader->GetPropertySheet(), gDefaultProps);

    Material* current;
    Shader* currentShader;
    int subshader, pass;
    // Fills its four arguments by reference, so the uninitialised locals above are set before they
    // are read.
    Material::GetCurrentState(current, currentShader, subshader, pass);
    EXPECT_EQ(current, material);
    EXPECT_EQ(currentShader, Shader::GetDefault());
    EXPECT_EQ(subshader, 0);
    EXPECT_EQ(pass, 1);
    // Out of range: false, and the records stay.
    for (int bad : {-1, 2, 1000})
        EXPECT_FALSE(material->SetPass(bad)) << bad;
    Material::GetCurrentState(current, currentShader, subshader, pass);
    EXPECT_EQ(pass, 1);
    // The material is the last entry left, so it comes off the list before it is destroyed by
    // hand.
    m_Objects.pop_back();
    DestroyObject(material);
    Material::GetCurrentState(current, currentShader, subshader, pass);
    EXPECT_EQ(current, nullptr) << "a destroyed material is no longer the current one";
}

// The shader of the pass applied last leaves the records when it is destroyed, with its material
// alive or not, so a camera's render that stores and restores them never reads it.
TEST_F(MaterialTest, ADestroyedShaderLeavesTheRecordsOfThePassAppliedLast) {
    // Both rounds leave no object behind: the shader is taken off the list at once and the
    // material is never put on it, so each round destroys the two itself.
    for (bool destroyMaterialFirst : {false, true}) {
        SCOPED_TRACE(destroyMaterialFirst ? "material first" : "shader alone");
        Shader* shader = MakeShader(testsupport::kTintedShaderText);
        m_Objects.pop_back(); // destroyed here
        Material* material = Material::CreateMaterial(*shader, 0);
        ASSERT_TRUE(material->SetPass(0));
        Material* current;
        Shader* currentShader;
        int subshader, pass;
        Material::GetCurrentState(current, currentShader, subshader, pass);
        ASSERT_EQ(currentShader, shader);
        if (destroyMaterialFirst)
            DestroyObject(material);
        DestroyObject(shader);
        Material::GetCurrentState(current, currentShader, subshader, pass);
        EXPECT_EQ(currentShader, nullptr);
        // When only the shader dies, the material stays the current one. The two records are
        // cleared independently, each by the death of its own object.
        EXPECT_EQ(current, destroyMaterialFirst ? nullptr : material);
        if (!destroyMaterialFirst)
            DestroyObject(material);
    }
}

TEST_F(MaterialTest, TheQueueWordAndShaderChanges) {
    Shader* shader;
    Texture2D* texture;
    Material* material = MakeTinted(shader, texture);
    EXPECT_EQ(material->GetRenderQueue(), 3000);
    material->SetCustomRenderQueue(3100);
    // A queue set by script is stored with the top bit set, here 3100 | 0x80000000 = 0x80000C1C,
    // while GetRenderQueue returns the plain 3100. The bit tells a custom queue from one taken
    // from the shader.
    EXPECT_EQ(material->GetRenderQueueWord(), 3100u | 0x80000000u);
    // Rebuilding the sheet and waking the material would both be occasions to take the shader's
    // 3000 again; the custom 3100 has to survive them.
    material->BuildProperties();
    material->AwakeFromLoad(false);
    EXPECT_EQ(material->GetRenderQueue(), 3100);

    // Null keeps the sheet and takes the default shader's queue unless a script set one.
    Material* other = Keep(Material::CreateMaterial(*shader, 0));
    Tintora::PropertySheet* sheet = other->GetProperties();
    other->SetShader(nullptr);
    // Compared by address: the sheet must be the same object and not an equal one built anew.
    EXPECT_EQ(other->GetProperties(), sheet);
    // No custom queue was set on this material, so it moves from the tinted shader's 3000 to the
    // default shader's 2000.
    EXPECT_EQ(other->GetRenderQueue(), 2000);
    EXPECT_EQ(other->GetShader(), Shader::GetDefault());
    EXPECT_EQ(other->GetPassCount(), 2);
}

// A pass that asks for the visibility notices, as a script pass does.
class NoticedPass : public Tintora::Pass {
public:
    bool WantsVisibilityEvents() override { return true; }
};

// Renderers pass their visibility notices only to materials that want them: a material whose
// shader changes wants them as its new shader does, whatever shader it was loaded with.
TEST_F(MaterialTest, AShaderChangeTakesTheNewShadersVisibilityNotices) {
    Shader* plain = MakeShader("Shader \"Plain\" { SubShader { Pass { } } }");
    Shader* noticed = MakeShader("Shader \"Noticed\" { SubShader { Pass { } } }");
    // The pass is added to the already parsed shader, because the shader text has no way used here
    // to ask for notices. PostLoad follows so that the shader's own flag takes the new pass into
    // account; the two asserts confirm the starting point.
    noticed->GetParsedShader()->GetSubShaders()[0]->GetPasses().push_back(new NoticedPass());
    noticed->PostLoad();
    ASSERT_TRUE(noticed->GetWantsVisibilityEvents());
    ASSERT_FALSE(plain->GetWantsVisibilityEvents());
    // Each case names the starting shader, the shaders set after it and the expected flag. For
    // {plain, {nullptr, noticed}} the flag starts false, stays false on the default shader and
    // ends true.
    const struct {
        Shader* loadedWith;
        std::vector<Shader*> changes; // SetShader in turn; the flag follows the last
        bool wants;
    } cases[] = {
        {plain, {noticed}, true},          {noticed, {plain}, false},
        {plain, {noticed, plain}, false},  {noticed, {nullptr}, false},
        {plain, {nullptr, noticed}, true}, {noticed, {noticed}, true},
    };
    for (const auto& c : cases) {
        Material* material = Keep(Material::CreateMaterial(*c.loadedWith, 0));
        // Waking the material gives it the flag of the shader it was created with. Asserting that
        // first shows that the final value is due to SetShader.
        material->AwakeFromLoad(true);
        ASSERT_EQ(material->GetWantsVisibilityEvents(), c.loadedWith == noticed);
        // A null entry selects the default shader, which does not want the notices, so {noticed,
        // {nullptr}} ends false.
        for (Shader* shader : c.changes)
            material->SetShader(shader);
        EXPECT_EQ(material->GetWantsVisibilityEvents(), c.wants)
            << c.loadedWith->GetName() << " then " << c.changes.size() << " changes";
    }
}

TEST_F(MaterialTest, SettersAndGetters) {
    Shader* shader = MakeShader(
        "Shader \"Values\" { Properties { _Color (\"C\", Color) = (1,1,1,1) _Shine (\"S\", Float) = 0.5"
        " _MainTex (\"T\", 2D) = \"white\" { } } SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }");
    Material* material = Keep(Material::CreateMaterial(*shader, 0));
    const FastPropertyName shine = Property("_Shine"), color = Property("_Color"), tex = Property("_MainTex");
    const FastPropertyName unsaved = Property("_Unsaved");

    // A saved name: saved and shown; an unsaved one: shown only, and lost by a rebuild.
    material->SetFloat(shine, 2.0f);
    // operator[] inserts 0 for a name that is absent, so a value that was never saved would show
    // up here as 0 instead of 2.
    EXPECT_EQ(material->GetSavedProperties().m_Floats[shine], 2.0f);
    material->SetFloat(unsaved, 4.0f);
    EXPECT_EQ(material->GetFloat(unsaved), 4.0f);
    // Uses count because operator[] would itself create the entry whose absence is being checked.
    EXPECT_EQ(material->GetSavedProperties().m_Floats.count(unsaved), 0u);
    // Setting the same shader still rebuilds the sheet from the declarations and the saved values:
    // _Shine returns as 2 and _Unsaved drops to 0.
    material->SetShader(shader);
    EXPECT_EQ(material->GetFloat(unsaved), 0.0f);
    EXPECT_EQ(material->GetFloat(shine), 2.0f);

    // Indexed setters: components 0 to 3; others (curves and scripts can send any) change nothing.
    material->SetColor(color, ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    // Component 2 is blue, so 0.3 becomes 0.9 while the other three channels keep their values in
    // both the sheet and the saved colour.
    material->SetColorIndexed(color, 2, 0.9f);
    // The huge index would reach far outside the four floats if the range check were missing; 7.0
    // appears in none of the values checked below.
    for (int bad : {-1, 4, 1 << 30}) {
        material->SetColorIndexed(color, bad, 7.0f);
        material->SetTextureScaleAndOffsetIndexed(tex, bad, 7.0f);
    }
    EXPECT_EQ(material->GetColor(color).b, 0.9f);
    const ColorRGBAf saved = material->GetSavedProperties().m_Colors[color];
    EXPECT_EQ(saved.r, 0.1f);
    EXPECT_EQ(saved.b, 0.9f);
    EXPECT_EQ(saved.a, 0.4f);
    // Components 0 and 1 are the scale's x and y, 2 and 3 the offset's x and y. Index 1 thus gives
    // scale (1, 3) and index 2 gives offset (0.5, 0).
    material->SetTextureScaleAndOffsetIndexed(tex, 1, 3.0f);
    material->SetTextureScaleAndOffsetIndexed(tex, 2, 0.5f);
    EXPECT_EQ(material->GetTextureScale(tex).x, 1.0f);
    EXPECT_EQ(material->GetTextureScale(tex).y, 3.0f);
    EXPECT_EQ(material->GetTextureOffset(tex).x, 0.5f);
    EXPECT_EQ(material->GetTextureOffset(tex).y, 0.0f);
    // Reads the sheet's own texture environment, since the getters above could be right while the
    // values used for drawing were stale.
    EXPECT_EQ(material->GetProperties()->GetTexEnv(tex)->GetScale()[1], 3.0f);
    material->SetTextureOffset(tex, Vector2f(0.25f, 0.75f));
    material->SetTextureScale(tex, Vector2f(2.0f, 2.0f));
    EXPECT_EQ(material->GetTextureOffset(tex).y, 0.75f);
    EXPECT_EQ(material->GetTextureScale(tex).x, 2.0f);

    Matrix4x4f m;
    m.SetIdentity();
    // Row 0, column 3 is off the diagonal, so the 5 cannot be confused with the identity that an
    // absent name returns below.
    m.Get(0, 3) = 5.0f;
    material->SetMatrix(Property("_Matrix"), m);
    EXPECT_EQ(material->GetMatrix(Property("_Matrix")).Get(0, 3), 5.0f);
    EXPECT_EQ(material->GetMatrix(Property("_Absent")).Get(0, 0), 1.0f);
    EXPECT_EQ(material->GetMatrix(Property("_Absent")).Get(0, 3), 0.0f);
    EXPECT_TRUE(material->HasProperty(shine));
    EXPECT_FALSE(material->HasProperty(Property("_Absent")));
    // The name exists in neither the sheet nor the saved values by now, and a texture lookup for
    // it gives null, not an error.
    EXPECT_EQ(material->GetTexture(unsaved), nullptr);

    // The saved placement is read without building the sheet.
    Material* fresh = Keep(static_cast<Material*>(Object::Produce(Material::GetClassIDStatic())));
    EXPECT_EQ(fresh->GetTextureScale(tex).x, 1.0f);
    EXPECT_EQ(fresh->GetTextureScale(tex).y, 1.0f);
    EXPECT_EQ(fresh->GetTextureOffset(tex).x, 0.0f);
    // Has to be checked before the property block below is applied and read, as those steps make
    // the material build its sheet.
    EXPECT_FALSE(fresh->HasBuiltProperties());

    // A property block lands on the built sheet.
    MaterialPropertyBlock block;
    MaterialPropertyFloat record;
    record.kind = MaterialPropertyBase::kFloat;
    record.name = shine;
    record.value = 8.0f;
    // The record is passed with its size in bytes, so its kind has to match the struct used; kind,
    // name and value are set beforehand.
    ASSERT_TRUE(block.InternalAddProperty(&record, sizeof(record)));
    block.ApplyToMaterial(*fresh);
    EXPECT_EQ(fresh->GetFloat(shine), 8.0f);
}

TEST_F(MaterialTest, ASavedTextureOfTheWrongDimensionIsClearedOncePerBuild) {
    Shader* shader = MakeShader(
        "Shader \"Cube\" { Properties { _Cube (\"Reflection\", Cube) = \"\" { } } SubShader { Pass { } } }");
    Texture2D* flat = Keep(OneColour(4, 4, 1, 2, 3, 4));
    Material* material = Keep(static_cast<Material*>(Object::Produce(Material::GetClassIDStatic())));
    // Written straight into the saved values, so the mismatch is first met when SetShader builds
    // the sheet against the Cube declaration.
    material->GetSavedProperties().m_TexEnvs[Property("_Cube")].m_Texture = PPtr<Texture>(flat);
    material->SetShader(shader);
    const std::string message = "The material had textures of the wrong type assigned. Texture bindings cleared";
    const std::string all = m_Log.All();
    const size_t first = all.find(message);
    ASSERT_NE(first, std::string::npos) << all;
    // Searching again from one character past the first hit finds a second copy of the message
    // anywhere later in the log.
    EXPECT_EQ(all.find(message, first + 1), std::string::npos) << "once for the build";
    // The build clears the saved reference and not just the one in the sheet. That is why the
    // second build below is silent.
    EXPECT_EQ(material->GetSavedProperties().m_TexEnvs[Property("_Cube")].m_Texture.GetInstanceID(), 0);
    m_Log.Clear();
    material->BuildProperties();
    EXPECT_FALSE(m_Log.Contains(message)) << "nothing left to clear";
}

TEST_F(MaterialTest, CreatedMaterialsAndTheDefault) {
    // This overload creates a shader as well as a material and gives both the same hide flags, so
    // both must be kept for destruction.
    Material* fromText = Keep(Material::CreateMaterial("Shader \"Made\" { SubShader { Pass { } } }", 5));
    ASSERT_NE(fromText, nullptr);
    Keep(static_cast<Shader*>(fromText->GetShader()));
    EXPECT_EQ(fromText->GetShader()->GetHideFlags(), 5);
    EXPECT_EQ(fromText->GetHideFlags(), 5);
    EXPECT_EQ(fromText->GetName(), "Made");
    EXPECT_TRUE(fromText->GetShader()->IsSupported());

    Shader* shader;
    Texture2D* texture;
    Material* tinted = MakeTinted(shader, texture);
    // Copying from a material takes its name, shader and saved values, unlike the overload that
    // starts from a shader alone.
    Material* copy = Keep(Material::CreateMaterial(*tinted, 0));
    EXPECT_EQ(copy->GetName(), "Tinted Material");
    EXPECT_EQ(copy->GetShader(), shader);
    EXPECT_EQ(copy->GetColor(Property("_Color")).b, 0.75f);

    // The default is one shared object, as the repeated call shows, so it is not passed to Keep.
    Material* defaultMaterial = Material::GetDefault();
    EXPECT_EQ(Material::GetDefault(), defaultMaterial);
    EXPECT_EQ(defaultMaterial->GetHideFlags(), 13);
    EXPECT_EQ(defaultMaterial->GetShader(), Shader::GetDefault());
}

TEST_F(MaterialTest, PrivateCopiesForAnOwner) {
    Shader* shader;
    Texture2D* texture;
    Material* shared = MakeTinted(shader, texture);
    Material* owner = Keep(static_cast<Material*>(Object::Produce(Material::GetClassIDStatic())));
    // Made from a material that has no owner yet: the result is a new object that records the
    // owner's ID and adds " (Instance)" to the name.
    Material* copy = Keep(Material::GetInstantiatedMaterial(shared, *owner));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, shared);
    EXPECT_EQ(copy->GetName(), "Tinted Material (Instance)");
    EXPECT_EQ(copy->GetOwner().GetInstanceID(), owner->GetInstanceID());
    EXPECT_EQ(copy->GetShader(), shader);
    EXPECT_EQ(copy->GetColor(Property("_Color")).r, 0.25f);
    // A material already owned by this owner comes back as it is. It is therefore not kept again,
    // which would destroy it twice.
    EXPECT_EQ(Material::GetInstantiatedMaterial(copy, *owner), copy);
    // Asking again with the shared material makes another copy; no earlier copy is looked up, so
    // callers must hold on to the one they got.
    Material* second = Keep(Material::GetInstantiatedMaterial(shared, *owner));
    EXPECT_NE(second, copy);
    // The copies are users of the shader.
    shader->SetStaticFloat(Property("_Static"), 6.0f);
    EXPECT_EQ(copy->GetFloat(Property("_Static")), 6.0f);

    // A null material copies the built-in "Default-Diffuse.mat"; without it there is no copy.
    EXPECT_EQ(Material::GetInstantiatedMaterial(nullptr, *owner), nullptr);
    DestroyKept();
    const char* const resources = "/kelvo/Data/kelvo default resources";
    {
        Shader* diffuseShader = MakeShader("Shader \"Diffuse\" { SubShader { Pass { } } }");
        Material* diffuse = Keep(Material::CreateMaterial(*diffuseShader, 0));
        diffuse->SetName("Default-Diffuse");
        // This form gives each object its local ID explicitly instead of numbering the list from
        // 1.
        Load(resources, testsupport::WriteAssetFile(resources, {{7, diffuseShader}, {10302, diffuse}}));
        DestroyKept();
    }
    // Built-in resources are looked up under the library path, so it is mapped to the file on the
    // test disc before the first lookup.
    m_PM->SetPathRemap("library/kelvo default resources", resources);
    // The built-in resource manager is global and may have been filled by an earlier test, so its
    // table is set up only when empty.
    if (GetBuiltinResourceManager().GetResources().empty())
        GetBuiltinResourceManager().InitializeResources();
    Material* holder = Keep(static_cast<Material*>(Object::Produce(Material::GetClassIDStatic())));
    Material* fromDefault = Keep(Material::GetInstantiatedMaterial(nullptr, *holder));
    ASSERT_NE(fromDefault, nullptr) << m_Log.All();
    EXPECT_EQ(fromDefault->GetName(), "Default-Diffuse (Instance)");
    EXPECT_EQ(fromDefault->GetShader()->GetScriptClassName(), "Diffuse");
}

// The sample game's shared assets hold the tower's material, on the tower's shader in the
// global settings, with its colour and the checker texture; its built-in resource file holds
// "Default-Diffuse.mat" on the diffuse shader, which its script mapper names.
TEST_F(MaterialTest, TheSampleGamesMaterialsLoadFromItsDiscAndDraw) {
    // Works on a copy of the current settings with the disc root replaced, so the other settings
    // stay as they were. The end of the test uses the same copy to remove the root again.
    sdk_config config = *sdkctl_config();
    config.disc_root = KELVO_SAMPLE_DISC;
    sdkctl_init(&config);
    DVDInit();
    // Remembered so that the last steps can restore it; the directory is process-wide state that
    // later tests would otherwise inherit.
    const std::string directory = File::GetCurrentDirectory();
    // Files name each other relative to the data folder, as the player reads them.
    File::SetCurrentDirectory("/kelvo/Data");
    {
        m_PM.reset(new PathNamePersistentManager(0, 2));
        m_PM->SetPathRemap("library/kelvo default resources", "/kelvo/Data/kelvo default resources");
        const std::string assets = "sharedassets0.assets";
        Material* tower = Loaded<Material>(assets, 6);
        ASSERT_NE(tower, nullptr) << m_Log.All();
        EXPECT_EQ(tower->GetName(), "TowerMaterial");
        ASSERT_TRUE(tower->GetShader()->IsSupported());
        EXPECT_EQ(tower->GetShader()->GetScriptClassName(), "Sample/Tower");
        EXPECT_EQ(tower->GetPassCount(), 2);
        EXPECT_EQ(tower->GetColor(Property("_Color")).g, 0.75f);
        Texture* checker = tower->GetTexture(Property("_MainTex"));
        ASSERT_NE(checker, nullptr);
        EXPECT_EQ(checker->GetName(), "Checker");
        EXPECT_EQ(checker, Loaded<Texture>(assets, 2));
        EXPECT_NE(Loaded<Object>(assets, 5), nullptr) << "the render texture";
        // Drops the calls recorded so far, so a GXLoadTexObj found below must come from one of the
        // two SetPass calls.
        ClearCalls();
        EXPECT_TRUE(tower->SetPass(0));
        EXPECT_TRUE(tower->SetPass(1));
        EXPECT_FALSE(CallsOf("GXLoadTexObj").empty()) << "the checker is shown by the second pass";

        if (GetBuiltinResourceManager().GetResources().empty())
            GetBuiltinResourceManager().InitializeResources();
        Material* diffuse = GetBuiltinResource<Material>("Default-Diffuse.mat");
        ASSERT_NE(diffuse, nullptr) << m_Log.All();
        EXPECT_EQ(diffuse->GetShader()->GetScriptClassName(), "Diffuse");
        EXPECT_TRUE(diffuse->SetPass(0));
        std::vector<SInt32> ids;
        // Looks for the script mapper by the class ID stored for each object, so the other objects
        // of mainData need not be loaded just to learn their type.
        m_PM->GetAllFileIDs("mainData", &ids);
        ScriptMapper* mapper = nullptr;
        for (SInt32 id : ids)
            if (m_PM->GetSerializedClassID(m_PM->GetInstanceIDFromPathAndFileID("mainData", id)) ==
                ScriptMapper::GetClassIDStatic())
                mapper = Loaded<ScriptMapper>("mainData", id);
        ASSERT_NE(mapper, nullptr);
        // The mapper and the material live in different files, yet their references must resolve
        // to the same shader object.
        EXPECT_EQ(mapper->GetShaders().Find("Diffuse"), diffuse->GetShader());
        EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
        EXPECT_FALSE(m_Log.Contains("wrong type")) << m_Log.All();
        // Undone from the inside out: the loaded objects, the manager that read them, the working
        // directory, and last the disc they came from.
        DeleteObjectsOfFiles();
        m_PM.reset();
    }
    File::SetCurrentDirectory(directory);
    sdkctl_dvd_reset();
    config.disc_root = nullptr;
    sdkctl_init(&config);
}

} // namespace
