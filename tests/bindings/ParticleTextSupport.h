#pragma once
// What the particle, text and family tests share: the managed cases of
// KelvoTest.ParticleTextTests, called with wrappers, and the change mark of an object.
#include "BindingsEnvironment.h"

#include "core/BaseObject.h"
#include "scripting/MonoUtility.h"

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <string>
#include <utility>
#include <vector>

namespace particletexttest {

inline const char kCases[] = "ParticleTextTests";

// A table method's failures ("" when every case held).
inline std::string Cases(const char* method, std::vector<void*> arguments = {}) {
    return bindingstest::CasesOf(kCases, method, std::move(arguments));
}

// A static method of ParticleTextTests; its result, with no exception expected.
inline MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) {
    return bindingstest::InvokeOf(kCases, method, std::move(arguments));
}

template <class T> T ResultOf(MonoObject* boxed) {
    return boxed ? *static_cast<T*>(mono_object_unbox(boxed)) : T();
}

inline MonoObject* Wrapper(Object* object) {
    return ObjectToMonoObjectImpl(object);
}

// The lower change mark (bit 30): cleared here, set again by SetDirty.
inline void ClearChangeMark(Object& object) {
    object.SetPersistentMarks(false);
}
inline bool HasChangeMark(const Object& object) {
    return ((object.GetFlagWord() >> 30) & 1) != 0;
}

} // namespace particletexttest
