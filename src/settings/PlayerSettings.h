#pragma once
// The game's identity (company and product name), its default screen sizes and a few run-time
// switches, loaded with the global settings.
#include "core/GameManager.h"

#include <string>

class PlayerSettings : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(PlayerSettings, GlobalGameManager, 129)
    DECLARE_OBJECT_SERIALIZE()
public:
    PlayerSettings();
    ~PlayerSettings() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override;

    const std::string& GetCompanyName() const { return m_CompanyName; }
    const std::string& GetProductName() const { return m_ProductName; }
    bool GetRunInBackground() const { return m_RunInBackground; }
    void SetRunInBackground(bool run) { m_RunInBackground = run; }
    // The player runs from no web page: both stay empty.
    const std::string& GetAbsoluteURL() const { return m_AbsoluteURL; }
    const std::string& GetSrcValue() const { return m_SrcValue; }

    std::string m_CompanyName;
    std::string m_ProductName;
    int m_DefaultScreenWidth;
    int m_DefaultScreenHeight;
    int m_DefaultWebScreenWidth;
    int m_DefaultWebScreenHeight;
    int m_DisplayResolutionDialog;
    bool m_DefaultIsFullScreen;
    bool m_UseAlphaInDashboard;
    bool m_RunInBackground;
    bool m_CaptureSingleScreen;
    bool m_UnnamedFlag; // stored by the data format, ignored by the player
    int m_FirstStreamedLevelWithResources;
    int m_RebuildLibraryVersion;
    int m_ForwardCompatibleVersion;
    int m_StandardAssetsVersion;
    bool m_ScreenshotTool;
    bool m_Profiler;

private:
    void ApplyNamingRule();

    std::string m_AbsoluteURL;
    std::string m_SrcValue;
};

PlayerSettings* GetPlayerSettings();

// "YourCompanyName".
std::string GetDefaultCompanyName();
// The last component of the current directory ("Data" once the player has started).
std::string GetDefaultProductName();
