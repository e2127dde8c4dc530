/*
 * Interns property names as integers through two structures that grow together: a map from string
 * to ID and a vector from ID back to string. Both are created by the first registration and point
 * at the same heap copies of the text. Row names of matrix properties are derived from the base
 * name and cached by its ID.
 */
#include "shaders/FastPropertyName.h"

#include <string>
#include <vector>

namespace Tintora {

FastPropertyMap* gFastPropertyMap = nullptr;

namespace {
// ID to string, beside the map, so a name is found without walking the registry.
std::vector<const char*>* s_NamesByIndex = nullptr;
std::map<int, MatrixPropertys>* m_MatrixProps = nullptr;
} // namespace

void FastPropertyName::Init(const char* name) {
    if (!gFastPropertyMap) {
        gFastPropertyMap = new FastPropertyMap;
        s_NamesByIndex = new std::vector<const char*>;
    }
    FastPropertyMap::const_iterator found = gFastPropertyMap->find(name);
    if (found != gFastPropertyMap->end()) {
        index = found->second;
        return;
    }
    // The map keeps the pointer as its key, so the text must outlive the caller's buffer;
    // GetMatrixProperty passes a temporary.
    const size_t length = std::strlen(name) + 1;
    char* copy = new char[length];
    std::memcpy(copy, name, length);
    // Taken before the insert, so the ID equals the slot that push_back fills next.
    const int id = int(gFastPropertyMap->size());
    gFastPropertyMap->insert(std::make_pair(copy, id));
    s_NamesByIndex->push_back(copy);
    index = id;
}

const char* FastPropertyName::GetName() const {
    if (index < 0 || !s_NamesByIndex || index >= int(s_NamesByIndex->size()))
        return "<noninit>";
    return (*s_NamesByIndex)[index];
}

FastPropertyName Property(const char* name) {
    FastPropertyName property;
    property.Init(name);
    return property;
}

const MatrixPropertys& GetMatrixProperty(const FastPropertyName& name) {
    if (!m_MatrixProps)
        m_MatrixProps = new std::map<int, MatrixPropertys>;
    std::map<int, MatrixPropertys>::iterator found = m_MatrixProps->find(name.index);
    if (found != m_MatrixProps->end())
        return found->second;
    const std::string base = name.GetName();
    static const char* const kRowSuffix[4] = {"_0", "_1", "_2", "_3"};
    MatrixPropertys rows;
    for (int k = 0; k < 4; ++k)
        rows.rows[k].Init((base + kRowSuffix[k]).c_str());
    // Later inserts don't move map nodes, so the returned reference stays valid.
    return m_MatrixProps->insert(std::make_pair(name.index, rows)).first->second;
}

} // namespace Tintora
