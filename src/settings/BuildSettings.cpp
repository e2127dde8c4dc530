#include "settings/BuildSettings.h"

#include "core/ManagerContext.h"
#include "core/PathNameUtility.h"
#include "core/StringHelpers.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(BuildSettings)

namespace {
// The data format stores four flags after "levels" whose field names are not known yet. Until a
// stored type tree shows them, the generated tree differs from stored ones and files holding
// build settings are read by the tolerant reader, which skips the stored flags.
const char* const kUnnamedFlagNames[4] = {"unnamedFlag0", "unnamedFlag1", "unnamedFlag2",
                                          "unnamedFlag3"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Data files can hold any text here: a character that is no digit counts as 0.
int DigitValue(char c) { return IsDigit(c) ? c - '0' : 0; }

int StageNibble(char c) {
    switch (c) {
    case 'd': case 'D': return 0x2;
    case 'a': case 'A': return 0x4;
    case 'b': case 'B': return 0x6;
    case 'f': case 'F': case 'r': case 'R': return 0x8;
    default: return 0;
    }
}
} // namespace

int GetNumericVersion(const std::string& version) {
    if (version.empty())
        return 0;
    const char* p = version.c_str();
    int major = DigitValue(*p++);
    // A second major digit is taken only up to 8.
    if (*p >= '0' && *p <= '8')
        major = major * 10 + DigitValue(*p++);
    int minor = 0;
    int revision = 0;
    if (p[0] == '.' && p[1] != '\0') {
        minor = DigitValue(p[1]);
        p += 2;
        if (p[0] == '.' && p[1] != '\0') {
            revision = DigitValue(p[1]);
            p += 2;
        }
    }
    char stage = 'r';
    if (*p != '\0')
        stage = *p++;
    int build = 0;
    for (int digits = 0; digits < 3 && IsDigit(*p); ++digits)
        build = build * 10 + DigitValue(*p++);

    unsigned packed = static_cast<unsigned>(major / 10 % 10) << 28 |
                      static_cast<unsigned>(major % 10) << 24 |
                      static_cast<unsigned>(minor % 10) << 20 |
                      static_cast<unsigned>(revision % 10) << 16 |
                      static_cast<unsigned>(StageNibble(stage)) << 12 |
                      static_cast<unsigned>(build / 100 % 10) << 8 |
                      static_cast<unsigned>(build / 10 % 10) << 4 | static_cast<unsigned>(build % 10);
    return static_cast<int>(packed);
}

BuildSettings* GetBuildSettings() {
    return static_cast<BuildSettings*>(GetManagerPtrFromContext(ManagerContext::kBuildSettings));
}

BuildSettings::BuildSettings() : m_Version("1.6.0"), m_IsDebugBuild(true) {
    for (bool& flag : m_Flags)
        flag = true;
    m_NumericVersion = ::GetNumericVersion(m_Version);
}

BuildSettings::~BuildSettings() {}

void BuildSettings::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // The first level lives in the global settings file; a game always has at least that one.
    if (m_Levels.empty())
        m_Levels.push_back(std::string());
    m_LevelPathNames.assign(m_Levels.size(), std::string());
    m_LevelPathNames[0] = "mainData";
    for (size_t i = 1; i < m_LevelPathNames.size(); ++i)
        m_LevelPathNames[i] = Format("level%d", static_cast<int>(i) - 1);
    m_NumericVersion = ::GetNumericVersion(m_Version);
}

std::string BuildSettings::GetLevelPathName(int index) const {
    if (index < 0 || index >= GetLevelCount())
        return std::string();
    return m_LevelPathNames[static_cast<size_t>(index)];
}

std::string BuildSettings::GetLevelName(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_Levels.size() || index >= GetLevelCount())
        return std::string();
    return DeletePathNameExtension(GetLastPathNameComponent(m_Levels[static_cast<size_t>(index)]));
}

int BuildSettings::GetLevelIndex(const std::string& name) const {
    for (int i = 0; i < GetLevelCount(); ++i)
        if (stricmp(GetLevelName(i).c_str(), name.c_str()) == 0)
            return i;
    return -1;
}

template <class TransferFunction> void BuildSettings::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Levels, "levels");
    for (int i = 0; i < 4; ++i)
        transfer.Transfer(m_Flags[i], kUnnamedFlagNames[i]);
    // The version string's count starts on a 4-byte boundary, as every 32-bit value does.
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
}
IMPLEMENT_OBJECT_SERIALIZE(BuildSettings)
