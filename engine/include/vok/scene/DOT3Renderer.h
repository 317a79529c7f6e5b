// The engine's renderer on the video device: a Quake III map (textured, lightmapped faces,
// meshes and tessellated patches, batched by texture and lightmap), its visibility (PVS and
// view frustum), dynamic lights, translucent surfaces, wireframe, and the renderables of the
// map or of a simple scene.
//
// Costs: the first render of a map builds its buffers, batches and lightmaps on the device
// (one pass over its faces; a texture is loaded once and kept while a map uses it, then
// dropped after the next map is built unless that one uses it too); it reads the shader
// scripts only when the search path changed since the renderer last read them. After that a frame
// walks the visible part of the node tree, sends indices only when the visible leaves
// changed, and makes one draw call per non-empty batch; it allocates nothing but the light
// list.
#pragma once

#include <memory>
#include <vector>

#include "vok/math/Vector3f.h"
#include "vok/scene/Renderer.h"
#include "vok/video/Videodevice.h"

namespace vok::scene {

class RenderMap;
class RenderFrustum;
struct RenderContext;

// What the last render of a map did.
struct RenderStats {
    int leaf = -1;               // the camera's leaf
    int cluster = -1;            // and its cluster
    unsigned visibleLeaves = 0;  // leaves that passed the PVS and frustum tests
    unsigned visibleFaces = 0;   // drawable faces in them
    unsigned batches = 0;        // batches drawn (non-empty)
    unsigned drawCalls = 0;      // draw calls of the map's own geometry
    unsigned lights = 0;         // dynamic lights used
};

class DOT3Renderer : public Renderer {
public:
    explicit DOT3Renderer(vok::video::Videodevice& device);
    ~DOT3Renderer() override;

    // Draws the world (model 0) of a valid map and its renderables; anything else is ignored.
    // The device is left with depth testing, blending and face culling off.
    void render(Camera* camera, Q3BSP* map) override;
    // Draws the scene's renderables (both passes) with full ambient light.
    void render(Camera* camera, Simplespace* space) override;
    void setMode(int mode) override { mode_ = mode; }
    int mode() const { return mode_; }
    bool drawsWireframe() const override { return wireframe_; }
    void drawWireframe(bool on) override { wireframe_ = on; }
    bool usesTransparency() const override { return transparency_; }
    void useTransparency(bool on) override { transparency_ = on; }

    const RenderStats& lastStats() const { return stats_; }
    // Scans of the shader scripts so far.
    unsigned shaderScans() const;
    vok::video::Videodevice& device() const { return device_; }

private:
    struct Impl;
    void findVisibility(const Q3BSP& map, RenderMap& data, const vok::math::Vector3f& eye, const RenderFrustum& frustum);
    void setWorldState(const RenderContext& ctx, vok::video::Program program);
    void drawWorldLines(const Q3BSP& map, RenderMap& data, RenderContext& ctx);
    void drawWorld(const Q3BSP& map, RenderMap& data, RenderContext& ctx);
    void drawBatches(RenderMap& data, const RenderContext& ctx, int group, const std::vector<int>& order);

    vok::video::Videodevice& device_;
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
    int mode_ = 0;
    bool wireframe_ = false;
    bool transparency_ = true;
};

}  // namespace vok::scene
