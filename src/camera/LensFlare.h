#pragma once
// A lens flare on any game object (class 123): while enabled and active it keeps an entry in
// the flare manager with its flare asset, its world position (or, directional, its forward
// axis), brightness, colour and layer.
#include "camera/Flare.h"
#include "core/Behaviour.h"
#include "core/math/Color.h"

struct MessageData;

class LensFlare : public Behaviour {
    REGISTER_DERIVED_CLASS(LensFlare, Behaviour, 123)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    LensFlare();
    ~LensFlare() override;
    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // Each refreshes the manager's entry when registered.
    void SetBrightness(float brightness);
    void SetFlare(Flare* flare);
    // Stored only: the manager gets the colour with the next refresh.
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    float GetBrightness() const { return m_Brightness; }
    Flare* GetFlare() const { return m_Flare; }
    const ColorRGBAf& GetColor() const { return m_Color; }
    bool GetDirectional() const { return m_Directional; }
    // The manager's handle; 0 while not registered.
    int GetHandle() const { return m_Handle; }

    void UpdateFlare();

private:
    static void OnTransformChanged(void* receiver, int messageID, MessageData& data);

    PPtr<Flare> m_Flare;
    float m_Brightness;
    ColorRGBAf m_Color;
    bool m_Directional;
    int m_Handle;
};
