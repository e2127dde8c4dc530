#include "player/PlayerStartup.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "audio/AudioClip.h"
#include "audio/AudioListener.h"
#include "audio/AudioManager.h"
#include "audio/WiiAudioSource.h"
#include "camera/Camera.h"
#include "camera/Flare.h"
#include "camera/FlareLayer.h"
#include "camera/Halo.h"
#include "camera/HaloManager.h"
#include "camera/LensFlare.h"
#include "camera/Projector.h"
#include "camera/RenderLayer.h"
#include "camera/Skybox.h"
#include "core/AllocatorStatistics.h"
#include "core/BaseObject.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/PathNameUtility.h"
#include "core/Tags.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "gui/GUILayer.h"
#include "gui/GUIText.h"
#include "gui/GUITexture.h"
#include "mesh/Mesh.h"
#include "mesh/Pipeline.h"
#include "particles/EllipsoidParticleEmitter.h"
#include "particles/LineRenderer.h"
#include "particles/MeshParticleEmitter.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleRenderer.h"
#include "particles/WorldParticleCollider.h"
#include "particles/TrailRenderer.h"
#include "platform/wii/File.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/WiiMemory.h"
#include "core/Transform.h"
#include "player/BuildSettings.h"
#include "player/QualitySettings.h"
#include "shaders/Material.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "player/StartupConfig.h"
#include "player/StartupSeams.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/RvlSupportFile.h"
#include "serialize/PersistentManager.h"
#include "shaders/CGProgram.h"
#include "shaders/Tintora.h"
#include "text/Font.h"
#include "physics/BoxCollider.h"
#include "physics/CapsuleCollider.h"
#include "physics/CharacterController.h"
#include "physics/CharacterJoint.h"
#include "physics/ConfigurableJoint.h"
#include "physics/ConstantForce.h"
#include "physics/FixedJoint.h"
#include "physics/HingeJoint.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicMaterial.h"
#include "physics/PhysicsManager.h"
#include "physics/RaycastCollider.h"
#include "physics/Rigidbody.h"
#include "physics/SphereCollider.h"
#include "physics/SpringJoint.h"
#include "physics/WheelCollider.h"
#include "text/TextMesh.h"

#include <sdk/dvd.h>
#include <sdk/os.h>

UInt8 g_SupportedControllers = 0x0F;
WiiMoviePlayer* g_MoviePlayer = nullptr;
volatile bool g_ShutdownButtonState = false;
bool gPlayerPause = false;

std::string GetApplicationFolder() { return "/kelvo"; }
bool GetPlayerPause() { return gPlayerPause; }
void power_callback() { g_ShutdownButtonState = true; }

namespace wii {
void InitializeFileSystem() { DVDInit(); }
} // namespace wii

bool IsLaunchedByExec(int osexecPreference) { return osexecPreference == 1; }

bool ShouldShowStrapReminder(bool launchedByExec, UInt32 resetCode) {
    return !launchedByExec && (resetCode & 0xC0000000u) != 0xC0000000u;
}

bool InitializeEngineNoGraphics() {
    static bool s_Done = false;
    if (!s_Done) {
        Object::InitializeAllClasses();
        Kelvo::GameObject::InitializeMessageIdentifiers();
        GetManagerContext().InitializeClasses();
        RegisterDefaultTagsAndLayerMasks();
        s_Done = true;
    }
    return true;
}

bool InitializeEngineGraphics(bool /*batchMode*/) {
    Tintora::InitTintora();
    Object::CallInitializeClass();
    Kelvo::GameObject::InitializeMessageHandlers();
    startup_seams::InitializeBuiltinResources();
    return true;
}

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& applicationFolder) {
    if (!IsFileCreated(AppendPathName(dataFolder, "mainData")))
        return false;
    startup_seams::CreatePersistentManager();
    File::SetCurrentDirectory(dataFolder);
    startup_seams::SetPathRemap("library/kelvo default resources",
                                AppendPathName(applicationFolder, "Data/kelvo default resources"));
    InitializeEngineNoGraphics();
    const std::string error = startup_seams::PlayerLoadSettingsAndInput();
    if (error.empty())
        return true;
    // The fatal error's text stays the engine's; the line before it says which file and why.
    const bool readable = GetPersistentManager().GetSerializedFile("mainData") != nullptr;
    printf_console("hint: the disc folder's %s could not be read: %s\n",
                   AppendPathName(dataFolder, "mainData").substr(1).c_str(),
                   readable ? error.c_str()
                            : "it is not a serialized file the player reads (cut short or damaged)");
    return false;
}

bool PlayerInitEngineGraphics(bool batchMode) {
    static bool s_EngineGraphicsDone = false;
    if (!s_EngineGraphicsDone) {
        InitializeEngineGraphics(batchMode);
        s_EngineGraphicsDone = true;
    }
    startup_seams::RegisterBuiltinScripts();
    if (!startup_seams::PlayerLoadGlobalManagers().empty())
        return false;
    startup_seams::EndLoadingScreen();
    return true;
}

bool SwitchToStandaloneDefaultSettings() {
    if (QualitySettings* quality = GetQualitySettings())
        quality->AwakeFromLoad(false);
    bool fullscreen = PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", 1) != 0;
    int height = PlayerPrefs::GetInt("Screenmanager Resolution Height", 480);
    int width = PlayerPrefs::GetInt("Screenmanager Resolution Width", 640);
    bool result = startup_seams::SetResolution(width, height, fullscreen, 0);
    startup_seams::SetShowCursor(true);
    return result;
}

namespace {

// Every engine class's registration object sits in the engine library, which the program links
// whole; these references name the classes start-up relies on.
void ForceIncludeClasses() {
    ForceInclude<Animation>();
    ForceInclude<AnimationManager>();
    ForceInclude<AudioClip>();
    ForceInclude<AudioListener>();
    ForceInclude<AudioManager>();
    ForceInclude<AudioSource>();
    ForceInclude<BuildSettings>();
    ForceInclude<Camera>();
    ForceInclude<CGProgram>();
    ForceInclude<Kelvo::GameObject>();
    ForceInclude<Kelvo::Material>();
    ForceInclude<Kelvo::Component>();
    ForceInclude<Mesh>();
    ForceInclude<MonoBehaviour>();
    ForceInclude<MonoManager>();
    ForceInclude<MonoScript>();
    ForceInclude<Filter>();
    ForceInclude<Pipeline>();
    ForceInclude<Projector>();
    ForceInclude<PipelineManager>();
    ForceInclude<QualitySettings>();
    ForceInclude<RenderLayer>();
    ForceInclude<Skybox>();
    ForceInclude<RenderTexture>();
    ForceInclude<ScriptMapper>();
    ForceInclude<Shader>();
    ForceInclude<Transform>();
    ForceInclude<Flare>();
    ForceInclude<LensFlare>();
    ForceInclude<FlareLayer>();
    ForceInclude<Halo>();
    ForceInclude<HaloLayer>();
    ForceInclude<HaloManager>();
    ForceInclude<GUIElement>();
    ForceInclude<GUILayer>();
    ForceInclude<GUITexture>();
    ForceInclude<GUIText>();
    ForceInclude<Font>();
    ForceInclude<LineRenderer>();
    ForceInclude<TrailRenderer>();
    ForceInclude<PhysicsManager>();
    ForceInclude<Rigidbody>();
    ForceInclude<Collider>();
    ForceInclude<BoxCollider>();
    ForceInclude<SphereCollider>();
    ForceInclude<CapsuleCollider>();
    ForceInclude<MeshCollider>();
    ForceInclude<RaycastCollider>();
    ForceInclude<CharacterController>();
    ForceInclude<WheelCollider>();
    ForceInclude<ConstantForce>();
    ForceInclude<Kelvo::Joint>();
    ForceInclude<Kelvo::HingeJoint>();
    ForceInclude<Kelvo::FixedJoint>();
    ForceInclude<Kelvo::SpringJoint>();
    ForceInclude<Kelvo::CharacterJoint>();
    ForceInclude<Kelvo::ConfigurableJoint>();
    ForceInclude<PhysicMaterial>();
    ForceInclude<TextMesh>();
    ForceInclude<EllipsoidParticleEmitter>();
    ForceInclude<MeshParticleEmitter>();
    ForceInclude<ParticleAnimator>();
    ForceInclude<ParticleRenderer>();
    ForceInclude<WorldParticleCollider>();
}

void Fatal(const char* message) { startup_seams::FatalError(message); }

} // namespace

void PlayerMain() {
    PlayerStartUp();
    for (;;) {
        if (GetPlayerPause())
            continue;
        startup_seams::InputProcess();
        startup_seams::PlayerLoop(false);
    }
}

void PlayerStartUp() {
    OSSetPowerCallback(&power_callback);
    wii::InitMemoryHeaps();
    AllowPermanentDeallocate(false);
    startup_seams::InstallCrashHandlers();
    ForceIncludeClasses();

    startup_seams::InputInit();
    startup_seams::InitializeVI();
    startup_seams::InitializeAX();
    wii::InitializeFileSystem();

    const bool launchedByExec = IsLaunchedByExec(PlayerPrefs::GetInt("_osexec", -1));
    const bool showStrap = ShouldShowStrapReminder(launchedByExec, OSGetResetCode());

    wii::startup::StartupOptions options;
    wii::startup::SetDefaults(options);
    wii::startup::LoadAndParse(options, "/kelvo/startup.cfg");

    g_SupportedControllers = options.controllers;
    if (g_MoviePlayer)
        startup_seams::PreallocateMovieBuffer(options.movieMemory * 1024);
    startup_seams::SetAvailableBundles(options.bundles);

    if (showStrap)
        startup_seams::ShowStrapReminder(options.strapNunchuk);
    if (!options.loadingFile.empty()) {
        startup_seams::InitLoadingScreen(options.loadingPeriod, options.loadingFile, options.loadingX,
                                         options.loadingY, options.loadingWidth,
                                         options.loadingHeight, options.loadingColor);
        startup_seams::EnableLoadingScreen(options.loadingStart);
    }

    const int fadeTime = PlayerPrefs::GetInt("fade_time", 0);
    const int fadeX = PlayerPrefs::GetInt("tex_pos_x", 0);
    const int fadeY = PlayerPrefs::GetInt("tex_pos_y", 0);
    const std::string secondName = PlayerPrefs::GetString("tex_1", "");
    const std::string firstName = PlayerPrefs::GetString("tex_0", "");
    void* firstImage = nullptr;
    void* secondImage = nullptr;
    if (launchedByExec) {
        if (!firstName.empty())
            firstImage = startup_seams::LoadBindImage(firstName);
        if (!secondName.empty())
            secondImage = startup_seams::LoadBindImage(secondName);
        if (firstImage)
            startup_seams::ProcessImage(firstImage, true, fadeX, fadeY, fadeTime);
    }

    startup_seams::InitHBM();

    const std::string applicationFolder = GetApplicationFolder();
    const std::string dataFolder = AppendPathName(applicationFolder, "Data");
    if (!rvl_support_dir_exists(dataFolder.c_str()))
        Fatal("There should be 'Data' folder next to the executable");

    const char* monoArguments[] = {""};
    if (!InitializeMonoFromMain(dataFolder, dataFolder, 1, monoArguments))
        Fatal("Failed to initialize Mono");
    if (!PlayerInitEngineNoGraphics(dataFolder, applicationFolder))
        Fatal("Failed to initialize player (no graphics)");
    if (!InitializeGfxDevice())
        Fatal("Failed to initialize graphics device");
    if (!PlayerInitEngineGraphics(false))
        Fatal("Failed to initialize player (graphics)");
    if (!SwitchToStandaloneDefaultSettings())
        Fatal("Failed to switch resolution");

    if (launchedByExec) {
        if (firstImage)
            startup_seams::ProcessImage(firstImage, false, fadeX, fadeY, fadeTime);
        if (secondImage)
            startup_seams::ProcessImage(secondImage, true, fadeX, fadeY, fadeTime);
    }
    startup_seams::PlayerLoadFirstLevel();
    startup_seams::SetAllowCursorLock(true);
    if (launchedByExec && secondImage)
        startup_seams::ProcessImage(secondImage, false, fadeX, fadeY, fadeTime);
}
