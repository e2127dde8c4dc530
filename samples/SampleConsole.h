#pragma once
// The sample's console script (SampleConsole, on the camera): its script asset with the global
// settings, the script component with its banner image and icon, and the disc file it reads.
#include <vector>

class Object;
namespace Kelvo {
class GameObject;
}
namespace testsupport {
class DiscBuilder;
}

// Makes the script asset, lists it with the script manager of the global settings and adds it
// to them.
void AddSampleConsoleScript(std::vector<Object*>& settings, const char* assembly);
// Adds the script component to the camera and sets its two textures (a 192 x 64 banner image
// and a 48 x 48 icon, both native RGB5A3) on the managed instance; the component and the
// textures go to the level's objects. False when the script's class is not found.
bool AddSampleConsole(Kelvo::GameObject& camera, std::vector<Object*>& objects);
// "kelvo/Data/sample-notes.txt", whose first line the script logs.
bool WriteSampleNotes(const testsupport::DiscBuilder& disc);
