/*
 * Holds the player's settings, starting from the constructor's defaults, which loading replaces
 * with stored values. The two names get extra care: after a load and in the consistency pass,
 * ApplyNamingRule swaps an empty or placeholder name for a default. Transfer ties the members to
 * their stored names and order, so changing it changes the data format.
 */
#include "settings/PlayerSettings.h"

#include "core/ManagerContext.h"
#include "core/PathNameUtility.h"
#include "platform/wii/File.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(PlayerSettings)

namespace {
// The data format stores one more flag after "captureSingleScreen" whose field name is not known
// yet. Until a stored type tree shows it, the generated tree differs from stored ones and files
// holding player settings are read by the tolerant reader, which skips the stored flag.
const char* const kUnnamedFlagName = "unnamedFlag";
} // namespace

std::string GetDefaultCompanyName() { return "YourCompanyName"; }

// The current directory is read on each call, so the result depends on when it is asked for: the
// constructor and a later ApplyNamingRule can get different names if the directory changed between
// them.
std::string GetDefaultProductName() { return GetLastPathNameComponent(File::GetCurrentDirectory()); }

PlayerSettings* GetPlayerSettings() {
    return static_cast<PlayerSettings*>(GetManagerPtrFromContext(ManagerContext::kPlayerSettings));
}

PlayerSettings::PlayerSettings()
    : m_CompanyName(GetDefaultCompanyName()), m_ProductName(GetDefaultProductName()),
      m_DefaultScreenWidth(1024), m_DefaultScreenHeight(768), m_DefaultWebScreenWidth(600),
      m_DefaultWebScreenHeight(450), m_DisplayResolutionDialog(1), m_DefaultIsFullScreen(false),
      m_UseAlphaInDashboard(false), m_RunInBackground(false), m_CaptureSingleScreen(false),
      m_UnnamedFlag(false), m_FirstStreamedLevelWithResources(0), m_RebuildLibraryVersion(0),
      m_ForwardCompatibleVersion(21), m_StandardAssetsVersion(0), m_ScreenshotTool(false),
      m_Profiler(false) {}

PlayerSettings::~PlayerSettings() {}

// Shared by loading and the consistency pass, because an object can be woken without that pass.
// Names that are neither empty nor the placeholder are left alone, so running it twice does no
// harm.
void PlayerSettings::ApplyNamingRule() {
    if (m_CompanyName.empty())
        m_CompanyName = GetDefaultCompanyName();
    // The name a game gets when nobody named it is replaced as well.
    if (m_ProductName.empty() || m_ProductName == "KelvoPlayer")
        m_ProductName = GetDefaultProductName();
}

void PlayerSettings::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Must come after the stored values are in place, since a stored name may itself be empty.
    ApplyNamingRule();
}

void PlayerSettings::CheckConsistency() {
    Super::CheckConsistency();
    ApplyNamingRule();
}

template <class TransferFunction> void PlayerSettings::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // The order of these calls is the order of the fields in the generated type tree, so a new
    // member cannot simply be added or moved here.
    transfer.Transfer(m_CompanyName, "companyName", kRecordedFlag800);
    transfer.Transfer(m_ProductName, "productName", kRecordedFlag800);
    transfer.Transfer(m_DefaultScreenWidth, "defaultScreenWidth", kRecordedFlag800);
    transfer.Transfer(m_DefaultScreenHeight, "defaultScreenHeight", kRecordedFlag800);
    transfer.Transfer(m_DefaultWebScreenWidth, "defaultWebScreenWidth", kRecordedFlag800);
    transfer.Transfer(m_DefaultWebScreenHeight, "defaultWebScreenHeight", kRecordedFlag800);
    transfer.Transfer(m_DisplayResolutionDialog, "displayResolutionDialog");
    transfer.Transfer(m_DefaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(m_UseAlphaInDashboard, "useAlphaInDashboard");
    transfer.Transfer(m_RunInBackground, "runInBackground");
    transfer.Transfer(m_CaptureSingleScreen, "captureSingleScreen");
    // Holds the place of the stored flag between "captureSingleScreen" and the padding.
    transfer.Transfer(m_UnnamedFlag, kUnnamedFlagName);
    // Ends the run of five flags, so that the integer that follows starts at an aligned position.
    transfer.Align();
    transfer.Transfer(m_FirstStreamedLevelWithResources, "firstStreamedLevelWithResources");
    transfer.Transfer(m_RebuildLibraryVersion, "kelvoRebuildLibraryVersion", kRecordedFlag1);
    transfer.Transfer(m_ForwardCompatibleVersion, "kelvoForwardCompatibleVersion", kRecordedFlag1);
    transfer.Transfer(m_StandardAssetsVersion, "kelvoStandardAssetsVersion", kRecordedFlag1);
    transfer.Transfer(m_ScreenshotTool, "wiiPlayerScreenshotTool");
    transfer.Transfer(m_Profiler, "wiiPlayerProfiler");
}
IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)
