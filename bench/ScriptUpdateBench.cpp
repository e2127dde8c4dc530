// One frame's update pass over N script components with an empty "Update", through the
// behaviour manager as the frame loop runs it, beside a loop of N empty virtual Update calls on
// native behaviours: "ratio" is how many times a script's update costs a native one, measured
// in the same run.
#include "ScriptBenchRuntime.h"

#include "core/Behaviour.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"

#include <benchmark/benchmark.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// A native behaviour whose update does nothing (but is not optimised away).
class NativeUpdate : public Behaviour {
public:
    void Update() override { benchmark::DoNotOptimize(this); }
};

// The script with an empty "Update", on the shared runtime; made once.
MonoScript* EmptyUpdateScript() {
    static MonoScript* s_Script = nullptr;
    static bool s_Tried = false;
    if (s_Tried)
        return s_Script;
    s_Tried = true;
    MonoManager* manager = benchscripting::StartScriptRuntime();
    if (!manager)
        return nullptr;
    MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    script->Init("", 0, "EmptyUpdate", "UpdateBench.dll", false);
    MonoClass* klass = manager->GetMonoClassWithAssemblyIdentifier("EmptyUpdate", "", "UpdateBench.dll");
    if (!klass || !script->Rebuild(klass, mono_domain_get(), *manager))
        return nullptr;
    manager->AddScript(PPtr<MonoScript>(script));
    SetManagerPtrInContext(ManagerContext::kBehaviourManager, new BehaviourManager());
    s_Script = script;
    return s_Script;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ScriptUpdatePass(benchmark::State& state) {
    MonoScript* script = EmptyUpdateScript();
    if (!script) {
        state.SkipWithError("the script runtime did not start");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::vector<Kelvo::GameObject*> objects;
    for (int i = 0; i < count; ++i) {
        Kelvo::GameObject& go = CreateGameObject("Updated", "Transform", nullptr);
        std::string error;
        AddComponent(go, MonoBehaviour::GetClassIDStatic(), script, &error);
        objects.push_back(&go);
    }
    std::vector<std::unique_ptr<NativeUpdate>> natives;
    std::vector<Behaviour*> nativeList;
    for (int i = 0; i < count; ++i) {
        natives.emplace_back(new NativeUpdate());
        nativeList.push_back(natives.back().get());
    }
    BehaviourManager* manager = GetBehaviourManager();
    manager->Update(); // the pending additions join
    double scriptSeconds = 0, nativeSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        manager->Update();
        auto middle = std::chrono::steady_clock::now();
        for (Behaviour* behaviour : nativeList)
            behaviour->Update();
        auto end = std::chrono::steady_clock::now();
        scriptSeconds += Seconds(middle - start);
        nativeSeconds += Seconds(end - middle);
        state.SetIterationTime(Seconds(middle - start));
    }
    const double calls = static_cast<double>(state.iterations()) * count;
    state.counters["script_ns"] = scriptSeconds / calls * 1e9;
    state.counters["native_ns"] = nativeSeconds / calls * 1e9;
    state.counters["ratio"] = nativeSeconds > 0 ? scriptSeconds / nativeSeconds : 0;
    for (Kelvo::GameObject* go : objects)
        DestroyObject(go);
    manager->Update();
}
BENCHMARK(BM_ScriptUpdatePass)->Arg(100)->Arg(1000)->UseManualTime();

} // namespace
