#pragma once
// The properties a shader declares (colours, vectors, floats, ranges and textures with their
// descriptions and defaults), merged from the shader and its parts, and the sheets of default
// values made from them.
#include "core/math/Vector4.h"
#include "shaders/FastPropertyName.h"

#include <string>
#include <vector>

namespace Tintora {

class PropertySheet;
struct TexEnvProperty;

struct PropertyInfo {
    enum Type { kColor = 0, kVector = 1, kFloat = 2, kRange = 3, kTexture = 4 };

    PropertyInfo() : type(kFloat), texEnv(nullptr) {}
    PropertyInfo(const PropertyInfo& other);
    PropertyInfo& operator=(const PropertyInfo& other);
    ~PropertyInfo();

    FastPropertyName name;
    std::string description;
    int type;
    // Colour and vector: four values; float: the value; range: value, minimum, maximum.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TexEnvProperty* texEnv; // textures only, owned
};

class PropertyInfoSheet {
public:
    PropertyInfoSheet() {}
    PropertyInfoSheet(const PropertyInfoSheet& other);
    PropertyInfoSheet& operator=(const PropertyInfoSheet& other);
    ~PropertyInfoSheet();

    void AddColorProperty(FastPropertyName name, const char* description, const Vector4f& value);
    void AddVectorProperty(FastPropertyName name, const char* description, const Vector4f& value);
    void AddFloatProperty(FastPropertyName name, const char* description, float value);
    void AddRangeProperty(FastPropertyName name, const char* description, float value,
                          float minimum, float maximum);
    // The sheet takes the declaration.
    void AddTexEnvProperty(FastPropertyName name, const char* description,
                           TexEnvProperty* texEnv);

    // Appends copies of the other sheet's declarations whose names this sheet lacks; a name
    // declared here with another type (neither a vector) is reported on the console.
    void MergeProperties(const PropertyInfoSheet* other);
    // A new sheet of the default values (the caller owns it), a stage of its own per texture.
    PropertySheet* MakeSheet() const;

    const std::vector<PropertyInfo*>& GetProperties() const { return m_Properties; }

private:
    PropertyInfo& Append(FastPropertyName name, const char* description, int type);
    void Clear();

    std::vector<PropertyInfo*> m_Properties;
};

} // namespace Tintora
