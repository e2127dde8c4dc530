#pragma once
// Steps of the script manager's wake-up whose owners are not built yet: the managed class
// tables, the script assets and the script components. Each does nothing for now; the script
// manager already calls them in their places.
typedef struct _MonoImage MonoImage;
typedef struct _MonoDomain MonoDomain;
class MonoManager;
class Object;

#include <string>

// The managed class of each engine class, from the engine (and editor) assembly; both null
// empties the tables.
void RebuildClassIDToMonoClass(MonoImage* engineImage, MonoImage* editorImage);
// The managed classes and helper methods the bindings use, looked up once; null clears them.
void RebuildCommonMonoClasses(MonoImage* engineImage);
// Binds one script asset to its managed class in the loaded assemblies.
void RebuildMonoScript(Object* script, MonoDomain* domain, MonoManager* manager);
// A script component's managed instance: dropped before the assemblies load, made again after.
void ReleaseMonoBehaviourInstance(Object* behaviour);
void RebuildMonoBehaviourInstance(Object* behaviour);
// The log preprocessor that adds the managed call stack to messages logged from scripts.
void ExtractMonoException(std::string& message, int errorNum, std::string& file, int* line,
                          int mode, const Object* context);
