// UI_Frame with the run folder's menus on the recording device: the main menu alone, and the
// in-game menu over it, with the cursor moving.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "RecordingVideodevice.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "ui/ui_local.h"

namespace {

// The console's 2D side and the menus of the run folder, as the game starts them.
struct Menus {
    RecordingVideodevice dev;
    Menus() {
        if (chdir(VELTO_RUN_FOLDER) != 0) std::perror(VELTO_RUN_FOLDER);
        C_InitConsole(&dev, "console/background2.jpg", "../bin/bluehighway.ttf");
        UI_Init();
    }
    ~Menus() {
        UI_Shutdown();
        C_ShutdownConsole();
    }
};

void runFrames(benchmark::State& state, Menus& menus) {
    unsigned draws = 0;
    float dx = 3;
    for (auto _ : state) {
        menus.dev.beginScene();
        UI_Frame(dx, 1, false);
        draws = menus.dev.drawCallCount();
        menus.dev.reset();  // the recording would otherwise grow without bound
        if (uiCursorX >= 640 || uiCursorX <= 0) dx = -dx;
    }
    state.counters["draw_calls_per_frame"] = draws;
}

}  // namespace

static void BM_UiFrameMainMenu(benchmark::State& state) {
    Menus menus;
    runFrames(state, menus);
}
BENCHMARK(BM_UiFrameMainMenu);

static void BM_UiFrameInGameMenuOverMainMenu(benchmark::State& state) {
    Menus menus;
    C_ExecuteLine("menu");
    runFrames(state, menus);
}
BENCHMARK(BM_UiFrameInGameMenuOverMainMenu);

BENCHMARK_MAIN();
