// PH_Frame running one step with 50 brush-model props in a room (after they have landed), and
// Player::think of a player running forward through oa_dm1 from its spawn points.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/BspTesting.h"
#include "tests/support/OpenArena.h"
#include "game/Player.h"
#include "game/entity_string.h"
#include "game/g_classutil.h"
#include "game/g_local.h"
#include "game/physics.h"
#include "shell/angles.h"
#include "tools/mapc/mapc.h"
#include "vok/scene/Q3BSP.h"
#include "tests/support/MapText.h"
#include "tests/support/GameClock.h"

using vok::math::Vector3f;
using vok::scene::Q3BSP;

namespace {

// A brush-model prop whose fall step saves the last velocity and then adds 800 units per second
// squared of downward speed on y.
class Prop : public Entity {
public:
    explicit Prop(const EntityServices& s) : Entity(s) { classname_ = "phys_model"; }
    // The caller passes the same dt as the frame time, 2 * PH_STEP here.
    void fall(float dt) {
        previousVelocity_ = velocity_;
        velocity_.y -= 800 * dt;
    }
};

void BM_PhysicsFrame50Props(benchmark::State& state) {
    // The room is 1024 units square inside 16-unit walls and 512 units high.
    std::string text = "{\n\"classname\" \"worldspawn\"\n" + maptext::Box({-528, -528, -16}, {528, 528, 0}) +
                       maptext::Box({-528, -528, 512}, {528, 528, 528}) + maptext::Box({-528, -528, 0}, {-512, 528, 512}) +
                       maptext::Box({512, -528, 0}, {528, 528, 512}) + maptext::Box({-512, -528, 0}, {512, -512, 512}) +
                       maptext::Box({-512, 512, 0}, {512, 528, 512}) + "}\n";
    for (int i = 0; i < 50; ++i) {
        // The props form a 10 × 5 grid 80 units apart. x runs from -400 to 320 and y from -200 to
        // 120, with the base height cycling 40, 80, 120 so neighbours do not start level.
        const double x = -400 + (i % 10) * 80, y = -200 + (i / 10) * 80, z = 40 + (i % 3) * 40;
        text += "{\n\"classname\" \"phys_model\"\n" + maptext::Box({x, y, z}, {x + 32, y + 32, z + 32}) + "}\n";
    }
    mapc::CompileResult r = mapc::MAPC_Compile(text);
    auto map = std::make_unique<Q3BSP>(r.bsp.data(), r.bsp.size(), "props", nullptr, nullptr, 1.0f);
    if (!r.ok || !map->isValid()) {
        state.SkipWithError("map did not compile");
        return;
    }
    PH_Init();
    PH_LoadWorld(map.get());
    EntityServices services(map.get(), nullptr, nullptr);
    std::vector<std::unique_ptr<Prop>> props;
    // Models *1 to *50 are the props in the order they appear in the text; model 0 is the world.
    for (int i = 1; i <= 50; ++i) {
        auto p = std::make_unique<Prop>(services);
        p->setKey("model", "*" + std::to_string(i));
        const auto& m = map->BSPModels()[i];
        // The prop is placed at the centre of its model's bounds.
        p->setModelOffset((m.mins + m.maxs) * 0.5f);
        PH_AddBspModel(p.get());
        props.push_back(std::move(p));
    }
    setFrameTimes(2 * PH_STEP, 2 * PH_STEP);
    auto frame = [&] {
        for (auto& p : props) p->fall(2 * PH_STEP);
        // The accumulator is reset before each frame, so every timed frame starts from the same
        // state with no carried remainder.
        physicsTimeAccumulator = 0;
        PH_Frame();
    };
    // These 240 frames run before the timed loop, so only steps of resting props are measured.
    for (int i = 0; i < 240; ++i) frame();  // the props land and settle
    for (auto _ : state) frame();
    props.clear();
    PH_Shutdown();
}
BENCHMARK(BM_PhysicsFrame50Props);

void BM_PlayerThink(benchmark::State& state) {
    openarena::mount();
    std::vector<unsigned char> file = bsptest::readFile("maps/oa_dm1.bsp");
    Q3BSP map(file.data(), file.size(), "oa_dm1", nullptr, nullptr, 1.0f);
    if (!map.isValid()) {
        state.SkipWithError("oa_dm1 is not installed");
        return;
    }
    std::vector<Vector3f> spawns;
    // The origins of the info_player_deathmatch blocks become spawn points, converted from map to
    // world coordinates.
    for (const EntityBlock& block : G_ParseEntityString(map.entities().STLstring()).blocks) {
        std::string cls, origin;
        for (const EntityPair& p : block.pairs) {
            if (p.key == "classname") cls = p.value;
            if (p.key == "origin") origin = p.value;
        }
        if (cls != "info_player_deathmatch") continue;
        Vector3f o = G_ReadFloat3(origin);
        spawns.push_back(Q3ToWorld(o));
    }
    // The table is emptied so no entity left by an earlier benchmark is tied to this map's models.
    modelEntityTable.clear();
    EntityServices services(&map, nullptr, nullptr);
    Player player(services);
    player.inputBits = PLAYER_FORWARD;
    // Ticks are 1/120 s, so 240 ticks are two seconds of running.
    setFrameTimes(1.0f / 120, 1.0f / 120);
    size_t tick = 0, spawn = 0;
    for (auto _ : state) {
        // Every 240 ticks the player restarts from rest at the next spawn point, cycling through
        // the list, so the run covers many parts of the map.
        if (tick++ % 240 == 0) {
            player.origin() = spawns[spawn++ % spawns.size()];
            player.setVelocity(Vector3f(0, 0, 0));
        }
        player.think();
        // Lists filled during think are cleared each tick, so they do not grow across iterations.
        G_ClearFrameLists();
    }
}
BENCHMARK(BM_PlayerThink);

}  // namespace

BENCHMARK_MAIN();
