// map1 crowded with 50 props (its own 7 and 43 more hung in the air of the prop hall), 20
// grenades and 20 rockets in flight: one game tick ("Tick", crowd 0 is map1 as shipped), and
// the frame of that scene from a fixed camera in the prop hall against the bare map ("Frame",
// scene 0 the map alone, 1 the crowd). "Cpu" runs on the recording device, "Gl" on the OpenGL
// plug-in at 640 x 480 (target bench_classes_frames runs it under Xvfb).
//
// The scene is restarted every 50 ticks (0.5 s of game time, untimed), so the projectiles are
// always in flight: no grenade's fuse runs out and no rocket reaches a wall.
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "RecordingVideodevice.h"
#include "game/g_local.h"
#include "shell/angles.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "tools/mapc/mapc.h"
#include "ui/ui.h"
#include "vok/base/Dynobject.h"
#include "vok/base/Log.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/video/Draw2DCache.h"
#include "tests/support/GameSide.h"
#include "tests/support/MapText.h"
#include "tests/support/GameClock.h"

namespace {

using vok::math::Vector3f;
namespace fs = std::filesystem;

constexpr float kTick = 0.01f;
constexpr int kTicksPerScene = 50;

// maps/map1crowd.bsp in a folder of its own, put in front of the search path: map1 with 43
// more props above the floor of the prop hall.
bool buildCrowdMap() {
    static int built = -1;
    if (built >= 0) return built == 1;
    built = 0;
    std::ifstream in(MAP1_SOURCE);
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    for (int i = 0; i < 43; i++) {
        const double x = -330 + 60 * (i % 11), y = -40 - 60 * (i / 11), z = 260 + 40 * (i % 3);
        source += "{\n\"classname\" \"phys_model\"\n" + maptext::Box({x - 16, y - 16, z}, {x + 16, y + 16, z + 48}, "velto/crate") + "}\n";
    }
    mapc::CompileResult r = mapc::MAPC_Compile(source);
    if (!r.ok) return false;
    fs::path dir = fs::temp_directory_path() / ("velto_bench_classes_" + std::to_string(::getpid()));
    fs::create_directories(dir / "maps");
    std::ofstream(dir / "maps" / "map1crowd.bsp", std::ios::binary)
        .write(reinterpret_cast<const char*>(r.bsp.data()), static_cast<std::streamsize>(r.bsp.size()));
    if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
    if (!PHYSFS_mount(dir.string().c_str(), nullptr, 0)) return false;
    built = 1;
    return true;
}

// The game side of the program on a device, in the run folder.
class World {
public:
    explicit World(vok::video::Videodevice& dev) {
        fs::current_path(VELTO_RUN_FOLDER);
        if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
        PHYSFS_mount("./varuredir", nullptr, 1);
        startGameSide(dev);
        camera->viewport(0, 0, dev.displayWidth(), dev.displayHeight());
        HUD_Init();
    }
    ~World() {
        C_ExecuteLine("mainmenu");
        stopGameSide();
    }
    bool load(const char* name) {
        C_ExecuteLine(std::string("map ") + name);
        return worldBsp && worldBsp->isValid() && playerEntity;
    }
    // 20 grenades thrown up across the prop hall, 20 rockets flying along it towards +x.
    void addProjectiles() {
        EntityServices& s = playerEntity->services;
        for (int i = 0; i < 20; i++) {
            Entity* g = s.spawnEntity("ent_grenade");
            if (!g) return;
            g->setOrigin(mapPoint(-300 + 30 * i, 150 - 20 * (i % 5), 260));
            g->setAngles({-60, 40.0f * i, 0});
            g->spawn();
        }
        for (int i = 0; i < 20; i++) {
            Entity* r = s.spawnEntity("ent_rocket");
            if (!r) return;
            r->setOrigin(mapPoint(-360, 200 - 40 * i, 300 + 5 * (i % 4)));
            r->setAngles({0, 157, 0});
            r->spawn();
        }
    }
    void restart() {
        G_RestartMap();
        addProjectiles();
    }
    void tick() {
        primeFrameTime(kTick);
        G_UpdateFrameTime();
        G_RunFrame();
    }
    // The fixed camera: standing in the prop hall at map (0, 400, 320), looking down the hall.
    void placeCamera() {
        camera->calculatePerspective(90 * 0.017453292f, 1, 10000);
        G_SetCameraAngles(15, 0, 0, camera);
        camera->position(mapPoint(0, 400, 320));
    }
    static Vector3f mapPoint(float x, float y, float z) {
        Vector3f v(x, y, z);
        return Q3ToWorld(v);
    }
};

void BM_CrowdedTick(benchmark::State& state) {
    if (!buildCrowdMap()) {
        state.SkipWithError("the crowded map does not compile");
        return;
    }
    RecordingVideodevice dev;
    World world(dev);
    const bool crowd = state.range(0) != 0;
    if (!world.load(crowd ? "map1crowd" : "map1")) {
        state.SkipWithError("the map does not load");
        return;
    }
    int ticks = 0;
    for (auto _ : state) {
        if (ticks++ % kTicksPerScene == 0) {
            state.PauseTiming();
            if (crowd) world.restart();
            else G_RestartMap();
            state.ResumeTiming();
        }
        world.tick();
    }
    state.counters["entities"] = numWorldEntities;
}
BENCHMARK(BM_CrowdedTick)->ArgName("crowd")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The scene after 20 ticks (smoke trails under way), drawn from the fixed camera.
template <class Frame>
void crowdFrames(benchmark::State& state, vok::video::Videodevice& dev, Frame frame) {
    if (!buildCrowdMap()) {
        state.SkipWithError("the crowded map does not compile");
        return;
    }
    World world(dev);
    const bool crowd = state.range(0) != 0;
    if (!world.load("map1crowd")) {
        state.SkipWithError("the map does not load");
        return;
    }
    std::unique_ptr<vok::scene::Q3BSP> bare;
    if (crowd) {
        world.restart();
        for (int i = 0; i < 20; i++) world.tick();
    } else {
        bare.reset(new vok::scene::Q3BSP("maps/map1.bsp", renderer, nullptr, 1.0f));
    }
    vok::scene::Q3BSP* map = crowd ? worldBsp : bare.get();
    world.placeCamera();
    frame(map);
    for (auto _ : state) frame(map);
    state.counters["drawcalls"] = dev.drawCallCount();
}

void BM_CrowdedFrameCpu(benchmark::State& state) {
    RecordingVideodevice dev;
    crowdFrames(state, dev, [&](vok::scene::Q3BSP* map) {
        dev.reset();
        dev.beginScene();
        renderer->render(camera, map);
    });
}
BENCHMARK(BM_CrowdedFrameCpu)->ArgName("scene")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct GlDevice {
    std::unique_ptr<vok::base::Dynobject> library;
    vok::video::Videodevice* device = nullptr;
    GlDevice() {
        library = std::make_unique<vok::base::Dynobject>((vok::base::programFolder() + "/opengldrv.so").cstr());
        auto create = reinterpret_cast<CreateVideodeviceInstanceFn>(library->function("createVideodeviceInstance"));
        if (!create || !(device = create())) return;
        device->init(640, 480, "bench_classes", false, 0, 0, vok::video::COLORFMT_RGBA8888, vok::video::DEPTHFMT_D24,
                     60, false);
        for (int stage = 0; stage < 2; ++stage)
            for (int parameter = 0; parameter < 3; ++parameter) device->samplerStageParameter(stage, parameter, 2);
    }
    ~GlDevice() { delete device; }
};

void BM_CrowdedFrameGl(benchmark::State& state) {
    static GlDevice gl;  // one window for the whole run
    if (!gl.device || !gl.device->isValid()) {
        state.SkipWithError("no OpenGL device (no X server?)");
        return;
    }
    vok::video::Videodevice& dev = *gl.device;
    std::vector<unsigned char> pixels;
    crowdFrames(state, dev, [&](vok::scene::Q3BSP* map) {
        dev.beginScene();
        dev.clear(vok::video::CLEAR_COLOR | vok::video::CLEAR_DEPTH, vok::base::Float4(0, 0, 0, 0), 1.0f, 0);
        renderer->render(camera, map);
        dev.endScene();
        dev.present();
        dev.handleWindowEvents();
    });
    // Reading the frame back waits for the last one to finish.
    dev.readPixels(pixels);
}
BENCHMARK(BM_CrowdedFrameGl)->ArgName("scene")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
