// What the renderer builds once per map: one vertex buffer of all drawn faces (patches
// tessellated), lightmap textures, and the faces grouped into batches of one texture and
// lightmap, plus the dynamic index buffers that each frame fills with the visible faces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RenderTextures.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/Q3Shaderlist.h"
#include "vok/video/Videodevice.h"

namespace vok::scene {

class RenderMap;

// Ties a renderer's maps to its device: when the renderer goes, it frees their device objects
// and clears the device so a map deleted later touches nothing.
struct RenderLink {
    vok::video::Videodevice* device = nullptr;
    std::vector<RenderMap*> maps;
};

enum RenderGroup { GROUP_OPAQUE = 0, GROUP_ALPHA = 1, GROUP_TRANSLUCENT = 2 };

struct RenderBatch {
    vok::video::TextureId texture = 0;
    vok::video::TextureId lightmap = 0;  // 0: lit by vertex colours
    int group = GROUP_OPAQUE;
    int blendSrc = vok::video::BLEND_ONE, blendDst = vok::video::BLEND_ZERO;
    bool twoSided = false;
    // This frame's range of the frame index buffer.
    unsigned first = 0, count = 0;
};

// A face's triangles in RenderMap::indices; batch -1 for faces that are not drawn.
struct RenderFace {
    unsigned first = 0, count = 0;
    int batch = -1;
};

class RenderMap : public MapRenderData {
public:
    // Builds the data of a valid map on the link's device.
    RenderMap(const Q3BSP& map, std::shared_ptr<RenderLink> link, RenderTextureCache& textures,
              const Q3Shaderlist& shaders);
    ~RenderMap() override;
    RenderMap(const RenderMap&) = delete;
    RenderMap& operator=(const RenderMap&) = delete;

    // Frees the device objects (once).
    void release();
    const RenderLink* link() const { return link_.get(); }

    // Marks the faces of leaf for this frame.
    void markLeaf(const Q3BSP& map, int leaf);
    void beginFrame() {
        ++frame_;
        marked_ = 0;
    }
    // Fills the frame index buffer with the marked faces, batch by batch (translucent ones
    // only when asked), or the line buffer with their edges. Returns the indices written.
    unsigned buildTriangles(bool translucent);
    unsigned buildLines(bool translucent);

    vok::video::BufferId vertexBuffer() const { return vertexBuffer_; }
    vok::video::BufferId triangleBuffer() const { return triangleBuffer_; }
    vok::video::BufferId lineBuffer() const { return lineBuffer_; }
    std::vector<RenderBatch>& batches() { return batches_; }
    const std::vector<RenderBatch>& batches() const { return batches_; }
    const std::vector<RenderFace>& faces() const { return faces_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    unsigned markedFaces() const { return marked_; }

private:
    int materialBatch(const Q3BSP& map, int face, RenderTextureCache& textures, const Q3Shaderlist& shaders);

    std::shared_ptr<RenderLink> link_;
    vok::video::BufferId vertexBuffer_ = 0, triangleBuffer_ = 0, lineBuffer_ = 0;
    std::vector<vok::video::TextureId> lightmaps_;
    std::vector<RenderBatch> batches_;
    std::vector<RenderFace> faces_;
    std::vector<std::uint32_t> indices_;  // every drawn face's triangles
    std::vector<int> order_;              // drawn faces sorted by batch, then face number
    std::vector<unsigned> stamp_;         // frame in which each face was last marked
    std::vector<std::uint32_t> frameIndices_;
    unsigned frame_ = 0;
    unsigned marked_ = 0;
};

}  // namespace vok::scene
