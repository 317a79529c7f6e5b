// The HUD of one game frame: the player's rockets and the level time.
#include "game/game.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "ui/ui_local.h"

void HUD_Draw() {
    if (UIElement* ammo = UI_FindElement("hud_ammo"); ammo && playerEntity)
        ammo->setProperty("text", G_PlayerKey("rockets"));

    bool paused = false;
    C_GetCvarBool("paused", paused);
    if (levelTimerState == LEVELTIMER_RUNNING && !paused) levelTimer.update();

    if (levelTimerState != LEVELTIMER_HIDDEN)
        C_DrawText(HUD_TimeText(), vok::math::FloatRectangle(0.42f, 0.042f, 0.0f, 0.05f), 0);
}
