#include "shaders/TextAsset.h"

#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(TextAsset)

TextAsset::TextAsset() {}
TextAsset::~TextAsset() {}

// The text comes before its path; each string is padded to a multiple of 4.
template <class TransferFunction> void TextAsset::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Script, "m_Script");
    transfer.Transfer(m_PathName, "m_PathName");
}
IMPLEMENT_OBJECT_SERIALIZE(TextAsset)

bool TextAsset::SetScript(const ScriptString& script) {
    m_Script = script;
    SetDirty();
    return true;
}

std::string TextAsset::GetScriptClassName() const { return std::string(); }
