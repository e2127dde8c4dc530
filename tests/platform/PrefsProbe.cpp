// prefs_probe [--state FILE] [--disc DIR] set KEY=VALUE... (exec PATH | restart | show)
// Sets preferences, then hands them to the next program through the saved region, or prints
// what the preferences hold after start-up.
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    sdk_config config;
    // The defaults go in first so that the options only replace what they name, and all of it must
    // be set before sdkctl_init receives the config.
    sdkctl_default_config(&config);
    int i = 1;
    // Options come in pairs of name and value, and the first argument without a dash ends them. An
    // unknown option is skipped together with its value.
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (!std::strcmp(argv[i], "--state"))
            config.state_file = argv[i + 1];
        else if (!std::strcmp(argv[i], "--disc"))
            config.disc_root = argv[i + 1];
    }
    sdkctl_init(&config);
    wii::InitMemoryHeaps();
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "set" && i + 1 < argc) {
            // Each pair needs its own "set" in front, as the loop takes one argument per command.
            std::string kv = argv[++i];
            size_t eq = kv.find('=');
            std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
            // The first character picks the type: "level=4" is stored as a number,
            // "tex_0=fade.tpl" as a string.
            if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-'))
                PlayerPrefs::SetInt(key, std::stoi(value));
            else
                PlayerPrefs::SetString(key, value);
        } else if (a == "exec" && i + 1 < argc) {
            // Must be set before the preferences are persisted, or the next program would not find
            // it.
            PlayerPrefs::SetInt("_osexec", 1);
            PersistPlayerPrefsToSaveRegion(wii::g_saveRegionPtr, wii::SAVE_REGION_SIZE);
            const char* args[] = {nullptr};
            OSExecv(argv[++i], args);
            // Reached only if OSExecv returns, which means the program was not started.
            std::printf("exec failed\n");
            return 1;
        } else if (a == "restart") {
            PersistPlayerPrefsToSaveRegion(wii::g_saveRegionPtr, wii::SAVE_REGION_SIZE);
            OSRestart(0);
        } else if (a == "show") {
            std::printf("_osexec=%d\n", PlayerPrefs::GetInt("_osexec", -1));
            std::printf("level=%d\n", PlayerPrefs::GetInt("level", -1));
            std::printf("tex_0=%s\n", PlayerPrefs::GetString("tex_0", "none").c_str());
            std::printf("region=%s\n", wii::g_saveRegionPtr ? "yes" : "no");
        }
    }
    return 0;
}
