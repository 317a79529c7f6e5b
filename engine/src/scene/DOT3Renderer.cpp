#include "vok/scene/DOT3Renderer.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "RenderMap.h"
#include "RenderTextures.h"
#include "RenderVisibility.h"
#include "vok/scene/Camera.h"
#include "vok/scene/Light.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/Q3Shaderlist.h"
#include "vok/scene/RenderContext.h"
#include "vok/scene/Simplespace.h"

namespace vok::scene {

using vok::math::Matrix4f;
using vok::math::Vector3f;
using vok::video::Primitive;
using vok::video::Program;
using vok::video::Videodevice;

namespace {

// Lit surfaces are drawn at twice their texture x light, Quake III's overbright display: with
// the lightmaps doubled as well, a map is as bright as the game that it was made for.
const vok::base::Float4 kOverbright(2, 2, 2, 1);
const vok::base::Float4 kWhite(1, 1, 1, 1);

// Map faces face the viewer when cross(v1 - v0, v2 - v0) lies along their normal, which the
// left-handed view shows clockwise: the counter-clockwise side is the back.
constexpr int kCullBackOfMapFaces = 2;

const vok::math::Matrix4f kIdentity;

void fillContext(RenderContext& ctx, Videodevice& device, const Camera& camera) {
    ctx.device = &device;
    ctx.view = camera.viewMatrix();
    ctx.projection = camera.projectionMatrix();
    ctx.cameraPosition = camera.position();
    ctx.cameraRotation = camera.rotation();
    ctx.cameraRight = camera.right();
    ctx.cameraUp = camera.up();
    ctx.cameraForward = camera.forward();
}

// The lights of the map nearest the eye whose range reaches into the view, at most
// kMaxDynamicLights. A light whose sphere lies outside the frustum lights no visible pixel.
void collectLights(const Q3BSP& map, const Vector3f& eye, const RenderFrustum& frustum,
                   std::vector<vok::video::DynamicLight>& out) {
    struct Near {
        float distance;
        vok::video::DynamicLight light;
    };
    std::vector<Near> all;
    for (const Light* l : map.lights()) {
        if (!l || !(l->range() > 0.0f)) continue;
        Near n;
        const Vector3f p = l->worldMatrix().translation();
        if (!frustum.intersectsSphere(p, l->range())) continue;
        for (int i = 0; i < 3; ++i) n.light.position[i] = p[i];
        n.light.range = l->range();
        n.light.color[0] = l->color().r();
        n.light.color[1] = l->color().g();
        n.light.color[2] = l->color().b();
        n.distance = (p - eye).lengthSquared();
        all.push_back(n);
    }
    std::stable_sort(all.begin(), all.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
    out.clear();
    for (std::size_t i = 0; i < all.size() && i < static_cast<std::size_t>(vok::video::kMaxDynamicLights); ++i)
        out.push_back(all[i].light);
}

// The map before this one is gone by the time this one is built, and its textures with the
// trim: the heap's free pages go back to the system, or freed maps would keep the process as
// large as the largest one was (and the allocator's fragments grow it over many loads).
void releaseFreedPages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void passState(Videodevice& device, int pass) {
    device.depthTest(true);
    device.depthWrite(pass == PASS_OPAQUE);
    device.blending(pass == PASS_TRANSLUCENT);
    device.cullFace(0);
}

void restoreState(Videodevice& device) {
    device.blending(false);
    device.blendFunc(vok::video::BLEND_ONE, vok::video::BLEND_ZERO);
    device.depthWrite(true);
    device.depthTest(false);
    device.cullFace(0);
    device.bindTexture(1, 0);
    device.bindTexture(0, 0);
    device.setColor(vok::base::Float4(1, 1, 1, 1));
}

// A renderable of the map is drawn at its own pose in map space: the groups it hangs under
// don't move it (entities give their mesh nodes world poses). Its children follow it.
void renderNodes(RenderContext& ctx, const std::vector<Node*>& nodes, int pass) {
    for (Node* node : nodes) {
        if (!node) continue;
        passState(*ctx.device, pass);
        node->render(ctx, node->localMatrix(), pass);
    }
}

}  // namespace

struct DOT3Renderer::Impl {
    std::shared_ptr<RenderLink> link;
    RenderTextureCache textures;
    Q3Shaderlist shaders;

    explicit Impl(Videodevice& device) : link(std::make_shared<RenderLink>()), textures(device) {
        link->device = &device;
        link->textures = &textures;
    }
    ~Impl() {
        // Maps that outlive the renderer give up their device objects now.
        std::vector<RenderMap*> maps = link->maps;
        for (RenderMap* m : maps) m->release();
        link->device = nullptr;
        link->textures = nullptr;
    }

    RenderMap& mapData(Q3BSP& map) {
        auto* data = dynamic_cast<RenderMap*>(map.renderData());
        if (data && data->link() == link.get()) return *data;
        shaders.scanIfSearchPathChanged();
        auto built = std::make_unique<RenderMap>(map, link, textures, shaders);
        RenderMap& ref = *built;
        map.renderData(std::move(built));
        // What no map draws any more goes now: maps unloaded before this one kept their
        // textures until it took what it shares with them.
        textures.trim();
        releaseFreedPages();
        return ref;
    }
};

DOT3Renderer::DOT3Renderer(Videodevice& device) : device_(device), impl_(std::make_unique<Impl>(device)) {}

DOT3Renderer::~DOT3Renderer() = default;

unsigned DOT3Renderer::shaderScans() const { return impl_->shaders.scans(); }

void DOT3Renderer::render(Camera* camera, Q3BSP* map) {
    stats_ = RenderStats();
    if (!camera || !map || !map->isValid()) return;
    RenderMap& data = impl_->mapData(*map);

    RenderContext ctx;
    fillContext(ctx, device_, *camera);
    const RenderFrustum frustum(ctx.view * ctx.projection);
    collectLights(*map, ctx.cameraPosition, frustum, ctx.lights);
    const vok::base::Float4& ambient = map->ambientColor();
    ctx.ambient[0] = ambient.x;
    ctx.ambient[1] = ambient.y;
    ctx.ambient[2] = ambient.z;
    ctx.wireframe = wireframe_;
    ctx.transparency = transparency_;
    stats_.lights = static_cast<unsigned>(ctx.lights.size());

    findVisibility(*map, data, ctx.cameraPosition, frustum);
    if (wireframe_) drawWorldLines(*map, data, ctx);
    else drawWorld(*map, data, ctx);
    restoreState(device_);
}

// The clusters that the camera's cluster sees, and the frustum.
void DOT3Renderer::findVisibility(const Q3BSP& map, RenderMap& data, const Vector3f& eye, const RenderFrustum& frustum) {
    stats_.leaf = RenderFindLeaf(map, eye);
    stats_.cluster = stats_.leaf >= 0 ? map.leaves()[stats_.leaf].cluster : -1;
    // Lines are not culled by the device: the wireframe shows the edges of back faces too.
    data.findVisibleLeaves(map, stats_.cluster, eye, frustum, map.usesFrustumCulling(), !wireframe_);
    stats_.visibleLeaves = static_cast<unsigned>(data.view().leaves.size());
}

void DOT3Renderer::setWorldState(const RenderContext& ctx, Program program) {
    device_.setProgram(program);
    device_.setTransforms(kIdentity.data(), ctx.view.data(), ctx.projection.data());
    device_.setColor(kWhite);
    device_.setLights(ctx.lights.data(), static_cast<int>(ctx.lights.size()), ctx.ambient);
    device_.depthTest(true);
}

void DOT3Renderer::drawWorldLines(const Q3BSP& map, RenderMap& data, RenderContext& ctx) {
    const unsigned n = data.buildLines(transparency_);
    stats_.visibleFaces = data.markedFaces();
    if (n && data.vertexBuffer()) {
        setWorldState(ctx, Program::Unlit);
        device_.depthWrite(true);
        device_.blending(false);
        device_.cullFace(0);
        device_.bindTexture(0, 0);
        device_.bindTexture(1, 0);
        device_.drawIndexed(Primitive::Lines, data.vertexBuffer(), data.lineBuffer(), 0, n);
        ++stats_.drawCalls;
    }
    renderNodes(ctx, map.renderables(), PASS_OPAQUE);
    renderNodes(ctx, map.renderables(), PASS_TRANSLUCENT);
}

void DOT3Renderer::drawWorld(const Q3BSP& map, RenderMap& data, RenderContext& ctx) {
    data.buildTriangles(transparency_);
    stats_.visibleFaces = data.markedFaces();
    // Opaque batches nearest first, so that the depth test spares the shading of what they hide.
    drawBatches(data, ctx, GROUP_OPAQUE, data.opaqueOrder());
    drawBatches(data, ctx, GROUP_ALPHA, {});
    renderNodes(ctx, map.renderables(), PASS_OPAQUE);
    if (transparency_) drawBatches(data, ctx, GROUP_TRANSLUCENT, {});
    renderNodes(ctx, map.renderables(), PASS_TRANSLUCENT);
}

// The group's batches in the given order, or in batch order when none is given.
void DOT3Renderer::drawBatches(RenderMap& data, const RenderContext& ctx, int group, const std::vector<int>& order) {
    if (!data.vertexBuffer()) return;
    bool first = true;
    const std::vector<RenderBatch>& batches = data.batches();
    const std::size_t n = order.empty() ? batches.size() : order.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RenderBatch& b = batches[order.empty() ? i : static_cast<std::size_t>(order[i])];
        if (b.group != group || b.count == 0) continue;
        if (first) {
            setWorldState(ctx, Program::Lightmapped);
            device_.setColor(group == GROUP_TRANSLUCENT ? kWhite : kOverbright);
            device_.depthWrite(group != GROUP_TRANSLUCENT);
            device_.blending(group != GROUP_OPAQUE);
            first = false;
        }
        if (group != GROUP_OPAQUE) device_.blendFunc(b.blendSrc, b.blendDst);
        device_.cullFace(b.twoSided ? 0 : kCullBackOfMapFaces);
        device_.bindTexture(0, b.texture);
        device_.bindTexture(1, b.lightmap);
        device_.drawIndexed(Primitive::Triangles, data.vertexBuffer(), data.triangleBuffer(), b.first, b.count);
        ++stats_.batches;
        ++stats_.drawCalls;
    }
}

void DOT3Renderer::render(Camera* camera, Simplespace* space) {
    if (!camera || !space) return;
    RenderContext ctx;
    fillContext(ctx, device_, *camera);
    ctx.ambient[0] = ctx.ambient[1] = ctx.ambient[2] = 1.0f;
    ctx.wireframe = wireframe_;
    ctx.transparency = transparency_;
    device_.setLights(nullptr, 0, ctx.ambient);
    const std::vector<Node*>& nodes = space->renderablelist().renderables();
    renderNodes(ctx, nodes, PASS_OPAQUE);
    renderNodes(ctx, nodes, PASS_TRANSLUCENT);
    restoreState(device_);
}

}  // namespace vok::scene
