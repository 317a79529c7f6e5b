// A mesh whose geometry is drawn from video-device buffers. The geometry is uploaded to the
// device that first draws it, and again whenever it has changed since.
#pragma once

#include <cstdint>
#include <vector>

#include "vok/base/RefCounted.h"
#include "vok/video/Mesh.h"

namespace vok::scene {

class Renderer;

// Reference counted (starts at 1: the creator's reference); destroying it releases its device
// buffers, so the device that drew it must outlive it.
class RenderableMesh : public video::Mesh, public base::RefCounted, public base::ManagedMemObj {
public:
    // source, when given, is copied in as by transferFrom(*source, true).
    RenderableMesh(const base::String& name, Renderer* renderer, const video::Mesh* source);
    ~RenderableMesh() override;

    bool isValid() const { return !empty(); }
    Renderer* renderer() const { return renderer_; }

    // Makes the device buffers current for this device; false when there is nothing to draw
    // or the device refused the buffers.
    bool prepare(video::Videodevice& device);
    // Draws sub-mesh index from the buffers made by prepare, in the device's current state.
    void drawSubmesh(video::Videodevice& device, std::size_t index) const;
    // Device buffers alive now (0 or 2).
    unsigned bufferCount() const { return (vertexBuffer_ ? 1u : 0u) + (indexBuffer_ ? 1u : 0u); }

private:
    void releaseBuffers();

    struct Range {
        unsigned first = 0, count = 0;  // in indices
    };
    Renderer* renderer_;
    video::Videodevice* device_ = nullptr;
    video::BufferId vertexBuffer_ = 0, indexBuffer_ = 0;
    std::vector<Range> ranges_;
    unsigned uploadedRevision_ = 0;
    bool uploaded_ = false;
};

}  // namespace vok::scene
