// Key bindings and keyboard dispatch. Keys are PC scan codes (set 1), 0 to 255.
#pragma once

#include <string>

void K_Init();
void K_CmdBind();
void K_Event(int scancode, bool pressed);
