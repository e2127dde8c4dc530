#pragma once
// The asset the serialized-file fuzz target reads: fields of every shape the readers know
// (numbers, strings, containers, references, a value type) and an array that may live in a
// resource bundle.
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "core/math/Vector3.h"
#include "serialize/ResourceBundle.h"

#include <map>
#include <string>
#include <vector>

// An owned array or a view of bundle memory.
struct FuzzViewArray {
    typedef UInt16 value_type;
    std::vector<UInt16> owned;
    const UInt16* view = nullptr;
    size_t viewCount = 0;
    bool isView = false;
    size_t size() const { return isView ? viewCount : owned.size(); }
    void SetView(const UInt16* data, size_t count) {
        owned.clear();
        view = data;
        viewCount = count;
        isView = true;
    }
};

class FuzzAsset : public NamedObject {
    REGISTER_DERIVED_CLASS(FuzzAsset, NamedObject, 1000)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Reads every element of the bundle view, so a view outside its bundle is caught.
    unsigned Checksum() const;

    SInt32 m_Int = 0;
    float m_Float = 0;
    bool m_Flag = false;
    std::vector<std::string> m_Names;
    std::map<std::string, int> m_Table;
    Vector3f m_Position{};
    PPtr<Object> m_Target;
    std::vector<PPtr<Object>> m_Targets;
    bundle::ResourceId m_RID;
    FuzzViewArray m_Samples;
    double m_Last = 0;
};

// The bundle ID the fuzz input's bundle is registered under.
const UInt32 kFuzzBundleId = (5u << 16) | (0u << 12) | bundle::kAudio;
