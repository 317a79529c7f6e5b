/*
 * Uploads every sub-mesh of a mesh into one vertex buffer and one index buffer on a device, and
 * records one index range per sub-mesh so each can be drawn alone. prepare() uploads again only
 * when the device or the mesh's revision changes. releaseBuffers() destroys the buffers on the
 * device that made them, both before each upload and in the destructor. drawSubmesh() draws
 * nothing unless a successful prepare() on that same device came first.
 */
#include "vok/scene/RenderableMesh.h"

#include <limits>

#include "vok/base/Log.h"

namespace vok::scene {

RenderableMesh::RenderableMesh(const base::String& name, Renderer* renderer, const video::Mesh* source)
    : video::Mesh(name), renderer_(renderer) {
    if (source) transferFrom(*source, true);
}

RenderableMesh::~RenderableMesh() { releaseBuffers(); }

void RenderableMesh::releaseBuffers() {
    if (device_) {
        if (vertexBuffer_) device_->destroyBuffer(vertexBuffer_);
        if (indexBuffer_) device_->destroyBuffer(indexBuffer_);
    }
    vertexBuffer_ = indexBuffer_ = 0;
    device_ = nullptr;
    ranges_.clear();
    uploaded_ = false;
}

bool RenderableMesh::prepare(video::Videodevice& device) {
    // A failed upload also leaves uploaded_ set, so it is not retried until the revision or the
    // device changes.
    if (uploaded_ && device_ == &device && uploadedRevision_ == revision()) return vertexBuffer_ != 0;
    releaseBuffers();
    device_ = &device;
    uploaded_ = true;
    uploadedRevision_ = revision();

    // All sub-meshes share one vertex and one index buffer.
    std::size_t vertexTotal = 0, indexTotal = 0;
    for (const video::Submesh& s : submeshes()) {
        vertexTotal += s.vertices.size();
        // A trailing partial triangle is dropped: 8 indices keep 6.
        indexTotal += s.indices.size() - s.indices.size() % 3;
    }
    if (vertexTotal == 0 || indexTotal == 0) return false;
    // The counts must fit the 32-bit index type and the unsigned ranges.
    if (vertexTotal > std::numeric_limits<std::uint32_t>::max() ||
        indexTotal > std::numeric_limits<unsigned>::max()) {
        base::log("RenderableMesh", base::LOG_WARNING) << name() << " is too large to draw\n";
        return false;
    }
    std::vector<video::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(vertexTotal);
    indices.reserve(indexTotal);
    for (const video::Submesh& s : submeshes()) {
        // Indices are rebased past the vertices already appended: after a 4-vertex sub-mesh, the
        // next one's index 0 becomes 4.
        const auto base = static_cast<std::uint32_t>(vertices.size());
        const std::size_t usable = s.indices.size() - s.indices.size() % 3;
        Range r;
        r.first = static_cast<unsigned>(indices.size());
        for (std::size_t i = 0; i < usable; i += 3) {
            // A triangle that names a vertex the sub-mesh lacks is left out.
            if (s.indices[i] >= s.vertices.size() || s.indices[i + 1] >= s.vertices.size() ||
                s.indices[i + 2] >= s.vertices.size())
                continue;
            for (int k = 0; k < 3; ++k) indices.push_back(base + s.indices[i + k]);
        }
        r.count = static_cast<unsigned>(indices.size()) - r.first;
        // A range is pushed for every sub-mesh, even an empty one, so ranges_ stays indexed like
        // submeshes().
        ranges_.push_back(r);
        vertices.insert(vertices.end(), s.vertices.begin(), s.vertices.end());
    }
    if (indices.empty()) return false;
    // Meshes that are not static ask the device for dynamic buffers.
    const bool dynamic = !isStatic();
    vertexBuffer_ = device.createVertexBuffer(vertices.data(), vertices.size(), dynamic);
    indexBuffer_ = device.createIndexBuffer(indices.data(), indices.size(), dynamic);
    if (!vertexBuffer_ || !indexBuffer_) {
        base::log("RenderableMesh", base::LOG_WARNING) << "the device gave no buffers for " << name() << "\n";
        // Keeps device_ so that a buffer that was made is still released.
        if (vertexBuffer_) device.destroyBuffer(vertexBuffer_);
        if (indexBuffer_) device.destroyBuffer(indexBuffer_);
        vertexBuffer_ = indexBuffer_ = 0;
        ranges_.clear();
        return false;
    }
    return true;
}

void RenderableMesh::drawSubmesh(video::Videodevice& device, std::size_t index) const {
    if (&device != device_ || !vertexBuffer_ || index >= ranges_.size() || ranges_[index].count == 0) return;
    device.drawIndexed(video::Primitive::Triangles, vertexBuffer_, indexBuffer_, ranges_[index].first,
                       ranges_[index].count);
}

}  // namespace vok::scene
