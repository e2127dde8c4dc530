// The sample game's tower animation, whose keys lie in level 0's animation bundle, played by the
// animation manager on the sample disc and on a copy of it without that bundle.
#include "GfxDeviceFixture.h"
#include "SampleDisc.h"

#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationManager.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "mesh/MeshRenderer.h"
#include "serialize/ResourceBundle.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/Tintora.h"
#include "support/DiscBuilder.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tower's pose and its middle block's colour at one moment.
struct TowerPose {
    float middleHeight = 0;
    float topTurn = 0; // degrees about the vertical
    float middleRed = 0;
    std::string middleMaterial;
};

// A sample disc folder mounted with level 0's bundles of the sample's start-up file (textures,
// meshes, animations), and a clock and an animation manager in their slots.
class SampleAnimation : public gfxtest::GfxDeviceTest {
protected:
    void TearDown() override {
        Unmount();
        GfxDeviceTest::TearDown();
    }
    void Mount(const std::string& root) {
        m_Disc.reset(new MountedSampleDisc(
            root, 1u << bundle::kTexture | 1u << bundle::kMesh | 1u << bundle::kAnimation));
        m_Time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, m_Time);
        m_Animations = new AnimationManager();
        SetManagerPtrInContext(ManagerContext::kAnimationManager, m_Animations);
    }
    void Unmount() {
        if (!m_Disc)
            return;
        m_Disc.reset();
        SetManagerPtrInContext(ManagerContext::kAnimationManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        delete m_Animations;
        delete m_Time;
    }
    // The first level's tower animation, loaded with its game object and hierarchy.
    Animation* TowerAnimation() {
        for (Animation* animation : m_Disc->LevelObjects<Animation>())
            if (animation->GetGameObject().GetName() == "Tower")
                return animation;
        return nullptr;
    }
    static Transform* Child(Transform& parent, const char* name) {
        for (int i = 0; i < parent.GetChildrenCount(); ++i)
            if (parent.GetChild(i).GetGameObject().GetName() == name)
                return &parent.GetChild(i);
        return nullptr;
    }
    static TowerPose Pose(Animation& tower) {
        TowerPose pose;
        Transform* middle = Child(tower.GetGameObject().GetComponent<Transform>(), "Middle");
        Transform* top = middle ? Child(*middle, "Top") : nullptr;
        EXPECT_NE(top, nullptr);
        if (!top)
            return pose;
        pose.middleHeight = middle->GetLocalPosition().y;
        const Quaternionf& q = top->GetLocalRotation();
        pose.topTurn = 2.0f * std::atan2(q.y, q.w) * 180.0f / 3.14159265f;
        Kelvo::Material* material = middle->GetGameObject().GetComponent<MeshRenderer>().GetMaterial(0);
        EXPECT_NE(material, nullptr);
        if (material) {
            pose.middleRed = material->GetColor(Tintora::Property("_Color")).r;
            pose.middleMaterial = material->GetName();
        }
        return pose;
    }
    // Frames of a sixtieth of a second on the clock, the animation manager updating in each.
    void Play(int frames) {
        for (int frame = 1; frame <= frames; ++frame) {
            m_Time->SetTime(frame / 60.0);
            m_Animations->Update();
        }
    }
    static int KeyCount(const AnimationClip& clip) {
        int keys = 0;
        for (const auto& record : clip.GetRotationCurves())
            keys += record.curve.GetKeyCount();
        for (const auto& record : clip.GetPositionCurves())
            keys += record.curve.GetKeyCount();
        for (const auto& record : clip.GetFloatCurves())
            keys += record.curve.GetKeyCount();
        return keys;
    }

    testsupport::LogCapture m_Log;
    std::unique_ptr<MountedSampleDisc> m_Disc;
    TimeManager* m_Time = nullptr;
    AnimationManager* m_Animations = nullptr;
};

// The clip turns the top half a turn in a second, raises the middle from 1.5 to 1.8 and fades
// its red from 1 to 0.3; half a second in, the tower is half-way. Without the bundle the level
// still loads and plays, its clip's curves have no keys, and the tower keeps the pose and the
// material the level stores (red 0.9 on the shared material), with no error from the animation.
TEST_F(SampleAnimation, TheTowerMovesOnlyWithTheLevelsAnimationBundle) {
    testsupport::TempDir copy;
    std::filesystem::copy(KELVO_SAMPLE_DISC, copy.Path(), std::filesystem::copy_options::recursive);
    ASSERT_TRUE(testsupport::DiscBuilder(copy.Path()).Remove("kelvo/Data/mainData-Animation.kres"));
    const struct {
        const char* disc;
        std::string root;
        bool moves;
    } cases[] = {{"intact", KELVO_SAMPLE_DISC, true}, {"without the animation bundle", copy.Path(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        Mount(c.root);
        Animation* tower = TowerAnimation();
        ASSERT_NE(tower, nullptr);
        AnimationClip* clip = tower->GetClip();
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetName(), std::string("TowerIdle"));
        EXPECT_EQ(KeyCount(*clip) > 0, c.moves);
        EXPECT_TRUE(tower->IsPlaying()) << "plays by itself from the level's start";

        const TowerPose stored = Pose(*tower);
        Play(30);
        const TowerPose now = Pose(*tower);
        EXPECT_TRUE(tower->IsPlaying());
        if (c.moves) {
            EXPECT_NEAR(now.middleHeight, 1.65f, 0.01f);
            EXPECT_NEAR(std::fabs(now.topTurn), 90.0f, 1.0f);
            EXPECT_NEAR(now.middleRed, 0.65f, 0.01f);
            EXPECT_EQ(now.middleMaterial, "TowerMaterial (Instance)");
        } else {
            EXPECT_EQ(now.middleHeight, stored.middleHeight);
            EXPECT_EQ(now.middleHeight, 1.5f);
            EXPECT_EQ(now.topTurn, 0.0f);
            EXPECT_EQ(now.middleRed, 0.9f);
            EXPECT_EQ(now.middleMaterial, "TowerMaterial");
        }
        // Nothing from the animation classes (their messages name "Animation..." as the file).
        EXPECT_FALSE(m_Log.Contains("Filename: Animation")) << m_Log.All();
        Unmount();
        m_Log.Clear();
    }
}

} // namespace
