// Key bindings and keyboard dispatch. Keys are PC scan codes (set 1), 0 to 255.
#pragma once

// Reads the platform's key names and registers "bind"; bindings start empty.
void K_Init();
// A key's press or release. A press hands the console its key code; the key's binding then
// runs on the press, and a "+" binding's "-" line on the release; while the console is open
// only "toggle_console" runs. Scan codes outside 0 to 255 are ignored.
void K_Event(int scancode, bool pressed);
// The layout's name of a scan code ("" when it has none or is outside 0 to 255).
const char* K_KeyName(int scancode);
