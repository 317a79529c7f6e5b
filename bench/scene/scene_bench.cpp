// Frame time of oa_dm1 with 50 mesh nodes and 500 sprites added to the map, against the bare
// map, seen across a hall with the scene objects in view (argument "objects": 0 the bare map,
// 1 the meshes, 2 the sprites, 3 both). "Cpu" runs on the recording device
// (the engine's own work per frame); "Gl" on the OpenGL plug-in, which needs an X server
// (target bench_scene_frames runs it under Xvfb).
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RecordingVideodevice.h"
#include "vok/base/Dynobject.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/RenderableMesh.h"
#include "vok/scene/RenderableMeshNode.h"
#include "vok/scene/Spritecache.h"
#include "vok/video/Mesh.h"
#include "vok/video/Propertytable.h"
#include "vok/video/Texture2D.h"
#include "tests/support/OpenArena.h"

namespace {

using namespace vok;
using math::Vector3f;

// Argument bit 0 adds the kMeshes nodes and bit 1 adds the kSprites sprites.
constexpr int kMeshes = 50, kSprites = 500;

// This builds an 8x8 texture of one opaque color: 64 pixels of 4 bytes, alpha 255. The caller
// keeps the result in a unique_ptr.
video::Texture2D* solid(video::Videodevice& dev, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> px;
    for (int i = 0; i < 64; ++i) px.insert(px.end(), {r, g, b, 255});
    video::TextureDesc desc;
    desc.width = desc.height = 8;
    return video::Texture2D::create(dev, "bench", desc, px.data());
}

// The map, the camera and, when asked for, the scene objects in front of it.
class Scene {
public:
    // objects: bit 0 the mesh nodes, bit 1 the sprites.
    Scene(video::Videodevice& dev, int objects) : dev_(dev), renderer_(dev) {
        renderer_.setMode(0);
        map_.reset(new scene::Q3BSP("maps/oa_dm1.bsp", &renderer_, nullptr, 1.0f));
        camera_.reset(new scene::Camera("camera"));
        camera_->viewport(0, 0, dev.displayWidth(), dev.displayHeight());
        camera_->calculatePerspective(90 * 0.017453292f, 1, 10000);
        // The camera is posed before the validity check, so a Scene whose map failed still has a
        // camera; valid() looks only at the map.
        camera_->position(-1128, 120, -1424);
        math::Quaternion yaw;
        yaw.generateFromEulerAngles(0, 5.498f, 0);
        camera_->rotation(yaw);
        // When the map is invalid, no objects are made, so the destructor finds nodes_ empty,
        // sprites_ null and mesh_ null.
        if (!map_->isValid()) return;

        // These axes are read after the rotation, so the objects are placed relative to the view.
        const Vector3f eye = camera_->position(), f = camera_->forward(), r = camera_->right(), u = camera_->up();
        mesh_ = new scene::RenderableMesh("entity_mesh", &renderer_, nullptr);
        // One 30-unit cube and one property table are shared by every node.
        video::calculateCube(*mesh_, 30, 30, 30, false, false);
        texture_.reset(solid(dev, 200, 180, 160));
        table_.add2DTexture("diffuseTexture", texture_.get());
        // Node i sits on a 10-by-5 grid. Its column, i%10, is 40 units apart from -180 to +180 to
        // the right; its row, i/10, is 150 to 350 ahead; every node is 20 units below the eye. For
        // example, i=23 is 250 ahead and -60 to the right.
        for (int i = 0; i < kMeshes && (objects & 1); ++i) {
            auto node = std::make_unique<scene::RenderableMeshNode>("tnode", mesh_);
            node->materialProperties(0, &table_);
            node->position(eye + f * (150.0f + 50.0f * (i / 10)) + r * (-180.0f + 40.0f * (i % 10)) + u * -20.0f);
            // The map keeps a raw pointer while nodes_ owns the node, which is why the destructor
            // removes each node from the map.
            map_->addRenderable(node.get());
            nodes_.push_back(std::move(node));
        }
        if (!(objects & 2)) return;
        smoke_.reset(solid(dev, 60, 60, 60));
        sprites_ = std::make_unique<scene::Spritecache>("sprites", &renderer_, kSprites);
        // Sprites form a 25-by-20 grid: i%25 steps 12 units ahead from 120 to 408, i/25 steps 15
        // units right from -150 to 135, 30 units up. For example, i=30 is 132 ahead and -135 to
        // the right.
        for (int i = 0; i < kSprites; ++i)
            sprites_->addSprite(eye + f * (120.0f + (i % 25) * 12.0f) + r * (-150.0f + (i / 25) * 15.0f) + u * 30.0f,
                                {64, 64}, smoke_.get(), 1, 1, 1000000);
        map_->addRenderable(sprites_.get());
    }
    // Every renderable is detached from the map before nodes_ and sprites_ are freed; the map is a
    // member declared earlier, so it outlives them. mesh_ is held raw and released once here.
    ~Scene() {
        for (auto& n : nodes_) map_->removeRenderable(n.get());
        if (sprites_) map_->removeRenderable(sprites_.get());
        nodes_.clear();
        if (mesh_) mesh_->release();
    }
    bool valid() const { return map_->isValid(); }
    void render() { renderer_.render(camera_.get(), map_.get()); }
    const scene::RenderStats& stats() const { return renderer_.lastStats(); }

private:
    video::Videodevice& dev_;
    scene::DOT3Renderer renderer_;
    std::unique_ptr<scene::Q3BSP> map_;
    std::unique_ptr<scene::Camera> camera_;
    scene::RenderableMesh* mesh_ = nullptr;
    std::unique_ptr<video::Texture2D> texture_, smoke_;
    video::Propertytable table_;
    std::vector<std::unique_ptr<scene::RenderableMeshNode>> nodes_;
    std::unique_ptr<scene::Spritecache> sprites_;
};

void BM_SceneFrameCpu(benchmark::State& state) {
    if (!openarena::mount()) {
        state.SkipWithError("OpenArena data is not installed");
        return;
    }
    RecordingVideodevice dev;
    Scene scene(dev, static_cast<int>(state.range(0)));
    if (!scene.valid()) {
        state.SkipWithError("oa_dm1 does not load");
        return;
    }
    // This untimed first render keeps one-time work out of the loop. Each iteration then resets
    // the recording, so it does not grow from frame to frame.
    scene.render();
    for (auto _ : state) {
        dev.reset();
        dev.beginScene();
        scene.render();
    }
    // The recording is reset every frame, so this counts only the last frame.
    state.counters["drawcalls"] = dev.drawCallCount();
}
BENCHMARK(BM_SceneFrameCpu)->ArgName("objects")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The plug-in is loaded by its path in the program folder. A failed init is not checked here; the
// caller checks isValid().
struct GlDevice {
    std::unique_ptr<base::Dynobject> library;
    video::Videodevice* device = nullptr;
    GlDevice() {
        library = std::make_unique<base::Dynobject>((base::programFolder() + "/opengldrv.so").cstr());
        auto create = reinterpret_cast<CreateVideodeviceInstanceFn>(library->function("createVideodeviceInstance"));
        if (!create || !(device = create())) return;
        device->init(640, 480, "bench_scene", false, 0, 0, video::COLORFMT_RGBA8888, video::DEPTHFMT_D24, 60, false);
        for (int stage = 0; stage < 2; ++stage)
            for (int parameter = 0; parameter < 3; ++parameter) device->samplerStageParameter(stage, parameter, 2);
    }
    // The device is deleted in the body, which runs before the library member is destroyed, so the
    // plug-in's code is still loaded during the delete.
    ~GlDevice() { delete device; }
};

void BM_SceneFrameGl(benchmark::State& state) {
    if (!openarena::mount()) {
        state.SkipWithError("OpenArena data is not installed");
        return;
    }
    // The window is opened by the first Gl case and reused for all four arguments, while each case
    // builds its own Scene and reloads the map.
    static GlDevice gl;  // one window for the whole run
    if (!gl.device || !gl.device->isValid()) {
        state.SkipWithError("no OpenGL device (no X server?)");
        return;
    }
    video::Videodevice& dev = *gl.device;
    Scene scene(dev, static_cast<int>(state.range(0)));
    if (!scene.valid()) {
        state.SkipWithError("oa_dm1 does not load");
        return;
    }
    std::vector<unsigned char> pixels;
    auto frame = [&] {
        dev.beginScene();
        dev.clear(video::CLEAR_COLOR | video::CLEAR_DEPTH, base::Float4(0, 0, 0, 0), 1.0f, 0);
        scene.render();
        dev.endScene();
        dev.present();
        dev.handleWindowEvents();
    };
    // This untimed warm-up frame keeps first-use costs out of the loop.
    frame();
    for (auto _ : state) frame();
    // Reading the frame back waits for the last one to finish.
    dev.readPixels(pixels);
    state.counters["drawcalls"] = dev.drawCallCount();
}
// Real time is used because the GPU's work does not show as CPU time of this process.
BENCHMARK(BM_SceneFrameGl)->ArgName("objects")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
