/*
 * Gives a test a device with empty logs and builds the big-endian byte vectors that stand in for
 * mesh data. SetUp runs the base fixture first, since it provides the device, and empties the
 * records last so that start-up calls don't show in a test's log. The vector builders go through
 * PutBE16 and PutBEFloat, which fix the byte order.
 */
#include "VBOFixture.h"

#include "core/Endian.h"
#include "gfx/GfxDevice.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"

#include <cmath>
#include <cstring>

namespace vbotest {

void UseShaderChannels(Shader& shader, const char* binds) {
    const std::string text =
        std::string("Shader \"VBOTest\" { SubShader { BindChannels { ") + binds + " } Pass { } } }";
    shader.ParseAndPostLoad(text.c_str());
    Tintora::currentPass = shader.GetParsedShader()->GetSubShaders()[0]->GetPass(0);
}

void DeviceTest::SetUp() {
    gfxtest::GfxDeviceTest::SetUp();
    m_Device = s_device;
    ClearLogs();
}

std::vector<std::string> DeviceTest::Problems() {
    int n = 0;
    const sdk_gx_problem* p = sdkctl_gx_problems(&n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(p[i].text);
    return out;
}

std::vector<sdk_dc_op> DeviceTest::CacheOps() {
    int n = 0;
    const sdk_dc_op* ops = sdkctl_dc_ops(&n);
    // The records are copied, so a result stays usable after ClearLogs.
    return std::vector<sdk_dc_op>(ops, ops + n);
}

void DeviceTest::ClearLogs() {
    sdkctl_gx_clear_calls();
    sdkctl_gx_clear_problems();
    sdkctl_dc_clear();
}

void PutBE16(std::vector<UInt8>& out, UInt32 value) {
    UInt8 b[2];
    WriteBE16(b, value);
    out.insert(out.end(), b, b + 2);
}

void PutBEFloat(std::vector<UInt8>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    UInt8 b[4];
    WriteBE32(b, bits);
    out.insert(out.end(), b, b + 4);
}

std::vector<UInt8> BEIndices(const std::vector<UInt32>& indices) {
    std::vector<UInt8> out;
    for (UInt32 i : indices)
        PutBE16(out, i);
    return out;
}

std::vector<UInt8> BEFloats(const std::vector<float>& values) {
    std::vector<UInt8> out;
    for (float v : values)
        PutBEFloat(out, v);
    return out;
}

std::vector<UInt8> BEFixed16(const std::vector<float>& values, int fractionBits) {
    std::vector<UInt8> out;
    // Scaling by 2^fractionBits and rounding turns 0.5 with 14 bits into 8192, and -1 into -16384.
    // The scaled value must fit a signed 16-bit integer.
    for (float v : values)
        PutBE16(out, UInt16(SInt16(std::lround(v * float(1 << fractionBits)))));
    return out;
}

} // namespace vbotest
