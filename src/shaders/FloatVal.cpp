/*
 * Holds shader numbers as literals or property references and resolves them on demand through
 * currentShader. A scalar keeps either form in one word, told apart by a flag. A vector with a
 * valid property name ignores its four components.
 */
#include "shaders/FloatVal.h"

#include "shaders/IntShader.h"

#include <bit>

namespace Tintora {

void FloatVal::SetVal(float value) {
    // Keeps the bits, not a rounded integer: 1.0f is stored as 0x3F800000.
    m_Word = std::bit_cast<UInt32>(value);
    m_IsVar = false;
}

void FloatVal::SetVar(const char* name) {
    m_Word = UInt32(Property(name).index);
    m_IsVar = true;
}

float FloatVal::ToFloat() const {
    if (!m_IsVar)
        return std::bit_cast<float>(m_Word);
    if (!currentShader)
        return 0.0f;
    return currentShader->GetFloat(PropertyFromIndex(int(m_Word)));
}

void vec4::set(float inX, float inY, float inZ, float inW) {
    x.SetVal(inX);
    y.SetVal(inY);
    z.SetVal(inZ);
    w.SetVal(inW);
}

void vec4::SetVar(const char* property) { name = Property(property); }

void vec4::get(float out[4]) const {
    if (!name.IsValid()) {
        out[0] = x.ToFloat();
        out[1] = y.ToFloat();
        out[2] = z.ToFloat();
        out[3] = w.ToFloat();
        return;
    }
    if (!currentShader) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const Vector4f& value = currentShader->GetVector(name);
    for (int i = 0; i < 4; ++i)
        out[i] = value[i];
}

vec4::operator float*() const {
    static float s_Buffer[4];
    get(s_Buffer);
    // Callers needing two vectors at once must copy the first, since the next conversion
    // overwrites it.
    return s_Buffer;
}

} // namespace Tintora
