// The text, font and GUI element bindings: managed cases (KelvoTest.ParticleTextTests) over a
// text mesh, rect fonts built here (one of them installed as the built-in default font, without
// a material), a GUI text and a GUI texture under a screen camera with a GUI layer.
#include "CameraRenderFixture.h"
#include "ParticleTextSupport.h"

#include "bindings/BindingUtility.h"
#include "camera/Camera.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "gfx/Texture2D.h"
#include "gui/GUILayer.h"
#include "gui/GUIText.h"
#include "gui/GUITexture.h"
#include "mesh/Mesh.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "shaders/Material.h"
#include "support/LogCapture.h"
#include "text/Font.h"
#include "text/TextMesh.h"

#include <gtest/gtest.h>

using namespace particletexttest;
using Kelvo::GameObject;

namespace {

// A single pass with a constant colour, enough to create the materials here without any texture or
// property.
const char kPlainShaderText[] =
    "Shader \"TextElements\" { SubShader { Pass { Color (1,1,1,1) } } }";

// A rect font with glyphs 'A' (of the given width) and 0xE9.
Font* MakeRectFont(float widthOfA) {
    // The font comes back without an owner: a caller either hands it to Keep, which destroys it
    // after the test, or holds it for the whole program.
    Font* font = new Font();
    font->Reset();
    font->SetGridFont(false);
    font->SetLineSpacing(12);
    // 0xE9 lies above 127, so it turns negative when it is read as a signed byte.
    // HasCharacterAsksForTheSignedLowByte depends on this glyph.
    for (int index : {int('A'), 0xE9}) {
        Font::CharacterInfo info;
        info.index = index;
        info.width = index == 'A' ? widthOfA : 5.0f;
        info.vert = Rectf(0, 0, info.width, -10);
        info.uv = Rectf(0, 0, 0.25f, 0.25f);
        font->GetCharacterRects().push_back(info);
    }
    // Called only when all glyph rects are in the list, so the font wakes up with its complete
    // data.
    font->AwakeFromLoad(true);
    return font;
}

// Kept for the whole program: the built-in default font (10102, no material) and the built-in
// diffuse material (10302) that a material instance is made from when there is none.
struct BuiltinTextResources {
    // Plain pointers without a destructor: both objects are meant to outlive every test and are
    // never put on a fixture's list.
    Font* defaultFont = nullptr;
    Kelvo::Material* diffuse = nullptr;

    // A name is registered only if the resource manager does not have it yet, since other code in
    // the same program may have done so. The file numbers used for registration and for
    // MakeObjectPersistentAtFileID have to agree, or a lookup by name would not lead to these
    // objects.
    BuiltinTextResources() {
        BuiltinResourceManager& resources = GetBuiltinResourceManager();
        if (!resources.GetResources().count("Arial Rounded Bold.ttf"))
            resources.RegisterResource(10102, "Arial Rounded Bold.ttf", "Font");
        if (!resources.GetResources().count("Default-Diffuse.mat"))
            resources.RegisterResource(10302, "Default-Diffuse.mat", "Material");
        // Width 9, against 20 for the fixture's own font, so a test can tell from the size of a
        // mesh which font was used.
        defaultFont = MakeRectFont(9);
        diffuse = Kelvo::Material::CreateMaterial(kPlainShaderText, 0);
        GetPersistentManager().MakeObjectPersistentAtFileID(defaultFont->GetInstanceID(), 10102,
                                                            kResourcePath);
        GetPersistentManager().MakeObjectPersistentAtFileID(diffuse->GetInstanceID(), 10302,
                                                            kResourcePath);
    }
};

// Built at the first call and not at program start, because creating fonts and materials needs the
// engine that the fixture sets up first. Later calls return the same objects.
BuiltinTextResources& Builtins() {
    static BuiltinTextResources s_Builtins;
    return s_Builtins;
}

// Compares exactly, without a tolerance: the values are expected to be passed on and not
// recalculated.
bool Same(const Vector2f& a, const Vector2f& b) {
    return a.x == b.x && a.y == b.y;
}
bool Same(const Rectf& a, const Rectf& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class TextElementBindings : public cameratest::CameraRenderFixture {
protected:
    // Order matters here: the runtime check, then the base fixture, then the built-in resources,
    // and only then the objects that may look them up. Each game object gets its components before
    // it is activated.
    void SetUp() override {
        ASSERT_TRUE(bindingstest::RuntimeStarted());
        CameraRenderFixture::SetUp();
        Builtins();
        m_Font = Keep(MakeRectFont(20));

        GameObject& cameraObject = MakeObject("Camera");
        m_Camera = new Camera();
        m_Camera->Reset();
        cameraObject.AddComponent(*m_Camera);
        // The GUI layer sits on the same object as the camera.
        GUILayer* layer = new GUILayer();
        layer->Reset();
        cameraObject.AddComponent(*layer);
        cameraObject.Activate();

        GameObject& meshObject = MakeObject("Label");
        m_TextMesh = new TextMesh();
        meshObject.AddComponent(*m_TextMesh);
        m_TextMesh->Reset();
        meshObject.Activate();

        GameObject& textObject = MakeObject("Greeting");
        m_Text = new GUIText();
        textObject.AddComponent(*m_Text);
        m_Text->Reset();
        textObject.Activate();

        m_Image = Keep(new Texture2D());
        ASSERT_TRUE(m_Image->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
        GameObject& badgeObject = MakeObject("Badge");
        m_Texture = new GUITexture();
        badgeObject.AddComponent(*m_Texture);
        m_Texture->Reset();
        m_Texture->SetTexture(m_Image);
        // A square of 64 pixels around the element's position. With the position at the middle of
        // the screen and a scale of 0 in x and y, the inset alone gives the size, so the element
        // covers 32 pixels to each side of the centre.
        m_Texture->m_PixelInset = Rectf(-32, -32, 64, 64);
        badgeObject.GetComponent<Transform>().SetLocalPosition(Vector3f(0.5f, 0.5f, 1));
        badgeObject.GetComponent<Transform>().SetLocalScale(Vector3f(0, 0, 1));
        badgeObject.Activate();
    }
    // Destroys in reverse order of creation, so the objects made last, which may refer to earlier
    // ones, go first. The pending changes of the GUI element list are applied after that, and the
    // current camera is cleared before the base fixture shuts down.
    void TearDown() override {
        for (size_t i = m_Objects.size(); i-- > 0;)
            DestroyObject(m_Objects[i]);
        GUILayer::ms_GUIElements.apply_delayed();
        m_Manager.SetCurrentCamera(nullptr);
        CameraRenderFixture::TearDown();
    }
    // The object has only a Transform and is not active yet; the caller adds components and then
    // activates it. It is already on the list for TearDown.
    GameObject& MakeObject(const char* name) {
        GameObject& go = CreateGameObject(name, "Transform", nullptr);
        m_Objects.push_back(&go);
        return go;
    }
    // Hands the object to the fixture, which destroys it in TearDown; a test must not destroy it
    // itself.
    template <class T> T* Keep(T* object) {
        m_Objects.push_back(object);
        return object;
    }
    Kelvo::Material* MakeMaterial() {
        return Keep(Kelvo::Material::CreateMaterial(kPlainShaderText, 0));
    }

    // Holds game objects, fonts, textures and materials. The components are not listed, as they
    // belong to their game objects.
    std::vector<Object*> m_Objects;
    Font* m_Font = nullptr;
    Camera* m_Camera = nullptr;
    TextMesh* m_TextMesh = nullptr;
    GUIText* m_Text = nullptr;
    GUITexture* m_Texture = nullptr;
    Texture2D* m_Image = nullptr;
};

} // namespace

// ---- Text meshes ----

TEST_F(TextElementBindings, TextMeshTextRoundTripsAndTheSameTextKeepsTheMesh) {
    EXPECT_EQ(Cases("TextMeshText", {Wrapper(m_TextMesh)}), "");
    MonoString* text = MonoStringNew("AAA");
    Invoke("SetTextMeshText", {Wrapper(m_TextMesh), text});
    Mesh* mesh = m_TextMesh->GetMesh();
    ASSERT_NE(mesh, nullptr);
    const int built = mesh->GetVertexCount();
    EXPECT_GT(built, 0);
    // Empties the mesh behind the component's back. If the next call rebuilt it, vertices would
    // appear again, so a count of 0 proves that nothing was built.
    mesh->Clear();
    Invoke("SetTextMeshText", {Wrapper(m_TextMesh), text});
    EXPECT_EQ(mesh->GetVertexCount(), 0) << "the same text does not rebuild";
    Invoke("SetTextMeshText", {Wrapper(m_TextMesh), MonoStringNew("AA")});
    EXPECT_GT(mesh->GetVertexCount(), 0) << "another text does";
}

TEST_F(TextElementBindings, TextMeshFontDefaultsAndSetsWithoutARebuild) {
    // Wrappers are compared by identity: the binding has to return the same managed object that
    // stands for the native font.
    EXPECT_EQ(Invoke("TextMeshFont", {Wrapper(m_TextMesh)}), Wrapper(Builtins().defaultFont))
        << "the built-in default without a font";
    // The text is built with the default font, whose 'A' is 9 wide, and this size is the reference
    // for the checks below.
    Invoke("SetTextMeshText", {Wrapper(m_TextMesh), MonoStringNew("AAAA")});
    const float before = m_TextMesh->GetMesh()->GetBounds().GetExtent().x;
    // Cleared here so that a mark found afterwards can only come from setting the font.
    ClearChangeMark(*m_TextMesh);
    Invoke("SetTextMeshFont", {Wrapper(m_TextMesh), Wrapper(m_Font)});
    EXPECT_EQ(m_TextMesh->GetFontPPtr().GetInstanceID(), m_Font->GetInstanceID());
    EXPECT_TRUE(HasChangeMark(*m_TextMesh));
    EXPECT_EQ(Invoke("TextMeshFont", {Wrapper(m_TextMesh)}), Wrapper(m_Font));
    EXPECT_EQ(m_TextMesh->GetMesh()->GetBounds().GetExtent().x, before) << "not rebuilt yet";
    // The rebuild picks up the new font: four glyphs of width 20 instead of 9, so the bounds have
    // to grow.
    m_TextMesh->ApplyToMesh();
    EXPECT_GT(m_TextMesh->GetMesh()->GetBounds().GetExtent().x, before)
        << "the wider font at the rebuild";
}

// ---- Fonts ----

TEST_F(TextElementBindings, FontMaterialIsStoredWithoutAMark) {
    Kelvo::Material* material = MakeMaterial();
    ClearChangeMark(*m_Font);
    Invoke("SetFontMaterial", {Wrapper(m_Font), Wrapper(material)});
    EXPECT_EQ(m_Font->GetDefaultMaterial(), material);
    EXPECT_FALSE(HasChangeMark(*m_Font));
    EXPECT_EQ(Invoke("FontMaterial", {Wrapper(m_Font)}), Wrapper(material));
    // Null is a valid value and removes the material.
    Invoke("SetFontMaterial", {Wrapper(m_Font), nullptr});
    EXPECT_EQ(m_Font->GetDefaultMaterial(), nullptr);
    EXPECT_EQ(Cases("FontOffset", {Wrapper(m_Font)}), "");
    // The managed cases leave this offset on the font, so the native read shows that their last
    // set arrived.
    EXPECT_TRUE(Same(m_Font->GetHackedOffset(), Vector2f(3, -1.5f)));
}

// Only the low byte reaches the font, as a signed byte: 0x141 asks for 'A', and 0xE9 for -23,
// which the font does not have although it has glyph 0xE9.
TEST_F(TextElementBindings, HasCharacterAsksForTheSignedLowByte) {
    // The native lookup takes the full number, so it finds 0xE9 and not 0x141. The binding gives
    // the opposite answer for both, and that shows the narrowing happens in the binding.
    ASSERT_TRUE(m_Font->HasCharacter(0xE9));
    ASSERT_FALSE(m_Font->HasCharacter(0x141));
    // 0x1E9 has the low byte 0xE9 and fails just as 0xE9 does; 0x4100 has the low byte 0, for
    // which there is no glyph, although its high byte is 'A'.
    struct {
        int character;
        bool present;
    } const cases[] = {{'A', true},  {0x141, true},  {0xE9, false},
                       {'B', false}, {0x1E9, false}, {0x4100, false}};
    for (const auto& c : cases) {
        int character = c.character;
        EXPECT_EQ(ResultOf<MonoBoolean>(Invoke("HasCharacter", {Wrapper(m_Font), &character})) != 0,
                  c.present)
            << c.character;
    }
}

// ---- GUI texts ----

TEST_F(TextElementBindings, GuiTextRows) {
    EXPECT_EQ(Cases("GuiTextRows", {Wrapper(m_Text), Wrapper(m_Font)}), "");
    // The last two characters take two bytes each in UTF-8, so this also checks the conversion
    // from the managed string. These lines read what the managed cases left behind in the native
    // text.
    EXPECT_EQ(m_Text->GetText(), "Hello \xC3\x85\xC5\x81");
    EXPECT_EQ(m_Text->m_Alignment, 4464);
    EXPECT_TRUE(Same(m_Text->m_PixelOffset, Vector2f(4, -2)));
    EXPECT_EQ(m_Text->GetFont(), m_Font);
    // Each layout setter and the pixel offset mark the text dirty.
    for (int which = 0; which < 4; ++which) {
        // Cleared in each round, so a setter cannot pass on the mark of the one before it.
        ClearChangeMark(*m_Text);
        int value = 3;
        Invoke("SetGuiTextLayout", {Wrapper(m_Text), &which, &value});
        EXPECT_TRUE(HasChangeMark(*m_Text)) << which;
    }
    // One of the four setters is the tab size: it takes an integer and stores it as a float.
    EXPECT_EQ(m_Text->m_TabSize, 3.0f);
    ClearChangeMark(*m_Text);
    float x = 1, y = 2;
    Invoke("SetGuiTextOffset", {Wrapper(m_Text), &x, &y});
    EXPECT_TRUE(HasChangeMark(*m_Text));
    EXPECT_TRUE(Same(m_Text->m_PixelOffset, Vector2f(1, 2)));
}

// The material a text reads is an instance of its own, made once and kept as its material:
// from the text's material, else its font's, else (no "Font.mat" on this disc) the built-in
// diffuse material. The default font here has no material, so the draw's lookup finds none.
TEST_F(TextElementBindings, GuiTextMaterialIsTheTextsOwnInstance) {
    Kelvo::Material* own = MakeMaterial();
    Kelvo::Material* fontMaterial = MakeMaterial();
    // Differs from the text's own material, so the rows can tell the two sources apart.
    m_Font->SetDefaultMaterial(fontMaterial);
    struct {
        const char* what;
        Kelvo::Material* material;
        Font* font;
        Kelvo::Material* source;
    } const cases[] = {{"its own", own, m_Font, own},
                       {"its font's", nullptr, m_Font, fontMaterial},
                       {"none", nullptr, nullptr, Builtins().diffuse}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        m_Text->SetFont(PPtr<Font>(c.font));
        // Set in every row, because reading the material stores an instance in the text. Without
        // this the instance of the previous row would be found as the text's own material.
        Invoke("SetGuiTextMaterial", {Wrapper(m_Text), Wrapper(c.material)});
        MonoObject* first = Invoke("GuiTextMaterial", {Wrapper(m_Text)});
        Kelvo::Material* instance = MonoObjectToObject<Kelvo::Material>(first);
        ASSERT_NE(instance, nullptr);
        // The instance was made by the getter, so the test puts it on the list to be destroyed.
        // The null check above keeps a null pointer off that list.
        m_Objects.push_back(instance);
        EXPECT_NE(instance, c.source);
        EXPECT_EQ(instance->GetShader(), c.source->GetShader())
            << "an instance of " << c.source->GetName();
        EXPECT_EQ(m_Text->GetOwnMaterial(), instance) << "set as the text's material";
        // The same wrapper again means that the second read made no further instance.
        EXPECT_EQ(Invoke("GuiTextMaterial", {Wrapper(m_Text)}), first) << "and given again";
    }
    Invoke("SetGuiTextMaterial", {Wrapper(m_Text), nullptr});
    m_Text->SetFont(PPtr<Font>(m_Font));
    EXPECT_EQ(m_Text->GetOwnMaterial(), nullptr) << "null clears the own material";
    // The native getter returns the font's material itself; unlike the managed getter, it makes no
    // instance.
    EXPECT_EQ(m_Text->GetMaterial(), fontMaterial);
}

// ---- GUI textures and elements ----

TEST_F(TextElementBindings, GuiTextureRows) {
    // Kept only to compare the address later; it is not read through, as the sheet may be replaced
    // in between.
    const void* sheet = m_Texture->GetPropertySheet();
    EXPECT_EQ(Cases("GuiTextureRows", {Wrapper(m_Texture), Wrapper(m_Image)}), "");
    EXPECT_NE(m_Texture->GetPropertySheet(), sheet) << "the colour rebuilt the sheet";
    EXPECT_EQ(m_Texture->GetColor().g, 0.5f);
    EXPECT_EQ(m_Texture->GetTexture(), m_Image);

    // Cleared before the inset is set, since the managed cases above may have left a mark. The
    // missing mark after the inset also serves as the clean start for the colour.
    ClearChangeMark(*m_Texture);
    Rectf inset(1, 2, 30, 40);
    Invoke("SetGuiTextureInset", {Wrapper(m_Texture), &inset});
    EXPECT_TRUE(Same(m_Texture->m_PixelInset, inset));
    EXPECT_FALSE(HasChangeMark(*m_Texture)) << "the inset marks nothing";
    ColorRGBAf color(1, 1, 1, 0.5f);
    Invoke("SetGuiTextureColor", {Wrapper(m_Texture), &color});
    EXPECT_TRUE(HasChangeMark(*m_Texture));
}

TEST_F(TextElementBindings, HitTestAndScreenRectWithAndWithoutACamera) {
    const Rectf view = m_Camera->GetScreenViewportRect();
    const Rectf window = m_Manager.GetZeroBaseWindowRect();
    // The cast is needed because a braced list in a range for must have one element type, and
    // Camera* together with a bare nullptr would not give one.
    for (Camera* camera : {m_Camera, static_cast<Camera*>(nullptr)}) {
        // Without a camera the whole window takes the place of the camera's viewport, so the
        // expected centre comes from the window rect.
        const Rectf area = camera ? view : window;
        SCOPED_TRACE(camera ? "camera" : "no camera");
        Rectf rect = ResultOf<Rectf>(Invoke("ScreenRect", {Wrapper(m_Texture), Wrapper(camera)}));
        EXPECT_TRUE(Same(rect, m_Texture->GetScreenRect(camera)));
        // The width comes from the inset alone because the element's scale is 0, so it is the same
        // with and without a camera.
        EXPECT_EQ(rect.width, 64.0f);
        // The element reaches 32 pixels from the centre, so the centre is a hit and a point 40
        // pixels to the right is a miss.
        struct {
            float x, y;
            bool hit;
        } const cases[] = {{area.width / 2, area.height / 2, true},
                           {area.width / 2 + 40, area.height / 2, false}};
        for (const auto& c : cases) {
            // The z of 99 is far from the element's 1, and the centre still has to hit: depth
            // plays no part in the test.
            Vector3f point(c.x, c.y, 99);
            EXPECT_EQ(ResultOf<MonoBoolean>(
                          Invoke("HitTest", {Wrapper(m_Texture), &point, Wrapper(camera)})) != 0,
                      c.hit)
                << c.x;
        }
    }
}
