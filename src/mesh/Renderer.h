#pragma once
// The scene's renderers, as far as the player drives them. The mesh subsystem replaces this with
// the renderer base class; until then there is no renderer to bring up to date.
class Renderer {
public:
    // Brings the renderers queued for an update up to date in the scene.
    static void UpdateAllRenderers() {}
};
