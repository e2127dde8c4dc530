#pragma once
// The base of everything that can live in a scene or asset file.
#include "core/BaseObject.h"

class EditorExtension : public Object {
    REGISTER_DERIVED_CLASS(EditorExtension, Object, 18)
public:
    virtual bool IsDataTemplate() const { return false; }
};
