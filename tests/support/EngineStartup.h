#pragma once
// The start-up steps of the object model, in the order the player runs them: class registry,
// message IDs, manager classes, class initialisation, handler tables, standard conversions.
namespace testsupport {
void StartObjectModel();
}
