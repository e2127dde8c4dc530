/*
 * Defines the script manager's wake-up steps with empty bodies, so calls to them leave their
 * arguments untouched.
 */
#include "scripting/ScriptingSeams.h"

void RebuildClassIDToMonoClass(MonoImage*, MonoImage*) {}
void RebuildCommonMonoClasses(MonoImage*) {}
void RebuildMonoScript(Object*, MonoDomain*, MonoManager*) {}
void ReleaseMonoBehaviourInstance(Object*) {}
void RebuildMonoBehaviourInstance(Object*) {}
void ExtractMonoException(std::string&, int, std::string&, int*, int, const Object*) {}
