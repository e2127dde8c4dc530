#pragma once
// The cache of laid-out GUI texts, as far as the player drives it. The text subsystem replaces
// this; until then the cache is always empty.
class TextMeshGenerator2 {
public:
    // Destroys the generators not used for more than 5 frames.
    static void GarbageCollect() {}
    // Releases every generator.
    static void Flush() {}
};
