// Speed of the game world. Run from the run folder (build/bin): the map loads read its
// "varuredir" and "maps/", and the OpenArena archives when they are installed.
#include <benchmark/benchmark.h>

#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "RecordingVideodevice.h"
#include "game/g_local.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "tools/mapc/mapc.h"
#include "vok/base/Log.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "tests/support/OpenArena.h"

namespace fs = std::filesystem;
using vok::math::Vector3f;

namespace {


// A player for the benchmarks: stands where it is, asks for the touch pass every tick.
class BenchPlayer : public Entity {
public:
    explicit BenchPlayer(const EntityServices& s) : Entity(s) {
        classname_ = "player";
        setBounds(Vector3f(-15, 0, -15), Vector3f(15, 56, 15));
    }
    void think() override {
        Entity::think();
        services.addTouchCheck(this);
    }
};

// A plain entity that moves a little every tick; every hundredth asks for the touch pass.
class Drifter : public Entity {
public:
    explicit Drifter(const EntityServices& s) : Entity(s) { setBounds(Vector3f(-8, -8, -8), Vector3f(8, 8, 8)); }
    void think() override {
        Entity::think();
        origin_.x += 0.01f;
        if (number() % 100 == 0) services.addTouchCheck(this);
    }
};

// The world the game runs in: PhysicsFS with the base folder (and the OpenArena archives), the
// recording device, the console, the camera and the renderer, G_Init.
struct World {
    RecordingVideodevice device;
    bool openArena = false;

    World() {
        PHYSFS_init(nullptr);
        PHYSFS_mount("./varuredir", nullptr, 1);
        openArena = openarena::mount();
        videodevice = &device;
        C_InitConsole(&device, "console/background2.jpg", "../bin/bluehighway.ttf");
        camera = new vok::scene::Camera("camera");
        camera->viewport(0, 0, 640, 480);
        renderer = new vok::scene::DOT3Renderer(device);
        G_Init(&device, nullptr);
        G_RegisterEntityClass("Player", [](EntityServices* s) -> Entity* { return new BenchPlayer(*s); });
    }
};

World& world() {
    static World w;
    return w;
}

// The entity string of the installed OpenArena map that has the longest one.
const std::string& largestOpenArenaEntities(std::string& mapName) {
    static std::string text, name;
    if (text.empty() && world().openArena) {
        char** files = PHYSFS_enumerateFiles("maps");
        for (char** f = files; f && *f; ++f) {
            const std::string file = *f;
            if (file.size() < 4 || file.compare(file.size() - 4, 4, ".bsp") != 0) continue;
            vok::scene::Q3BSP map("maps/" + file, nullptr, nullptr, 1.0f);
            if (map.isValid() && map.entities().length() > text.size()) {
                text = map.entities().STLstring();
                name = file;
            }
        }
        PHYSFS_freeList(files);
    }
    mapName = name;
    return text;
}

void BM_LoadEntitiesLargestOpenArena(benchmark::State& state) {
    std::string name;
    const std::string& text = largestOpenArenaEntities(name);
    if (text.empty()) {
        state.SkipWithError("OpenArena maps are not installed");
        return;
    }
    // Every class of the text is a plain entity, so that every block is created, keyed and spawned.
    std::set<std::string> classes;
    for (const EntityBlock& block : G_ParseEntityString(text).blocks)
        for (const EntityPair& pair : block.pairs)
            if (pair.key == "classname") classes.insert(pair.value);
    for (const std::string& cls : classes) G_RegisterEntityClass(cls, createEntity);
    EntityServices services;
    for (auto _ : state) {
        G_LoadEntities(text, &services);
        benchmark::DoNotOptimize(numWorldEntities);
        state.PauseTiming();
        G_FreeEntities();
        state.ResumeTiming();
    }
    state.SetLabel(name + ", " + std::to_string(text.size()) + " bytes, " + std::to_string(classes.size()) +
                   " classes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadEntitiesLargestOpenArena)->Unit(benchmark::kMicrosecond);

void BM_ParseLargestOpenArena(benchmark::State& state) {
    std::string name;
    const std::string& text = largestOpenArenaEntities(name);
    if (text.empty()) {
        state.SkipWithError("OpenArena maps are not installed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(G_ParseEntityString(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargestOpenArena)->Unit(benchmark::kMicrosecond);

// One tick of map1 with 1000 entities: the player, the map's own, and drifting points.
void BM_TickWith1000Entities(benchmark::State& state) {
    World& w = world();
    (void)w;
    C_ExecuteLine("map map1");
    if (!playerEntity) {
        state.SkipWithError("map1 did not load");
        return;
    }
    G_RegisterEntityClass("bench_drifter", [](EntityServices* s) -> Entity* { return new Drifter(*s); });
    while (numWorldEntities < 1000) {
        Entity* e = playerEntity->services.spawnEntity("bench_drifter");
        e->setOrigin(Vector3f(static_cast<float>(numWorldEntities % 40) * 20, 0,
                              static_cast<float>(numWorldEntities / 40) * 20));
    }
    for (auto _ : state) G_RunFrame();
    state.SetLabel(std::to_string(numWorldEntities) + " entities, " + std::to_string(touchCheckList.size()) +
                   " in the touch pass");
    G_UnloadMap();
}
BENCHMARK(BM_TickWith1000Entities)->Unit(benchmark::kMicrosecond);

// "map NAME" (map, entities, player, sky, level shots) and the first frame, which builds the
// map's textures, lightmaps and patch meshes in the renderer.
void BM_MapLoad(benchmark::State& state, const char* name) {
    World& w = world();
    if (std::string(name).rfind("oa_", 0) == 0 && !w.openArena) {
        state.SkipWithError("OpenArena maps are not installed");
        return;
    }
    for (auto _ : state) {
        C_ExecuteLine(std::string("map ") + name);
        if (!playerEntity) {
            state.SkipWithError("the map did not load");
            break;
        }
        G_Frame(0, 0, 0);
        state.PauseTiming();
        G_UnloadMap();
        w.device.reset();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_MapLoad, map1, "map1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapLoad, oa_dm1, "oa_dm1")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
