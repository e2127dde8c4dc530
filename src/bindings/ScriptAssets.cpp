// The custom bodies of the ScriptAssets family (src/bindings/manifest/ScriptAssets.manifest).
#include "bindings/BindingBodies.gen.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "shaders/TextAsset.h"

// ---- KelvoEngine.TextAsset ----

// The text as a C string, so it ends at the first zero byte, read as UTF-8.
MonoString* TextAsset_Get_Custom_PropText(Reference<TextAsset> self) { return MonoStringNew(self->GetScript().c_str()); }

// Every byte of the text, zero bytes included.
MonoArray* TextAsset_Get_Custom_PropBytes(Reference<TextAsset> self) {
    const TextAsset::ScriptString& script = self->GetScript();
    return CreateStructArray(script.data(), static_cast<int>(script.size()), GetMonoManager().GetCommonClasses().byte);
}
