// libFuzzer target: the physics world built from any map that the loader accepts. The input is a
// map file; the world gets the map's static mesh, a body for each brush model (the first 16) and
// a player box, and runs a second of steps. Nothing may read outside the map's
// arrays.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/g_local.h"
#include "game/physics.h"
#include "vok/base/Log.h"
#include "vok/scene/Q3BSP.h"

using vok::math::Vector3f;

namespace {

constexpr int kMaxModels = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vok::scene::Q3BSP map(data, size, "maps/fuzz.bsp", nullptr, nullptr, 1.0f);
    if (!map.isValid()) return 0;
    vok::base::MemStreamable log;
    vok::base::logstream(log);

    PH_Init();
    PH_LoadWorld(&map);
    EntityServices services;
    services.setTraceBsp(&map);
    std::vector<std::unique_ptr<Entity>> props;
    for (int i = 1; i < map.numBSPModels() && i <= kMaxModels; ++i) {
        auto prop = std::make_unique<Entity>(services);
        prop->classname() = "phys_model";
        prop->setKey("model", ("*" + std::to_string(i)).c_str());
        PH_AddBspModel(prop.get());
        props.push_back(std::move(prop));
    }
    const vok::scene::BSPModel& world = map.BSPModels()[0];
    const Vector3f middle = (world.mins + world.maxs) * 0.5f;
    PH_CreatePlayerBody(middle, Vector3f(30, 56, 30));
    for (int step = 0; step < 30; ++step) PH_StepAccumulated(1 / 30.0f);

    PH_DestroyAllBodies();
    PH_Shutdown();
    physicsBsp = nullptr;
    vok::base::resetLogstream();
    return 0;
}
