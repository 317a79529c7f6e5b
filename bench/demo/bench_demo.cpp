// Recording one tick with the player and 40 projectiles, and reading such ticks back from a
// 10-minute demo at 120 ticks per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "game/Entity.h"
#include "game/g_demo.h"
#include "game/g_local.h"

namespace {

constexpr int kEntities = 41;  // the player and 40 projectiles
// 10 minutes × 60 seconds × 120 ticks gives 72 000 ticks.
constexpr int kTicks = 10 * 60 * 120;

// Entities in the first slots, moving a little every tick as a run does.
struct World {
    World() {
        for (int i = 0; i < kEntities; ++i) {
            worldEntities[i] = new Entity(EntityServices());
            worldEntities[i]->setNumber(i);
            worldEntities[i]->origin() = vok::math::Vector3f(-1234.5f + i, 56.25f, 789.125f - i);
            worldEntities[i]->angles() = vok::math::Vector3f(-12.5f, 314.159f, 0);
            // push_front puts the entities in the list in the reverse order of their numbers.
            list.push_front(worldEntities[i]);
        }
        // The demo code reads the global slots and this count, not just the list.
        numWorldEntities = kEntities;
    }
    ~World() {
        for (int i = 0; i < kEntities; ++i) {
            delete worldEntities[i];
            worldEntities[i] = nullptr;
        }
        numWorldEntities = 0;
    }
    // Each tick x grows by 0.37 and yaw by 0.5. y cycles every 97 ticks in steps of 0.125, from
    // 56.25 up to 68.25 at tick 96.
    void move(int tick) {
        for (Entity* e : list) {
            e->origin().x += 0.37f;
            e->origin().y = 56.25f + static_cast<float>(tick % 97) * 0.125f;
            e->angles().y += 0.5f;
        }
    }
    EntityList list;
};

void BM_RecordTick(benchmark::State& state) {
    World world;
    std::ofstream out;
    out.open("bench_demo_record.vdm", std::ios::out | std::ios::trunc);
    G_WriteDemoHeader(out, "map1");
    std::int64_t t = 0;
    int tick = 0;
    for (auto _ : state) {
        world.move(tick++);
        G_WriteDemoRecord(out, t, world.list);
        // 83 is 10000/120 rounded down, close to the step between records in the ten-minute file.
        t += 83;
    }
    // -1 marks the end of the records.
    out << "-1";
    out.close();
    std::remove("bench_demo_record.vdm");
}
BENCHMARK(BM_RecordTick);

void BM_ReadTickOfTenMinutes(benchmark::State& state) {
    World world;
    std::ostringstream file;
    G_WriteDemoHeader(file, "map1");
    for (int tick = 0; tick < kTicks; ++tick) {
        world.move(tick);
        // Multiplying before dividing keeps the times from drifting: tick 1 gets 83 and tick 3
        // gets 250.
        G_WriteDemoRecord(file, static_cast<std::int64_t>(tick) * 10000 / 120, world.list);
    }
    file << "-1";
    const std::string text = file.str();
    {
        // The scope closes the stream, so the whole text is on disk before it is read.
        std::ofstream out("bench_demo_play.vdm", std::ios::out | std::ios::trunc);
        out << text;
    }
    std::ifstream in;
    std::int64_t t = 0;
    for (auto _ : state) {
        // The stream is reopened on the first pass and whenever a read fails at the end of the
        // file. The reopening and skipping of the three header words are untimed; the first record
        // is then read in timed code.
        if (!in.is_open() || !G_ReadDemoRecord(in, t)) {
            state.PauseTiming();
            in.close();
            in.clear();
            in.open("bench_demo_play.vdm");
            std::string word, version, map;
            in >> word >> version >> map;
            state.ResumeTiming();
            G_ReadDemoRecord(in, t);
        }
    }
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["ticks"] = kTicks;
    std::remove("bench_demo_play.vdm");
}
BENCHMARK(BM_ReadTickOfTenMinutes);

}  // namespace

BENCHMARK_MAIN();
