/*
 * Starts the script runtime on the first call and caches the outcome, so a failed start is not
 * retried and is reported only once.
 */
#include "ScriptBenchRuntime.h"

#include "support/ScriptRuntime.h"

#include <cstdio>

namespace benchscripting {

MonoManager* StartScriptRuntime() {
    static MonoManager* s_Manager = testsupport::StartScriptRuntime({KELVO_BENCH_MANAGED_DIR "/UpdateBench.dll"});
    static bool s_Reported = false;
    if (!s_Manager && !s_Reported) {
        s_Reported = true;
        std::fprintf(stderr, "bench_scripting: the script runtime or its assemblies did not start\n");
    }
    return s_Manager;
}

} // namespace benchscripting
