#pragma once
// A material: a shader and the values of its properties. The saved values are stored with the
// material under their names; the run-time sheet the shader draws with is built from the
// shader's declared defaults, the shader's saved defaults and the material's saved values on
// first use, and built again from them after every load or shader change.
#include "core/LinkedList.h"
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Vector2.h"
#include "shaders/FastPropertyName.h"
#include "shaders/KelvoPropertySheet.h"

#include <string>

class Shader;
class Texture;

namespace Tintora {
class PropertySheet;
}

namespace Kelvo {

class Material : public NamedObject {
    REGISTER_DERIVED_CLASS(Material, NamedObject, 21)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Bit 31 of the queue word: a script set the queue, so the shader's queue is not taken.
    enum { kScriptQueueBit = 0x80000000u };

    Material();
    // Flushes culling results that may still hold the material, then lets go of its sheet.
    ~Material() override;

    // The run-time sheet goes (it is built on first use); the queue and visibility flag come
    // from the shader.
    void AwakeFromLoad(bool awakeFromLoad) override;
    // The saved values become the shader's defaults.
    void Reset() override;

    // A new shader from the text, and a material on it.
    static Material* CreateMaterial(const char* shaderText, int hideFlags);
    // A material on the shader, saving its defaults.
    static Material* CreateMaterial(Shader& shader, int hideFlags);
    // A material with the source's name, shader and saved values.
    static Material* CreateMaterial(const Material& source, int hideFlags);
    // The material drawn when a renderer has none; made on first use.
    static Material* GetDefault();
    // The owner's private copy of the material (of "Default-Diffuse.mat" for null): the
    // material itself when it is that copy already; null when no material can be had.
    static Material* GetInstantiatedMaterial(Material* material, Object& owner);

    // Saves the shader's defaults the material lacks and builds the sheet; null keeps the
    // sheet and takes the default shader's queue.
    void SetShader(Shader* shader);
    // The shader, or the default shader when the reference is null or missing.
    Shader* GetShader() const;
    PPtr<Shader> GetShaderPPtr() const { return m_Shader; }

    // Built on first use.
    Tintora::PropertySheet* GetProperties();
    // The sheet anew: the shader's declarations, its saved defaults, then the saved values.
    void BuildProperties();
    void ClearProperties();
    bool HasBuiltProperties() const { return m_Properties != nullptr; }

    // The caller's default when the shader reference does not resolve.
    std::string GetTag(const std::string& tag, bool searchFallbacks, const std::string& defaultValue) const;
    int GetPassCount() const;
    bool GetRequiresRenderToTexture() const;
    void BecameVisible();
    void BecameInvisible();

    // Applies the pass of subshader 0 with this material's sheet; false outside the passes.
    bool SetPass(int passIndex);
    // The same with another shader and subshader (replacement shaders).
    bool SetPassWithShader(int passIndex, Shader* shader, int subshaderIndex);
    static void GetCurrentState(Material*& material, Shader*& shader, int& subshaderIndex, int& passIndex);

    // Setters update a saved value of that name when there is one (marking the material
    // changed), then the sheet; names that are not saved change the sheet only.
    void SetColor(Tintora::FastPropertyName name, const ColorRGBAf& color);
    // Component 0 to 3; other indices change nothing.
    void SetColorIndexed(Tintora::FastPropertyName name, int index, float value);
    void SetFloat(Tintora::FastPropertyName name, float value);
    void SetTexture(Tintora::FastPropertyName name, Texture* texture);
    void SetTextureOffset(Tintora::FastPropertyName name, const Vector2f& offset);
    void SetTextureScale(Tintora::FastPropertyName name, const Vector2f& scale);
    // Scale x, scale y, offset x, offset y for 0 to 3; other indices change nothing.
    void SetTextureScaleAndOffsetIndexed(Tintora::FastPropertyName name, int index, float value);
    void SetMatrix(Tintora::FastPropertyName name, const Matrix4x4f& matrix);
    void SetTextureRotation(Tintora::FastPropertyName name, float angle);

    ColorRGBAf GetColor(Tintora::FastPropertyName name);
    float GetFloat(Tintora::FastPropertyName name);
    bool HasProperty(Tintora::FastPropertyName name);
    // The identity when the sheet has no such matrix.
    const Matrix4x4f& GetMatrix(Tintora::FastPropertyName name);
    // The saved texture; null when not saved or not found.
    Texture* GetTexture(Tintora::FastPropertyName name);
    // Saved placement only, without building the sheet: (0,0) and (1,1) when not saved.
    Vector2f GetTextureOffset(Tintora::FastPropertyName name) const;
    Vector2f GetTextureScale(Tintora::FastPropertyName name) const;

    // The queue word: bits 0-30 the queue, bit 31 set when a script assigned it.
    UInt32 GetRenderQueueWord() const { return m_RenderQueue; }
    void SetRenderQueueWord(UInt32 word) { m_RenderQueue = word; }
    int GetRenderQueue() const { return int(m_RenderQueue & ~UInt32(kScriptQueueBit)); }
    // What scripts do: the queue is kept from now on.
    void SetCustomRenderQueue(int queue) { m_RenderQueue = UInt32(queue) | kScriptQueueBit; }

    PPtr<Object> GetOwner() const { return m_Owner; }
    bool GetWantsVisibilityEvents() const { return m_WantsVisibilityEvents; }
    KelvoPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const KelvoPropertySheet& GetSavedProperties() const { return m_SavedProperties; }

private:
    bool HasScriptQueue() const { return (m_RenderQueue & kScriptQueueBit) != 0; }
    // Builds the sheet; the saved texture entry of that name, marked changed, or null.
    KelvoPropertySheet::KelvoTexEnv* BuildAndFindSavedTexEnv(Tintora::FastPropertyName name);

    PPtr<Shader> m_Shader;
    Tintora::PropertySheet* m_Properties;
    UInt32 m_RenderQueue;
    PPtr<Object> m_Owner;
    KelvoPropertySheet m_SavedProperties;
    bool m_WantsVisibilityEvents;
    ListNode<Material*> m_ShaderUserNode;
};

// The material, shader, subshader and pass applied last through a material.
extern Material* s_CurrentMaterial;
extern Shader* s_CurrentShader;
extern int s_CurrentSubshaderIndex;
extern int s_CurrentPassIndex;

} // namespace Kelvo
