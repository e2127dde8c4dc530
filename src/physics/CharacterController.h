#pragma once
// Character controllers, as far as the player drives them. The physics subsystem replaces this
// with the controller component; until then there is nothing to move.
class CharacterController {
public:
    static void UpdateControllers() {}
};
