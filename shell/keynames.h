// The platform's printable key names, as the active keyboard layout gives them.
#pragma once

#include <string>

// Name of the key with this PC scan code (set 1), in Windows-1252 bytes; empty when the key
// has no name. Character keys give the character the layout prints; other keys the layout
// language's name for them.
std::string K_PlatformKeyName(int scancode);
