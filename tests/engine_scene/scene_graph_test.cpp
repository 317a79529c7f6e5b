// Scene nodes, meshes on the device and mesh nodes with their materials.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scene_testing.h"
#include "vok/scene/Group.h"
#include "vok/scene/RenderableMesh.h"
#include "vok/scene/RenderableMeshNode.h"
#include "vok/video/Mesh.h"
#include "vok/video/Propertytable.h"

using namespace vok;
using math::Matrix4f;
using math::Quaternion;
using math::Vector3f;

namespace {

constexpr float kPi = 3.14159265358979f;

void expectNear(const Vector3f& a, const Vector3f& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

scene::RenderableMesh* newCube(float size) {
    auto* mesh = new scene::RenderableMesh("cube", nullptr, nullptr);
    video::calculateCube(*mesh, size, size, size, false, false);
    return mesh;
}

// Two sub-meshes of one triangle each.
scene::RenderableMesh* newTwoPartMesh() {
    video::Memmesh mem("parts");
    std::vector<video::Submesh>& subs = mem.editSubmeshes();
    subs.resize(2);
    for (auto& s : subs) {
        s.vertices.resize(3, video::Vertex{});
        s.indices = {0, 1, 2};
    }
    return new scene::RenderableMesh("parts", nullptr, &mem);
}

}  // namespace

// The entity's layout: a group placed at the origin with its rotation, the mesh node under it
// with a local transform of its own; the renderer draws the mesh node with its world matrix.
TEST(SceneTransform, MeshNodeUnderGroupCombinesBothTransforms) {
    SceneDevice dev;
    scene::RenderContext ctx = makeContext(dev);
    scene::RenderableMesh* mesh = newCube(2);
    auto* group = new scene::Group("entity");
    auto* node = new scene::RenderableMeshNode("tnode", mesh);
    group->addChild(node);
    group->position(Vector3f(100, 20, -50));
    group->rotation(Quaternion().generateFromRotAxisAndAngle(Vector3f(0, 1, 0), -kPi / 2));
    node->position(Vector3f(0, 0, 10));

    // The group's local +z lies along +x; the group's position comes last.
    const Vector3f expected(110, 20, -50);
    expectNear(node->worldMatrix().transformPoint(Vector3f(0, 0, 0)), expected);

    node->render(ctx, node->worldMatrix(), scene::PASS_OPAQUE);
    ASSERT_EQ(dev.extras.size(), 1u);
    expectNear(modelPoint(dev.extras[0].model, Vector3f(0, 0, 0)), expected);
    expectNear(modelPoint(dev.extras[0].model, Vector3f(1, 0, 0)), Vector3f(110, 20, -51));

    // Drawing the group draws the node with the same matrix.
    dev.resetAll();
    group->render(ctx, group->worldMatrix(), scene::PASS_OPAQUE);
    ASSERT_EQ(dev.extras.size(), 1u);
    expectNear(modelPoint(dev.extras[0].model, Vector3f(1, 0, 0)), Vector3f(110, 20, -51));

    // Moving the group moves what is under it.
    group->position(Vector3f(0, 0, 0));
    expectNear(node->worldMatrix().transformPoint(Vector3f(0, 0, 0)), Vector3f(10, 0, 0));

    delete group;  // deletes the node, which releases the mesh
    mesh->release();
}

// The physics box hands its 16-float row-major pose to the node.
TEST(SceneTransform, PoseMatrixBecomesTheLocalTransform) {
    Matrix4f pose;
    pose.fromQuaternion(Quaternion().generateFromRotAxisAndAngle(Vector3f(0, 0, 1), -kPi / 2));
    pose.setTranslation(Vector3f(5, 6, 7));
    auto* parent = new scene::Group("parent");
    auto* node = new scene::Group("box");
    parent->addChild(node);
    parent->position(1, 1, 1);
    node->extractLocalTransformFrom(Matrix4f(pose.data()));

    expectNear(node->transform().position(), Vector3f(5, 6, 7));
    // The box's +x lies along +y; then the pose's and the parent's positions.
    expectNear(node->worldMatrix().transformPoint(Vector3f(1, 0, 0)), Vector3f(6, 8, 8));
    delete parent;
}

TEST(SceneRefCount, NodesAndCachesKeepSharedMeshesAlive) {
    SceneDevice dev;
    scene::RenderContext ctx = makeContext(dev);
    scene::RenderableMesh* mesh = newCube(30);
    EXPECT_EQ(mesh->refCount(), 1);
    mesh->addRef();  // a cache's reference
    auto* a = new scene::RenderableMeshNode("a", mesh);
    auto* b = new scene::RenderableMeshNode("b", mesh);
    EXPECT_EQ(mesh->refCount(), 4);

    a->render(ctx, a->worldMatrix(), scene::PASS_OPAQUE);
    EXPECT_EQ(mesh->bufferCount(), 2u);
    delete a;
    mesh->release();  // the creator lets go; the cache and b remain
    EXPECT_EQ(mesh->refCount(), 2);

    // The survivor still draws from the same buffers, without uploading again.
    dev.resetAll();
    b->render(ctx, b->worldMatrix(), scene::PASS_OPAQUE);
    EXPECT_EQ(dev.count("drawIndexed"), 1);
    EXPECT_EQ(dev.count("createVertexBuffer"), 0);

    // Pointing b elsewhere moves its reference; the last release frees the device buffers.
    scene::RenderableMesh* other = newCube(1);
    b->renderableMesh(other);
    EXPECT_EQ(mesh->refCount(), 1);
    EXPECT_EQ(other->refCount(), 2);
    EXPECT_EQ(mesh->release(), 0);
    EXPECT_EQ(dev.count("destroyBuffer"), 2);
    EXPECT_TRUE(dev.buffers.empty());
    delete b;
    EXPECT_EQ(other->release(), 0);
}

TEST(SceneMesh, UploadsOnceAndAgainAfterAChange) {
    SceneDevice dev;
    scene::RenderContext ctx = makeContext(dev);
    scene::RenderableMesh* mesh = newCube(30);
    scene::RenderableMeshNode node("n", mesh);
    node.render(ctx, node.worldMatrix(), scene::PASS_OPAQUE);
    node.render(ctx, node.worldMatrix(), scene::PASS_OPAQUE);
    EXPECT_EQ(dev.count("createVertexBuffer"), 1);
    EXPECT_EQ(dev.count("createIndexBuffer"), 1);
    ASSERT_EQ(dev.draws.size(), 2u);
    EXPECT_EQ(dev.draws[0].count, 36u);

    // New geometry replaces the buffers.
    video::calculateSkybox(*mesh, 10, 10, 10);
    dev.resetAll();
    node.render(ctx, node.worldMatrix(), scene::PASS_OPAQUE);
    EXPECT_EQ(dev.count("destroyBuffer"), 2);
    EXPECT_EQ(dev.count("createVertexBuffer"), 1);
    EXPECT_EQ(dev.draws.size(), 6u);
    EXPECT_EQ(dev.buffers.size(), 2u);
    mesh->release();
}

TEST(SceneMesh, EmptyMeshDrawsNothing) {
    SceneDevice dev;
    scene::RenderContext ctx = makeContext(dev);
    auto* mesh = new scene::RenderableMesh("empty", nullptr, nullptr);
    scene::RenderableMeshNode node("n", mesh);
    scene::RenderableMeshNode none("none", nullptr);
    EXPECT_FALSE(none.isValid());
    node.render(ctx, node.worldMatrix(), scene::PASS_OPAQUE);
    none.render(ctx, none.worldMatrix(), scene::PASS_OPAQUE);
    EXPECT_TRUE(dev.draws.empty());
    EXPECT_EQ(dev.count("createVertexBuffer"), 0);
    mesh->release();
}

// Each sub-mesh is drawn lit with its own table; sub-meshes without one get white and the
// default ambient.
TEST(SceneMeshNode, DrawsEachSubmeshWithItsMaterial) {
    SceneDevice dev;
    scene::RenderContext ctx = makeContext(dev);
    ctx.ambient[0] = 0.1f;
    ctx.lights.push_back({{0, 0, 0}, 300, {1, 1, 1}});
    ctx.lights.push_back({{9, 0, 0}, 100, {1, 0, 0}});
    std::unique_ptr<video::Texture2D> tex(makeTexture(dev, "gun3.tga"));
    auto* table = new video::Propertytable;
    table->add2DTexture("diffuseTexture", tex.get());
    table->addColorRGB("diffuseColor", 1, 0.5f, 0.25f);
    table->addColorRGBA("ambientColor", 0.2f, 0.2f, 0.2f, 1);

    scene::RenderableMesh* mesh = newTwoPartMesh();
    scene::RenderableMeshNode node("n", mesh);
    node.materialProperties(1, table);
    EXPECT_EQ(node.materialProperties(1), table);
    EXPECT_EQ(node.materialProperties(0), nullptr);

    node.render(ctx, node.worldMatrix(), scene::PASS_TRANSLUCENT);
    EXPECT_TRUE(dev.draws.empty());
    node.render(ctx, node.worldMatrix(), scene::PASS_OPAQUE);
    ASSERT_EQ(dev.draws.size(), 2u);
    for (const auto& d : dev.draws) {
        EXPECT_EQ(d.program, video::Program::Lit);
        EXPECT_FALSE(d.blending);
        EXPECT_TRUE(d.depthTest);
    }
    EXPECT_EQ(dev.draws[0].textures[0], 0u);
    EXPECT_FLOAT_EQ(dev.draws[0].color.y, 1.0f);
    EXPECT_EQ(dev.draws[1].textures[0], tex->id());
    EXPECT_FLOAT_EQ(dev.draws[1].color.y, 0.5f);
    EXPECT_FLOAT_EQ(dev.draws[1].color.z, 0.25f);

    const float d = scene::RenderableMeshNode::kDefaultAmbient;
    EXPECT_EQ(dev.extras[0].lightCount, 2);
    EXPECT_NEAR(dev.extras[0].ambient[0], 0.1f + d, 1e-6f);
    EXPECT_NEAR(dev.extras[0].ambient[1], d, 1e-6f);
    EXPECT_NEAR(dev.extras[1].ambient[0], 0.3f, 1e-6f);
    EXPECT_TRUE(dev.extras[1].depthWrite);

    // Tables are the caller's: the node does not release them.
    EXPECT_EQ(table->refCount(), 1);
    table->release();
    mesh->release();
}

TEST(SceneMeshNode, MoreLightsThanTheDeviceTakesAreCut) {
    SceneDevice dev;
    scene::RenderContext ctx = makeContext(dev);
    for (int i = 0; i < video::kMaxDynamicLights + 3; ++i) ctx.lights.push_back({{0, 0, 0}, 10, {1, 1, 1}});
    scene::RenderableMesh* mesh = newCube(1);
    scene::RenderableMeshNode node("n", mesh);
    node.render(ctx, node.worldMatrix(), scene::PASS_OPAQUE);
    ASSERT_EQ(dev.extras.size(), 1u);
    EXPECT_EQ(dev.extras[0].lightCount, video::kMaxDynamicLights);
    mesh->release();
}

// The sky: unlit, behind everything, and the opaque pass's depth state is back afterwards.
TEST(SceneMeshNode, BackgroundMeshIsUnlitWithoutDepthAroundTheEye) {
    SceneDevice dev;
    scene::RenderContext ctx = makeContext(dev);
    ctx.cameraPosition = {300, 40, -2000};
    auto* sky = new scene::RenderableMesh("skybox", nullptr, nullptr);
    video::calculateSkybox(*sky, 10, 10, 10);
    scene::RenderableMeshNode node("skybox_node", sky);
    video::Propertytable faces[6];
    std::vector<std::unique_ptr<video::Texture2D>> textures;
    for (unsigned i = 0; i < 6; ++i) {
        textures.emplace_back(makeTexture(dev, "face"));
        faces[i].add2DTexture("diffuseTexture", textures.back().get());
        faces[i].addColorRGBA("ambientColor", 1, 1, 1, 1);
        node.materialProperties(i, &faces[i]);
    }
    node.render(ctx, node.worldMatrix(), scene::PASS_OPAQUE);
    ASSERT_EQ(dev.draws.size(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(dev.draws[i].program, video::Program::Unlit);
        EXPECT_FALSE(dev.draws[i].depthTest);
        EXPECT_FALSE(dev.extras[i].depthWrite);
        EXPECT_EQ(dev.draws[i].textures[0], textures[i]->id());
        expectNear(modelPoint(dev.extras[i].model, Vector3f(0, 0, 0)), ctx.cameraPosition);
    }
    EXPECT_TRUE(dev.depthTestOn);
    EXPECT_TRUE(dev.depthWriteOn);
    sky->release();
}

TEST(SceneMeshNode, TexturesOfAnotherDeviceAreNotBound) {
    SceneDevice dev, otherDev;
    scene::RenderContext ctx = makeContext(dev);
    std::unique_ptr<video::Texture2D> foreign(makeTexture(otherDev, "foreign"));
    video::Propertytable table;
    table.add2DTexture("diffuseTexture", foreign.get());
    scene::RenderableMesh* mesh = newCube(1);
    scene::RenderableMeshNode node("n", mesh);
    node.materialProperties(0, &table);
    node.render(ctx, node.worldMatrix(), scene::PASS_OPAQUE);
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].textures[0], 0u);
    mesh->release();
}

TEST(Propertytable, LaterValuesReplaceEarlierOnes) {
    SceneDevice dev;
    std::unique_ptr<video::Texture2D> tex(makeTexture(dev, "t"));
    video::Propertytable t;
    video::Color c;
    EXPECT_FALSE(t.color("diffuseColor", c));
    EXPECT_EQ(t.texture("diffuseTexture"), nullptr);
    t.addColorRGB("diffuseColor", 0.5f, 0.5f, 0.5f);
    t.addColorRGB("diffuseColor", 1, 0, 0);
    ASSERT_TRUE(t.color("diffuseColor", c));
    EXPECT_FLOAT_EQ(c.r(), 1);
    EXPECT_FLOAT_EQ(c.a(), 1);
    // A name holds one value: a texture under a colour's name replaces it.
    t.add2DTexture("diffuseColor", tex.get());
    EXPECT_FALSE(t.color("diffuseColor", c));
    EXPECT_EQ(t.texture("diffuseColor"), tex.get());
}
