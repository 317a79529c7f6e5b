/*
 * A scene node that draws a reference-counted RenderableMesh in the opaque pass, then always hands
 * on to Node::render for its children. Each sub-mesh is drawn with the material table at its
 * index, which supplies the texture and the diffuse and ambient colours. Background meshes are
 * drawn unlit, follow the camera position and skip depth testing and writing. Depth is switched
 * back on after them.
 */
#include "vok/scene/RenderableMeshNode.h"

#include <algorithm>

#include "vok/scene/RenderContext.h"
#include "vok/video/Texture2D.h"

namespace vok::scene {

RenderableMeshNode::RenderableMeshNode(const base::String& name, RenderableMesh* mesh) : Node(name) {
    renderableMesh(mesh);
}

RenderableMeshNode::~RenderableMeshNode() {
    if (mesh_) mesh_->release();
}

void RenderableMeshNode::renderableMesh(RenderableMesh* mesh) {
    if (mesh == mesh_) return;
    // The new mesh gains its reference before the old one loses it; null detaches the node.
    if (mesh) mesh->addRef();
    if (mesh_) mesh_->release();
    mesh_ = mesh;
}

void RenderableMeshNode::materialProperties(unsigned index, video::Propertytable* table) {
    if (index >= kMaxMaterials) return;
    // Only a non-null table grows the list, so clearing a slot past the end does nothing. Indices
    // at or above kMaxMaterials are ignored.
    if (index >= materials_.size()) {
        if (!table) return;
        materials_.resize(index + 1, nullptr);
    }
    materials_[index] = table;
}

video::Propertytable* RenderableMeshNode::materialProperties(unsigned index) const {
    return index < materials_.size() ? materials_[index] : nullptr;
}

void RenderableMeshNode::render(RenderContext& ctx, const math::Matrix4f& world, int pass) {
    // prepare() uploads on first use or after the mesh changes. When it fails, only this node's
    // draw is skipped and the children still render.
    if (pass == PASS_OPAQUE && mesh_ && ctx.device && mesh_->prepare(*ctx.device)) {
        video::Videodevice& dev = *ctx.device;
        const bool background = mesh_->isBackground();
        dev.setProgram(background ? video::Program::Unlit : video::Program::Lit);
        // The background stays centred on the eye, however far the camera has moved.
        math::Matrix4f model = world;
        if (background) model.setTranslation(world.translation() + ctx.cameraPosition);
        dev.setTransforms(model.data(), ctx.view.data(), ctx.projection.data());
        dev.blending(false);
        dev.depthTest(!background);
        dev.depthWrite(!background);
        dev.cullFace(0);
        // Lights past kMaxDynamicLights are not passed to the device.
        const int lightCount = std::min<int>(static_cast<int>(ctx.lights.size()), video::kMaxDynamicLights);

        const std::size_t subCount = mesh_->submeshes().size();
        for (std::size_t i = 0; i < subCount; ++i) {
            // A sub-mesh without a table draws white and untextured, with kDefaultAmbient as
            // ambient.
            const video::Propertytable* table = i < materials_.size() ? materials_[i] : nullptr;
            video::Texture2D* texture = table ? table->texture("diffuseTexture") : nullptr;
            video::Color diffuse(1, 1, 1, 1);
            video::Color ambient(kDefaultAmbient, kDefaultAmbient, kDefaultAmbient, 1);
            if (table) {
                table->color("diffuseColor", diffuse);
                table->color("ambientColor", ambient);
            }
            // A texture made on another device cannot be bound here.
            dev.bindTexture(0, texture && &texture->device() == &dev ? texture->id() : 0);
            dev.setColor(diffuse.toFloat4());
            if (!background) {
                // The material's ambient is added per channel to the scene's ambient.
                const float sum[3] = {ctx.ambient[0] + ambient.r(), ctx.ambient[1] + ambient.g(),
                                      ctx.ambient[2] + ambient.b()};
                dev.setLights(ctx.lights.data(), lightCount, sum);
            }
            mesh_->drawSubmesh(dev, i);
            ++ctx.drawCalls;
        }
        if (background) {
            // Restored so that nodes drawn later keep depth testing.
            dev.depthTest(true);
            dev.depthWrite(true);
        }
    }
    Node::render(ctx, world, pass);
}

}  // namespace vok::scene
