// What the renderer builds once per map: one vertex buffer of all drawn faces (patches
// tessellated), lightmap textures, the faces grouped into batches of one texture and
// lightmap, and the index buffers that hold the visible faces batch by batch.
//
// Costs: building reads every face of the world once and sends the vertices and lightmaps to
// the device once. A frame walks the node tree from node 0 into the subtrees that hold a
// leaf the camera's cluster sees (worked out again only when the cluster changes) and that
// meet the view frustum, and tests the bounds of each face of those leaves against the
// frustum and the plane of each flat one-sided face against the eye; it rewrites and uploads
// the frame's indices only when the faces, the drawn groups or the wireframe switch changed
// since the last frame. Runs on a valid map only: the ranges that Q3BSP checks are not
// checked again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "BezierPatch.h"
#include "RenderTextures.h"
#include "RenderVisibility.h"
#include "vok/math/Vector3f.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/Q3Shaderlist.h"
#include "vok/video/Videodevice.h"

namespace vok::scene {

class RenderMap;

// Ties a renderer's maps to its device and texture cache: when the renderer goes, it frees
// their device objects and clears both so a map deleted later touches nothing.
struct RenderLink {
    vok::video::Videodevice* device = nullptr;
    RenderTextureCache* textures = nullptr;
    std::vector<RenderMap*> maps;
};

enum RenderGroup { GROUP_OPAQUE = 0, GROUP_ALPHA = 1, GROUP_TRANSLUCENT = 2 };

struct RenderBatch {
    vok::video::TextureId texture = 0;
    vok::video::TextureId lightmap = 0;  // 0: lit by vertex colours
    int group = GROUP_OPAQUE;
    int blendSrc = vok::video::BLEND_ONE, blendDst = vok::video::BLEND_ZERO;
    bool twoSided = false;
    // The current range of the frame index buffer.
    unsigned first = 0, count = 0;
};

// A face's triangles in RenderMap::indices and the bounds of their vertices; batch -1 for
// faces that are not drawn. A flat polygon whose triangles all lie in one plane and face its
// normal (cross(v1 - v0, v2 - v0) along it) keeps that plane: n.p = d.
struct RenderFace {
    unsigned first = 0, count = 0;
    int batch = -1;
    float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
    bool flat = false;
    vok::math::Vector3f normal;
    float d = 0;
};

// What a frame sees: leaves that hold faces, in the order of the tree walk (the camera's
// side of each node first, so nearer leaves come first), and their drawn faces in the same
// order, each once.
struct RenderView {
    std::vector<int> leaves;
    std::vector<int> faces;
    std::vector<char> inFrustum;  // per entry of faces
    // Equal views draw the same: the faces and their order decide the frame's indices.
    bool operator==(const RenderView& o) const { return faces == o.faces && inFrustum == o.inFrustum; }
};

class RenderMap : public MapRenderData {
public:
    // Builds the data of a valid map on the link's device.
    RenderMap(const Q3BSP& map, std::shared_ptr<RenderLink> link, RenderTextureCache& textures,
              const Q3Shaderlist& shaders);
    ~RenderMap() override;
    RenderMap(const RenderMap&) = delete;
    RenderMap& operator=(const RenderMap&) = delete;

    // Frees the device objects and gives the textures back to the cache (once).
    void release();
    const RenderLink* link() const { return link_.get(); }

    // The leaves with faces that cluster sees and their drawn faces; when cull is set, only
    // the leaves and faces that meet the frustum (every face is still marked in or out of
    // it, for the drawing order). With backFaces set, flat faces of one-sided batches that
    // turn their back on the eye are left out, as the device would cull their triangles.
    void findVisibleLeaves(const Q3BSP& map, int cluster, const vok::math::Vector3f& eye,
                           const RenderFrustum& frustum, bool cull, bool backFaces);
    const RenderView& view() const { return view_; }
    // Fills the frame index buffer with the faces of the view, batch by batch (translucent
    // ones only when asked), or the line buffer with their edges, unless the last call
    // already did so for the same faces. Returns the indices in the buffer.
    unsigned buildTriangles(bool translucent);
    unsigned buildLines(bool translucent);
    // Opaque batches in drawing order: by their first face in the frustum, in the order of
    // the view's faces (nearer leaves first); batches with no such face last.
    const std::vector<int>& opaqueOrder() const { return opaqueOrder_; }

    vok::video::BufferId vertexBuffer() const { return vertexBuffer_; }
    vok::video::BufferId triangleBuffer() const { return triangleBuffer_; }
    vok::video::BufferId lineBuffer() const { return lineBuffer_; }
    std::vector<RenderBatch>& batches() { return batches_; }
    const std::vector<RenderBatch>& batches() const { return batches_; }
    const std::vector<RenderFace>& faces() const { return faces_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    unsigned markedFaces() const { return marked_; }
    // Index uploads since the map was built (for tests and benchmarks).
    unsigned uploads() const { return uploads_; }

private:
    struct Geometry;
    void buildLightmaps(const Q3BSP& map);
    void assignBatches(const Q3BSP& map, RenderTextureCache& textures, const Q3Shaderlist& shaders,
                       std::vector<int>& faceKeys);
    void buildFaces(const Q3BSP& map, const std::vector<int>& faceKeys, Geometry& geometry);
    bool appendPatch(const Q3BSP& map, const BSPFace& face, const PatchSegments& segments, Geometry& geometry);
    void appendTriangles(const Q3BSP& map, const BSPFace& face, Geometry& geometry);
    void sortFaces();
    void createBuffers(const Geometry& geometry);
    void orderTree(const Q3BSP& map);
    void markClusterNodes(const Q3BSP& map, int cluster);
    void listFaces(const Q3BSP& map, const vok::math::Vector3f& eye, const RenderFrustum& frustum, bool cull,
                   bool backFaces);
    void findPlane(const Geometry& geometry, RenderFace& face) const;
    // Marks the faces of the view and ranks the batches; false when nothing changed since
    // the last build of the same kind.
    bool markFaces(int kind);
    void upload(vok::video::BufferId buffer);

    std::shared_ptr<RenderLink> link_;
    vok::video::BufferId vertexBuffer_ = 0, triangleBuffer_ = 0, lineBuffer_ = 0;
    std::vector<vok::video::TextureId> lightmaps_;
    RenderTextureCache::Holder textureUses_;  // the shaders its batches draw with
    std::vector<RenderBatch> batches_;
    std::vector<RenderFace> faces_;
    std::vector<std::uint32_t> indices_;  // every drawn face's triangles
    std::vector<int> order_;              // drawn faces sorted by batch, then face number
    std::vector<unsigned> stamp_;         // build in which each face was last marked
    std::vector<unsigned> seen_;          // walk in which each face was last listed
    unsigned walk_ = 0;
    std::vector<std::uint32_t> frameIndices_;
    unsigned frame_ = 0;
    unsigned marked_ = 0;
    unsigned uploads_ = 0;

    // Visibility.
    std::vector<int> nodesPreorder_;     // nodes reached from node 0, parents before children
    std::vector<char> nodeSeesFaces_;    // per node: a leaf below holds faces that the cluster sees
    int markedCluster_ = -2;             // cluster that nodeSeesFaces_ was worked out for
    std::vector<int> walkStack_;
    RenderView view_, builtView_;
    int builtKind_ = -1;                 // what frameIndices_ holds: kind bits, -1 nothing
    std::vector<int> batchRank_;
    std::vector<int> opaqueOrder_;
};

}  // namespace vok::scene
