// What tests observe of the keyboard module beyond what the program uses. Only
// tests include this header; the function lives in keyboard.cpp beside the state.
#pragma once

#include "keyboard/keyboard.h"

namespace keyboard {

// The whole key state; the program reads it only through AnyKeyDown.
const KeyState& KeyboardState();

}  // namespace keyboard
