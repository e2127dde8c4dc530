/*
 * Moves property values between the saved maps and run-time sheets, and serializes the saved form.
 * Values join by interned name. Filling a saved sheet from declarations or from another sheet adds
 * missing entries and keeps existing ones, while assigning to a run-time sheet overwrites the
 * values of names it already has. Validation and culling touch the saved textures alone.
 */
#include "shaders/KelvoPropertySheet.h"

#include "gfx/Texture.h"
#include "serialize/TransferVisitors.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

#include <type_traits>
#include <utility>

using Tintora::FastPropertyName;
using Tintora::PropertySheet;

template <class TransferFunction> void KelvoPropertySheet::KelvoTexEnv::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Texture, "m_Texture");
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(m_Offset, "m_Offset");
}

template <class TransferFunction> void KelvoPropertySheet::Transfer(TransferFunction& transfer) {
    transfer.SetVersion(2);
    // Floats and colours hold no object references, so the remapping walk skips them.
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>) {
        // The walker's map operation visits copies; the texture references are walked in place
        // so that what the walker returns is kept.
        for (TexEnvMap::value_type& entry : m_TexEnvs)
            transfer.Transfer(entry.second, "second");
    } else {
        transfer.Transfer(m_TexEnvs, "m_TexEnvs");
        transfer.Transfer(m_Floats, "m_Floats");
        transfer.Transfer(m_Colors, "m_Colors");
    }
}

// The Transfer bodies are defined in this source file, so the instantiations have to be made here.
KELVO_INSTANTIATE_TRANSFER(KelvoPropertySheet)
KELVO_INSTANTIATE_TRANSFER(KelvoPropertySheet::KelvoTexEnv)

bool KelvoPropertySheet::Validate(const PropertySheet& runtime) {
    bool cleared = false;
    for (const PropertySheet::TexEnvs::value_type& stage : runtime.GetTexEnvs()) {
        // A name can be present without a stage, which leaves no dimension to compare.
        if (!stage.second.texEnv)
            continue;
        // In a sheet just made from the declarations this is the declared dimension.
        const TextureDimension dimension = stage.second.texEnv->GetTextureDimension();
        if (dimension == kTexDimAny)
            continue;
        TexEnvMap::iterator saved = m_TexEnvs.find(stage.first);
        if (saved == m_TexEnvs.end())
            continue;
        const Texture* texture = saved->second.m_Texture;
        // A reference that yields no texture is left as it is and does not count as cleared.
        if (texture && texture->GetDimension() != dimension) {
            saved->second.m_Texture = PPtr<Texture>();
            cleared = true;
        }
    }
    return cleared;
}

void KelvoPropertySheet::CullUnusedProperties(const PropertySheet& declared) {
    // Erasing invalidates the current iterator, so the loop continues from the one erase returns
    // and advances by itself only when the entry is kept.
    for (TexEnvMap::iterator entry = m_TexEnvs.begin(); entry != m_TexEnvs.end();) {
        if (declared.GetTexEnv(entry->first))
            ++entry;
        else
            entry = m_TexEnvs.erase(entry);
    }
}

// The run-time sheet decides which names are visited; saved values without a counterpart there are
// passed over and remain saved.
void KelvoPropertySheet::AssignDefinedPropertiesTo(PropertySheet& runtime) const {
    // Only values of existing names are written, so the run-time maps walked here never grow.
    for (const PropertySheet::Floats::value_type& value : runtime.GetFloats()) {
        FloatMap::const_iterator saved = m_Floats.find(value.first);
        if (saved != m_Floats.end())
            runtime.SetFloat(value.first, saved->second);
    }
    for (const PropertySheet::Vectors::value_type& value : runtime.GetVectors()) {
        ColorMap::const_iterator saved = m_Colors.find(value.first);
        if (saved != m_Colors.end())
            runtime.SetVector(value.first, saved->second.GetPtr());
    }
    for (const PropertySheet::TexEnvs::value_type& stage : runtime.GetTexEnvs()) {
        TexEnvMap::const_iterator saved = m_TexEnvs.find(stage.first);
        if (saved == m_TexEnvs.end())
            continue;
        const KelvoTexEnv& env = saved->second;
        // Texture, scale and offset are written together, so a saved entry with an empty texture
        // still carries its placement over.
        runtime.SetTextureWithPlacement(stage.first, env.m_Texture, env.m_Scale.x, env.m_Scale.y,
                                        env.m_Offset.x, env.m_Offset.y);
    }
}

void KelvoPropertySheet::AddProperties(const PropertySheet& declared) {
    // A map insert does nothing when the key exists: a saved 0.5 stays 0.5 even if the declaration
    // says 1.
    for (const PropertySheet::Floats::value_type& value : declared.GetFloats())
        m_Floats.insert(value);
    for (const PropertySheet::Vectors::value_type& value : declared.GetVectors())
        m_Colors.insert(std::make_pair(value.first, ColorRGBAf(value.second.GetPtr())));
    for (const PropertySheet::TexEnvs::value_type& stage : declared.GetTexEnvs()) {
        // Checking for the name first avoids building an entry that the insert would discard.
        if (!stage.second.texEnv || m_TexEnvs.count(stage.first))
            continue;
        const Tintora::TexEnv& texEnv = *stage.second.texEnv;
        const Matrix4x4f& matrix = texEnv.GetMatrix();
        KelvoTexEnv env;
        env.m_Texture = PPtr<Texture>::FromInstanceID(texEnv.GetTextureID());
        // Placement is read back from the stage's matrix: 2 and 3 on the diagonal with 0.5 and 0
        // in elements 12 and 13 give scale (2, 3) and offset (0.5, 0). Other elements, such as a
        // rotation's, are not saved.
        env.m_Scale.Set(matrix[0], matrix[5]);
        env.m_Offset.Set(matrix[12], matrix[13]);
        m_TexEnvs.insert(std::make_pair(stage.first, env));
    }
}

void KelvoPropertySheet::AddProperties(const KelvoPropertySheet& other) {
    // Range inserts also skip names already present, so when several sheets are added in turn the
    // earliest value of a name wins.
    m_TexEnvs.insert(other.m_TexEnvs.begin(), other.m_TexEnvs.end());
    m_Floats.insert(other.m_Floats.begin(), other.m_Floats.end());
    m_Colors.insert(other.m_Colors.begin(), other.m_Colors.end());
}
