#include "KeeperGame.h"

#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "settings/BuildSettings.h"

#include <vector>

namespace keepergame {

const char* const kAssembly = "KeeperScripts.dll";

bool WriteKeeperGame(testsupport::DiscBuilder& disc, const std::string& scriptFile) {
    const std::string assembly = std::string(KELVO_KEEPER_DIR) + "/" + kAssembly;
    if (!disc.AddRuntimeFiles() || !disc.CopyFile(assembly, std::string("kelvo/Data/") + kAssembly))
        return false;
    MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    script->Init("", 0, "Keeper", kAssembly, false);
    script->SetName("Keeper");
    script->SetPathName("Scripts/Keeper.cs");
    std::vector<Object*> first = testsupport::DiscBuilder::MakeGlobalManagers();
    for (Object* object : first) {
        if (MonoManager* scripts = dynamic_pptr_cast<MonoManager>(object)) {
            scripts->SetAssemblyName(2, kAssembly, kAssembly);
            scripts->AddScript(script);
        }
        if (BuildSettings* build = dynamic_pptr_cast<BuildSettings>(object))
            build->m_Levels = {"Scenes/Start.scene", "Scenes/Next.scene"};
    }
    std::vector<Object*> shared;
    (scriptFile == "mainData" ? first : shared).push_back(script);
    for (Object* object : testsupport::DiscBuilder::MakeScriptedGameObject("Keeper", script))
        first.push_back(object);
    return disc.WriteSerializedFile("sharedassets0.assets", shared) &&
           disc.WriteSerializedFile("mainData", first, {"sharedassets0.assets"}) &&
           disc.WriteSerializedFile("sharedassets1.assets", {}) &&
           disc.WriteSerializedFile("level0", testsupport::DiscBuilder::MakeLevelManagers(), {"sharedassets1.assets"});
}

} // namespace keepergame
