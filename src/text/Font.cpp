#include "text/Font.h"

#include "serialize/TransferVisitors.h"
#include "shaders/Material.h"

IMPLEMENT_CLASS(Font)

Font::Font() : m_GridFont(true), m_LineSpacing(0.1f), m_CellWidth(0.0f), m_TabWidth(0.0f) {}

template <class TransferFunction> void Font::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    transfer.Transfer(m_GridFont, "m_GridFont", kRecordedFlag1);
    transfer.Align();
}
IMPLEMENT_OBJECT_SERIALIZE(Font)

Kelvo::Material* Font::GetDefaultMaterial() const { return m_DefaultMaterial; }

void Font::SetDefaultMaterial(Kelvo::Material* material) {
    m_DefaultMaterial = PPtr<Kelvo::Material>(material);
    SetDirty();
}

float Font::GetPixelScale() const {
    if (m_GridFont && m_CellWidth > 0.0f)
        return 1.0f / m_CellWidth;
    return 1.0f;
}
