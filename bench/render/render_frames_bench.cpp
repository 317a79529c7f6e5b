// Real frame times of the map renderer through the OpenGL plug-in at 640x480 (run under an X
// server; Mesa's llvmpipe with LIBGL_ALWAYS_SOFTWARE=1). A frame is what mapshot times: begin,
// clear, render, end, present. Each case prints the median frame time ("median_ms") and the
// draw calls per frame; the sweeps render every spawn point of a map in turn (yaw of the
// spawn, eye 48 units up) and take the median over all their frames.
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/mapshot/MapshotSpawn.h"
#include "vok/base/Dynobject.h"
#include "vok/math/Quaternion.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/video/Videodevice.h"
#include "tests/support/OpenArena.h"

namespace {

using vok::math::Vector3f;
using vok::scene::Q3BSP;

// Each Camera case runs exactly this many iterations, so its median_ms is taken over 500 timed
// frames of one view.
constexpr int kFramesPerCamera = 500;
// Because runViews steps through the views in turn, each spawn point gets this many timed frames:
// a map with 12 spawns runs 480 iterations.
constexpr int kFramesPerSpawn = 40;

// The eye and two angles of one frame; frame builds a separate quaternion for each angle and
// multiplies them pitch first.
struct View {
    Vector3f eye;
    float pitch = 0, yaw = 0;  // 1/100 radian, as mapshot's --camera
};

// One window, one renderer and the maps, shared by every case.
class Stage {
public:
    // This function-local static is first built from registerAll, before benchmark::Initialize, so
    // the window opens and the maps load before any case runs.
    static Stage& get() {
        static Stage stage;
        return stage;
    }
    // The renderer was built on *device_, so it and the maps are released before the device is
    // deleted.
    ~Stage() {
        renderer_.reset();
        maps_.clear();
        delete device_;
    }
    // This is false when the plug-in, its factory or the window failed; renderer_ and camera_ are
    // then null, so callers check it before map() or frame().
    bool ok() const { return device_ != nullptr; }

    // Results are memoized by name, failures included: an invalid map is stored as null, so a
    // missing map is tried only once. No renderer is passed at load.
    Q3BSP* map(const std::string& name) {
        auto it = maps_.find(name);
        if (it != maps_.end()) return it->second.get();
        std::unique_ptr<Q3BSP> m(new Q3BSP("maps/" + name + ".bsp", nullptr, nullptr, 1.0f));
        if (!m->isValid()) m.reset();
        return (maps_[name] = std::move(m)).get();
    }

    // One timed frame; returns milliseconds and sets the frame's draw calls.
    double frame(Q3BSP& map, const View& v, unsigned& drawCalls) {
        // The camera is posed before t0, so only the device work and the render fall inside the
        // timing.
        camera_->position(v.eye);
        vok::math::Quaternion qp, qy;
        // With pitch 0 and yaw 157.08, the angles are 0 and 1.5708 radians, a quarter turn.
        qp.generateFromEulerAngles(v.pitch * 0.01f, 0, 0);
        qy.generateFromEulerAngles(0, v.yaw * 0.01f, 0);
        camera_->rotation(qp * qy);
        // The timed span runs from beginScene through present; handleWindowEvents comes after t1
        // and is not counted.
        const auto t0 = std::chrono::steady_clock::now();
        device_->beginScene();
        device_->clear(vok::video::CLEAR_COLOR | vok::video::CLEAR_DEPTH, vok::base::Float4(0, 0, 0, 0), 1.0f, 0);
        renderer_->render(camera_.get(), &map);
        device_->endScene();
        // The count is read after endScene and before present.
        drawCalls = device_->drawCallCount();
        device_->present();
        const auto t1 = std::chrono::steady_clock::now();
        device_->handleWindowEvents();
        return std::chrono::duration<double, std::milli>(t1 - t0).count();
    }

private:
    // The mount result is ignored: missing data shows up later as a map that does not load. Any
    // failure in the device steps leaves device_ null, so ok() is false and every case skips.
    Stage() {
        openarena::mount();

        library_ = std::make_unique<vok::base::Dynobject>("opengldrv.so");
        auto create = reinterpret_cast<CreateVideodeviceInstanceFn>(library_->function("createVideodeviceInstance"));
        if (!create) return;
        device_ = create();
        if (!device_) return;
        device_->init(640, 480, "bench_render_frames", false, 0, 0, vok::video::COLORFMT_RGBA8888,
                      vok::video::DEPTHFMT_D24, 60, false);
        if (!device_->isValid()) {
            delete device_;
            device_ = nullptr;
            return;
        }
        for (int stage = 0; stage < 2; ++stage)
            for (int parameter = 0; parameter < 3; ++parameter) device_->samplerStageParameter(stage, parameter, 2);
        renderer_ = std::make_unique<vok::scene::DOT3Renderer>(*device_);
        camera_ = std::make_unique<vok::scene::Camera>("camera");
        // The viewport takes the size the device reports, not the requested 640x480.
        camera_->viewport(0, 0, device_->displayWidth(), device_->displayHeight());
        camera_->calculatePerspective(90 * 0.017453292f, 1, 10000);
    }

    std::unique_ptr<vok::base::Dynobject> library_;
    vok::video::Videodevice* device_ = nullptr;
    std::unique_ptr<vok::scene::DOT3Renderer> renderer_;
    std::unique_ptr<vok::scene::Camera> camera_;
    std::map<std::string, std::unique_ptr<Q3BSP>> maps_;
};

// v is taken by value, so sorting leaves the caller's vector alone; an empty vector gives 0. For
// example, {3,1,2} gives 2 and {4,1,3,2} gives (2+3)/2 = 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Renders the views in turn, one frame per iteration, after one untimed frame of each.
void runViews(benchmark::State& state, const std::string& name, const std::vector<View>& views) {
    // ok() is checked first, so the skip message can tell a missing window from a map that does
    // not load.
    Stage& stage = Stage::get();
    Q3BSP* map = stage.ok() ? stage.map(name) : nullptr;
    if (!map || views.empty()) {
        state.SkipWithError(stage.ok() ? ("maps/" + name + ".bsp does not load").c_str() : "no OpenGL window");
        return;
    }
    unsigned calls = 0;
    // Each view gets one untimed warm-up frame, which keeps first-use costs out of the times; its
    // draw-call count is discarded.
    for (const View& v : views) stage.frame(*map, v, calls);
    std::vector<double> times;
    double totalCalls = 0;
    std::size_t next = 0;
    // Views are taken round-robin: with 3 views, 7 iterations render views 0,1,2,0,1,2,0.
    for (auto _ : state) {
        times.push_back(stage.frame(*map, views[next], calls));
        totalCalls += calls;
        next = (next + 1) % views.size();
    }
    // A median is less moved by a few slow frames than the mean that the library reports as the
    // time.
    state.counters["median_ms"] = median(times);
    // This is the mean number of draw calls per timed frame, guarded against zero iterations.
    state.counters["drawcalls"] = times.empty() ? 0 : totalCalls / double(times.size());
    state.counters["views"] = double(views.size());
}

void BM_Camera(benchmark::State& state, const char* name, View view) { runViews(state, name, {view}); }

// When the stage or the map fails, views stays empty and runViews reports the skip.
void BM_SpawnSweep(benchmark::State& state, const char* name) {
    std::vector<View> views;
    if (Stage::get().ok())
        if (Q3BSP* map = Stage::get().map(name))
            for (const mapshot::Spawn& s : mapshot::findSpawns(map->entities().STLstring()))
                views.push_back({s.origin + Vector3f(0, 48, 0), 0, mapshot::yawForMapAngle(s.angle)});
    runViews(state, name, views);
}

// Cases are registered before benchmark::Initialize so that the filter sees their names. Maps are
// loaded here because a sweep's iteration count depends on its number of spawns.
void registerAll() {
    benchmark::RegisterBenchmark("Camera/oa_dm1", BM_Camera, "oa_dm1", View{{-576, 51, -752}, 0, 157.08f})
        ->Iterations(kFramesPerCamera)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Camera/oacmpdm1", BM_Camera, "oacmpdm1", View{{-1248, 51, 576}, 0, 471.24f})
        ->Iterations(kFramesPerCamera)->Unit(benchmark::kMillisecond);
    for (const char* name : {"oa_dm1", "oacmpdm1", "ctf_compromise"}) {
        Q3BSP* map = Stage::get().ok() ? Stage::get().map(name) : nullptr;
        // A map that fails counts as one spawn, and max() turns zero spawns into one, so every
        // sweep is still registered; a failed map then skips at run time.
        const std::size_t spawns = map ? mapshot::findSpawns(map->entities().STLstring()).size() : 1;
        benchmark::RegisterBenchmark((std::string("SpawnSweep/") + name).c_str(), BM_SpawnSweep, name)
            ->Iterations(static_cast<benchmark::IterationCount>(std::max<std::size_t>(spawns, 1) * kFramesPerSpawn))
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

// registerAll must run before benchmark::Initialize.
int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
