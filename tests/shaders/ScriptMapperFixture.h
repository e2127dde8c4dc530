#pragma once
// The fixture of the tests that find shaders by name: the graphics device, the default base
// state, a script mapper in its slot, shader objects made and registered under names (deleted
// afterwards), the global sheets emptied and the log captured.
#include "GfxDeviceFixture.h"
#include "ShaderTestSupport.h"

#include "core/ManagerContext.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "shaders/Tintora.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace shadertest {

class ScriptMapperFixture : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        Tintora::SetBaseState(nullptr);
        m_Mapper = new ScriptMapper;
        SetManagerPtrInContext(ManagerContext::kScriptMapper, m_Mapper);
    }
    void TearDown() override {
        for (Object* object : m_Objects)
            delete object;
        SetManagerPtrInContext(ManagerContext::kScriptMapper, nullptr);
        delete m_Mapper;
        GfxDeviceTest::TearDown();
    }
    Shader* MakeShader(const std::string& name, int hideFlags = 0, const char* text = nullptr) {
        Shader* shader = new Shader;
        shader->SetName(name);
        shader->SetHideFlags(hideFlags);
        if (text)
            shader->SetScriptDontDirty(text);
        m_Objects.push_back(shader);
        return shader;
    }
    void Register(Shader* shader, const std::string& name) {
        m_Mapper->GetShaders().GetObjectToName()[PPtr<Shader>(shader)] = name;
        m_Mapper->GetShaders().Rebuild();
    }
    void Forget(Object* object) { m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), object)); }

    shadertest::GlobalSheetsGuard m_Guard;
    testsupport::LogCapture m_Log;
    ScriptMapper* m_Mapper = nullptr;
    std::vector<Object*> m_Objects;
};

} // namespace shadertest
