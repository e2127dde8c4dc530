#pragma once
// Shared pieces of the shader tests: a guard that empties the two global sheet slots and the
// current shader for a test and puts them back afterwards.
#include "shaders/IntShader.h"
#include "shaders/PropertySheet.h"

namespace shadertest {

class GlobalSheetsGuard {
public:
    GlobalSheetsGuard()
        : m_Global(Tintora::GetGlobalProperties(Tintora::kGlobalSheet)),
          m_Light(Tintora::GetGlobalProperties(Tintora::kLightSheet)),
          m_Shader(Tintora::currentShader) {
        Tintora::SetGlobalProperties(Tintora::kGlobalSheet, nullptr);
        Tintora::SetGlobalProperties(Tintora::kLightSheet, nullptr);
        Tintora::currentShader = nullptr;
    }
    ~GlobalSheetsGuard() {
        Tintora::SetGlobalProperties(Tintora::kGlobalSheet, m_Global);
        Tintora::SetGlobalProperties(Tintora::kLightSheet, m_Light);
        Tintora::currentShader = m_Shader;
    }

private:
    Tintora::PropertySheet* m_Global;
    Tintora::PropertySheet* m_Light;
    Tintora::IntShader* m_Shader;
};

} // namespace shadertest
