// Script components in a camera's render, called by the camera, its render queue and its
// image-filter chain rather than by the test: "OnPreCullObject" before the cull, "OnRenderObject"
// at each registered queue, "OnRenderImage" in component order with the chain's render textures.
#include "CameraRenderFixture.h"
#include "ScriptingEnvironment.h"

#include "camera/Camera.h"
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace scriptingtest;

namespace {

class CameraHooks : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override {
        CameraRenderFixture::SetUp();
        ASSERT_TRUE(RuntimeStarted());
        ClearJournal();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, new DelayedCallManager());
        SetManagerPtrInContext(ManagerContext::kBehaviourManager, new BehaviourManager());
        SetManagerPtrInContext(ManagerContext::kFixedBehaviourManager, new FixedBehaviourManager());
        SetManagerPtrInContext(ManagerContext::kLateBehaviourManager, new LateBehaviourManager());
    }
    void TearDown() override {
        if (m_Object)
            DestroyObject(m_Object);
        m_Scripts.clear();
        for (int slot : {ManagerContext::kBehaviourManager, ManagerContext::kFixedBehaviourManager,
                         ManagerContext::kLateBehaviourManager, ManagerContext::kDelayedCallManager}) {
            Object* manager = GetManagerPtrFromContext(slot);
            SetManagerPtrInContext(slot, nullptr);
            delete manager;
        }
        RenderTexture::SetActive(nullptr);
        for (int i = 0; i < 7; ++i)
            RenderBufferManager::GarbageCollect();
        CameraRenderFixture::TearDown();
    }

    MonoBehaviour* NewScript(const char* className) {
        m_Scripts.emplace_back(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
        MonoScript* script = m_Scripts.back().get();
        script->Init("", 0, className, "FixtureScripts.dll", false);
        script->Rebuild(FixtureClass(className), mono_domain_get(), Manager());
        MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
        b->SetScript(PPtr<MonoScript>(script), nullptr);
        return b;
    }

    // A camera whose game object carries, after it, an image recorder (disabled, so it
    // registers last) and the hook recorder.
    Camera& MakeCamera() {
        m_Object = new Kelvo::GameObject();
        Transform* t = new Transform();
        t->Reset();
        m_Object->AddComponent(*t);
        Camera* camera = new Camera();
        camera->Reset();
        m_Object->AddComponent(*camera);
        m_Second = NewScript("ImageRecorder");
        m_Second->SetEnabled(false);
        m_Object->AddComponent(*m_Second);
        m_Recorder = NewScript("HookRecorder");
        m_Object->AddComponent(*m_Recorder);
        m_Object->Activate();
        m_Second->SetEnabled(true);
        return *camera;
    }

    Kelvo::GameObject* m_Object = nullptr;
    MonoBehaviour* m_Second = nullptr;
    MonoBehaviour* m_Recorder = nullptr;
    std::vector<std::unique_ptr<MonoScript>> m_Scripts;
};

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);)
        out.push_back(part);
    return out;
}

bool IsRenderTexture(const std::string& id) {
    return dynamic_instanceID_cast<RenderTexture>(std::atoi(id.c_str())) != nullptr;
}

} // namespace

TEST_F(CameraHooks, ACameraRenderCallsTheScriptsHooks) {
    Camera& camera = MakeCamera();
    EXPECT_EQ(m_Second->GetImageFilterSortIndex(), 2);
    EXPECT_EQ(m_Recorder->GetImageFilterSortIndex(), 3);
    ClearJournal();
    camera.DoCull(false);
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");

    // Start first; the pre-cull, once for each queue the component is registered at, as the
    // camera walks the registrations; both queues; then the chain in component order: the
    // camera drew into X, the first filter reads X into Y, the last reads Y into the screen.
    // Scripts are no camera layers: "PreRender" and "PostRender" are not called.
    const std::vector<std::string> steps = Split(Journal(), ';');
    ASSERT_EQ(steps.size(), 7u) << Journal();
    EXPECT_EQ(steps[0], "Start");
    EXPECT_EQ(steps[1], "precull");
    EXPECT_EQ(steps[2], "precull");
    EXPECT_EQ(steps[3], "render 1000");
    EXPECT_EQ(steps[4], "render 3000");
    const std::vector<std::string> second = Split(steps[5], ' ');
    const std::vector<std::string> last = Split(steps[6], ' ');
    ASSERT_EQ(second.size(), 4u) << steps[5];
    ASSERT_EQ(last.size(), 3u) << steps[6];
    EXPECT_EQ(second[0] + " " + second[1], "second image");
    EXPECT_EQ(last[0], "image");
    EXPECT_TRUE(IsRenderTexture(second[2])) << second[2];
    EXPECT_TRUE(IsRenderTexture(second[3])) << second[3];
    EXPECT_NE(second[2], second[3]);
    EXPECT_EQ(last[1], second[3]) << "each filter reads what the one before wrote";
    EXPECT_EQ(last[2], "null") << "the last filter writes the screen";

    // With a replacement shader neither the queues' hook nor the image filters run.
    ClearJournal();
    camera.DoCull(false);
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, reinterpret_cast<Shader*>(&camera), "RenderType");
    EXPECT_EQ(Journal(), "precull;precull;");

    // A component that leaves is called no more.
    m_Recorder->SetEnabled(false);
    ClearJournal();
    camera.DoCull(false);
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    const std::vector<std::string> alone = Split(Journal(), ';');
    ASSERT_EQ(alone.size(), 1u) << Journal();
    EXPECT_EQ(Split(alone[0], ' ').back(), "null");
}
