/*
 * Keeps the game's preferences in two maps, one for numbers and one for strings, and turns them
 * into a checksummed memory image and back. The PlayerPrefs calls forward to the single store
 * behind GetPlayerProperties, which the save and load functions at the end share. The image holds
 * a checksum word, the used length, then tagged records: numbers first, strings after them, and
 * zeros up to the buffer's size. The checksum spans those zeros too, so a load must be given the
 * same size as the save.
 */
#include "platform/wii/PlayerPrefs.h"

#include "core/Logging.h"

#include <sdk/os.h>

#include <cstring>

namespace {

constexpr unsigned char kNumberTag = 0x6E; // 'n'
constexpr unsigned char kStringTag = 0x73; // 's'
constexpr unsigned long kHeaderSize = 8;   // checksum word, used length

// Copies the bits, since reading the float through an integer pointer would break the C++ aliasing
// rules. Nothing is rounded: 1.0f becomes 0x3F800000.
UInt32 FloatBits(float f) {
    UInt32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

float BitsFloat(UInt32 bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// High byte first and one byte at a time, because a value that follows a key of arbitrary length
// can land on an unaligned address.
void Put32(unsigned char* p, UInt32 v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

UInt32 Get32(const unsigned char* p) {
    return (static_cast<UInt32>(p[0]) << 24) | (static_cast<UInt32>(p[1]) << 16) |
           (static_cast<UInt32>(p[2]) << 8) | p[3];
}

// The checksum covers everything after the checksum word.
UInt32 ImageChecksum(const unsigned char* image, unsigned long size) {
    // Both callers refuse sizes below the header's 8 bytes first, so size - 4 cannot wrap.
    return OSCalcCRC16(image + 4, static_cast<u32>(size - 4));
}

} // namespace

bool PlayerProperties::SetInt(const std::string& key, int value) {
    // Dropping a string of the same name lets a key change kind; otherwise GetString would still
    // find the old value.
    m_Strings.erase(key);
    m_Numbers[key] = static_cast<UInt32>(value);
    return true;
}

bool PlayerProperties::SetFloat(const std::string& key, float value) {
    // Floats share the number map with ints and carry no mark of their own: GetInt on a key set to
    // 1.0f returns 1065353216.
    return SetInt(key, static_cast<int>(FloatBits(value)));
}

bool PlayerProperties::SetString(const std::string& key, const std::string& value) {
    m_Numbers.erase(key);
    m_Strings[key] = value;
    return true;
}

int PlayerProperties::GetInt(const std::string& key, int defaultValue) const {
    auto it = m_Numbers.find(key);
    return it == m_Numbers.end() ? defaultValue : static_cast<int>(it->second);
}

float PlayerProperties::GetFloat(const std::string& key, float defaultValue) const {
    // The default makes the same trip through its bits, so a missing key gives it back unchanged.
    return BitsFloat(static_cast<UInt32>(GetInt(key, static_cast<int>(FloatBits(defaultValue)))));
}

std::string PlayerProperties::GetString(const std::string& key,
                                        const std::string& defaultValue) const {
    // A key that holds a number counts as missing here and yields the default.
    auto it = m_Strings.find(key);
    return it == m_Strings.end() ? defaultValue : it->second;
}

bool PlayerProperties::HasKey(const std::string& key) const {
    return m_Numbers.count(key) != 0 || m_Strings.count(key) != 0;
}

void PlayerProperties::DeleteKey(const std::string& key) {
    // The caller does not say which kind the key is, so both maps are tried; an unknown key
    // changes nothing.
    m_Numbers.erase(key);
    m_Strings.erase(key);
}

void PlayerProperties::DeleteAll() {
    m_Numbers.clear();
    m_Strings.clear();
}

bool PlayerProperties::SaveToMemory(void* buffer, unsigned long size) const {
    if (!buffer || size < kHeaderSize)
        return false;
    unsigned char* image = static_cast<unsigned char*>(buffer);
    unsigned long pos = kHeaderSize;
    bool allFit = true;

    for (const auto& entry : m_Numbers) {
        // The tag, the NUL and four value bytes add 6 to the key: "ab" takes 8 bytes and moves pos
        // from 8 to 16.
        unsigned long record = entry.first.size() + 6;
        // pos never passes size, so the subtraction cannot wrap. The first number that does not
        // fit ends this loop; shorter ones after it are not tried.
        if (record > size - pos) {
            allFit = false;
            break;
        }
        image[pos++] = kNumberTag;
        std::memcpy(image + pos, entry.first.data(), entry.first.size());
        pos += entry.first.size();
        image[pos++] = 0;
        Put32(image + pos, entry.second);
        pos += 4;
    }
    // Strings are still written when a number did not fit.
    for (const auto& entry : m_Strings) {
        // The tag and two NULs add 3: key "ab" with value "xyz" takes 8 bytes.
        unsigned long record = entry.first.size() + entry.second.size() + 3;
        if (record > size - pos) {
            allFit = false;
            break;
        }
        image[pos++] = kStringTag;
        std::memcpy(image + pos, entry.first.data(), entry.first.size());
        pos += entry.first.size();
        image[pos++] = 0;
        std::memcpy(image + pos, entry.second.data(), entry.second.size());
        pos += entry.second.size();
        image[pos++] = 0;
    }

    // The used length includes the header, so an empty store records 8. It and the zero fill must
    // be in place before the checksum, which covers both.
    Put32(image + 4, static_cast<UInt32>(pos));
    std::memset(image + pos, 0, size - pos);
    Put32(image, ImageChecksum(image, size));
    return allFit;
}

bool PlayerProperties::ReadFromMemory(const void* buffer, unsigned long size) {
    if (!buffer || size < kHeaderSize)
        return false;
    const unsigned char* image = static_cast<const unsigned char*>(buffer);
    if (Get32(image) != ImageChecksum(image, size))
        return false;
    // A matching checksum does not make a used length beyond the image trustworthy. Records
    // that start before the used length are read to their terminators; a record may run past
    // the used length, but no read leaves the image.
    const unsigned long used = Get32(image + 4);
    if (used > size)
        return false;

    // The position of the NUL that ends the text at from, or size when the image has none.
    auto textEnd = [&](unsigned long from) -> unsigned long {
        // from can equal size, right after a NUL in the last byte; the search over zero bytes then
        // finds nothing and size comes back.
        const void* nul = std::memchr(image + from, 0, size - from);
        return nul ? static_cast<unsigned long>(static_cast<const unsigned char*>(nul) - image)
                   : size;
    };

    unsigned long pos = kHeaderSize;
    while (pos < used) {
        unsigned char tag = image[pos++];
        if (tag == kNumberTag) {
            unsigned long keyEnd = textEnd(pos);
            // keyEnd is checked first, which keeps the subtraction from wrapping; then four value
            // bytes must remain after the NUL.
            if (keyEnd >= size || size - (keyEnd + 1) < 4)
                break; // the record runs out of the image
            std::string key(reinterpret_cast<const char*>(image + pos), keyEnd - pos);
            // insert leaves an entry already in this map alone, which is how values set before the
            // load win over the image.
            m_Numbers.insert(std::make_pair(key, Get32(image + keyEnd + 1)));
            // Steps over the NUL and the value: "ab" at offset 9 has its NUL at 11, so the next
            // record starts at 16.
            pos = keyEnd + 5;
        } else if (tag == kStringTag) {
            unsigned long keyEnd = textEnd(pos);
            if (keyEnd >= size)
                break;
            unsigned long valueEnd = textEnd(keyEnd + 1);
            if (valueEnd >= size)
                break;
            std::string key(reinterpret_cast<const char*>(image + pos), keyEnd - pos);
            std::string value(reinterpret_cast<const char*>(image + keyEnd + 1),
                              valueEnd - keyEnd - 1);
            m_Strings.insert(std::make_pair(key, value));
            pos = valueEnd + 1;
        }
        // Any other byte is skipped.
    }
    // A record cut short by the image's end still counts as success, and the records before it
    // stay loaded.
    return true;
}

PlayerProperties& GetPlayerProperties() {
    static PlayerProperties s_Properties;
    return s_Properties;
}

bool PlayerPrefs::SetInt(const std::string& key, int value) {
    return GetPlayerProperties().SetInt(key, value);
}
bool PlayerPrefs::SetFloat(const std::string& key, float value) {
    return GetPlayerProperties().SetFloat(key, value);
}
bool PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    return GetPlayerProperties().SetString(key, value);
}
int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    return GetPlayerProperties().GetInt(key, defaultValue);
}
float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    return GetPlayerProperties().GetFloat(key, defaultValue);
}
std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    return GetPlayerProperties().GetString(key, defaultValue);
}
bool PlayerPrefs::HasKey(const std::string& key) { return GetPlayerProperties().HasKey(key); }
void PlayerPrefs::DeleteKey(const std::string& key) { GetPlayerProperties().DeleteKey(key); }
void PlayerPrefs::DeleteAll() { GetPlayerProperties().DeleteAll(); }

void PersistPlayerPrefsToSaveRegion(void* buffer, unsigned long size) {
    if (!buffer)
        return;
    // The end address is one past the last byte. The region is registered by address, so the
    // buffer must stay in place until the next program takes over.
    OSSetSaveRegion(buffer, static_cast<char*>(buffer) + size);
    if (!GetPlayerProperties().SaveToMemory(buffer, size))
        DebugStringToFile("Player preferences do not all fit into the saved region; some are left out",
                          0, "PlayerPrefs", __LINE__, kLogWarning);
}

void LoadPlayerPrefsFromMemory(const void* buffer, unsigned long size) {
    // The result is dropped: a missing or damaged image leaves the store as it was.
    GetPlayerProperties().ReadFromMemory(buffer, size);
}
