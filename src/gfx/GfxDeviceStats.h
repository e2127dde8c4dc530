#pragma once
// What the device counts each frame, and the screen figures the shadow code sizes by.
class GfxDeviceStats {
public:
    struct StateStats {
        // [3] counts texture binds and clears; the others are not counted on this device.
        int counters[10];
        void Reset();
    };
    struct DrawStats {
        int calls;
        int triangles;
        int vertices;
        void Reset();
    };

    GfxDeviceStats();

    void SetScreenParams(int width, int height, int backBytesPerPixel, int frontBytesPerPixel,
                         int depthBytesPerPixel, int antiAliasing);
    // Zeroes the state and draw counters; the player loop calls it once per frame.
    void ResetFrame();
    void AddDrawCall(int triangles, int vertices);
    void AddTextureChange() { ++m_StateStats[0].counters[3]; }
    void ChangeRenderTextureBytes(int delta) { m_RenderTextureBytes += delta; }

    const StateStats& GetStateStats(int index) const { return m_StateStats[index]; }
    const DrawStats& GetDrawStats() const { return m_DrawStats; }
    int GetScreenWidth() const { return m_ScreenWidth; }
    int GetScreenHeight() const { return m_ScreenHeight; }
    int GetAntiAliasing() const { return m_AntiAliasing; }
    int GetScreenBytes() const { return m_ScreenBytes; }
    int GetRenderTextureBytes() const { return m_RenderTextureBytes; }

private:
    StateStats m_StateStats[2];
    DrawStats m_DrawStats;
    int m_ScreenWidth;
    int m_ScreenHeight;
    int m_AntiAliasing;
    int m_ScreenBytes;
    int m_RenderTextureBytes;
};
