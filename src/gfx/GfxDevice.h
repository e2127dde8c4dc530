#pragma once
// The console's graphics device as far as the player's start-up and frame need it: it exists,
// it frames and presents. Render state, matrices, lights and draws come with the device proper.
class GfxDevice {
public:
    // The console's device can always render: true.
    bool BeginFrame();
    void EndFrame();
    void InvalidateState();
    // Shows the frame drawn since the last presentation.
    void PresentFrame();
};

// Creates the device once; true when it exists.
bool InitializeGfxDevice();
bool IsGfxDevice();
GfxDevice& GetGfxDevice();
