#pragma once
// What the echo family's bodies need of the test program: the test assembly's classes, set once
// the runtime has started.
typedef struct _MonoClass MonoClass;

namespace bindingstest {
extern MonoClass* g_EchoTestsClass;  // KelvoTest.EchoTests: CallManaged runs its static methods
extern MonoClass* g_EchoHandleClass; // KelvoTest.EchoHandle: NewHandle makes one
} // namespace bindingstest
