#pragma once
// The level's halos (class 127, manager slot 24): one entry per halo of a halo component or a
// light, drawn by every camera at render-queue position 3000 as one strip of camera-facing
// fans, with the channels faded while the camera is between one and two radii away.
#include "camera/Renderable.h"
#include "core/GameManager.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Vector3.h"

#include <string>
#include <vector>

namespace Kelvo {
class Material;
}

class HaloManager : public LevelGameManager, public Renderable {
    REGISTER_DERIVED_CLASS(HaloManager, LevelGameManager, 127)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct Halo {
        Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
        ColorRGBA32 color = ColorRGBA32(0, 0, 0, 255);
        float size = 1.0f;
        int handle = 0;
        UInt32 layers = 1;
    };
    enum { kMaxHalos = 3120, kVerticesPerHalo = 21, kVertexSize = 20, kRenderQueue = 3000 };

    // Makes the halo material on first construction and registers with the render manager.
    HaloManager();
    ~HaloManager() override;

    int AddHalo();
    // An unknown handle changes nothing.
    void UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size, UInt32 layers);
    void DeleteHalo(int handle);
    const std::vector<Halo>& GetHalos() const { return m_Halos; }

    // Handles of one manager mean nothing to another: a halo that outlives its level asks
    // whether the handle it keeps came from this one.
    UInt32 GetGeneration() const { return m_Generation; }

    void RenderRenderable(int queue, Shader* replacementShader, const std::string& replacementTag) override;

    // Writes the 21 strip vertices (20 bytes each, big-endian) of every halo that the view
    // shows and the mask lets through; returns how many halos were written.
    static int FillHaloVertices(const Halo* halos, int count, const Matrix4x4f& worldToCamera,
                                UInt32 cullingMask, UInt8* out);

    static const char* const s_HaloShader;
    static Kelvo::Material* GetMaterial() { return s_HaloMaterial; }

private:
    std::vector<Halo> m_Halos;
    UInt32 m_Generation;
    static Kelvo::Material* s_HaloMaterial;
};

// Null while slot 24 is empty.
HaloManager* GetHaloManagerPtr();
