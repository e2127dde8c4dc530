#pragma once
// ---- Physics library -------------------------------------------------------------------------
// Makes the next SDK creation (px::CreatePhysicsSDK) or the next cooking start
// (px::Cooking::initCooking) fail, once, so the callers' failure paths can be tested.

#ifdef __cplusplus
extern "C" {
#endif

void sdkctl_px_fail_next_sdk(void);
void sdkctl_px_fail_next_cooking(void);
// Clears both.
void sdkctl_px_reset(void);

#ifdef __cplusplus
}
#endif
