#pragma once
// Transforms found by name paths: game-object names separated by '/', read downwards from a
// transform (relative) or from the active game objects (absolute, with a leading '/').
class Transform;
namespace Kelvo {
class GameObject;
}

// The first '/' of the string, or its end.
const char* FindSeperator(const char* path);
// The transform the path reaches from 'transform' ("..": the father), or null. A path with a
// leading '/' is absolute, whatever the transform. Empty names ("a//b", "a/") reach nothing.
Transform* FindRelativeTransformWithPath(Transform& transform, const char* path);
// The first active game object's transform the path reaches, tagged game objects first; a
// leading '/' asks for a root. Null for "" and "/".
Transform* FindActiveTransformWithPath(const char* path);
// One candidate's step of the absolute search: its name must be the path's whole first name.
Transform* FindActiveTransformWithPathImpl(const char* path, Kelvo::GameObject& candidate,
                                           bool rooted);
