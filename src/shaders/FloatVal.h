#pragma once
// Numeric state values of a shader: literals or references to shader properties, resolved when
// a pass is applied through the shader being drawn (Tintora::currentShader).
#include "core/Types.h"
#include "shaders/FastPropertyName.h"

namespace Tintora {

class FloatVal {
public:
    FloatVal() : m_Word(0), m_IsVar(false) {}

    void SetVal(float value);
    // Names a float property (registered when new).
    void SetVar(const char* name);
    // Back to a literal; the word keeps its bits.
    void Clear() { m_IsVar = false; }
    bool IsVar() const { return m_IsVar; }
    // The literal, or the property's value through the current shader (0 without one).
    float ToFloat() const;

private:
    UInt32 m_Word; // the literal's bits, or a name ID
    bool m_IsVar;
};

class vec4 {
public:
    // Four zero literals.
    vec4() {}

    void set(float x, float y, float z, float w);
    // Names a whole vector property.
    void SetVar(const char* name);
    // The four resolved values into out.
    void get(float out[4]) const;
    // The same into one process-wide buffer, valid until the next resolution.
    operator float*() const;

    FloatVal x, y, z, w;
    FastPropertyName name; // the whole vector's property, -1 when given by components
};

} // namespace Tintora
