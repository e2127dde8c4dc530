#pragma once
// The projector's first stored form, made from the type tree of the current one: the six
// projection fields sit in an "m_Viewport" record of their own, under their old names, in the
// same order and with the same bytes, so the current form's bytes read as the first form's.
#include "serialize/TypeTree.h"

#include <utility>

namespace testsupport {

// The version 1 tree of a projector stored with the version 2 tree given.
inline TypeTree FirstProjectorForm(const TypeTree& current) {
    static const std::pair<const char*, const char*> kFields[] = {
        {"m_NearClipPlane", "nearClip"},        {"m_FarClipPlane", "farClip"},
        {"m_FieldOfView", "fov"},               {"m_AspectRatio", "aspect"},
        {"m_Orthographic", "is ortho graphic"}, {"m_OrthographicSize", "orthgraphic size"}};
    TypeTree old = current;
    old.m_Version = 1;
    old.m_Children.clear();
    TypeTree* viewport = nullptr;
    for (const TypeTree& child : current.m_Children) {
        const char* renamed = nullptr;
        for (const auto& field : kFields)
            if (child.m_Name == field.first)
                renamed = field.second;
        if (!renamed) {
            old.m_Children.push_back(child);
            continue;
        }
        if (!viewport) {
            TypeTree record = child;
            record.m_Type = "Viewport";
            record.m_Name = "m_Viewport";
            record.m_ByteSize = -1;
            record.m_MetaFlag = 0;
            old.m_Children.push_back(record);
            viewport = &old.m_Children.back();
        }
        TypeTree field = child;
        field.m_Name = renamed;
        viewport->m_Children.push_back(field);
    }
    return old;
}

} // namespace testsupport
