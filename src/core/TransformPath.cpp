/*
 * Resolves slash-separated names to transforms. FindBelow consumes a relative path one name at a
 * time by recursion. The absolute search tries the objects in the manager's two lists as the
 * path's first name and leaves the remaining names to FindBelow. Activity is tested in the
 * absolute search alone, so a relative path can return an inactive object's transform.
 */
#include "core/TransformPath.h"

#include "core/Transform.h"

#include <cstring>

using Kelvo::GameObject;

const char* FindSeperator(const char* path) {
    while (*path && *path != '/')
        ++path;
    return path;
}

namespace {

// The relative search below the first step: a path here is never taken as absolute, and an
// empty name matches no child.
Transform* FindBelow(Transform& transform, const char* path) {
    if (path[0] == '.' && path[1] == '.' && (path[2] == '/' || path[2] == 0)) {
        Transform* father = transform.GetParent();
        // Above a root the father is null, so a path that climbs too far ends in null.
        if (path[2] == 0 || !father)
            return father;
        return FindBelow(*father, path + 3);
    }
    const char* end = FindSeperator(path);
    size_t length = static_cast<size_t>(end - path);
    if (length == 0)
        return nullptr;
    for (int i = 0; i < transform.GetChildrenCount(); ++i) {
        Transform& child = transform.GetChild(i);
        const std::string& name = child.GetName();
        if (name.size() != length || std::memcmp(name.data(), path, length) != 0)
            continue;
        // Only the first child of that name is searched further.
        return *end == 0 ? &child : FindBelow(child, end + 1);
    }
    return nullptr;
}

bool IsActiveTransform(const Transform* t) {
    GameObject* go = t ? t->GetGameObjectPtr() : nullptr;
    return go && go->IsActive();
}

} // namespace

Transform* FindRelativeTransformWithPath(Transform& transform, const char* path) {
    if (!path)
        return nullptr;
    if (path[0] == '/')
        return FindActiveTransformWithPath(path);
    return FindBelow(transform, path);
}

Transform* FindActiveTransformWithPathImpl(const char* path, GameObject& candidate, bool rooted) {
    const std::string& name = candidate.GetName();
    // A name holding a zero byte is refused: strncmp stops at that byte, and path[length] could
    // then lie beyond the end of the path.
    size_t length = name.size();
    // The whole first name: "Cube" is not the start of "Cubes/...".
    if (std::strncmp(path, name.c_str(), length) != 0 || std::memchr(name.data(), 0, length) ||
        (path[length] != 0 && path[length] != '/'))
        return nullptr;
    const char* rest = path + length;
    // "Cube/" therefore reaches the candidate itself, whereas FindBelow finds nothing for an empty
    // last name.
    if (*rest == '/')
        ++rest;
    Transform* transform = candidate.QueryComponent<Transform>();
    if (!transform || (rooted && transform->GetParent()))
        return nullptr;
    if (*rest == 0)
        return candidate.IsActive() ? transform : nullptr;
    Transform* found = FindBelow(*transform, rest);
    // The end of the path alone must be active; objects passed on the way are not tested.
    return IsActiveTransform(found) ? found : nullptr;
}

Transform* FindActiveTransformWithPath(const char* path) {
    if (!path)
        return nullptr;
    bool rooted = path[0] == '/';
    if (rooted)
        ++path;
    if (*path == 0)
        return nullptr;
    Kelvo::GameObjectManager& manager = Kelvo::GetGameObjectManager();
    for (Kelvo::GameObjectManager::GameObjectList* list : {&manager.m_TaggedNodes, &manager.m_ActiveNodes}) {
        // A candidate that fails deeper down does not end the search: of two listed objects "A",
        // the later one can still supply "A/B".
        for (auto it = list->begin(); it != list->end(); ++it) {
            GameObject* candidate = (*it).GetData();
            if (!candidate)
                continue;
            if (Transform* found = FindActiveTransformWithPathImpl(path, *candidate, rooted))
                return found;
        }
    }
    return nullptr;
}
