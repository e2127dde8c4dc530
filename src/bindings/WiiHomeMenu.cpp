// The custom body of the WiiHomeMenu family: the Home button menu run modally from a script.
#include "bindings/BindingBodies.gen.h"

#include "platform/wii/HomeButtonMenu.h"

// Runs the menu until it closes and gives its result; leaving the program from the menu does
// not return.
int WiiHomeMenu_CUSTOM_Show() { return wii::ModalHBM(); }
