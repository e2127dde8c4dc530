#pragma once
// Packs several two-dimensional textures into one atlas texture and gives each input the
// rectangle it occupies, in normalised texture coordinates. Rectangles are placed with a
// binary space-partitioning tree; the atlas grows in powers of two up to a largest size and
// the inputs shrink when they do not fit. Compressed inputs are copied block by block into a
// compressed atlas when all of them allow it; anything else goes through an ARGB32 atlas.
#include "core/math/Rect.h"

class Texture2D;

namespace atlas {

// A node of the packing tree: a leaf, or two children that split its rectangle.
struct Node {
    Node() = default;
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Deletes both subtrees and frees the leaf.
    void Reset();
    // The leaf that takes a width x height rectangle (in atlas pixels), or null. A leaf is
    // taken whole when what is left over is small; with align, splits fall on multiples of 4.
    Node* Insert(float width, float height, float padding, bool align);

    Node* child[2] = {nullptr, nullptr};
    Rectf rect;
    bool taken = false;
};

} // namespace atlas

// Packs count inputs (null entries and repeated textures allowed) into atlas, at most maxSize
// (and the device's largest texture) on a side. Null entries get (0, 0, 0, 0), repeats the
// rectangle of their first entry. False when the inputs do not fit; every rectangle is then
// (0, 0, 0, 0). The atlas is uploaded afterwards.
bool PackTextureAtlasSimple(Texture2D* atlas, int maxSize, int count, Texture2D** textures,
                            Rectf* rects, int padding);
// The same over distinct, non-null inputs, without the upload.
bool PackTextureAtlas(Texture2D* atlas, int maxSize, int count, Texture2D** textures,
                      Rectf* rects, int padding);
