// Menus read from "varuredir/ui/test.gui", the mouse cursor, the HUD and the level timer.
//
// The shell starts them (UI_Init, then HUD_Init), runs UI_Frame once per drawn frame after the
// game frame and stops them (UI_Shutdown); the game opens the HUD after a map load (HUD_Open) and
// draws the level time every game frame (HUD_Draw). Menus open and close by name; while any open
// menu pauses, the console variable "paused" is 1 and the cursor is drawn.
//
// Cost of UI_Frame: every open menu is walked once for drawing and once for the mouse, each child
// found by name in a map; every picture and every text is one call to C_DrawImage or C_DrawText,
// which is one draw call on the device. A running button animation opens, decodes and frees one
// image file per frame.
#pragma once

#include "vok/base/String.h"

// Registers "menu", loads the menu file and the cursor image, opens "asmenu" (pausing).
void UI_Init();
// Deletes the cursor image and every menu element; closes every menu.
void UI_Shutdown();
// One menu frame: the cursor moves by (dx, dy) virtual pixels of 640 x 480, the open menus are
// drawn in name order and get the mouse (button: the left button is down), then the cursor.
void UI_Frame(float dx, float dy, bool button);
// Any name is accepted; pausing sets "paused". "asmenu" starts the menu music once, "credits"
// closes "asmenu".
void UI_OpenMenu(const vok::base::String& name, bool pausing);
// "paused" becomes whether another open menu pauses; closing "credits" reopens "asmenu".
void UI_CloseMenu(const vok::base::String& name);

// Registers "starttimer" and "stoptimer"; the level time starts hidden.
void HUD_Init();
// Opens "hud_menu", not pausing.
void HUD_Open();
// The player's rockets into "hud_ammo", then the level time ("Time: s:hh") when shown.
void HUD_Draw();
