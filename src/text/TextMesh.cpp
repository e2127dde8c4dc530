/*
 * Turns a string and its layout settings into mesh data for the MeshRenderer. Wake-up and a
 * changed text both end in ApplyToMesh, which copies the settings into a stack-built
 * TextMeshGenerator, lets it write interleaved vertices, then splits these into the position and
 * texture coordinate arrays the mesh takes. The settings are public fields that trigger nothing
 * when written, so a new value shows at the next rebuild.
 */
#include "text/TextMesh.h"

#include "core/MessageIdentifier.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "serialize/ResourceManager.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferVisitors.h"
#include "text/Font.h"
#include "text/TextMeshGenerator.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

IMPLEMENT_CLASS_HAS_INIT(TextMesh, &TextMesh::InitializeClass, &TextMesh::CleanupClass)

namespace {
// The built-in default font, looked up on first need and kept (by reference, so a font that
// goes away is looked up again rather than read freed).
PPtr<Font> gDefaultFont;

Font* GetDefaultFont() {
    Font* font = gDefaultFont;
    if (!font) {
        font = GetBuiltinResource<Font>("Arial Rounded Bold.ttf");
        gDefaultFont = PPtr<Font>(font);
    }
    return font;
}

Mesh* NewTextMesh() {
    Mesh* mesh = new Mesh();
    mesh->SetHideFlags(13);
    return mesh;
}
} // namespace

void TextMesh::InitializeClass() {
    // Data that stores this reference under m_Settings is still read into m_Font.
    SafeBinaryRead::RegisterAllowNameConversion("TextMesh", "m_Settings", "m_Font");
    Kelvo::GameObject::RegisterMessageHandler(
        GetClassIDStatic(), Kelvo::kDidAddComponent,
        [](void* receiver, int, MessageData&) {
            static_cast<TextMesh*>(static_cast<Object*>(receiver))->DidAddComponent();
        },
        "Kelvo::Component *");
}

// Reset repeats these defaults, so a change here belongs there too; Reset leaves the mesh alone.
TextMesh::TextMesh()
    : m_OffsetZ(0.0f), m_Alignment(0), m_Anchor(0), m_CharacterSize(1.0f), m_LineSpacing(1.0f), m_TabSize(4.0f),
      m_Mesh(NewTextMesh()) {}

TextMesh::~TextMesh() { DestroyObject(m_Mesh); }

void TextMesh::Reset() {
    Super::Reset();
    m_Text.clear();
    m_Font = PPtr<Font>();
    m_OffsetZ = 0.0f;
    m_Alignment = 0;
    m_Anchor = 0;
    m_CharacterSize = 1.0f;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
}

template <class TransferFunction> void TextMesh::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_Font, "m_Font");
    // Has to follow the transfer of m_Font, since GetFont supplies the spacing to divide by. A
    // stored 3 with a font spacing of 12 becomes (3 + 12) / 12 = 1.25, and the layout's 1.25 * 12
    // gives 15 again.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        if (transfer.IsOldVersion(1) || transfer.IsOldVersion(2)) {
            // Older data stored the spacing added to the font's; without a font, or with a
            // spacing of 0, there is nothing to divide by and the value stays as stored.
            const Font* font = GetFont();
            const float fontSpacing = font ? font->GetLineSpacing() : 0.0f;
            if (fontSpacing != 0.0f && std::isfinite(fontSpacing))
                m_LineSpacing = (m_LineSpacing + fontSpacing) / fontSpacing;
        }
    }
}
IMPLEMENT_OBJECT_SERIALIZE(TextMesh)

void TextMesh::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    SetupMeshRenderer();
    ApplyToMesh();
}

void TextMesh::SetText(const std::string& text) {
    if (text == m_Text)
        return;
    m_Text = text;
    ApplyToMesh();
}

Font* TextMesh::GetFont() const {
    if (Font* font = m_Font)
        return font;
    return GetDefaultFont();
}

Mesh* TextMesh::GetMesh() {
    Mesh* mesh = m_Mesh;
    // The reference stops resolving once the mesh is destroyed elsewhere; the replacement stays
    // empty until ApplyToMesh fills it.
    if (!mesh) {
        mesh = NewTextMesh();
        m_Mesh = PPtr<Mesh>(mesh);
    }
    return mesh;
}

void TextMesh::SetupMeshRenderer() {
    // This path asks for an active component; ApplyToMesh hands the mesh over either way.
    if (!IsActive())
        return;
    if (MeshRenderer* renderer = QueryComponent<MeshRenderer>())
        renderer->SetSharedMesh(PPtr<Mesh>(GetMesh()));
}

void TextMesh::ApplyToMesh() {
    Font* font = GetFont();
    TextMeshGenerator generator;
    generator.SetFont(font);
    generator.SetText(m_Text);
    // 16-bit indices and the mesh's vertex limit reach this many units.
    if (generator.m_UTF16Text.size() > size_t(kMaxUnits))
        generator.m_UTF16Text.resize(size_t(kMaxUnits));
    generator.m_OffsetZ = m_OffsetZ;
    generator.m_Alignment = m_Alignment;
    generator.m_Anchor = m_Anchor;
    generator.m_CharacterSize = m_CharacterSize;
    generator.m_LineSpacing = m_LineSpacing;
    // A rect font is laid out at a tenth of the character size: an advance of 12 at size 1 moves
    // the pen by 1.2.
    if (font && !font->GetGridFont())
        generator.m_CharacterSize *= 0.1f;
    // Uses the size as scaled just above, so tab stops and advances share one scale: 4 tab units
    // of width 5 at size 0.1 put a stop every 2 units. Without a font this is 0, which turns tab
    // stops off.
    generator.m_TabSize = m_TabSize * (font ? font->GetTabWidth() : 0.0f) * generator.m_CharacterSize;

    Mesh* mesh = GetMesh();
    if (MeshRenderer* renderer = QueryComponent<MeshRenderer>())
        renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    mesh->Clear();

    const size_t units = generator.m_UTF16Text.size();
    // Room for a text of visible glyphs alone; whitespace leaves index space unused, so the counts
    // from Generate decide what is uploaded.
    std::vector<TextMeshGenerator::Vertex> vertices(units * 4);
    std::vector<UInt16> indices(units * 6);
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);

    std::vector<Vector3f> positions(static_cast<size_t>(vertexCount));
    std::vector<Vector2f> uv(static_cast<size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i) {
        positions[size_t(i)] = vertices[size_t(i)].position;
        uv[size_t(i)] = vertices[size_t(i)].uv.GetVector2f();
    }
    mesh->SetVertices(positions.data(), UInt32(vertexCount));
    mesh->SetUV(uv.data(), vertexCount);
    // This is the block's box from line widths and heights, not one taken around the glyph quads.
    mesh->SetBounds(bounds);
    mesh->SetSubMeshCount(1);
    mesh->SetTriangles(indices.data(), UInt32(indexCount), 0, false);
    mesh->SetChannelsDirty(true, true);
}
