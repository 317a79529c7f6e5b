// The map renderer on a recording device: batching, skipped surfaces, transparency,
// visibility, wireframe, lights, renderables and the lifetime of the per-map data.
#include <gtest/gtest.h>

#include <physfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BezierPatch.h"
#include "RecordingVideodevice.h"
#include "RenderFixture.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Light.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/RenderContext.h"
#include "vok/scene/Simplespace.h"

using namespace vok::scene;
using rendertest::BspBuilder;
using rendertest::ControlPoint;
using vok::math::Quaternion;
using vok::math::Vector3f;
using vok::video::Primitive;

namespace {

constexpr float kPi = 3.14159265f;
// One 3x3 patch, strongly curved along its rows and straight down its columns: kPatchSegments x 1
// cells.
constexpr unsigned kPatchIndices = vok::scene::kPatchSegments * 1 * 6;

const char* const kScript = R"(
textures/rt/glass
{
    surfaceparm trans
    {
        map textures/rt/glass.tga
        blendFunc add
    }
}
textures/rt/clipper
{
    surfaceparm nodraw
}
textures/rt/twosided
{
    cull none
    {
        map textures/rt/b.tga
    }
}
)";

void mountOnce() {
    static bool done = false;
    if (!done) rendertest::mountSearchPath({"textures/rt/a", "textures/rt/b", "textures/rt/glass"}, kScript);
    done = true;
}

// Three leaves in a row along x (clusters 0, 1, 2; 0 and 2 do not see each other), with
// the world's faces in leaf 0 at x = 800 facing -x, faces facing +x in the other leaves, and
// a brush model face listed in leaf 0.
struct TestMap {
    std::vector<unsigned char> file;
    unsigned leaf0Indices = 0, leaf0TranslucentIndices = 0, leaf1Indices = 0, leaf2Indices = 0;
};

TestMap makeMap(bool withVisibility) {
    BspBuilder b;
    const int a = b.shader("textures/rt/a"), bb = b.shader("textures/rt/b");
    const int hidden = b.shader("textures/rt/hidden", SURF_NODRAW), sky = b.shader("textures/rt/sky", SURF_SKY);
    const int clipper = b.shader("textures/rt/clipper"), glass = b.shader("textures/rt/glass");
    const int fog = b.shader("textures/rt/fog", 0, CONTENTS_FOG);
    const int missing1 = b.shader("textures/rt/missing1"), missing2 = b.shader("textures/rt/missing2");
    const int front = b.plane({1, 0, 0}, 0), middle = b.plane({1, 0, 0}, -1000);
    const int l0 = b.leaf(0, {0, -100, -100}, {1000, 100, 100});
    const int l1 = b.leaf(1, {-1000, -100, -100}, {0, 100, 100});
    const int l2 = b.leaf(2, {-2000, -100, -100}, {-1000, 100, 100});
    b.node(front, -(l0 + 1), 1, {-2000, -100, -100}, {1000, 100, 100});
    b.node(middle, -(l1 + 1), -(l2 + 1), {-2000, -100, -100}, {0, 100, 100});
    b.lightmaps(2);
    if (withVisibility) b.visibility({{true, true, false}, {true, true, true}, {false, true, true}});

    TestMap m;
    const Vector3f at(800, 0, 0);
    for (int i = 0; i < 3; ++i) b.quad(l0, a, 0, at, 10);
    for (int i = 0; i < 2; ++i) b.quad(l0, bb, 0, at, 10);
    b.quad(l0, a, 1, at, 10);
    b.quad(l0, a, -1, at, 10);  // lit by its vertex colours
    b.quad(l0, missing1, 0, at, 10);
    b.quad(l0, missing2, 0, at, 10);
    for (int s : {hidden, sky, clipper, fog}) b.quad(l0, s, 0, at, 10);
    b.quad(l0, glass, -1, at, 10);
    std::vector<ControlPoint> grid(9);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            grid[r * 3 + c].position = Vector3f(800 + (c == 1 ? 200.0f : 0.0f), -10.0f + 10 * r, -10.0f + 10 * c);
            grid[r * 3 + c].normal = Vector3f(-1, 0, 0);
        }
    b.patch(l0, bb, 1, 3, 3, grid);
    b.patch(l0, bb, 1, 2, 2, std::vector<ControlPoint>(grid.begin(), grid.begin() + 4));  // no patch
    m.leaf0Indices = 9 * 6 + kPatchIndices;
    m.leaf0TranslucentIndices = 6;
    b.quad(l1, a, 0, {-500, 0, 0}, 10, true);
    b.quad(l1, bb, 1, {-500, 0, 0}, 10, true);
    m.leaf1Indices = 12;
    b.quad(l2, a, 0, {-1500, 0, 0}, 10, true);
    m.leaf2Indices = 6;
    b.startBrushModel();
    b.addLeafFace(l0, b.quad(-1, a, 0, at, 10));
    m.file = b.build();
    return m;
}

std::unique_ptr<Camera> makeCamera(const Vector3f& eye, float yaw) {
    std::unique_ptr<Camera> c(new Camera("camera"));
    c->viewport(0, 0, 640, 480);
    c->calculatePerspective(kPi / 2, 1, 10000);
    c->position(eye);
    Quaternion q;
    q.generateFromEulerAngles(0, yaw, 0);
    c->rotation(q);
    return c;
}

// Looking along +x from inside leaf 0, and along -x from inside leaf 1 (its faces at x = -500
// lie in front).
const Vector3f kEye0(500, 0, 0), kEye1(-400, 0, 0);
const float kLookPlusX = -kPi / 2, kLookMinusX = kPi / 2;

unsigned trianglesDrawn(const RecordingVideodevice& dev) {
    unsigned n = 0;
    for (const auto& d : dev.draws)
        if (d.primitive == Primitive::Triangles) n += d.count;
    return n;
}

class RenderMapTest : public ::testing::Test {
protected:
    void SetUp() override { mountOnce(); }

    std::unique_ptr<Q3BSP> load(const TestMap& m) {
        std::unique_ptr<Q3BSP> map(new Q3BSP(m.file.data(), m.file.size(), "test.bsp", &renderer, nullptr, 1.0f));
        EXPECT_TRUE(map->isValid()) << map->error().cstr();
        return map;
    }
    void frame(Camera& cam, Q3BSP& map) {
        dev.reset();
        dev.beginScene();
        renderer.render(&cam, &map);
    }

    RecordingVideodevice dev;
    DOT3Renderer renderer{dev};
};

TEST_F(RenderMapTest, DrawsOneCallPerTextureAndLightmapPair) {
    const TestMap m = makeMap(true);
    auto map = load(m);
    auto cam = makeCamera(kEye0, kLookPlusX);
    frame(*cam, *map);

    // (a, lm0), (b, lm0), (a, lm1), (a, vertex light), (checker, lm0), (b, lm1) and the glass.
    EXPECT_EQ(dev.draws.size(), 7u);
    EXPECT_EQ(renderer.lastStats().visibleFaces, 11u);
    std::set<std::pair<unsigned, unsigned>> pairs;
    for (const auto& d : dev.draws) {
        EXPECT_EQ(d.program, vok::video::Program::Lightmapped);
        EXPECT_TRUE(pairs.insert({d.textures[0], d.textures[1]}).second) << "pair drawn twice";
        EXPECT_NE(d.textures[0], 0u);
    }
    // Skipped: nodraw and sky flags, the script's nodraw, fog, the broken patch, model 1.
    EXPECT_EQ(trianglesDrawn(dev), m.leaf0Indices + m.leaf0TranslucentIndices);
    // The glass is last, blended additively (its image has no alpha), without depth writes.
    const auto& last = dev.draws.back();
    EXPECT_TRUE(last.blending);
    EXPECT_EQ(last.blendSrc, vok::video::BLEND_ONE);
    EXPECT_EQ(last.blendDst, vok::video::BLEND_ONE);
    for (std::size_t i = 0; i + 1 < dev.draws.size(); ++i) EXPECT_FALSE(dev.draws[i].blending);
    // The two missing images share the default texture, and a second frame uploads nothing.
    const std::size_t textures = dev.textures.size();
    frame(*cam, *map);
    EXPECT_EQ(dev.count("createTexture"), 0);
    EXPECT_EQ(dev.count("createVertexBuffer"), 0);
    EXPECT_EQ(dev.textures.size(), textures);
    EXPECT_EQ(dev.draws.size(), 7u);
}

TEST_F(RenderMapTest, TransparencyOffSkipsTranslucentBatches) {
    const TestMap m = makeMap(true);
    auto map = load(m);
    auto cam = makeCamera(kEye0, kLookPlusX);
    EXPECT_TRUE(renderer.usesTransparency());
    renderer.useTransparency(false);
    EXPECT_FALSE(renderer.usesTransparency());
    frame(*cam, *map);
    EXPECT_EQ(dev.draws.size(), 6u);
    EXPECT_EQ(trianglesDrawn(dev), m.leaf0Indices);
    for (const auto& d : dev.draws) EXPECT_FALSE(d.blending);
    renderer.useTransparency(true);
    frame(*cam, *map);
    EXPECT_EQ(trianglesDrawn(dev), m.leaf0Indices + m.leaf0TranslucentIndices);
}

TEST_F(RenderMapTest, VisibilityFollowsClustersAndFrustum) {
    const TestMap vised = makeMap(true), unvised = makeMap(false);
    struct Case {
        const char* what;
        const TestMap* map;
        Vector3f eye;
        float yaw;
        bool culling;
        unsigned indices;
    };
    const unsigned l0 = vised.leaf0Indices + vised.leaf0TranslucentIndices;
    const Case cases[] = {
        {"leaf 0, culling on: leaf 1 is behind", &vised, kEye0, kLookPlusX, true, l0},
        {"leaf 0, culling off: cluster 2 is not in the PVS", &vised, kEye0, kLookPlusX, false, l0 + vised.leaf1Indices},
        {"leaf 1, culling on: leaf 0 is behind", &vised, kEye1, kLookMinusX, true, vised.leaf1Indices + vised.leaf2Indices},
        {"leaf 1, culling off: cluster 1 sees all", &vised, kEye1, kLookMinusX, false,
         l0 + vised.leaf1Indices + vised.leaf2Indices},
        {"no visibility data: everything", &unvised, kEye0, kLookPlusX, false,
         l0 + unvised.leaf1Indices + unvised.leaf2Indices},
        {"no visibility data, culling on", &unvised, kEye0, kLookPlusX, true, l0},
        {"leaf 0 looking back: leaf 1; its own leaf meets the view but its faces lie behind", &vised, kEye0,
         kLookMinusX, true, vised.leaf1Indices},
        {"leaf 0 looking back, culling off: faces behind are drawn", &vised, kEye0, kLookMinusX, false,
         l0 + vised.leaf1Indices},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto map = load(*c.map);
        map->useFrustumCulling(c.culling);
        auto cam = makeCamera(c.eye, c.yaw);
        frame(*cam, *map);
        EXPECT_EQ(trianglesDrawn(dev), c.indices);
        // Batches stay batches: never more draws than distinct pairs, whatever is visible.
        EXPECT_LE(dev.draws.size(), 7u);
    }
}

TEST_F(RenderMapTest, WireframeDrawsEdgesOfTheSameFaces) {
    const TestMap m = makeMap(true);
    auto map = load(m);
    auto cam = makeCamera(kEye0, kLookPlusX);
    EXPECT_FALSE(renderer.drawsWireframe());
    renderer.drawWireframe(true);
    EXPECT_TRUE(renderer.drawsWireframe());
    frame(*cam, *map);
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].primitive, Primitive::Lines);
    EXPECT_EQ(dev.draws[0].count, 2 * (m.leaf0Indices + m.leaf0TranslucentIndices));
    renderer.useTransparency(false);
    frame(*cam, *map);
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].count, 2 * m.leaf0Indices);
}

// Records what the renderer hands to a renderable.
class ProbeNode : public Node {
public:
    ProbeNode() : Node("probe") {}
    void render(RenderContext& ctx, const vok::math::Matrix4f& world, int pass) override {
        passes.push_back(pass);
        lights = ctx.lights;
        wireframe = ctx.wireframe;
        transparency = ctx.transparency;
        worldPosition = world.translation();
        depthWrites.push_back(static_cast<RecordingVideodevice*>(ctx.device)->depthWriteOn);
    }
    std::vector<int> passes;
    std::vector<bool> depthWrites;
    std::vector<vok::video::DynamicLight> lights;
    bool wireframe = false, transparency = false;
    Vector3f worldPosition;
};

TEST_F(RenderMapTest, RenderablesGetBothPassesAndTheNearestLights) {
    auto map = load(makeMap(true));
    Node parent("parent");
    parent.position(0, 100, 0);
    auto* probe = new ProbeNode;
    probe->position(1, 2, 3);
    parent.addChild(probe);
    map->addRenderable(probe);
    std::vector<std::unique_ptr<Light>> lights;
    // Behind the camera and out of the view: it would be among the eight nearest otherwise.
    lights.emplace_back(new Light("behind"));
    lights.back()->position(100, 0, 0);
    lights.back()->range(50);
    map->addLight(lights.back().get());
    for (int i = 0; i < 10; ++i) {
        lights.emplace_back(new Light("light"));
        lights.back()->position(500 + 100.0f * (9 - i), 0, 0);  // the last added is nearest
        lights.back()->range(200);
        lights.back()->color(vok::video::Color(1, 0.5f, 0.25f));
        map->addLight(lights.back().get());
    }
    auto cam = makeCamera(kEye0, kLookPlusX);
    renderer.drawWireframe(true);
    renderer.useTransparency(false);
    frame(*cam, *map);

    EXPECT_EQ(probe->passes, (std::vector<int>{PASS_OPAQUE, PASS_TRANSLUCENT}));
    EXPECT_EQ(probe->depthWrites, (std::vector<bool>{true, false}));
    EXPECT_TRUE(probe->wireframe);
    EXPECT_FALSE(probe->transparency);
    // Drawn at its own pose: an entity's mesh node carries its world pose under the entity's group.
    EXPECT_EQ(probe->worldPosition, Vector3f(1, 2, 3));
    ASSERT_EQ(probe->lights.size(), static_cast<std::size_t>(vok::video::kMaxDynamicLights));
    std::vector<float> xs;
    for (const auto& l : probe->lights) {
        xs.push_back(l.position[0]);
        EXPECT_EQ(l.range, 200.0f);
        EXPECT_EQ(l.color[1], 0.5f);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs.front(), 500.0f);
    EXPECT_EQ(xs.back(), 1200.0f);  // 1300 and 1400 are the two furthest
    map->removeRenderable(probe);
}

// Two leaves along x split at x = 500, a face each way in each (texture b near x = 100, a at
// x = 900).
TEST_F(RenderMapTest, OpaqueBatchesAreDrawnNearestFirstAndIndicesSentOnlyOnChange) {
    BspBuilder b;
    const int a = b.shader("textures/rt/a"), bb = b.shader("textures/rt/b");
    const int split = b.plane({1, 0, 0}, 500);
    const int low = b.leaf(0, {-1000, -100, -100}, {500, 100, 100});
    const int high = b.leaf(0, {500, -100, -100}, {1000, 100, 100});
    b.node(split, -(high + 1), -(low + 1), {-1000, -100, -100}, {1000, 100, 100});
    b.lightmaps(1);
    for (bool plusX : {false, true}) {
        b.quad(low, bb, 0, {100, 0, 0}, 10, plusX);
        b.quad(high, a, 0, {900, 0, 0}, 10, plusX);
    }
    TestMap m;
    m.file = b.build();
    auto map = load(m);

    auto fromLow = makeCamera({-100, 0, 0}, kLookPlusX), fromHigh = makeCamera({950, 0, 0}, kLookMinusX);
    frame(*fromLow, *map);
    ASSERT_EQ(dev.draws.size(), 2u);
    const unsigned nearLow = dev.draws[0].textures[0], farLow = dev.draws[1].textures[0];
    EXPECT_EQ(dev.count("updateBuffer"), 1);
    frame(*fromLow, *map);  // same leaves: nothing is sent again
    EXPECT_EQ(dev.count("updateBuffer"), 0);
    ASSERT_EQ(dev.draws.size(), 2u);
    EXPECT_EQ(dev.draws[0].textures[0], nearLow);

    frame(*fromHigh, *map);
    ASSERT_EQ(dev.draws.size(), 2u);
    EXPECT_EQ(dev.draws[0].textures[0], farLow);
    EXPECT_EQ(dev.draws[1].textures[0], nearLow);
    EXPECT_EQ(dev.count("updateBuffer"), 1);
}

// A leaf holding the box from -1000 to 1000 beside an empty one, and one lightmap.
int roomLeaf(BspBuilder& b) {
    const int split = b.plane({1, 0, 0}, 1000);
    const int room = b.leaf(0, {-1000, -1000, -1000}, {1000, 1000, 1000});
    const int empty = b.leaf(0, {1000, -1000, -1000}, {2000, 1000, 1000});
    b.node(split, -(empty + 1), -(room + 1), {-1000, -1000, -1000}, {2000, 1000, 1000});
    b.lightmaps(1);
    return room;
}

// One leaf with a face ahead of the eye and one far to each side: the leaf is always in view,
// the side faces only when the camera turns to them.
TEST_F(RenderMapTest, FacesOutsideTheViewAreDroppedAndIndicesSentWhenTheyChange) {
    BspBuilder b;
    const int a = b.shader("textures/rt/a");
    const int all = roomLeaf(b);
    for (float z : {0.0f, 700.0f, -700.0f}) b.quad(all, a, 0, {800, 0, z}, 10);
    TestMap m;
    m.file = b.build();
    auto map = load(m);
    const Vector3f eye(500, 0, 0);

    auto ahead = makeCamera(eye, kLookPlusX);
    frame(*ahead, *map);
    EXPECT_EQ(trianglesDrawn(dev), 6u);
    EXPECT_EQ(dev.count("updateBuffer"), 1);
    frame(*ahead, *map);
    EXPECT_EQ(trianglesDrawn(dev), 6u);
    EXPECT_EQ(dev.count("updateBuffer"), 0);

    // Turned 67 degrees either way: the side face there only.
    for (float turn : {1.17f, -1.17f}) {
        auto turned = makeCamera(eye, kLookPlusX + turn);
        frame(*turned, *map);
        EXPECT_EQ(trianglesDrawn(dev), 6u) << turn;
        EXPECT_EQ(dev.count("updateBuffer"), 1) << turn;
    }

    map->useFrustumCulling(false);
    frame(*ahead, *map);
    EXPECT_EQ(trianglesDrawn(dev), 18u);
}

// Two squares facing -x, one of them two-sided: from behind, only the two-sided one is drawn;
// the wireframe keeps the edges of both.
TEST_F(RenderMapTest, BackFacesOfOneSidedFacesAreLeftOut) {
    BspBuilder b;
    const int a = b.shader("textures/rt/a"), twoSided = b.shader("textures/rt/twosided");
    const int all = roomLeaf(b);
    b.quad(all, a, 0, {800, 0, 0}, 10);
    b.quad(all, twoSided, 0, {800, 0, 50}, 10);
    TestMap m;
    m.file = b.build();
    auto map = load(m);

    auto front = makeCamera({500, 0, 0}, kLookPlusX), behind = makeCamera({900, 0, 0}, kLookMinusX);
    frame(*front, *map);
    EXPECT_EQ(trianglesDrawn(dev), 12u);
    frame(*behind, *map);
    EXPECT_EQ(trianglesDrawn(dev), 6u);
    ASSERT_EQ(dev.draws.size(), 1u);
    renderer.drawWireframe(true);
    frame(*behind, *map);
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].count, 2 * 12u);
}

TEST_F(RenderMapTest, SimplespaceDrawsItsRenderables) {
    Simplespace space;
    ProbeNode probe;
    space.renderablelist().addRenderable(&probe);
    auto cam = makeCamera({0, 0, 0}, 0);
    renderer.render(cam.get(), &space);
    EXPECT_EQ(probe.passes, (std::vector<int>{PASS_OPAQUE, PASS_TRANSLUCENT}));
    EXPECT_TRUE(probe.lights.empty());
}

TEST_F(RenderMapTest, MissingMapOrCameraDrawsNothing) {
    auto map = load(makeMap(true));
    auto cam = makeCamera(kEye0, kLookPlusX);
    const unsigned char junk[] = "IBSP....";
    Q3BSP broken(junk, sizeof junk, "junk.bsp", &renderer, nullptr, 1.0f);
    ASSERT_FALSE(broken.isValid());
    dev.reset();
    renderer.render(cam.get(), &broken);
    renderer.render(nullptr, map.get());
    renderer.render(cam.get(), static_cast<Q3BSP*>(nullptr));
    renderer.render(cam.get(), static_cast<Simplespace*>(nullptr));
    EXPECT_TRUE(dev.draws.empty());
    EXPECT_EQ(dev.count("createVertexBuffer"), 0);
}

// A map of one lightmap and one face per shader.
std::vector<unsigned char> mapWithShaders(const std::vector<std::string>& shaders) {
    BspBuilder b;
    const int front = b.plane({1, 0, 0}, 0);
    const int l0 = b.leaf(0, {0, -100, -100}, {1000, 100, 100});
    const int l1 = b.leaf(1, {-1000, -100, -100}, {0, 100, 100});
    b.node(front, -(l0 + 1), -(l1 + 1), {-1000, -100, -100}, {1000, 100, 100});
    b.lightmaps(1);
    for (const std::string& s : shaders) b.quad(l0, b.shader(s), 0, {800, 0, 0}, 10);
    return b.build();
}

// The renderer keeps an image while a map draws with it. Once the next map is built, what it
// shares with the maps unloaded before it stays without being read again, and the rest goes.
TEST_F(RenderMapTest, ImagesOfUnloadedMapsGoOnceTheNextIsBuiltAndSharedOnesStay) {
    auto cam = makeCamera(kEye0, kLookPlusX);
    // The search path's images are 2 x 2; the lightmaps 128 x 128.
    auto images = [&] {
        int n = 0;
        for (const auto& [id, desc] : dev.textures) n += desc.width == 2;
        return n;
    };
    auto build = [&](const std::vector<unsigned char>& file) {
        auto map = std::make_unique<Q3BSP>(file.data(), file.size(), "test.bsp", &renderer, nullptr, 1.0f);
        EXPECT_TRUE(map->isValid());
        frame(*cam, *map);
        return map;
    };
    const std::vector<unsigned char> ab = mapWithShaders({"textures/rt/a", "textures/rt/b"});
    const std::vector<unsigned char> bGlass = mapWithShaders({"textures/rt/b", "textures/rt/glass"});

    auto first = build(ab);
    EXPECT_EQ(images(), 2);
    first.reset();
    EXPECT_EQ(images(), 2) << "kept for the next map";
    auto second = build(bGlass);
    EXPECT_EQ(dev.count("createTexture"), 2) << "the glass and the lightmap: b is shared";
    EXPECT_EQ(images(), 2) << "a went with the build of the next map";

    // While a map lives its images stay, whatever else is built.
    auto third = build(ab);
    EXPECT_EQ(images(), 3);
    second.reset();
    third.reset();
    auto again = build(ab);
    EXPECT_EQ(dev.count("createTexture"), 1) << "only the lightmap: the same map reads no image again";
    EXPECT_EQ(images(), 2) << "the glass went";
}

// Buffers and lightmaps live as long as the map, or until the renderer goes.
TEST_F(RenderMapTest, MapDataIsFreedWithTheMapOrTheRenderer) {
    const TestMap m = makeMap(true);
    auto cam = makeCamera(kEye0, kLookPlusX);
    const std::size_t baseTextures = dev.textures.size();
    {
        auto map = load(m);
        frame(*cam, *map);
        EXPECT_EQ(dev.buffers.size(), 3u);  // vertices, triangle and line indices
    }
    EXPECT_TRUE(dev.buffers.empty());

    auto map = load(m);
    {
        DOT3Renderer other(dev);
        dev.beginScene();
        other.render(cam.get(), map.get());
        EXPECT_EQ(dev.buffers.size(), 3u);
        // Another renderer builds its own data in place of the first one's.
        renderer.render(cam.get(), map.get());
        EXPECT_EQ(dev.buffers.size(), 3u);
        other.render(cam.get(), map.get());
    }
    EXPECT_TRUE(dev.buffers.empty());
    EXPECT_EQ(dev.textures.size(), baseTextures + 4);  // the first renderer's three images and checker
    dev.reset();
    map.reset();  // its data was released with the renderer: nothing more to free
    EXPECT_EQ(dev.count("destroyBuffer"), 0);
    EXPECT_EQ(dev.count("destroyTexture"), 0);
}

TEST_F(RenderMapTest, ShaderScriptsAreReadAgainOnlyWhenTheSearchPathChanges) {
    const TestMap m = makeMap(true);
    auto cam = makeCamera(kEye0, kLookPlusX);
    for (int i = 0; i < 3; ++i) {
        auto map = load(m);
        frame(*cam, *map);
    }
    EXPECT_EQ(renderer.shaderScans(), 1u);
    const unsigned drawn = trianglesDrawn(dev);

    // A folder appended to the search path whose script hides one of the map's quads.
    namespace fs = std::filesystem;
    const fs::path extra = fs::temp_directory_path() / ("velto_render_extra_" + std::to_string(::getpid()));
    fs::create_directories(extra / "scripts");
    std::ofstream(extra / "scripts" / "extra.shader") << "textures/rt/missing1\n{\n    surfaceparm nodraw\n}\n";
    ASSERT_NE(PHYSFS_mount(extra.string().c_str(), nullptr, 1), 0);
    {
        auto map = load(m);
        frame(*cam, *map);
        EXPECT_EQ(renderer.shaderScans(), 2u);
        EXPECT_EQ(trianglesDrawn(dev), drawn - 6);
    }
    PHYSFS_unmount(extra.string().c_str());
    fs::remove_all(extra);
}

}  // namespace
