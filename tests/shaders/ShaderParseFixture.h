#pragma once
// The fixture of the tests that parse shader text: the graphics device, the default base
// state, the global sheets emptied for the test and the log captured.
#include "GfxDeviceFixture.h"
#include "ShaderTestSupport.h"

#include "core/Types.h"
#include "shaders/IntShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace shadertest {

class ParseTest : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        Tintora::SetBaseState(nullptr);
    }

    // The shader of a text that must parse.
    std::unique_ptr<Tintora::IntShader> Parse(const std::string& text) {
        std::unique_ptr<Tintora::IntShader> shader(Tintora::ParseShader(text.c_str()));
        EXPECT_NE(shader, nullptr) << text << "\n" << m_Log.All();
        return shader;
    }
    static UInt32 Bits(float f) {
        UInt32 u;
        std::memcpy(&u, &f, 4);
        return u;
    }

    GlobalSheetsGuard m_Guard;
    testsupport::LogCapture m_Log;
};

} // namespace shadertest
