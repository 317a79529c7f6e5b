// A scene node that draws a renderable mesh, each sub-mesh with its material table.
#pragma once

#include <vector>

#include "vok/scene/Node.h"
#include "vok/scene/RenderableMesh.h"
#include "vok/video/Propertytable.h"

namespace vok::scene {

// Drawn in the opaque pass: lit by the render context's dynamic lights on top of an ambient
// term (the context's plus the material's "ambientColor", kDefaultAmbient without one), the
// sub-mesh's "diffuseTexture" modulated by "diffuseColor". A background mesh (the sky) is drawn
// unlit, without depth test or depth writes, and centred on the camera.
class RenderableMeshNode : public Node {
public:
    static constexpr float kDefaultAmbient = 0.4f;

    // Holds a reference on the mesh (which may be null).
    RenderableMeshNode(const base::String& name, RenderableMesh* mesh);
    ~RenderableMeshNode() override;

    RenderableMesh* renderableMesh() const { return mesh_; }
    // Draws another mesh from now on; the reference moves to it.
    void renderableMesh(RenderableMesh* mesh);

    // The material of sub-mesh index, or null. The node keeps the pointer without a reference
    // of its own: whoever hands a table over keeps it alive (and takes a reference for that).
    void materialProperties(unsigned index, video::Propertytable* table);
    video::Propertytable* materialProperties(unsigned index) const;

    bool isValid() const override { return mesh_ != nullptr; }
    void render(RenderContext& ctx, const math::Matrix4f& world, int pass) override;

private:
    // Material indices above this are refused; models have a handful.
    static constexpr unsigned kMaxMaterials = 1024;

    RenderableMesh* mesh_ = nullptr;
    std::vector<video::Propertytable*> materials_;
};

}  // namespace vok::scene
