#pragma once
// Player preferences: the game's small key/value store. It lives in memory and outlasts the
// program only through a chain-load, as a checksummed image in the console's saved region.
#include "core/Types.h"

#include <map>
#include <string>

class PlayerProperties {
public:
    bool SetInt(const std::string& key, int value);
    bool SetFloat(const std::string& key, float value);
    bool SetString(const std::string& key, const std::string& value);
    int GetInt(const std::string& key, int defaultValue) const;
    float GetFloat(const std::string& key, float defaultValue) const;
    std::string GetString(const std::string& key, const std::string& defaultValue) const;
    bool HasKey(const std::string& key) const;
    void DeleteKey(const std::string& key);
    void DeleteAll();

    // Writes the image; false when some records did not fit (the rest are still written).
    bool SaveToMemory(void* buffer, unsigned long size) const;
    // Reads an image; false when it is damaged (nothing is loaded then). Keys already in the
    // store keep their values.
    bool ReadFromMemory(const void* buffer, unsigned long size);

private:
    std::map<std::string, UInt32> m_Numbers; // ints and floats, as their bits
    std::map<std::string, std::string> m_Strings;
};

class PlayerPrefs {
public:
    static bool SetInt(const std::string& key, int value);
    static bool SetFloat(const std::string& key, float value);
    static bool SetString(const std::string& key, const std::string& value);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
};

PlayerProperties& GetPlayerProperties();

// Registers the buffer as the saved region and writes the image into it.
void PersistPlayerPrefsToSaveRegion(void* buffer, unsigned long size);
// Reads an image handed over by a previous program.
void LoadPlayerPrefsFromMemory(const void* buffer, unsigned long size);
