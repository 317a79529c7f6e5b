// The renderer's own work per frame on oa_dm1 from its spawn point and on oacmpdm1 from a fixed
// eye (visibility, batching and the calls to the device), and a map's first frame after each
// load, on the recording device so that no GPU time is counted. The real frame time is
// measured by bench_render_gl.
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "RecordingVideodevice.h"
#include "tools/mapshot/MapshotSpawn.h"
#include "vok/math/Degrees.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "tests/support/OpenArena.h"

namespace {

using namespace vok::scene;

// A map from its last spawn point (eye 48 units up, the spawn's yaw) or from a fixed eye and
// yaw (1/100 radian).
void renderFrames(benchmark::State& state, const char* name, bool atSpawn, vok::math::Vector3f eye, float yaw) {
    if (!openarena::mount()) {
        state.SkipWithError("OpenArena data is not installed");
        return;
    }
    RecordingVideodevice dev;
    DOT3Renderer renderer(dev);
    std::unique_ptr<Q3BSP> map(new Q3BSP(std::string("maps/") + name + ".bsp", &renderer, nullptr, 1.0f));
    if (!map->isValid()) {
        state.SkipWithError("the map does not load");
        return;
    }
    map->useFrustumCulling(state.range(0) != 0);
    std::unique_ptr<Camera> camera(new Camera("camera"));
    camera->viewport(0, 0, 640, 480);
    camera->calculatePerspective(90 * vok::math::kRadiansPerDegree, 1, 10000);
    if (atSpawn) {
        const mapshot::Spawn spawn = mapshot::findSpawn(map->entities().STLstring());
        eye = spawn.origin + vok::math::Vector3f(0, 48, 0);
        yaw = mapshot::yawForMapAngle(spawn.angle);
    }
    camera->position(eye);
    vok::math::Quaternion q;
    q.generateFromEulerAngles(0, yaw * 0.01f, 0);
    camera->rotation(q);
    renderer.render(camera.get(), map.get());  // builds the map's buffers once
    for (auto _ : state) {
        dev.reset();
        dev.beginScene();
        renderer.render(camera.get(), map.get());
    }
    state.counters["drawcalls"] = renderer.lastStats().drawCalls;
    state.counters["faces"] = renderer.lastStats().visibleFaces;
    unsigned indices = 0;
    for (const auto& d : dev.draws) indices += d.count;
    state.counters["triangles"] = indices / 3;
}

void BM_RenderFrameOaDm1(benchmark::State& state) { renderFrames(state, "oa_dm1", true, {}, 0); }
BENCHMARK(BM_RenderFrameOaDm1)->ArgName("culling")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_RenderFrameOacmpdm1(benchmark::State& state) {
    renderFrames(state, "oacmpdm1", false, {-1248, 51, 576}, 471.24f);
}
BENCHMARK(BM_RenderFrameOacmpdm1)->ArgName("culling")->Arg(1)->Unit(benchmark::kMicrosecond);

// A map load as the game runs it, from the map in memory to its first frame, with the renderer
// kept from load to load: the first frame builds the map's device data and reads the shader
// scripts if the search path changed.
void BM_LoadAndFirstFrameOaDm1(benchmark::State& state) {
    if (!openarena::mount()) {
        state.SkipWithError("OpenArena data is not installed");
        return;
    }
    PHYSFS_File* f = PHYSFS_openRead("maps/oa_dm1.bsp");
    if (!f) {
        state.SkipWithError("oa_dm1 is missing");
        return;
    }
    std::vector<unsigned char> file(static_cast<std::size_t>(PHYSFS_fileLength(f)));
    PHYSFS_readBytes(f, file.data(), file.size());
    PHYSFS_close(f);
    RecordingVideodevice dev;
    DOT3Renderer renderer(dev);
    std::unique_ptr<Camera> camera(new Camera("camera"));
    camera->viewport(0, 0, 640, 480);
    camera->calculatePerspective(90 * vok::math::kRadiansPerDegree, 1, 10000);
    auto loadAndRender = [&] {
        Q3BSP map(file.data(), file.size(), "maps/oa_dm1.bsp", &renderer, nullptr, 1.0f);
        dev.reset();
        dev.beginScene();
        renderer.render(camera.get(), &map);
    };
    loadAndRender();  // the renderer's first map decodes the textures, which it keeps
    const unsigned scansBefore = renderer.shaderScans();
    for (auto _ : state) loadAndRender();
    state.counters["shaderScansPerLoad"] =
        static_cast<double>(renderer.shaderScans() - scansBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoadAndFirstFrameOaDm1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
