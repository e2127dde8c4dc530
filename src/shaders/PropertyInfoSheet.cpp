/*
 * Collects property declarations with their defaults and turns them into a PropertySheet of
 * values. The Add methods go through Append, which allocates a record per declaration, and the
 * sheet owns those records, so copies are deep. MergeProperties lets declarations already present
 * win over incoming ones, and MakeSheet writes the defaults out, giving the new sheet texture
 * stages of its own.
 */
#include "shaders/PropertyInfoSheet.h"

#include "core/Logging.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

namespace Tintora {

PropertyInfo::PropertyInfo(const PropertyInfo& other)
    : name(other.name), description(other.description), type(other.type), texEnv(nullptr) {
    // The texture default is duplicated because both records delete theirs. For a texture the four
    // values stay at the zeros set in the class.
    if (type == kTexture) {
        texEnv = other.texEnv ? new TexEnvProperty(*other.texEnv) : nullptr;
    } else {
        for (int i = 0; i < 4; ++i)
            values[i] = other.values[i];
    }
}

PropertyInfo& PropertyInfo::operator=(const PropertyInfo& other) {
    if (this == &other)
        return *this;
    // The copy is made before the old texture default is deleted, and its pointer is cleared after
    // the handover so that its destructor doesn't free what this record now owns.
    PropertyInfo copy(other);
    name = copy.name;
    description = copy.description;
    type = copy.type;
    for (int i = 0; i < 4; ++i)
        values[i] = copy.values[i];
    delete texEnv;
    texEnv = copy.texEnv;
    copy.texEnv = nullptr;
    return *this;
}

PropertyInfo::~PropertyInfo() { delete texEnv; }

PropertyInfoSheet::PropertyInfoSheet(const PropertyInfoSheet& other) {
    for (const PropertyInfo* info : other.m_Properties)
        m_Properties.push_back(new PropertyInfo(*info));
}

PropertyInfoSheet& PropertyInfoSheet::operator=(const PropertyInfoSheet& other) {
    if (this == &other)
        return *this;
    // Clear empties this list before the swap, so the temporary ends up with nothing to free.
    PropertyInfoSheet copy(other);
    Clear();
    m_Properties.swap(copy.m_Properties);
    return *this;
}

PropertyInfoSheet::~PropertyInfoSheet() { Clear(); }

void PropertyInfoSheet::Clear() {
    for (PropertyInfo* info : m_Properties)
        delete info;
    m_Properties.clear();
}

PropertyInfo& PropertyInfoSheet::Append(FastPropertyName name, const char* description,
                                        int type) {
    // Records are allocated one by one, so the returned reference outlives growth of the list.
    // Names aren't checked: adding one twice with the same type gives two records, and in
    // MakeSheet the later value wins.
    PropertyInfo* info = new PropertyInfo;
    info->name = name;
    // A std::string can't be built from a null pointer, so a missing description becomes an empty
    // one.
    info->description = description ? description : "";
    info->type = type;
    m_Properties.push_back(info);
    return *info;
}

void PropertyInfoSheet::AddColorProperty(FastPropertyName name, const char* description,
                                         const Vector4f& value) {
    PropertyInfo& info = Append(name, description, PropertyInfo::kColor);
    for (int i = 0; i < 4; ++i)
        info.values[i] = value[i];
}

void PropertyInfoSheet::AddVectorProperty(FastPropertyName name, const char* description,
                                          const Vector4f& value) {
    PropertyInfo& info = Append(name, description, PropertyInfo::kVector);
    for (int i = 0; i < 4; ++i)
        info.values[i] = value[i];
}

void PropertyInfoSheet::AddFloatProperty(FastPropertyName name, const char* description,
                                         float value) {
    Append(name, description, PropertyInfo::kFloat).values[0] = value;
}

void PropertyInfoSheet::AddRangeProperty(FastPropertyName name, const char* description,
                                         float value, float minimum, float maximum) {
    PropertyInfo& info = Append(name, description, PropertyInfo::kRange);
    info.values[0] = value;
    info.values[1] = minimum;
    info.values[2] = maximum;
}

void PropertyInfoSheet::AddTexEnvProperty(FastPropertyName name, const char* description,
                                          TexEnvProperty* texEnv) {
    // A null default is accepted; MakeSheet then gives the property a plain TexEnv.
    Append(name, description, PropertyInfo::kTexture).texEnv = texEnv;
}

void PropertyInfoSheet::MergeProperties(const PropertyInfoSheet* other) {
    if (!other || other == this)
        return;
    for (const PropertyInfo* declared : other->m_Properties) {
        const PropertyInfo* mine = nullptr;
        for (const PropertyInfo* info : m_Properties)
            if (info->name == declared->name) {
                mine = info;
                break;
            }
        // The search covers records added earlier in this loop, so a name repeated in the other
        // sheet is copied once.
        if (!mine) {
            m_Properties.push_back(new PropertyInfo(*declared));
            continue;
        }
        // The existing type and default stay even on a mismatch. Float against range is reported,
        // colour against vector isn't.
        if (mine->type != declared->type && mine->type != PropertyInfo::kVector &&
            declared->type != PropertyInfo::kVector)
            printf_console("Global type mismatch on %s\n", declared->name.GetName());
    }
}

PropertySheet* PropertyInfoSheet::MakeSheet() const {
    PropertySheet* sheet = new PropertySheet;
    for (const PropertyInfo* info : m_Properties) {
        switch (info->type) {
        case PropertyInfo::kFloat:
        case PropertyInfo::kRange:
            // A range passes on its default alone: 0.5 between 0 and 1 becomes the float 0.5, and
            // the limits stay in the declaration.
            sheet->SetFloat(info->name, info->values[0]);
            break;
        case PropertyInfo::kColor:
        case PropertyInfo::kVector:
            sheet->SetVector(info->name, info->values);
            break;
        case PropertyInfo::kTexture:
            sheet->AddTexEnv(info->name,
                             info->texEnv ? new TexEnv(*info->texEnv) : new TexEnv());
            break;
        default:
            break;
        }
    }
    return sheet;
}

} // namespace Tintora
