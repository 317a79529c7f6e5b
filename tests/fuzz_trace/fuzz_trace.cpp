// libFuzzer target: box traces through any map that the loader accepts. The input is a map
// file; a grid of point and box traces runs through it, with model 1 (when there is one)
// carried by a turned and moved "phys_model" entity. Nothing may read outside the map's arrays.
#include <cstddef>
#include <cstdint>

#include "game/g_local.h"
#include "vok/scene/Q3BSP.h"

using vok::math::Vector3f;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vok::scene::Q3BSP map(data, size, "maps/fuzz.bsp", nullptr, nullptr, 1.0f);
    if (!map.isValid())
        return 0;
    EntityServices services;
    services.setTraceBsp(&map);
    Entity prop(services);
    modelEntityTable.clear();
    if (map.numBSPModels() > 1) {
        prop.classname() = "phys_model";
        prop.setKey("model", "*1");
        prop.setModelOffset(Vector3f(8, 16, -8));
        float m[16] = {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 5, -3, 2, 1};
        prop.transform().clone(m);
        modelEntityTable[1] = &prop;
    }
    const vok::scene::BSPModel& world = map.BSPModels()[0];
    const Vector3f lo(-10, 0, -10), hi(10, 54, 10);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float u = i / 3.0f, v = j / 3.0f;
            Vector3f a(world.mins.x + (world.maxs.x - world.mins.x) * u, world.mins.y + (world.maxs.y - world.mins.y) * v,
                       world.mins.z + (world.maxs.z - world.mins.z) * (1 - u));
            Vector3f b(world.maxs.x - (world.maxs.x - world.mins.x) * v, world.mins.y + (world.maxs.y - world.mins.y) * u,
                       world.mins.z + (world.maxs.z - world.mins.z) * v);
            services.traceBox(a, b, Vector3f(), Vector3f(), nullptr, vok::scene::CONTENTS_SOLID);
            services.traceBox(a, a + (b - a) * 0.01f, lo, hi, nullptr, -1);
            services.traceBox(b, b, lo, hi, nullptr, vok::scene::CONTENTS_SOLID);
        }
    modelEntityTable.clear();
    return 0;
}
