#pragma once
// The script runtime the scripting benchmarks share: started once per program, on a disc of its
// own with the build's engine assembly and the benchmarks' script assembly ("UpdateBench.dll",
// assembly index 2), with the script manager woken over them.
class MonoManager;

namespace benchscripting {

// The running script manager; null (and a line on stderr) when the runtime or the engine
// assembly did not start.
MonoManager* StartScriptRuntime();

} // namespace benchscripting
