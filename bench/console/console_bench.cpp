// One console frame with the console open and 11 full lines, on the recording device.
#include <benchmark/benchmark.h>

#include <string>

#include "RecordingVideodevice.h"
#include "shell/console.h"
#include "shell/console_internal.h"

static void BM_DrawConsoleElevenFullLines(benchmark::State& state) {
    RecordingVideodevice dev;
    C_InitConsole(&dev, VELTO_BENCH_BACKGROUND, VELTO_BENCH_FONT);
    for (int i = 0; i < kConsoleShownLines; ++i)
        C_Print((std::string(kConsoleColumns, char('a' + i)) + "\n").c_str());
    consoleScroll = kConsoleLines - kConsoleShownLines - 1;  // the 11 full lines
    consoleVisible = 1;
    consoleSlide = 0.0f;

    unsigned draws = 0;
    for (auto _ : state) {
        dev.beginScene();
        C_DrawConsole();
        draws = dev.drawCallCount();
        dev.reset();  // the recording would otherwise grow without bound
    }
    state.counters["draw_calls_per_frame"] = draws;
    state.counters["glyphs_per_frame"] = kConsoleShownLines * kConsoleColumns;
    C_ShutdownConsole();
}
BENCHMARK(BM_DrawConsoleElevenFullLines);

BENCHMARK_MAIN();
