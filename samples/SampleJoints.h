#pragma once
// The sample's joints: a pendulum, a bar hanging from a hinge held to the world past the floor's
// left edge, and a held box, welded to the world by a fixed joint right of the tower until its
// script breaks it with an upward impulse and it falls to the floor. Their scripts are Pendulum
// and HeldBox.
#include <vector>

class Object;
class Mesh;
namespace Kelvo {
class Material;
}

// Makes the two script assets; before the script manager wakes, so that it finds their classes.
void MakeJointScripts(const char* assembly);
// Lists them with the script manager of the global settings and adds them to them.
void AddJointScripts(std::vector<Object*>& settings);
// The pendulum and the held box with their components, drawn with the cube and the material;
// empty when a component or a script's class is missing.
std::vector<Object*> PendulumAndHeldBox(Mesh* cube, Kelvo::Material* material);
