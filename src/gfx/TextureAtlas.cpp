/*
 * Finds a place for each input rectangle in a tree of splits, then writes the texture data to the
 * places found. PackTextureAtlasSimple reduces its list to distinct textures, hands them to
 * PackTextureAtlas, spreads the resulting rectangles back over the entries and uploads the atlas.
 * PackTextureAtlas estimates a starting size, rebuilds the tree until the inputs fit, then sets up
 * the atlas and either copies compressed blocks or blits into ARGB32. The Input records point into
 * that tree, so it has to outlive the copying.
 */
#include "gfx/TextureAtlas.h"

#include "core/Logging.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/Image.h"
#include "gfx/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace atlas {

Node::~Node() { Reset(); }

// Deleting a child runs its destructor, which calls Reset in turn, so whole subtrees go. rect
// keeps its old value; a caller reusing the node as a root sets it again.
void Node::Reset() {
    delete child[0];
    delete child[1];
    child[0] = child[1] = nullptr;
    taken = false;
}

// A free leaf with too much room is cut across its larger leftover, and the request continues into
// the first piece. Placing 32 x 16 without padding in a free 64 x 64 leaf leaves 32 and 48, so a
// 64 x 16 row is cut off first, then a 32 x 16 piece from that row, which is taken.
Node* Node::Insert(float width, float height, float padding, bool align) {
    if (child[0]) {
        if (Node* node = child[0]->Insert(width, height, padding, align))
            return node;
        return child[1]->Insert(width, height, padding, align);
    }
    if (taken || width > rect.width || height > rect.height)
        return nullptr;
    const float dw = rect.width - width, dh = rect.height - height;
    // The leaf handed back can be larger than the request, so callers use its corner together with
    // their own width and height.
    if ((dw <= 2.0f * padding && dh <= 2.0f * padding) || (align && dw < 4.0f && dh < 4.0f)) {
        taken = true;
        return this;
    }
    child[0] = new Node();
    child[1] = new Node();
    const float x = rect.x, y = rect.y, xMax = rect.GetXMax(), yMax = rect.GetYMax();
    if (dw > dh) {
        // With align the second piece starts at the next multiple of 4: width 30 and padding 1
        // give 31, raised to 32. The first piece still ends at 31, and the column between belongs
        // to neither.
        int t = int(width + padding);
        if (align)
            t = (t + 3) & ~3;
        child[0]->rect = MinMaxRect(x, y, x + width + padding, yMax);
        child[1]->rect = MinMaxRect(x + float(t), y, xMax, yMax);
    } else {
        int t = int(height + padding);
        if (align)
            t = (t + 3) & ~3;
        child[0]->rect = MinMaxRect(x, y, xMax, y + height + padding);
        child[1]->rect = MinMaxRect(x, y + float(t), xMax, yMax);
    }
    return child[0]->Insert(width, height, padding, align);
}

} // namespace atlas

namespace {

// Inputs stop shrinking once a side is below 5, so without a limit a set that still does not fit
// would repeat the same round forever. Any int side gets there within 30 halvings.
const int kMaxShrinkRounds = 100;

// Gives 1 for 0, so a width derived from it can be divided by. The cap at 2^30 keeps the result
// within int.
int NextPowerOfTwo(UInt64 value) {
    UInt64 p = 1;
    while (p < value && p < (UInt64(1) << 30))
        p <<= 1;
    return int(p);
}

UInt64 IntegerSquareRoot(UInt64 n) {
    UInt64 r = UInt64(std::sqrt(double(n)));
    // A double cannot hold every 64-bit value exactly, so the estimate may be slightly off; the
    // two loops settle on the largest r whose square does not exceed n.
    while (r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

bool IsBlockFormat(TextureFormat format) {
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 ||
           format == kTexFormatWiiCMPR;
}

// The working size of an input, which may be smaller than its texture, and its leaf. The tree owns
// the leaf, and resetting the tree leaves the pointer dangling until the next Insert.
struct Input {
    int width, height;
    atlas::Node* node;
};

void ClearRects(Rectf* rects, int count) {
    for (int i = 0; i < count; ++i)
        rects[i] = Rectf(0, 0, 0, 0);
}

// The compressed copy of every input's levels at its place.
void CopyBlocks(Texture2D& atlasTexture, int count, Texture2D** textures, const Input* inputs) {
    const TextureFormat atlasFormat = atlasTexture.GetTextureFormat();
    const int blockBytes = atlasFormat == kTexFormatDXT1 ? 8 : 16;
    UInt8* atlasData = atlasTexture.GetRawImageData();
    std::memset(atlasData, 0, size_t(atlasTexture.GetCompleteImageSize()));
    const int atlasLevels = atlasTexture.CountDataMipmaps();
    for (int i = 0; i < count; ++i) {
        Texture2D& input = *textures[i];
        const TextureFormat inputFormat = input.GetTextureFormat();
        const int levels = std::min(atlasLevels, input.CountDataMipmaps());
        const UInt8* source = input.GetRawImageData();
        UInt8* level = atlasData;
        int x = int(inputs[i].node->rect.x), y = int(inputs[i].node->rect.y);
        int w = inputs[i].width, h = inputs[i].height;
        int levelWidth = atlasTexture.GetDataWidth(), levelHeight = atlasTexture.GetDataHeight();
        int inputWidth = input.GetDataWidth(), inputHeight = input.GetDataHeight();
        for (int l = 0; l < levels; ++l) {
            // Addresses count in 4 x 4 blocks, which is why places must be multiples of 4. At x
            // 32, y 16 in a DXT1 level 64 wide, the offset is (4 * 16 + 8) * 8 = 576 bytes.
            UInt8* destination =
                level + (ptrdiff_t(y / 4) * (levelWidth / 4) + x / 4) * blockBytes;
            if (inputFormat == atlasFormat)
                BlitCopyCompressedImage(atlasFormat, source, inputWidth, inputHeight,
                                        destination, levelWidth, levelHeight, false);
            else if (inputFormat == kTexFormatDXT1 && atlasFormat == kTexFormatDXT5)
                BlitCopyCompressedDXT1ToDXT5(source, inputWidth, inputHeight, destination,
                                             levelWidth);
            source += CalculateImageSize(inputWidth, inputHeight, inputFormat, 1);
            level += CalculateImageSize(levelWidth, levelHeight, atlasFormat, 1);
            x /= 2;
            y /= 2;
            w /= 2;
            h /= 2;
            // A level smaller than a block still occupies a whole one, so sizes stop at 4 and the
            // two data pointers keep advancing correctly.
            levelWidth = std::max(levelWidth / 2, 4);
            levelHeight = std::max(levelHeight / 2, 4);
            inputWidth = std::max(inputWidth / 2, 4);
            inputHeight = std::max(inputHeight / 2, 4);
            // Half the place may no longer fall on a block boundary. An input at x 8 moves to 4
            // and then to 2, so at most two of its levels are copied; the atlas keeps the zeros
            // from the memset there for the rest.
            if (x % 4 || y % 4 || w < 4 || h < 4)
                break;
        }
    }
}

// Every input blitted at its place into a cleared ARGB32 atlas.
bool BlitInputs(Texture2D& atlasTexture, int count, Texture2D** textures, const Input* inputs) {
    ImageReference image;
    if (!atlasTexture.GetWriteImageReference(&image, 0, 0))
        return false;
    image.ClearImage(ColorRGBA32(0, 0, 0, 0), prcore::CLEAR_ALL);
    for (int i = 0; i < count; ++i) {
        const Input& in = inputs[i];
        ImageReference place = image.ClipImage(int(in.node->rect.x), int(in.node->rect.y),
                                               in.width, in.height);
        ImageReference source;
        if (textures[i]->GetWriteImageReference(&source, 0, 0)) {
            // The place has the working size, so an input that was shrunk is scaled down here.
            place.BlitImage(source, prcore::BLIT_BILINEAR_SCALE);
        } else {
            Image extracted(in.width, in.height, kTexFormatRGBA32);
            textures[i]->ExtractImage(&extracted, 0);
            place.BlitImage(extracted, prcore::BLIT_COPY);
        }
    }
    return true;
}

} // namespace

bool PackTextureAtlas(Texture2D* atlasTexture, int maxSize, int count, Texture2D** textures,
                      Rectf* rects, int padding) {
    if (!atlasTexture || count < 0 || (count > 0 && (!textures || !rects)))
        return false;
    for (int i = 0; i < count; ++i)
        if (!textures[i] || textures[i] == atlasTexture) {
            // The atlas is set up anew before the inputs are copied: it cannot be one of them.
            DebugStringToFile("The atlas cannot be packed from itself or from no texture", 0,
                              "TextureAtlas", __LINE__, kLogError, atlasTexture);
            ClearRects(rects, count);
            return false;
        }
    maxSize = std::max(maxSize, 8);

    std::vector<Input> inputs(static_cast<size_t>(count));
    bool blockCopy = true, shrunk = false, anyMips = false, anyPlain = false;
    TextureFormat format = kTexFormatDXT1;
    for (int i = 0; i < count; ++i) {
        Input& in = inputs[size_t(i)];
        in.width = textures[i]->GetDataWidth();
        in.height = textures[i]->GetDataHeight();
        in.node = nullptr;
        // Each side is halved on its own, so proportions can change: 3000 x 500 with a limit of
        // 1024 becomes 750 x 500.
        while (in.width > maxSize && in.width >= 5) {
            in.width /= 2;
            shrunk = true;
        }
        while (in.height > maxSize && in.height >= 5) {
            in.height /= 2;
            shrunk = true;
        }
        const TextureFormat f = textures[i]->GetTextureFormat();
        // One DXT5 input makes the atlas DXT5, and CopyBlocks converts the DXT1 inputs to it.
        if (f == kTexFormatDXT5 && blockCopy)
            format = kTexFormatDXT5;
        if (f == kTexFormatDXT3 || !IsBlockFormat(f))
            blockCopy = false;
        (textures[i]->HasMipMap() ? anyMips : anyPlain) = true;
    }
    // Block copying cannot scale, and it needs mip levels in all inputs or in none.
    if (shrunk || (anyMips && anyPlain))
        blockCopy = false;

    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    // Larger areas go first, while the tree still has big free leaves. Sorting indices leaves
    // inputs in the caller's order, which the rectangles follow, and the 64-bit product avoids
    // overflow.
    std::sort(order.begin(), order.end(), [&inputs](int a, int b) {
        return SInt64(inputs[size_t(a)].width) * inputs[size_t(a)].height >
               SInt64(inputs[size_t(b)].width) * inputs[size_t(b)].height;
    });
    UInt64 area = 0;
    for (const Input& in : inputs)
        area += UInt64(std::max(in.width, 0)) * UInt64(std::max(in.height, 0));
    // Only empty inputs start at the smallest size.
    int width = std::min(NextPowerOfTwo(IntegerSquareRoot(area)), maxSize);
    // Two 100 x 100 inputs cover 20000 pixels: the root 141 gives width 256, and 20000 / 256 = 78
    // gives height 128. This is only an estimate, as the loop below enlarges it when needed.
    int height = std::min(NextPowerOfTwo(area / UInt64(width)), maxSize);

    atlas::Node tree;
    for (int shrinks = 0;;) {
        // Each round starts from an empty tree, because leaves cut for the previous size cannot be
        // enlarged.
        tree.Reset();
        tree.rect = Rectf(0, 0, float(width), float(height));
        bool fits = true;
        for (int i : order) {
            Input& in = inputs[size_t(i)];
            in.node = tree.Insert(float(in.width), float(in.height), float(padding), blockCopy);
            if (!in.node) {
                fits = false;
                break;
            }
        }
        if (fits)
            break;
        if (width == maxSize && height == maxSize) {
            if (++shrinks > kMaxShrinkRounds) {
                ClearRects(rects, count);
                return false;
            }
            // Both sides are halved together here, and an input with a side below 5 keeps its
            // size. The atlas stays at its largest size for the following rounds.
            for (Input& in : inputs)
                if (in.width >= 5 && in.height >= 5) {
                    in.width /= 2;
                    in.height /= 2;
                }
            // Resized inputs need the blit path, which also lifts the alignment to 4 from the next
            // round.
            blockCopy = false;
        } else if (width == maxSize) {
            height = std::min(height * 2, maxSize);
        } else if (height == maxSize || width < height) {
            // The shorter side doubles, and height goes first when they are equal: 256 x 256, 256
            // x 512, 512 x 512.
            width = std::min(width * 2, maxSize);
        } else {
            height = std::min(height * 2, maxSize);
        }
    }

    for (int i = 0; i < count; ++i) {
        const Input& in = inputs[size_t(i)];
        const float x = in.node->rect.x, y = in.node->rect.y;
        // Built from the input's own size, so padding stays outside the rectangle. An input 100
        // wide at x 100 in an atlas 256 wide spans 0.390625 to 0.78125.
        rects[i] = MinMaxRect(x / float(width), y / float(height), (x + float(in.width)) / float(width),
                              (y + float(in.height)) / float(height));
    }

    const TextureFormat atlasFormat = blockCopy ? format : TextureFormat(kTexFormatARGB32);
    if (!atlasTexture->InitTexture(width, height, atlasFormat, anyMips ? 1 : 0, 1)) {
        // The rectangles were already filled in above, so a failure from here on has to clear them
        // again.
        ClearRects(rects, count);
        return false;
    }
    if (blockCopy) {
        CopyBlocks(*atlasTexture, count, textures, inputs.data());
        return true;
    }
    if (!BlitInputs(*atlasTexture, count, textures, inputs.data())) {
        ClearRects(rects, count);
        return false;
    }
    return true;
}

bool PackTextureAtlasSimple(Texture2D* atlasTexture, int maxSize, int count, Texture2D** textures,
                            Rectf* rects, int padding) {
    if (!atlasTexture || count < 0 || (count > 0 && (!textures || !rects)))
        return false;
    maxSize = std::min(maxSize, gGraphicsCaps.maxTextureSize);

    // Each texture once; entries point at their texture's place in the distinct list.
    std::vector<Texture2D*> distinct;
    std::vector<int> slot(static_cast<size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        if (!textures[i])
            continue;
        std::vector<Texture2D*>::iterator it = std::find(distinct.begin(), distinct.end(), textures[i]);
        // Taken before push_back, which may invalidate the iterator; for a new texture the
        // distance equals the index it is about to get. Entries A, null, B, A give slots 0, -1, 1,
        // 0.
        slot[size_t(i)] = int(it - distinct.begin());
        if (it == distinct.end())
            distinct.push_back(textures[i]);
    }
    std::vector<Rectf> placed(distinct.size());
    if (!distinct.empty() &&
        !PackTextureAtlas(atlasTexture, maxSize, int(distinct.size()), distinct.data(),
                          placed.data(), padding)) {
        ClearRects(rects, count);
        return false;
    }
    for (int i = 0; i < count; ++i)
        rects[i] = slot[size_t(i)] < 0 ? Rectf(0, 0, 0, 0) : placed[size_t(slot[size_t(i)])];

    // CopyBlocks has filled lower levels itself, whereas BlitInputs writes level 0 alone.
    if (IsBlockFormat(atlasTexture->GetTextureFormat()))
        atlasTexture->UpdateImageDataDontTouchMipmap();
    else
        atlasTexture->UpdateImageData();
    return true;
}
