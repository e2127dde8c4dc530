#pragma once
// Skinned meshes, as far as the player drives them. The mesh subsystem replaces this with the
// skinned mesh renderer; until then there is nothing to skin.
class SkinnedMeshRenderer {
public:
    // Skins every visible skinned mesh for the frame.
    static void UpdateAllSkinnedMeshes() {}
};
