// Compile time of a map with a few hundred brushes and lights.
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>

#include "tools/mapc/mapc.h"
#include "tests/support/MapText.h"

namespace {

// The generator is seeded with 1, so every run compiles the same text.
std::string makeMap(int brushes, int lights) {
    std::mt19937 rng(1);
    std::ostringstream s;
    // The room is 4096 units square inside 16-unit walls and 1024 units high, with a sky brush as
    // its ceiling.
    const int r = 2048;
    s << "{\n\"classname\" \"worldspawn\"\n";
    s << maptext::Box({-r - 16, -r - 16, -16}, {r + 16, r + 16, 0}, "base/floor");
    s << maptext::Box({-r - 16, -r - 16, 1024}, {r + 16, r + 16, 1040}, "skies/mars");
    s << maptext::Box({-r - 16, -r - 16, 0}, {-r, r + 16, 1024}, "base/wall");
    s << maptext::Box({r, -r - 16, 0}, {r + 16, r + 16, 1024}, "base/wall");
    s << maptext::Box({-r, -r - 16, 0}, {r, -r, 1024}, "base/wall");
    s << maptext::Box({-r, r, 0}, {r, r + 16, 1024}, "base/wall");
    // Crates stay inside the walls. x runs from -2048 to 1840 in steps of 8 and the width from 16
    // to 200, so the far edge is at most 2040. z runs from 0 to 600 and the height adds at most
    // 300, which stays below 1024.
    std::uniform_int_distribution<int> pos(-r / 8, (r - 200) / 8), size(2, 25), height(0, 75);
    for (int i = 0; i < brushes; ++i) {
        int x = pos(rng) * 8, y = pos(rng) * 8, z = height(rng) * 8;
        s << maptext::Box({x, y, z}, {x + size(rng) * 8, y + size(rng) * 8, z + size(rng) * 12}, "base/crate");
    }
    s << "}\n";
    // Lights stay 64 units clear of the walls and between 64 and 900 units high.
    std::uniform_int_distribution<int> lp(-r + 64, r - 64), lz(64, 900);
    for (int i = 0; i < lights; ++i)
        s << "{\n\"classname\" \"light\"\n\"origin\" \"" << lp(rng) << ' ' << lp(rng) << ' ' << lz(rng)
          << "\"\n\"light\" \"500\"\n}\n";
    return s.str();
}

void BM_CompileMap(benchmark::State& state) {
    const std::string text = makeMap(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        mapc::CompileResult r = mapc::MAPC_Compile(text);
        // A failed compile stops the benchmark and reports the compiler's error text.
        if (!r.ok) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.bsp.data());
    }
}
// The arguments are the brush count and the light count.
BENCHMARK(BM_CompileMap)->Args({300, 0})->Args({300, 20})->Args({1000, 40})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
