/*
 * Lends its own member managers to the global manager context, so an object's scope decides how
 * long rendering code can reach them. The first object also starts the process-wide parts, which
 * later objects reuse. The context has one slot per manager: a second object alive at the same
 * time would replace the first one's pointers, and its end would null them.
 */
#pragma once
// What the camera-rendering benchmarks stand on: the device, made once with pixel work off, and
// the managers a camera render reaches, installed while the object lives.
#include <sdk/sdkctl_gx.h>

#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "camera/Scene.h"
#include "core/ManagerContext.h"
#include "gfx/GfxDevice.h"
#include "mesh/Mesh.h"
#include "platform/wii/WiiDeviceContext.h"
#include "settings/TimeManager.h"
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"

struct RenderWorld {
    RenderWorld() {
        static bool s_Started = false;
        if (!s_Started) {
            testsupport::StartObjectModel();
            InitializeVI();
            sdkctl_gx_set_pixels(0);
            s_device = CreateWiiGfxDevice();
            Tintora::InitTintora();
            s_Started = true;
        }
        SetManagerPtrInContext(ManagerContext::kRenderManager, &manager);
        SetManagerPtrInContext(ManagerContext::kTimeManager, &time);
        SetManagerPtrInContext(ManagerContext::kScene, &scene);
        settings.Reset();
        SetManagerPtrInContext(ManagerContext::kRenderSettings, &settings);
        manager.SetWindowRect(Rectf(0, 0, 608, 456));
    }
    // This body runs before the members are destroyed, so the context lets go of each manager
    // while it still exists.
    ~RenderWorld() {
        SetManagerPtrInContext(ManagerContext::kRenderSettings, nullptr);
        SetManagerPtrInContext(ManagerContext::kScene, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
        sdkctl_gx_clear_calls();
    }
    // The context holds addresses of this object's members, which a copy would not take over.
    RenderWorld(const RenderWorld&) = delete;
    RenderWorld& operator=(const RenderWorld&) = delete;

    // A square of the given half side in the z = 0 plane, facing -z.
    static Mesh* Quad(float half) {
        // Allocated anew on each call and handed to the caller.
        Mesh* mesh = new Mesh();
        const Vector3f p[] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
        const Vector3f n[] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        mesh->SetVertices(p, 4);
        mesh->SetNormals(n, 4);
        // The winding agrees with the normals: with half = 1, corners 0, 2, 1 have edges (2, 2, 0)
        // and (2, 0, 0), whose cross product is (0, 0, -4), towards -z.
        const UInt16 quad[] = {0, 2, 1, 0, 3, 2};
        mesh->SetTriangles(quad, 6, 0, false);
        mesh->RecalculateBounds();
        return mesh;
    }

    RenderManager manager;
    TimeManager time;
    Kelvo::Scene scene;
    RenderSettings settings;
};
