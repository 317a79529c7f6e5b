// A 10-minute demo at 120 ticks a second with the player and 40 projectiles: its size, and the
// lag of its records while the demo step plays it back at the recorded pace. The lag of a
// record is how far the demo clock has passed its time when a step reads it; a step that comes
// in time reads the record early and holds the frame until it is due (lag 0). Nothing but the
// demo step runs in the frame here, so a game's frame work adds to these figures.
//
// Usage: demo_pace [seconds of demo, default 600]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "game/Entity.h"
#include "game/g_demo.h"
#include "game/g_local.h"

namespace {

constexpr int kEntities = 41;
constexpr int kTicksPerSecond = 120;

std::int64_t recordTime(int tick) { return static_cast<std::int64_t>(tick) * 10000 / kTicksPerSecond; }

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    const int ticks = seconds * kTicksPerSecond;

    EntityList list;
    for (int i = 0; i < kEntities; ++i) {
        worldEntities[i] = new Entity(EntityServices());
        worldEntities[i]->setNumber(i);
        list.push_front(worldEntities[i]);
    }
    numWorldEntities = kEntities;
    Entity* marker = worldEntities[0];  // its roll carries the tick number

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("velto_demo_pace_" + std::to_string(getpid()) + ".vdm");
    {
        std::ofstream out(file, std::ios::out | std::ios::trunc);
        G_WriteDemoHeader(out, "map1");
        for (int tick = 0; tick < ticks; ++tick) {
            for (Entity* e : list) {
                const float n = static_cast<float>(e->number());
                e->origin() = vok::math::Vector3f(-1234.567f + 0.37f * tick + n, 56.25f + (tick % 97) * 0.125f,
                                                  789.125f - 0.0625f * tick - n);
                e->angles() = vok::math::Vector3f(-12.5f + (tick % 50) * 0.01f, 314.159f + 0.5f * tick, 0);
            }
            marker->angles().z = static_cast<float>(tick);
            G_WriteDemoRecord(out, recordTime(tick), list);
        }
        out << "-1";
    }
    const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;

    demoInFile.clear();
    demoInFile.open(file);
    std::string magic, version, map;
    demoInFile >> magic >> version >> map;
    demoState = DEMO_PLAYING;
    demoTimer.update();
    demoTimer.startMark = demoTimer.tickCount;

    marker->angles().z = -1;
    int applied = -1;  // the last tick applied
    double maxLag = 0, lagSum = 0;
    int late = 0, lateOverMs = 0, steps = 0, maxLagTick = 0;
    while (applied < ticks - 1) {
        demoTimer.update();
        const double lag = G_DemoTime() - static_cast<double>(recordTime(applied + 1));  // 1/10000 s
        G_DemoStep();
        ++steps;
        if (demoState != DEMO_PLAYING) {  // the file ended early: the stop freed the entities
            std::fprintf(stderr, "playback ended after tick %d of %d\n", applied, ticks);
            return 1;
        }
        if (lag > 0) {
            ++late;
            lagSum += lag;
            if (lag > maxLag) {
                maxLag = lag;
                maxLagTick = applied + 1;
            }
            if (lag > 10) ++lateOverMs;
        }
        const int now = static_cast<int>(marker->angles().z);
        if (now <= applied) {
            std::fprintf(stderr, "playback did not advance past tick %d\n", applied);
            return 1;
        }
        applied = now;
    }
    demoInFile.close();
    demoState = DEMO_IDLE;
    std::filesystem::remove(file);

    std::printf("demo of %d s at %d ticks a second, %d entities: %.1f MB (%.1f bytes a tick)\n", seconds,
                kTicksPerSecond, kEntities, megabytes, megabytes * 1e6 / ticks);
    std::printf("played in %d steps; records read late: %d (%d by more than 1 ms); largest lag %.2f ms (tick %d), "
                "mean lag of the late ones %.3f ms\n",
                steps, late, lateOverMs, maxLag / 10, maxLagTick, late ? lagSum / late / 10 : 0.0);
    for (int i = 0; i < kEntities; ++i) {
        delete worldEntities[i];
        worldEntities[i] = nullptr;
    }
    numWorldEntities = 0;
    return 0;
}
