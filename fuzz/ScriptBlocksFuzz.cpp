// The checks behind the console rows' script-supplied numbers: the block registry (blocks
// registered, pinned, destroyed; ranges looked up against a plain model of the live blocks, and
// every range it calls live is written to, so the sanitizer sees one that is not), the copy's
// range rule against 64-bit arithmetic and the checked copy over buffers of exactly their
// sizes, and the directory-listing splitter over a names buffer of the input's bytes.
//
// Input: a stream of commands, each a command byte and its operand bytes.
#include "bindings/ConsoleChecks.h"
#include "platform/wii/ScriptBlocks.h"
#include "platform/wii/WiiMemory.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return v;
    }
};

struct Block {
    uint8_t* start;
    uint32_t size;
    int pins;
    bool destroyed;
};

UInt32 Address(const uint8_t* p) { return UInt32(reinterpret_cast<uintptr_t>(p)); }

bool ModelLive(const std::vector<Block>& blocks, UInt32 address, UInt32 length) {
    for (const Block& b : blocks) {
        if (b.destroyed || address < Address(b.start))
            continue;
        const uint64_t offset = uint64_t(address) - Address(b.start);
        if (offset <= b.size && uint64_t(length) <= b.size - offset)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    std::vector<Block> blocks;
    while (in.More() && blocks.size() < 64) {
        const uint8_t command = in.Byte();
        switch (command % 6) {
        case 0: { // a new block
            const uint32_t bytes = 1 + (uint32_t(in.Byte()) << 4 | in.Byte() >> 4);
            const int heap = in.Byte() & 1;
            uint8_t* p = static_cast<uint8_t*>(heap ? wii::AllocMem2(bytes, 32) : wii::AllocMem1(bytes, 32));
            if (!p)
                break;
            wii::RegisterScriptBlock(p, bytes, heap);
            blocks.push_back({p, bytes, 0, false});
            break;
        }
        case 1: { // a range near a block: the registry agrees with the model, a live range is usable
            if (blocks.empty())
                break;
            const Block& b = blocks[in.Byte() % blocks.size()];
            const UInt32 address = Address(b.start) + UInt32(int32_t(int16_t(in.Byte() << 8 | in.Byte())));
            const UInt32 length = (in.Byte() & 0x80) ? in.Word() : in.Byte();
            const bool live = wii::ScriptRangeIsLive(address, length);
            if (live != ModelLive(blocks, address, length))
                __builtin_trap();
            if (live && length)
                std::memset(reinterpret_cast<void*>(uintptr_t(address)), 0x5A, length);
            break;
        }
        case 2: { // pin a block without a cancel, or drop a pin
            if (blocks.empty())
                break;
            Block& b = blocks[in.Byte() % blocks.size()];
            const UInt32 inside = Address(b.start) + in.Byte() % b.size;
            if (in.Byte() & 1) {
                if (!b.destroyed) {
                    wii::PinScriptBlock(inside);
                    ++b.pins;
                }
            } else if (b.pins > 0) {
                wii::UnpinScriptBlock(inside);
                if (--b.pins == 0 && b.destroyed)
                    b.start = nullptr; // freed by the unpin
            }
            break;
        }
        case 3: { // destroy
            if (blocks.empty())
                break;
            Block& b = blocks[in.Byte() % blocks.size()];
            if (!b.start)
                break;
            bool freedNow = false;
            const bool destroyed = wii::DestroyScriptBlock(b.start, &freedNow);
            if (destroyed == b.destroyed || freedNow != (b.pins == 0))
                __builtin_trap();
            b.destroyed = true;
            if (freedNow)
                b.start = nullptr;
            break;
        }
        case 4: { // the copy's rule
            const uint32_t sourceSize = in.Word(), sourceOffset = in.Word();
            const uint32_t destinationSize = in.Word(), destinationOffset = in.Word(), length = in.Word();
            const bool destinationFits = uint64_t(destinationOffset) + length <= destinationSize;
            const bool sourceFits = uint64_t(sourceOffset) + length <= sourceSize;
            const int verdict = consolechecks::CheckCopy(sourceSize, sourceOffset, destinationSize, destinationOffset, length);
            if (verdict != (!destinationFits ? 1 : !sourceFits ? 2 : 0))
                __builtin_trap();
            // The copy itself, over buffers of exactly their sizes (the low bits of the same
            // words, so that offsets and lengths still pass the ends): the sanitizer sees any byte
            // it touches outside them, and a copy that fits moves the source's bytes.
            const uint32_t smallSource = sourceSize & 0x3FF, smallDestination = destinationSize & 0x3FF;
            const uint32_t smallSourceOffset = sourceOffset & 0x7FF, smallDestinationOffset = destinationOffset & 0x7FF;
            const uint32_t smallLength = length & 0x7FF;
            std::unique_ptr<UInt8[]> source(new UInt8[smallSource]), destination(new UInt8[smallDestination]());
            for (uint32_t i = 0; i < smallSource; ++i)
                source[i] = UInt8(i * 7 + 1);
            const int copied = consolechecks::CopyChecked(source.get(), smallSourceOffset, smallSource, destination.get(),
                                                          smallDestinationOffset, smallDestination, smallLength);
            if (copied != consolechecks::CheckCopy(smallSource, smallSourceOffset, smallDestination,
                                                   smallDestinationOffset, smallLength))
                __builtin_trap();
            if (copied == 0 && smallLength != 0 &&
                std::memcmp(destination.get() + smallDestinationOffset, source.get() + smallSourceOffset, smallLength) != 0)
                __builtin_trap();
            break;
        }
        default: { // the rest of the input as a names buffer
            const UInt32 count = in.Byte();
            const size_t rest = in.size - in.at;
            std::vector<char> names(in.data + in.at, in.data + in.size); // exactly the buffer's bytes
            in.at = in.size;
            std::vector<std::string> out;
            const UInt32 found = consolechecks::SplitDirectoryNames(names.empty() ? nullptr : names.data(),
                                                                    UInt32(rest), count, &out);
            size_t used = 0;
            for (const std::string& name : out)
                used += name.size() + 1;
            if (found != out.size() || found > count || used > rest)
                __builtin_trap();
            break;
        }
        }
    }
    // Everything back: pins dropped, live blocks destroyed (which frees them).
    for (Block& b : blocks) {
        if (!b.start)
            continue;
        const UInt32 at = Address(b.start);
        if (!b.destroyed)
            wii::DestroyScriptBlock(b.start);
        for (; b.pins > 0; --b.pins)
            wii::UnpinScriptBlock(at);
    }
    if (wii::CountScriptBlocks() != 0)
        __builtin_trap();
    return 0;
}
