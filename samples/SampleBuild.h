#pragma once
// What the sample's builders of scripted objects share: script assets and their listing with the
// script manager, components added by class name, the cube drawn on an object, script
// components, and an object's game object and components gathered for the level.
#include <initializer_list>
#include <vector>

class Object;
class Mesh;
class MonoScript;
namespace Kelvo {
class Component;
class GameObject;
class Material;
} // namespace Kelvo

namespace samplebuild {

// A script asset of the class `name` in the assembly, at "Scripts/<name>.cs".
MonoScript* MakeScript(const char* name, const char* assembly);
// Lists the scripts with the script manager of the global settings, then adds them to them.
void ListScripts(std::vector<Object*>& settings, std::initializer_list<MonoScript*> scripts);
// The component of the class added to the game object; null, with the error on stderr, when
// it cannot be added.
Kelvo::Component* Add(Kelvo::GameObject& go, const char* className);
// A mesh filter with the cube and a renderer with the material on the game object; false when
// either cannot be added.
bool ShowCube(Kelvo::GameObject& go, Mesh* cube, Kelvo::Material* material);
// A script component of the script on the game object; false when its class is not found.
bool AddScript(Kelvo::GameObject& go, MonoScript* script);
// The game object and its components, appended to the objects.
void Collect(Kelvo::GameObject& go, std::vector<Object*>& objects);

} // namespace samplebuild
