/*
 * Answers questions about script classes and script components by forwarding them to the script
 * manager, the script assets, the components themselves and the Mono runtime. One stateless object
 * implements the interface and is handed over by the install function at the end. The manager is
 * fetched afresh on each call that needs it, and a missing manager gives null, false or an empty
 * list.
 */
#include "scripting/ScriptComponentSupportImpl.h"

#include "core/GameObjectUtility.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

namespace {

// The abstract bit of a type's attributes in ECMA-335 metadata. Interfaces and C# static classes
// carry it too, so IsAbstract is true for them as well.
const UInt32 kAbstractClassFlag = 0x80;

// The cast is unchecked: callers must pass only components that really are a MonoBehaviour.
MonoBehaviour& AsBehaviour(Kelvo::Component& component) { return static_cast<MonoBehaviour&>(component); }

class MonoScriptComponentSupport : public ScriptComponentSupport {
public:
    MonoScript* FindRuntimeScript(const std::string& className) override {
        MonoManager* manager = GetMonoManagerPtr();
        return manager ? manager->FindRuntimeScript(className) : nullptr;
    }
    MonoScript* FindRuntimeScript(MonoClass* klass) override {
        MonoManager* manager = GetMonoManagerPtr();
        return manager && klass ? manager->FindRuntimeScript(klass) : nullptr;
    }
    ScriptState GetScriptState(MonoScript& script) override {
        return ScriptState{script.GetScriptType(), script.IsEditorScript(), script.GetClass(), script.GetName(),
                           script.GetScriptClassName()};
    }
    bool HasCompileErrors() override {
        MonoManager* manager = GetMonoManagerPtr();
        return manager && manager->GetHasCompileErrors();
    }
    bool IsAbstract(MonoClass* klass) override { return klass && (mono_class_get_flags(klass) & kAbstractClassFlag); }
    bool IsSubclassOf(MonoClass* klass, MonoClass* base) override {
        return klass && base && mono_class_is_subclass_of(klass, base, false);
    }
    // The null case needs its own answer, because a std::string cannot be built from a null
    // pointer.
    std::string GetClassName(MonoClass* klass) override { return klass ? mono_class_get_name(klass) : ""; }
    // Asks managed code for the list: the class is wrapped as a managed Type object, passed to the
    // helper method, and the returned array of Types is turned back into classes with their
    // namespaces and names. The list stays empty when the class, the manager or the helper method
    // is missing.
    std::vector<RequiredType> GetRequiredComponents(MonoClass* klass) override {
        std::vector<RequiredType> types;
        MonoManager* manager = GetMonoManagerPtr();
        MonoMethod* method = manager ? manager->GetCommonClasses().getRequiredComponents : nullptr;
        if (!klass || !method)
            return types;
        MonoObject* type = reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
        // A non-null method implies a manager, so it is used here without another check.
        MonoClass* helper = manager->GetMonoClass("AttributeHelperEngine", "KelvoEngine");
        MonoArray* array = reinterpret_cast<MonoArray*>(CallMethodChecked(helper, nullptr, method, type, nullptr));
        for (unsigned int i = 0; i < mono_array_length_safe(array); ++i) {
            // A Type that yields no class is skipped, so the result can be shorter than the array.
            MonoClass* required = mono_reflection_type_get_class(mono_array_get(array, MonoReflectionType*, i));
            if (required)
                types.push_back(RequiredType{required, mono_class_get_namespace(required), mono_class_get_name(required)});
        }
        return types;
    }
    MonoClass* ClassIDToMonoClass(int classID) override {
        MonoManager* manager = GetMonoManagerPtr();
        return manager ? manager->ClassIDToMonoClass(classID) : nullptr;
    }
    MonoClass* GetScriptClass(Kelvo::Component& behaviour) override {
        MonoScript* script = AsBehaviour(behaviour).GetScript();
        return script ? script->GetClass() : nullptr;
    }
    // Unlike GetScriptClass, this answers only while the component has a managed instance; a
    // component with a script but no instance gives null.
    MonoClass* GetInstanceClass(Kelvo::Component& behaviour) override {
        MonoBehaviour& b = AsBehaviour(behaviour);
        return b.GetInstance() ? b.GetClass() : nullptr;
    }
    MonoScript* GetScript(Kelvo::Component& behaviour) override { return AsBehaviour(behaviour).GetScript(); }
    void SetScript(Kelvo::Component& behaviour, MonoScript* script) override {
        AsBehaviour(behaviour).SetScript(PPtr<MonoScript>(script), nullptr);
    }
    void SetupAwake(Kelvo::Component& behaviour) override { AsBehaviour(behaviour).SetupAwake(); }
};

} // namespace

void InstallScriptComponentSupport() {
    // Created on the first call and kept for the life of the program, so installing again passes
    // the same object.
    static MonoScriptComponentSupport* s_Support = new MonoScriptComponentSupport();
    SetScriptComponentSupport(s_Support);
}
