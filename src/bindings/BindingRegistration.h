#pragma once
// The thirteen families of internal calls of the engine's managed API. Start-up calls each
// registration once, in table order, after the runtime is up.
typedef void (*BindingRegistrationFunction)();

void ExportBaseClass();
void ExportAnimations();
void ExportGraphics();
void ExportGUI();
void ExportGUIUtility();
void ExportHandles();
void ExportMath();
void ExportNetworking();
void ExportNewDynamics();
void ExportScriptAssets();
void ExportWiiInput();
void ExportWiiDrive();
void ExportWiiHomeMenu();

// Parts of families that live in files of their own.
void RegisterScriptBehaviourBindings(); // BaseClass: MonoBehaviour, Coroutine, ScriptableObject
void RegisterAnimationCurveBindings();  // Animations: the AnimationCurve's native curve

constexpr int kBindingFamilyCount = 13;
extern const BindingRegistrationFunction sMonoBindingsRegistration[kBindingFamilyCount];
