#include "shaders/SpecialPasses.h"

#include "camera/BaseRenderer.h"
#include "core/BaseObject.h"
#include "core/Logging.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "shaders/Material.h"
#include "shaders/Tintora.h"

#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <map>

namespace Tintora {

ScriptPass* s_PostApplyScript = nullptr;

namespace {

// Behind the object header (two words) the engine's managed base keeps the instance ID and the
// native pointer; the script's first two reference fields come right after.
const int kMaterialFieldOffset = 2 * int(sizeof(void*)) + 8;
const int kRendererFieldOffset = kMaterialFieldOffset + int(sizeof(void*));
static_assert(kMaterialFieldOffset == 16 && kRendererFieldOffset == 20, "the console's managed layout");

// Hidden, not saved, not editable.
const int kScriptHideFlags = 13;

struct ScriptFields {
    MonoClassField* material; // both null: the class cannot take them
    MonoClassField* renderer;
};

// The instance field at that byte offset of the managed object, declared by the class or a
// base class.
MonoClassField* InstanceFieldAt(MonoClass* klass, int offset) {
    for (MonoClass* c = klass; c; c = mono_class_get_parent(c)) {
        void* iterator = nullptr;
        while (MonoClassField* field = mono_class_get_fields(c, &iterator)) {
            if (mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC)
                continue;
            if (int(mono_field_get_offset(field)) == offset)
                return field;
        }
    }
    return nullptr;
}

MonoClass* FieldClass(MonoClassField* field) { return mono_class_from_mono_type(mono_field_get_type(field)); }

// Whether the field holds references to which a wrapper of the class can be assigned.
bool FieldTakes(MonoClassField* field, MonoClass* klass) {
    if (!field || !klass)
        return false;
    const int type = mono_type_get_type(mono_field_get_type(field));
    return (type == MONO_TYPE_CLASS || type == MONO_TYPE_OBJECT) &&
           mono_class_is_assignable_from(FieldClass(field), klass);
}

MonoClass* EngineClass(const char* name) {
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* engine = manager ? manager->GetEngineImage() : nullptr;
    return engine ? mono_class_from_name(engine, "KelvoEngine", name) : nullptr;
}

// The two fields of a script class, found and checked once per class (the player never unloads
// a script assembly, so classes stay put). A class without them is reported once.
const ScriptFields& FieldsOfClass(MonoClass* klass) {
    static std::map<MonoClass*, ScriptFields>* s_Checked = new std::map<MonoClass*, ScriptFields>;
    std::map<MonoClass*, ScriptFields>::iterator found = s_Checked->find(klass);
    if (found != s_Checked->end())
        return found->second;
    ScriptFields fields = {InstanceFieldAt(klass, kMaterialFieldOffset), InstanceFieldAt(klass, kRendererFieldOffset)};
    if (!FieldTakes(fields.material, EngineClass("Material")) || !FieldTakes(fields.renderer, EngineClass("Renderer"))) {
        fields.material = fields.renderer = nullptr;
        std::string message = Format("Script pass class %s needs a Material field and a Renderer field as its first "
                                     "two fields",
                                     mono_class_get_name(klass));
        DebugStringToFile(message.c_str(), 0, "ScriptPass", __LINE__, kLogError);
    }
    return s_Checked->insert(std::make_pair(klass, fields)).first->second;
}

// A wrapper that is not of the field's class is stored as null.
void StoreReference(MonoObject* instance, MonoClassField* field, MonoObject* value) {
    if (value && !mono_object_isinst(value, FieldClass(field)))
        value = nullptr;
    mono_field_set_value(instance, field, value);
}

} // namespace

ScriptPass::ScriptPass(const ShaderState& state) : Pass(state) {}

ScriptPass::~ScriptPass() {
    // A clean-up left pending by this pass would call into a freed pass.
    if (s_PostApplyScript == this) {
        s_PostApplyScript = nullptr;
        if (g_CleanupFunction == &ScriptPass::DoCleanup)
            g_CleanupFunction = nullptr;
    }
    if (MonoBehaviour* script = GetScript())
        DestroyObject(script);
}

Pass* ScriptPass::Clone() const {
    ScriptPass* copy = new ScriptPass(static_cast<const ShaderState&>(*this));
    std::vector<TextureBinding*> stages;
    for (const TextureBinding& stage : m_TexEnvs)
        stages.push_back(new TextureBinding(stage));
    copy->SetTexEnvs(stages);
    // A shader borrowing the pass from its fallback runs the same script.
    copy->m_ScriptName = m_ScriptName;
    return copy;
}

// Made at run time, so never on disc: a script destroyed elsewhere is simply gone.
MonoBehaviour* ScriptPass::GetScript() const {
    return m_Script ? dynamic_pptr_cast<MonoBehaviour>(Object::IDToPointer(m_Script)) : nullptr;
}

bool ScriptPass::SetupScript(bool setRenderer) {
    MonoBehaviour* script = GetScript();
    if (!script) {
        script = CreateScriptableObject(m_ScriptName);
        if (!script)
            return false;
        script->SetHideFlags(kScriptHideFlags);
        m_Script = script->GetInstanceID();
    }
    MonoObject* instance = script->GetInstance();
    if (!instance)
        return false;
    const ScriptFields& fields = FieldsOfClass(mono_object_get_class(instance));
    if (!fields.material)
        return false;

    Kelvo::Material* material = nullptr;
    Shader* shader = nullptr;
    int subshaderIndex = 0, passIndex = 0;
    Kelvo::Material::GetCurrentState(material, shader, subshaderIndex, passIndex);
    StoreReference(instance, fields.material, ObjectToMonoObjectImpl(material));

    // Renderer components only: one-frame renderers have no managed side.
    MonoObject* renderer = nullptr;
    if (setRenderer) {
        BaseRenderer* current = renderqueue::GetCurrentRenderer();
        if (current && current->GetRendererType() == 0)
            renderer = ObjectToMonoObjectImpl(dynamic_cast<Object*>(current));
    }
    StoreReference(instance, fields.renderer, renderer);
    return true;
}

bool ScriptPass::CallScript(const char* method, bool resultWhenMissing, bool setRenderer) {
    if (!SetupScript(setRenderer))
        return false;
    MonoBehaviour* script = GetScript();
    MonoMethod* found = script->FindMethod(method);
    if (!found)
        return resultWhenMissing;
    // Nothing returned, or an exception (logged), is false.
    return MonoObjectToBool(CallMethodChecked(script->GetClass(), script->GetInstance(), found, nullptr, script));
}

bool ScriptPass::ApplyPass() {
    g_CleanupFunction = &ScriptPass::DoCleanup;
    s_PostApplyScript = this;
    return CallScript("OnApply", false, true);
}

bool ScriptPass::IsPassSupported() { return CallScript("OnIsSupported", true, false); }

void ScriptPass::BecameVisible() { CallScript("OnBecameVisible", false, true); }

void ScriptPass::BecameInvisible() { CallScript("OnBecameInvisible", false, true); }

void ScriptPass::DoCleanup() {
    // Cleared first: "OnCleanup" may apply another script pass, whose clean-up then stays.
    ScriptPass* pass = s_PostApplyScript;
    s_PostApplyScript = nullptr;
    if (pass)
        pass->CallScript("OnCleanup", false, true);
}

} // namespace Tintora
