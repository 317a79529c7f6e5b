// The game side of the program on a device for tests and benchmarks, as the shell starts and
// stops it: the console, the camera, the renderer, G_Init and the game unpaused; then G_Shutdown
// and the rest in the shell's order.
#pragma once

#include "game/game.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/video/Videodevice.h"

inline void startGameSide(vok::video::Videodevice& device) {
    videodevice = &device;
    C_InitConsole(&device, "no_background.jpg", "no_font.ttf");
    camera = new vok::scene::Camera("camera");
    renderer = new vok::scene::DOT3Renderer(device);
    G_Init(&device, nullptr);
    C_SetCvarBool("paused", false);
}

inline void stopGameSide() {
    shutdownGameSide();
    videodevice = nullptr;
}
