#pragma once
// A device of its own for each vertex buffer test, and big-endian vertex data as meshes hand it
// to GX.
#include "GfxDeviceFixture.h"
#include "core/Types.h"

#include <string>
#include <vector>

class Shader;

namespace vbotest {

// The device fixture with the processor's problems and the cache record emptied too.
class DeviceTest : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override;

    static std::vector<std::string> Problems();
    static std::vector<sdk_dc_op> CacheOps();
    static void ClearLogs();

    GfxDevice* m_Device = nullptr;
};

// Gives the shader one pass that binds the channels ("Bind \"vertex\", vertex ...") and makes
// that pass the one applied last, without sending its state.
void UseShaderChannels(Shader& shader, const char* binds);

// Big-endian values, as GX reads them.
void PutBE16(std::vector<UInt8>& out, UInt32 value);
void PutBEFloat(std::vector<UInt8>& out, float value);
std::vector<UInt8> BEIndices(const std::vector<UInt32>& indices);
std::vector<UInt8> BEFloats(const std::vector<float>& values);
// 16-bit fixed point with the given fraction bits.
std::vector<UInt8> BEFixed16(const std::vector<float>& values, int fractionBits);

} // namespace vbotest
