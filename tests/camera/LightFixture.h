#pragma once
// A fresh graphics device, the built-in textures and the level's render settings in their
// slot for each test, and lights on game objects placed by their transforms.
#include "GfxDeviceFixture.h"
#include "TextureFixtures.h"

#include "camera/Light.h"
#include "camera/RenderSettings.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

#include <gtest/gtest.h>

#include <vector>

namespace lighttest {

class LightFixture : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    RenderSettings& Settings() { return *m_Settings; }
    // An active game object with a transform at the position and rotation, and an enabled
    // light of the type (added after the transform is placed).
    Light& MakeLight(int type, const Vector3f& position,
                     const Quaternionf& rotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), int layer = 0);
    // A game object that is destroyed with the fixture.
    Kelvo::GameObject& Keep(Kelvo::GameObject& go);
    Texture2D& MakeTexture(int width, int height);
    Cubemap& MakeCube(int size);

    static const Tintora::TexEnv* Stage(Light& light, Tintora::FastPropertyName name) {
        return light.GetPropertySheet().GetTexEnv(name);
    }
    static Vector4f Vec(Light& light, Tintora::CommonColorProperty slot) {
        return light.GetPropertySheet().GetVector(Tintora::kCommonColorProps[slot]);
    }

    RenderSettings* m_Settings = nullptr;
    std::vector<Kelvo::GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
};

void ExpectNear(const Vector3f& got, const Vector3f& want, float eps = 1e-4f);
void ExpectNear(const Vector4f& got, const Vector4f& want, float eps = 1e-4f);
void ExpectNear(const Matrix4x4f& got, const Matrix4x4f& want, float eps = 1e-4f);

} // namespace lighttest
