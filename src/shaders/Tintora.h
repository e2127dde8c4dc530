#pragma once
// The shader language's runtime, as far as the engine's graphics start-up calls it.
namespace Tintora {
// Initialises the shader runtime once; later calls do nothing.
void InitTintora();
bool IsTintoraInitialized();
} // namespace Tintora
