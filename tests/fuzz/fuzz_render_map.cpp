// Any map that loads is drawn without faults: its batches, patches and visibility, from a
// few camera positions, filled and as wireframe, on the recording device.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "RecordingVideodevice.h"
#include "vok/math/Quaternion.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vok::scene;
    // One device and one renderer serve every input and are never freed; only the map and the
    // camera are made per input.
    static RecordingVideodevice* device = new RecordingVideodevice;
    static DOT3Renderer* renderer = new DOT3Renderer(*device);
    std::unique_ptr<Q3BSP> map(new Q3BSP(data, size, "fuzz.bsp", renderer, nullptr, 1.0f));
    if (!map->isValid()) return 0;
    std::unique_ptr<Camera> camera(new Camera("camera"));
    camera->viewport(0, 0, 640, 480);
    camera->calculatePerspective(1.5707964f, 1, 10000);
    // Model 0 is the world; its box supplies two of the three eye positions.
    const BSPModel& world = map->BSPModels()[0];
    // The eyes are the origin, the centre of the world box and its minimum corner.
    const vok::math::Vector3f eyes[] = {{0, 0, 0}, (world.mins + world.maxs) * 0.5f, world.mins};
    for (const auto& eye : eyes) {
        // Bit 0 of mode turns on wireframe and bit 1 turns on frustum culling, so the four modes
        // cover every combination; the angles also change with mode.
        for (int mode = 0; mode < 4; ++mode) {
            camera->position(eye);
            vok::math::Quaternion q;
            q.generateFromEulerAngles(0.3f * mode, 1.7f * mode, 0);
            camera->rotation(q);
            renderer->drawWireframe(mode & 1);
            map->useFrustumCulling(mode & 2);
            // Clearing the record before each frame keeps it from growing over the 12 renders of
            // one input.
            device->reset();
            device->beginScene();
            renderer->render(camera.get(), map.get());
        }
    }
    return 0;
}
