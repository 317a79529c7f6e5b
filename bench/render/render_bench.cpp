// The renderer's own work per frame on oa_dm1 from its spawn point (visibility, batching and
// the calls to the device), on the recording device so that no GPU time is counted. The GPU
// frame time is measured by bench_render_gl.
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "RecordingVideodevice.h"
#include "tools/mapshot/MapshotSpawn.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"

namespace {

using namespace vok::scene;

bool mountOpenArena() {
    namespace fs = std::filesystem;
    if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
    std::vector<std::string> paks;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/share/games/openarena/baseoa", ec))
        if (e.path().extension() == ".pk3") paks.push_back(e.path().string());
    std::sort(paks.begin(), paks.end());
    bool any = false;
    for (const std::string& p : paks) any |= PHYSFS_mount(p.c_str(), nullptr, 0) != 0;
    return any;
}

void BM_RenderFrameOaDm1(benchmark::State& state) {
    if (!mountOpenArena()) {
        state.SkipWithError("OpenArena data is not installed");
        return;
    }
    RecordingVideodevice dev;
    DOT3Renderer renderer(dev);
    std::unique_ptr<Q3BSP> map(new Q3BSP("maps/oa_dm1.bsp", &renderer, nullptr, 1.0f));
    if (!map->isValid()) {
        state.SkipWithError("oa_dm1 does not load");
        return;
    }
    map->useFrustumCulling(state.range(0) != 0);
    std::unique_ptr<Camera> camera(new Camera("camera"));
    camera->viewport(0, 0, 640, 480);
    camera->calculatePerspective(90 * 0.017453292f, 1, 10000);
    const mapshot::Spawn spawn = mapshot::findSpawn(map->entities().STLstring());
    camera->position(spawn.origin + vok::math::Vector3f(0, 48, 0));
    vok::math::Quaternion yaw;
    yaw.generateFromEulerAngles(0, mapshot::yawForMapAngle(spawn.angle) * 0.01f, 0);
    camera->rotation(yaw);
    renderer.render(camera.get(), map.get());  // builds the map's buffers once
    for (auto _ : state) {
        dev.reset();
        dev.beginScene();
        renderer.render(camera.get(), map.get());
    }
    state.counters["drawcalls"] = renderer.lastStats().drawCalls;
    state.counters["faces"] = renderer.lastStats().visibleFaces;
}
BENCHMARK(BM_RenderFrameOaDm1)->ArgName("culling")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
