/*
 * Takes the console program from its entry to the first loaded level and then runs frames without
 * end. PlayerStartUp sets up memory, input, video, audio and the disc, shows the optional strap,
 * loading and fade images, and then starts the engine in a fixed order: script runtime, settings,
 * graphics device, graphics-dependent parts, resolution, first level. The step functions report
 * failure as false, which PlayerStartUp turns into a fatal error with its own message. Preferences
 * and startup.cfg decide which optional screens appear.
 */
#include "player/PlayerStartup.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "audio/AudioClip.h"
#include "audio/AudioListener.h"
#include "audio/AudioManager.h"
#include "audio/WiiAudioSource.h"
#include "audio/WiiMoviePlayer.h"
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
#include "platform/wii/ErrorHandlers.h"
#include "platform/wii/FatalError.h"
#include "platform/wii/File.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/LoadingScreen.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiDirect2D.h"
#include "platform/wii/WiiInput.h"
#include "platform/wii/WiiMemory.h"
#include "core/Transform.h"
#include "settings/BuildSettings.h"
#include "settings/QualitySettings.h"
#include "shaders/Material.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "player/LevelLoading.h"
#include "player/PlayerLoop.h"
#include "player/SaveAndLoadHelper.h"
#include "player/StartupConfig.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/ResourceManager.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/RvlSupportFile.h"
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

bool gPlayerPause = false;

std::string GetApplicationFolder() { return kApplicationFolder; }
bool GetPlayerPause() { return gPlayerPause; }

namespace wii {
// The SDK requires DVDInit before any other DVD call, so PlayerStartUp runs this before it reads
// startup.cfg, the images and the data folder.
void InitializeFileSystem() { DVDInit(); }
} // namespace wii

// PlayerStartUp passes -1 when the preference is missing, so an absent value counts as a normal
// start, as does 0.
bool IsLaunchedByExec(int osexecPreference) { return osexecPreference == 1; }

bool ShouldShowStrapReminder(bool launchedByExec, UInt32 resetCode) {
    // Both of the bits 31 and 30 must be set to suppress the reminder. 0x80000000 stays 0x80000000
    // under the mask, which differs from 0xC0000000, so the reminder shows; 0xC0000005 masks to
    // 0xC0000000 and hides it.
    return !launchedByExec && (resetCode & 0xC0000000u) != 0xC0000000u;
}

// The flag makes repeated calls return true without registering everything a second time. This has
// to run before managers are loaded, because the loaders compare stored objects with the
// registered class IDs.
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

// Holds no run-once flag of its own; PlayerInitEngineGraphics keeps that, so a direct second call
// would repeat all four steps.
bool InitializeEngineGraphics(bool /*batchMode*/) {
    Tintora::InitTintora();
    Object::CallInitializeClass();
    Kelvo::GameObject::InitializeMessageHandlers();
    GetBuiltinResourceManager().InitializeResources();
    return true;
}

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& applicationFolder) {
    // Tested with the full path because the current directory is changed only further down; a
    // missing file ends the call before any manager is made.
    if (!IsFileCreated(AppendPathName(dataFolder, "mainData")))
        return false;
    // The pointer is not kept here: the lines below reach the manager through
    // GetPersistentManager(), so it has to exist before the remap and the first load.
    new PathNamePersistentManager(0, 2);
    // From here on a plain name such as "mainData" means the file in the data folder, so the
    // loaders get no full path.
    File::SetCurrentDirectory(dataFolder);
    GetPersistentManager().SetPathRemap("library/kelvo default resources",
                                        AppendPathName(applicationFolder, "Data/kelvo default resources"));
    InitializeEngineNoGraphics();
    const std::string error = PlayerLoadSettingsAndInput("mainData");
    if (error.empty())
        return true;
    // The fatal error's text stays the engine's; the line before it says which file and why. A
    // file that is no serialized file at all has had its line from the persistent manager.
    if (GetPersistentManager().GetSerializedFile("mainData") != nullptr)
        PrintDiscFileHint(AppendPathName(dataFolder, "mainData"), error,
                          "the player cannot start the game");
    return false;
}

// The run-once flag covers just the class and resource setup; script registration and manager
// loading run on each call. On failure EndLoadingScreen is not reached, since it waits until the
// global managers are in place.
bool PlayerInitEngineGraphics(bool batchMode) {
    static bool s_EngineGraphicsDone = false;
    if (!s_EngineGraphicsDone) {
        InitializeEngineGraphics(batchMode);
        s_EngineGraphicsDone = true;
    }
    GetBuiltinResourceManager().RegisterBuiltinScripts();
    if (!PlayerLoadGlobalManagers("mainData").empty())
        return false;
    wii::EndLoadingScreen();
    return true;
}

// Without stored preferences the request is 640 by 480, full screen. Only SetResolution decides
// the result; the cursor setting is applied even when it fails.
bool SwitchToStandaloneDefaultSettings() {
    if (QualitySettings* quality = GetQualitySettings())
        quality->AwakeFromLoad(false);
    bool fullscreen = PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", 1) != 0;
    int height = PlayerPrefs::GetInt("Screenmanager Resolution Height", 480);
    int width = PlayerPrefs::GetInt("Screenmanager Resolution Width", 640);
    bool result = GetScreenManager().SetResolution(width, height, fullscreen, 0);
    GetScreenManager().SetShowCursor(true);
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

// The message goes in as an argument to "%s", so a percent sign in it is printed rather than read
// as a format.
void Fatal(const char* message) { wii::FatalError("%s", message); }

} // namespace

// Start-up runs once and to its end before the first frame. The pause flag is tested anew on each
// turn, and while it is set neither input nor a frame is processed.
void PlayerMain() {
    PlayerStartUp();
    for (;;) {
        if (GetPlayerPause())
            continue;
        InputProcess();
        PlayerLoop(false);
    }
}

void PlayerStartUp() {
    OSSetPowerCallback(&power_callback);
    wii::InitMemoryHeaps();
    AllowPermanentDeallocate(false);
    InstallErrorHandlers();
    ForceIncludeClasses();

    InputInit();
    InitializeVI();
    // The one movie player, made when video starts.
    g_MoviePlayer = new WiiMoviePlayer();
    wii::SetRemoteScreenSize(wii::vscr_width, wii::vscr_height);
    InitializeAX();
    wii::InitializeFileSystem();

    const bool launchedByExec = IsLaunchedByExec(PlayerPrefs::GetInt("_osexec", -1));
    const bool showStrap = ShouldShowStrapReminder(launchedByExec, OSGetResetCode());

    wii::startup::StartupOptions options;
    // The defaults go in first, so options that the file does not mention keep a defined value
    // when it is parsed over them.
    wii::startup::SetDefaults(options);
    wii::startup::LoadAndParse(options, AppendPathName(kApplicationFolder, "startup.cfg").c_str());

    g_SupportedControllers = options.controllers;
    if (g_MoviePlayer) {
        // The option counts units of 1024 bytes: 2048 becomes 2097152 bytes. Zero or a negative
        // value asks for 0 bytes instead of turning into a huge unsigned number.
        const int movieBytes = options.movieMemory * 1024;
        g_MoviePlayer->InternalPreallocateBuffer(movieBytes > 0 ? UInt32(movieBytes) : 0u);
    }
    // The swap hands the list over without copying; afterwards options.bundles holds the previous
    // contents, so it must not be read as the parsed list.
    bundle::GetAvailableBundles().swap(options.bundles);
    bundle::SetAvailableBundlesUnread(options.unread);

    if (showStrap) {
        wii::startup::StrapReminderResources resources;
        wii::startup::LoadStrapReminder(&resources);
        wii::startup::ProcessStrapReminder(options.strapNunchuk, &resources);
        wii::startup::CleanUpStrapReminder(&resources);
    }
    // An empty file name means no loading screen. Otherwise it is prepared here, and the manager
    // loaders later keep it going through ProcessLoadingScreen.
    if (!options.loadingFile.empty()) {
        wii::InitLoadingScreen(UInt32(options.loadingPeriod), options.loadingFile.c_str(), options.loadingX,
                               options.loadingY, options.loadingWidth, options.loadingHeight,
                               options.loadingColor);
        wii::EnableLoadingScreen(options.loadingStart ? 1 : 0);
    }

    const int fadeTime = PlayerPrefs::GetInt("fade_time", 0);
    const int fadeX = PlayerPrefs::GetInt("tex_pos_x", 0);
    const int fadeY = PlayerPrefs::GetInt("tex_pos_y", 0);
    const std::string secondName = PlayerPrefs::GetString("tex_1", "");
    const std::string firstName = PlayerPrefs::GetString("tex_0", "");
    // Both stay null on a normal start, and one stays null when its preference is empty, so the
    // later steps test the pointers before using them.
    TPLPalette* firstImage = nullptr;
    TPLPalette* secondImage = nullptr;
    if (launchedByExec) {
        if (!firstName.empty())
            firstImage = wii::LoadBindImage(firstName.c_str(), "the fade image is not shown");
        if (!secondName.empty())
            secondImage = wii::LoadBindImage(secondName.c_str(), "the fade image is not shown");
        // Each image takes two ProcessImage calls, true first and false later. The first image
        // spans the engine start; the second begins before the first level is loaded and ends
        // after it.
        if (firstImage)
            wii::startup::ProcessImage(firstImage, true, fadeX, fadeY, fadeTime);
    }

    wii::InitHBM();

    const std::string applicationFolder = GetApplicationFolder();
    const std::string dataFolder = AppendPathName(applicationFolder, "Data");
    if (!rvl_support_dir_exists(dataFolder.c_str()))
        Fatal("There should be 'Data' folder next to the executable");

    const char* monoArguments[] = {""};
    if (!InitializeMonoFromMain(dataFolder, dataFolder, 1, monoArguments))
        Fatal("Failed to initialize Mono");
    if (!PlayerInitEngineNoGraphics(dataFolder, applicationFolder))
        Fatal("Failed to initialize player (no graphics)");
    // The device sits between the two engine halves: player and quality settings are loaded before
    // it is made, and the built-in resources are set up once it exists.
    if (!InitializeGfxDevice())
        Fatal("Failed to initialize graphics device");
    if (!PlayerInitEngineGraphics(false))
        Fatal("Failed to initialize player (graphics)");
    if (!SwitchToStandaloneDefaultSettings())
        Fatal("Failed to switch resolution");

    // The first image is ended before the second begins, so their two spans do not overlap.
    if (launchedByExec) {
        if (firstImage)
            wii::startup::ProcessImage(firstImage, false, fadeX, fadeY, fadeTime);
        if (secondImage)
            wii::startup::ProcessImage(secondImage, true, fadeX, fadeY, fadeTime);
    }
    PlayerLoadFirstLevel();
    GetScreenManager().SetAllowCursorLock(true);
    if (launchedByExec && secondImage)
        wii::startup::ProcessImage(secondImage, false, fadeX, fadeY, fadeTime);
}
