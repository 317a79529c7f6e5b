// libFuzzer target: any bytes as an OBJ model, loaded and then made ready for drawing.
#include <cstddef>
#include <cstdint>

#include "RecordingVideodevice.h"
#include "vok/base/Streamable.h"
#include "vok/scene/RenderableMesh.h"
#include "vok/video/Mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vok::base::MemStreamable file(data, size);
    vok::video::Memmesh mesh("fuzz");
    bool ok = vok::video::loadOBJ(file, mesh, 1.0f, true);
    if (ok == mesh.empty()) __builtin_trap();  // success means geometry, failure none
    if (ok) {
        RecordingVideodevice device;
        auto* renderable = new vok::scene::RenderableMesh("fuzz", nullptr, &mesh);
        renderable->prepare(device);
        for (std::size_t i = 0; i < renderable->submeshes().size(); ++i) renderable->drawSubmesh(device, i);
        renderable->release();
    }
    return 0;
}
