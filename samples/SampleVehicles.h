#pragma once
// The sample's cart and walker: a box body on four wheel colliders that drives forward and
// brakes, a character controller that walks onto a step, their scripts (Cart, Walker) and the
// step. Left of the tower and in front of it the cart; right of the tower's right face the
// walker and the step.
#include <vector>

class Object;
class Mesh;
namespace Kelvo {
class Material;
}

// Makes the two script assets, before the script manager wakes so that it finds their classes.
void MakeVehicleScripts(const char* assembly);
// Lists them with the script manager of the global settings and adds them to them.
void AddVehicleScripts(std::vector<Object*>& settings);
// The cart, the walker and the step with their children and components, drawn with the cube and
// the material; empty when a component or a script's class is missing.
std::vector<Object*> CartWalkerAndStep(Mesh* cube, Kelvo::Material* material);
