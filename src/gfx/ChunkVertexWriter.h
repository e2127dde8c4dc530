#pragma once
// The vertex writer of the dynamic chunks (DynamicVBO::GetChunk): every value of a vertex goes
// to the chunk as one 32-bit store, byte-swapped where the hardware wants it big-endian. A float
// is stored as its bits; a texture-coordinate pair (two 16-bit fixed-point values) as the one
// word (u << 16) | v; a colour as its four bytes R, G, B, A. Vertices are interleaved in channel
// order (position, normal, colour, texture coordinates), as GetChunk lays them out.
//
// A writer that builds many vertices at once can instead make them in host order as 32-bit
// words (a colour as the number 0xRRGGBBAA, a coordinate pair as (u << 16) | v) and store the
// whole run with StoreChunkWords, which swaps 32 bytes a step (the SSSE3 byte shuffle where the
// host has it, src/core/EndianArray.h); indices go with StoreChunkIndices.
#include "core/Endian.h"
#include "core/EndianArray.h"
#include "core/Types.h"

#include <bit>
#include <cstring>

class ChunkVertexWriter {
public:
    explicit ChunkVertexWriter(void* chunk) : m_Out(static_cast<UInt8*>(chunk)) {}

    ChunkVertexWriter& Float(float value) { return Word(std::bit_cast<UInt32>(value)); }
    ChunkVertexWriter& Position(float x, float y, float z) { return Float(x).Float(y).Float(z); }
    ChunkVertexWriter& Normal(float x, float y, float z) { return Float(x).Float(y).Float(z); }
    // Four colour bytes as they lie in memory (R, G, B, A).
    ChunkVertexWriter& ColorBytes(const UInt8 rgba[4]) {
        std::memcpy(m_Out, rgba, 4);
        m_Out += 4;
        return *this;
    }
    // A colour word as it lies in memory (ColorRGBA32::GetWord), stored as it is.
    ChunkVertexWriter& ColorWord(UInt32 word) {
        std::memcpy(m_Out, &word, 4);
        m_Out += 4;
        return *this;
    }
    // The colour of the number 0xRRGGBBAA.
    ChunkVertexWriter& ColorRGBA(UInt32 rgba) { return Word(rgba); }
    // Two 16-bit fixed-point texture coordinates (x 4096).
    ChunkVertexWriter& TexCoord(UInt16 u, UInt16 v) { return Word(UInt32(u) << 16 | v); }
    // A 32-bit value, big-endian.
    ChunkVertexWriter& Word(UInt32 value) {
        WriteBE32(m_Out, value);
        m_Out += 4;
        return *this;
    }

    // Where the next vertex goes.
    UInt8* Get() const { return m_Out; }

private:
    UInt8* m_Out;
};

// count host-order words, each stored big-endian at out (any alignment).
inline void StoreChunkWords(void* out, const UInt32* words, size_t count) {
    SwapBytes32Array(out, words, count);
}
// count host-order 16-bit indices, each stored big-endian at out.
inline void StoreChunkIndices(void* out, const UInt16* indices, size_t count) {
    SwapBytes16Array(out, indices, count);
}
