#include "shaders/Tintora.h"

namespace Tintora {
namespace {
bool s_Initialized = false;
}
// The base render state and the global property sheets are set up here once shaders exist.
void InitTintora() { s_Initialized = true; }
bool IsTintoraInitialized() { return s_Initialized; }
} // namespace Tintora
