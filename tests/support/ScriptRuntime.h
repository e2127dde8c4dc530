#pragma once
// The script runtime started on a disc of its own (a temporary folder that lives as long as the
// program): the runtime files and the given game assemblies, each with its symbols when the
// build wrote them, and the script manager in its slot having loaded them from index 2 on.
// The runtime starts once per program; call this once. Needs nothing started before it.
#include <functional>
#include <string>
#include <vector>

class MonoManager;

namespace testsupport {

class DiscBuilder;

// Host paths of the game assemblies, in index order, and of other assemblies only put on the
// disc. Null when anything fails (a file that cannot be copied, the runtime or a game assembly
// that does not load). addFiles writes further files onto the disc before it is mounted (the
// disc's table is read once, so files added later are not seen); false fails the start.
MonoManager* StartScriptRuntime(const std::vector<std::string>& gameAssemblies,
                                const std::vector<std::string>& otherAssemblies = {},
                                const std::function<bool(const DiscBuilder&)>& addFiles = {});

// Collects and waits until the runtime's finalizer thread has run every finalizer that is due;
// it then does nothing until the next collection. Every operator new is a MEM2 block, on that
// thread too (the release queue it fills), so a test that compares the heaps' figures in a
// program that runs scripts calls this first.
void FinishFinalizers();

} // namespace testsupport
