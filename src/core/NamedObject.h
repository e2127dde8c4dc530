/*
 * Holds an object's name for derived classes and declares the hooks that serialize it.
 */
#pragma once
// The base of every asset: a serialized name.
#include "core/EditorExtension.h"
#include "core/ObjectSerialize.h"

#include <string>

class NamedObject : public EditorExtension {
    REGISTER_DERIVED_ABSTRACT_CLASS(NamedObject, EditorExtension, 130)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Refers to the member itself, so it must not outlive the object.
    const std::string& GetName() const override { return m_Name; }
    void SetName(const std::string& name) override;

protected:
    std::string m_Name;
};
