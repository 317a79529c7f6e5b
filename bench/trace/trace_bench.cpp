// EntityServices::traceBox on OpenArena maps: a player box moved 2.56 units and a point traced
// 8192 units, in random directions from random open points (fixed seed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/BspTesting.h"
#include "tests/support/OpenArena.h"
#include "game/g_local.h"
#include "vok/scene/Q3BSP.h"

using vok::math::Vector3f;
using vok::scene::CONTENTS_SOLID;
using vok::scene::Q3BSP;

namespace {

// points[k] and dirs[k] pair up as one trace start and its unit direction, 4096 of each.
struct Case {
    std::unique_ptr<Q3BSP> map;
    std::vector<Vector3f> points, dirs;
};

// Open points: not in solid, and closed in by brushes along all six axes.
Case& load(const std::string& name) {
    // The cache is keyed by map name. A map that failed is kept as an invalid map with c.map set,
    // so it returns at once and run() checks isValid().
    static std::map<std::string, Case> cases;
    Case& c = cases[name];
    if (c.map) return c;
    openarena::mount();
    std::vector<unsigned char> file = bsptest::readFile("maps/" + name + ".bsp");
    c.map = std::make_unique<Q3BSP>(file.data(), file.size(), name, nullptr, nullptr, 1.0f);
    if (!c.map->isValid()) return c;
    EntityServices s;
    s.setTraceBsp(c.map.get());
    // Points are drawn inside the bounds of BSP model 0.
    const auto& m = c.map->BSPModels()[0];
    // The fixed seed gives every run, and both cases of a map, the same points.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(0, 1);
    const Vector3f axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    while (c.points.size() < 4096) {
        Vector3f p(m.mins.x + (m.maxs.x - m.mins.x) * u(rng), m.mins.y + (m.maxs.y - m.mins.y) * u(rng),
                   m.mins.z + (m.maxs.z - m.mins.z) * u(rng));
        bool open = true;
        for (const Vector3f& a : axes) {
            // A point is rejected when any of its six axis traces of 8192 units hits no model or
            // reaches its full length.
            s.traceBox(p, p + a * 8192, {}, {}, nullptr, CONTENTS_SOLID);
            if (s.traceHitModel() < 0 || s.traceFraction() >= 1) open = false;
        }
        if (!open) continue;
        c.points.push_back(p);
        // The direction is drawn in the cube from -1 to 1 and redrawn while shorter than 0.1, so
        // the normalize never scales up a near-zero vector.
        Vector3f d(u(rng) * 2 - 1, u(rng) * 2 - 1, u(rng) * 2 - 1);
        while (d.length() < 0.1f) d = Vector3f(u(rng) * 2 - 1, u(rng) * 2 - 1, u(rng) * 2 - 1);
        c.dirs.push_back(d.normalize());
    }
    return c;
}

// The timed loop, apart from the loading so that a profiler can collect it alone
// (callgrind --toggle-collect='*timedTraces*').
[[gnu::noinline]] void timedTraces(benchmark::State& state, const Case& c, float length, bool box) {
    EntityServices s;
    s.setTraceBsp(c.map.get());
    // The box is 20 units across in x and z and 54 tall in y from the point. A point trace uses
    // zero extents.
    const Vector3f lo = box ? Vector3f(-10, 0, -10) : Vector3f(), hi = box ? Vector3f(10, 54, 10) : Vector3f();
    size_t i = 0;
    for (auto _ : state) {
        const Vector3f& p = c.points[i];
        benchmark::DoNotOptimize(s.traceBox(p, p + c.dirs[i] * length, lo, hi, nullptr, CONTENTS_SOLID));
        // The index wraps after the last of the 4096 points, so long runs repeat the same traces
        // in order.
        if (++i == c.points.size())
            i = 0;
    }
    // Each iteration is one trace, so the items rate is traces per second.
    state.SetItemsProcessed(state.iterations());
}

void run(benchmark::State& state, const std::string& name, float length, bool box) {
    Case& c = load(name);
    if (!c.map || !c.map->isValid()) {
        state.SkipWithError("map not installed");
        return;
    }
    timedTraces(state, c, length, box);
}

}  // namespace

// Each map gets two cases: a 2.56-unit box move and an 8192-unit point trace.
#define TRACE_BENCH(map)                                                                            \
    static void BM_ShortBoxMove_##map(benchmark::State& s) { run(s, #map, 2.56f, true); }             \
    BENCHMARK(BM_ShortBoxMove_##map);                                                               \
    static void BM_LongPointTrace_##map(benchmark::State& s) { run(s, #map, 8192, false); }           \
    BENCHMARK(BM_LongPointTrace_##map);

TRACE_BENCH(oa_dm1)
TRACE_BENCH(ctf_compromise)
TRACE_BENCH(am_underworks2)

BENCHMARK_MAIN();
