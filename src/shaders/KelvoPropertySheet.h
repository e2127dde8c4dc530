#pragma once
// The saved form of a set of shader property values: textures with their placement, floats and
// colours, keyed by interned names in memory and by the names' text in files. Materials keep
// their saved values in one, shaders their default and static values. The operations move
// values between such a sheet and a run-time property sheet.
#include "core/PPtr.h"
#include "core/math/Color.h"
#include "core/math/Vector2.h"
#include "serialize/SerializationMacros.h"
#include "serialize/SerializeTraits.h"
#include "shaders/FastPropertyName.h"

#include <map>
#include <string>

class Texture;

namespace Tintora {
class PropertySheet;
}

// A name is stored as its text ("name", a string) and interned again when read, never as the
// process's integer. Reading starts from the current text, so a tolerant read that finds no
// "name" keeps the name.
template <> struct SerializeTraits<Tintora::FastPropertyName> {
    static const char* GetTypeString() { return "FastPropertyName"; }
    template <class TransferFunction>
    static void Transfer(Tintora::FastPropertyName& data, TransferFunction& transfer) {
        std::string text = data.IsValid() ? data.GetName() : std::string();
        transfer.Transfer(text, "name");
        if (transfer.IsReading() && (data.IsValid() || !text.empty()))
            data.SetName(text.c_str());
    }
};

class KelvoPropertySheet {
public:
    struct KelvoTexEnv {
        KelvoTexEnv() : m_Scale(1.0f, 1.0f), m_Offset(0.0f, 0.0f) {}

        Vector2f m_Scale;
        Vector2f m_Offset;
        PPtr<Texture> m_Texture;

        // Stored texture first, then scale and offset.
        KELVO_DECLARE_SERIALIZE("KelvoTexEnv")
    };

    typedef std::map<Tintora::FastPropertyName, KelvoTexEnv> TexEnvMap;
    typedef std::map<Tintora::FastPropertyName, float> FloatMap;
    typedef std::map<Tintora::FastPropertyName, ColorRGBAf> ColorMap;

    // Version 2. Maps are read element by element into one reused pair, so a name stored twice
    // keeps its first value; the reference walk stores what the walker returns back into the
    // texture entries.
    KELVO_DECLARE_SERIALIZE("KelvoPropertySheet")

    // Clears every saved texture whose dimension differs from that of the run-time sheet's stage
    // of the same name (stages of dimension "any" are not checked); true when it cleared any.
    // Scale and offset stay.
    bool Validate(const Tintora::PropertySheet& runtime);
    // Drops saved textures the declared sheet has no stage for; floats and colours stay.
    void CullUnusedProperties(const Tintora::PropertySheet& declared);
    // Writes saved floats, colours and textures into the run-time sheet's entries of the same
    // names; names the run-time sheet lacks are not created.
    void AssignDefinedPropertiesTo(Tintora::PropertySheet& runtime) const;
    // Adds entries for what the declared sheet has and this sheet lacks: floats, vectors as
    // colours, and stages as texture, scale (matrix elements 0 and 5) and offset (12 and 13).
    void AddProperties(const Tintora::PropertySheet& declared);
    // Adds the other sheet's entries this sheet lacks. Existing entries never change.
    void AddProperties(const KelvoPropertySheet& other);

    TexEnvMap m_TexEnvs;
    FloatMap m_Floats;
    ColorMap m_Colors;
};
