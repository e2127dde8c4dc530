#pragma once
// A soft glow around a game object (class 122): while enabled and active it keeps an entry in
// the level's halo manager with its world position, colour, size and layer. And the halo
// camera layer (class 125), which registers with its camera and draws nothing: the halo
// manager draws for every camera.
#include "camera/RenderLayer.h"
#include "core/Behaviour.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"

struct MessageData;
class HaloManager;

// A handle of the level's halo manager, with the manager it came from: once another level's
// manager is in slot 24 the handle is stale and touches nothing.
struct HaloHandle {
    int handle = 0;
    UInt32 generation = 0;

    // The current manager when it gave the handle; a stale handle is dropped (set to 0).
    HaloManager* Current();
    // Registers with the current manager when not registered there; false without a manager.
    bool Add();
    void Update(const Vector3f& position, const ColorRGBA32& color, float size, UInt32 layers);
    // Deletes the entry from the manager that gave it, if that is still the current one.
    void Delete();
};

class Halo : public Behaviour {
    REGISTER_DERIVED_CLASS(Halo, Behaviour, 122)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    Halo();
    ~Halo() override;
    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    const ColorRGBA32& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA32& color) { m_Color = color; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }
    // The manager's handle; 0 while not registered.
    int GetHandle() const { return m_Handle.handle; }

    // Sends position, colour, size and layer to the manager when registered.
    void UpdateHalo();

private:
    static void OnTransformChanged(void* receiver, int messageID, MessageData& data);

    ColorRGBA32 m_Color;
    float m_Size;
    HaloHandle m_Handle;
};

class HaloLayer : public RenderLayer {
    REGISTER_DERIVED_CLASS(HaloLayer, RenderLayer, 125)
    DECLARE_OBJECT_SERIALIZE()
public:
    void PreRender(Shader*, const std::string&) override {}
    void PostRender(Shader*, const std::string&) override {}
};
