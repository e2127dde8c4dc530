#pragma once
// The 3D text component (class 102): it owns a hidden mesh, fills it through the layout engine
// and hands it to the mesh renderer of its game object, which draws it with that renderer's
// material. The mesh is rebuilt only at wake-up, when the text changes and when a font is made
// or changed at run time.
#include "core/GameObject.h"
#include "core/PPtr.h"

#include <string>

class Font;
class Mesh;

class TextMesh : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(TextMesh, Kelvo::Component, 102)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    // The most UTF-16 units laid out into the mesh: 4 vertices each within its 65,535.
    enum { kMaxUnits = 16383 };

    TextMesh();
    ~TextMesh() override;

    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;

    const std::string& GetText() const { return m_Text; }
    // Rebuilds the mesh when the text differs from the stored one.
    void SetText(const std::string& text);
    // The set font when it resolves, else the built-in default font (null while missing).
    Font* GetFont() const;
    // Stores the reference only: the mesh keeps its last build.
    void SetFont(PPtr<Font> font) { m_Font = font; }
    PPtr<Font> GetFontPPtr() const { return m_Font; }

    // Rebuilds the owned mesh from the text and hands it to the mesh renderer, if any.
    void ApplyToMesh();
    // An active component gives its mesh to the game object's mesh renderer.
    void SetupMeshRenderer();
    void DidAddComponent() { SetupMeshRenderer(); }
    Mesh* GetMesh();

    float m_OffsetZ;
    SInt16 m_Alignment;
    SInt16 m_Anchor;
    float m_CharacterSize;
    float m_LineSpacing;
    float m_TabSize;

private:
    std::string m_Text;
    PPtr<Font> m_Font;
    PPtr<Mesh> m_Mesh;
};
