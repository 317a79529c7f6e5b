// The scene graph on the real renderer and OpenGL device (run under Xvfb), inside OpenArena's
// oa_dm1: a textured OBJ model, lit meshes, a sprite and the sky box.
#include <gtest/gtest.h>

#include <physfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vok/base/Dynobject.h"
#include "vok/base/Localfile.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Light.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/RenderableMesh.h"
#include "vok/scene/RenderableMeshNode.h"
#include "vok/scene/Simplespace.h"
#include "vok/scene/Spritecache.h"
#include "vok/video/Mesh.h"
#include "vok/video/Propertytable.h"
#include "vok/video/Texture2D.h"
#include "tests/support/OpenArena.h"

using namespace vok;
using math::Vector3f;

namespace {

// Window size used by the device, the camera viewport, the pixel indexing in at() and the mapping
// in project(); all four must agree.
constexpr int kWidth = 640, kHeight = 480;

// Channels are kept as int so that meanAround can add up to 49 pixels without overflow; sum() is
// the brightness measure the light test compares.
struct Rgb {
    int r = 0, g = 0, b = 0;
    int sum() const { return r + g + b; }
};

// A cube whose faces each show the whole texture.
const char* const kTexturedCube = R"(v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
f 1/1 4/4 3/3 2/2
f 5/1 6/2 7/3 8/4
f 1/1 5/2 8/3 4/4
f 2/1 3/4 7/3 6/2
f 4/1 8/2 7/3 3/4
f 1/1 2/2 6/3 5/4
)";

// Builds a 4x4 RGBA texture of one colour, 16 pixels of 4 bytes each; the tests hold the returned
// texture in a unique_ptr for their whole body.
video::Texture2D* solidTexture(video::Videodevice& dev, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> px;
    for (int i = 0; i < 16; ++i) px.insert(px.end(), {r, g, b, 255});
    video::TextureDesc desc;
    desc.width = desc.height = 4;
    return video::Texture2D::create(dev, "solid", desc, px.data());
}

// Left half magenta, right half cyan.
video::Texture2D* splitTexture(video::Videodevice& dev) {
    // Row-major 16x16 RGBA data: columns 0 to 7 are magenta and columns 8 to 15 are cyan, the same
    // in every row.
    std::vector<unsigned char> px;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            px.insert(px.end(), x < 8 ? std::initializer_list<unsigned char>{255, 0, 255, 255}
                                      : std::initializer_list<unsigned char>{0, 255, 255, 255});
    video::TextureDesc desc;
    desc.width = desc.height = 16;
    desc.mipmaps = false;
    return video::Texture2D::create(dev, "split", desc, px.data());
}

// The library, device and renderer are static and shared by every test in the suite; the camera,
// the map, the pixel buffer and the shot counter are rebuilt for each test.
class SceneScreen : public ::testing::Test {
protected:
    // Each early return leaves device null or invalid; nothing fails here, and SetUp then stops
    // every test with a message.
    static void SetUpTestSuite() {
        openarena::mount();

        library = new base::Dynobject(VELTO_OPENGLDRV);
        auto create = reinterpret_cast<CreateVideodeviceInstanceFn>(library->function("createVideodeviceInstance"));
        // A missing export or a null result from the factory leaves device null.
        if (!create || !(device = create())) return;
        device->init(kWidth, kHeight, "velto scene", false, 0, 0, video::COLORFMT_RGBA8888, video::DEPTHFMT_D24,
                     60, false);
        if (!device->isValid()) return;
        for (int stage = 0; stage < 2; ++stage)
            for (int parameter = 0; parameter < 3; ++parameter) device->samplerStageParameter(stage, parameter, 2);
        renderer = new scene::DOT3Renderer(*device);
        renderer->setMode(0);
    }
    // Deletes in the reverse order of creation: the renderer was built on the device, and the
    // device came from a function in the loaded library.
    static void TearDownTestSuite() {
        delete renderer;
        renderer = nullptr;
        delete device;
        device = nullptr;
        delete library;
        library = nullptr;
        PHYSFS_deinit();
    }

    void SetUp() override {
        // An ASSERT in SetUp ends the test before its body runs.
        ASSERT_TRUE(device && device->isValid()) << "no OpenGL device from " << VELTO_OPENGLDRV;
        camera = std::make_unique<scene::Camera>("camera");
        camera->viewport(0, 0, kWidth, kHeight);
        // 0.017453292 is pi/180, so this is a 90 degree field of view with near plane 1 and far
        // plane 10000.
        camera->calculatePerspective(90 * 0.017453292f, 1, 10000);
    }

    // Returns false when the pak file is missing or the BSP does not load, and the tests then
    // skip; on success the camera is placed inside the map.
    bool loadMap() {
        if (!std::filesystem::exists(std::string(openarena::kFolder) + "/pak1-maps.pk3")) return false;
        map.reset(new scene::Q3BSP("maps/oa_dm1.bsp", renderer, nullptr, 1.0f));
        if (!map->isValid()) return false;
        // A place in a larger hall, looking across it.
        camera->position(-1128, 120, -1424);
        math::Quaternion yaw;
        yaw.generateFromEulerAngles(0, 5.498f, 0);
        camera->rotation(yaw);
        return true;
    }

    // A point ahead of the camera: forward, right and up in world units.
    Vector3f ahead(float forward, float right, float up) const {
        return camera->position() + camera->forward() * forward + camera->right() * right + camera->up() * up;
    }

    // Pixel of a world point.
    void project(const Vector3f& p, int& x, int& y) const {
        // Row-vector convention: clip coordinate j is the point dotted with column j of
        // view*projection, with m[12+j] as the translation. Dividing by c[3] gives -1..1, scaled
        // to pixels with y flipped; a point on the view axis gives (320, 240).
        const math::Matrix4f m = camera->viewMatrix() * camera->projectionMatrix();
        float c[4];
        for (int j = 0; j < 4; ++j) c[j] = p.x * m.m[j] + p.y * m.m[4 + j] + p.z * m.m[8 + j] + m.m[12 + j];
        x = static_cast<int>((c[0] / c[3] + 1) * 0.5f * kWidth);
        y = static_cast<int>((1 - c[1] / c[3]) * 0.5f * kHeight);
    }

    // Clears to black, so a pixel that stays black had nothing drawn on it; the pixels are read
    // back after endScene and before present.
    template <class F>
    void frame(F draw) {
        device->beginScene();
        device->clear(video::CLEAR_COLOR | video::CLEAR_DEPTH, base::Float4(0, 0, 0, 0), 1.0f, 0);
        draw();
        device->endScene();
        ASSERT_TRUE(device->readPixels(pixels));
        device->present();
        // VELTO_SCENE_SHOTS=folder keeps every frame as a PPM picture for a look.
        if (const char* dir = std::getenv("VELTO_SCENE_SHOTS")) {
            // Files are named test name, underscore, then the running shot index, which starts
            // again at 0 for each test because shot is a fixture member.
            const std::string name = std::string(dir) + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                                     std::to_string(shot++) + ".ppm";
            std::ofstream out(name, std::ios::binary);
            // Binary PPM header; the loop below writes the R, G and B bytes of each pixel and
            // drops alpha.
            out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
            for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) out.write(reinterpret_cast<const char*>(&pixels[i]), 3);
        }
    }
    void drawMap() { renderer->render(camera.get(), map.get()); }

    // Clamping keeps reads from meanAround near the border inside the buffer; each pixel is 4
    // bytes, laid out row by row.
    Rgb at(int x, int y) const {
        x = std::clamp(x, 0, kWidth - 1);
        y = std::clamp(y, 0, kHeight - 1);
        const unsigned char* p = &pixels[(std::size_t(y) * kWidth + x) * 4];
        return {p[0], p[1], p[2]};
    }
    Rgb atWorld(const Vector3f& p) const {
        int x, y;
        project(p, x, y);
        return at(x, y);
    }
    // Mean colour of a small square around a world point.
    Rgb meanAround(const Vector3f& p, int half = 3) const {
        int cx, cy;
        project(p, cx, cy);
        Rgb sum;
        int n = 0;
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x, ++n) {
                Rgb c = at(x, y);
                sum.r += c.r;
                sum.g += c.g;
                sum.b += c.b;
            }
        return {sum.r / n, sum.g / n, sum.b / n};
    }

    static base::Dynobject* library;
    static video::Videodevice* device;
    static scene::DOT3Renderer* renderer;
    std::unique_ptr<scene::Camera> camera;
    std::unique_ptr<scene::Q3BSP> map;
    std::vector<unsigned char> pixels;
    int shot = 0;
};

base::Dynobject* SceneScreen::library = nullptr;
video::Videodevice* SceneScreen::device = nullptr;
scene::DOT3Renderer* SceneScreen::renderer = nullptr;

// The model shows its texture: both halves of it, at full strength under a white ambient.
TEST_F(SceneScreen, ObjModelShowsItsDiffuseTextureInTheMap) {
    // Each map test skips instead of failing when the game data is absent.
    if (!loadMap()) GTEST_SKIP() << "oa_dm1 is not installed";
    // loadOBJ reads through a Localfile, so the text is first written to a temporary file, which
    // is removed once it has been parsed.
    const std::string file = (std::filesystem::temp_directory_path() / "vok_scene_cube.obj").string();
    std::ofstream(file) << kTexturedCube;
    base::Localfile in(file, "rt");
    video::Memmesh mem("tempmesh");
    ASSERT_TRUE(video::loadOBJ(in, mem, 20.0f, true));
    std::filesystem::remove(file);
    // The mesh and the property table are freed with release() at the end, while the node is
    // deleted directly.
    auto* mesh = new scene::RenderableMesh("entity_mesh", renderer, nullptr);
    mesh->transferFrom(mem, true);

    // The texture must outlive every frame that draws the table that points at it.
    std::unique_ptr<video::Texture2D> texture(splitTexture(*device));
    auto* table = new video::Propertytable;
    table->add2DTexture("diffuseTexture", texture.get());
    table->addColorRGB("diffuseColor", 1, 1, 1);
    table->addColorRGBA("ambientColor", 1, 1, 1, 1);
    auto* node = new scene::RenderableMeshNode("tnode", mesh);
    node->materialProperties(0, table);
    // The cube is centred 120 units ahead, so the samples at forward 100 lie 20 units in front of
    // its centre, on the face that looks at the camera.
    const Vector3f centre = ahead(120, 0, 0);
    node->position(centre);
    map->addRenderable(node);

    frame([&] { drawMap(); });
    // Across the face that looks at the camera: magenta on one side, cyan on the other.
    int magenta = 0, cyan = 0;
    // 19 samples from -18 to 18 in steps of 2; at least 5 must be clearly magenta and 5 clearly
    // cyan, which allows for edge and filtering pixels in between.
    for (float r = -18; r <= 18; r += 2) {
        Rgb c = atWorld(ahead(100, r, 0));
        magenta += c.r > 200 && c.g < 60 && c.b > 200;
        cyan += c.r < 60 && c.g > 200 && c.b > 200;
    }
    EXPECT_GE(magenta, 5);
    EXPECT_GE(cyan, 5);

    // Taken out of the map, it is gone.
    map->removeRenderable(node);
    frame([&] { drawMap(); });
    Rgb c = atWorld(ahead(100, -10, 0));
    EXPECT_FALSE(c.r > 200 && c.g < 60 && c.b > 200);

    delete node;
    mesh->release();
    table->release();
}

// Two white cubes side by side; a dynamic light of the map stands just in front of the left one.
TEST_F(SceneScreen, MeshNearALightIsBrighterThanOneFarFromIt) {
    if (!loadMap()) GTEST_SKIP() << "oa_dm1 is not installed";
    // One mesh is shared by both nodes; it is sampled 15 units in front of each centre at 150.
    auto* mesh = new scene::RenderableMesh("cube", renderer, nullptr);
    video::calculateCube(*mesh, 30, 30, 30, false, false);
    std::unique_ptr<video::Texture2D> white(solidTexture(*device, 255, 255, 255));
    video::Propertytable table;
    table.add2DTexture("diffuseTexture", white.get());
    // The nodes, the table and the light live on the stack, so they are taken out of the map
    // before this body ends, while the map, a fixture member, still exists.
    scene::RenderableMeshNode left("left", mesh), right("right", mesh);
    left.materialProperties(0, &table);
    right.materialProperties(0, &table);
    left.position(ahead(150, -40, 0));
    right.position(ahead(150, 40, 0));
    // The cubes are axis-aligned; face them to the camera by giving them its rotation.
    left.rotation(camera->rotation());
    right.rotation(camera->rotation());
    map->addRenderable(&left);
    map->addRenderable(&right);

    scene::Light light("light");
    light.color(video::Color(1, 1, 1, 1));
    light.range(120);
    // The light stands 35 units from the sampled point on the left face and about 87 units (the
    // square root of 35² + 80²) from the one on the right, both within its range of 120.
    light.position(ahead(100, -40, 0));
    map->addLight(&light);

    frame([&] { drawMap(); });
    const Rgb nearLight = meanAround(ahead(135, -40, 0));
    const Rgb farLight = meanAround(ahead(135, 40, 0));
    // A sum above 120 means the mean channel is above 40; the near cube must exceed the far one by
    // 180, or 60 per channel.
    EXPECT_GT(farLight.sum(), 3 * 40) << "the unlit cube shows its ambient";
    EXPECT_GT(nearLight.sum(), farLight.sum() + 3 * 60);

    map->removeLight(&light);
    map->removeRenderable(&left);
    map->removeRenderable(&right);
    mesh->release();
}

// An additive sprite brightens what lies behind it by its texture's colour, and the map stays
// visible through it.
TEST_F(SceneScreen, SpriteAddsItsTextureOverTheMap) {
    if (!loadMap()) GTEST_SKIP() << "oa_dm1 is not installed";
    const Vector3f where = ahead(100, 0, 0);
    frame([&] { drawMap(); });
    // Baseline colour of the map at the sprite's spot, taken before the sprite is added.
    const Rgb bare = atWorld(where);

    std::unique_ptr<video::Texture2D> green(solidTexture(*device, 0, 160, 0));
    scene::Spritecache cache("sprites", renderer, 500);
    // Size 40x40, blend factors 1 and 1 (additive), lifetime 30.
    cache.addSprite(where, {40, 40}, green.get(), 1, 1, 30);
    map->addRenderable(&cache);
    frame([&] { drawMap(); });
    const Rgb lit = atWorld(where);
    EXPECT_NEAR(lit.r, bare.r, 3);
    EXPECT_NEAR(lit.b, bare.b, 3);
    // Additive blending adds 160 to green, so at least 150 more is required, capped at 255 where
    // the sum saturates.
    EXPECT_GE(lit.g, std::min(255, bare.g + 150));
    // Outside its square the map is unchanged.
    frame([&] { drawMap(); });
    // The sprite is 40 wide around its centre, so a point 40 to the right lies outside it.
    const Rgb beside = atWorld(ahead(100, 40, 0));

    // Aged out, it is no longer drawn.
    cache.age(30);
    frame([&] { drawMap(); });
    const Rgb gone = atWorld(where);
    EXPECT_NEAR(gone.g, bare.g, 3);
    EXPECT_NEAR(atWorld(ahead(100, 40, 0)).g, beside.g, 3);
    map->removeRenderable(&cache);
}

// The sky box around the eye: wherever the camera stands, it sees the face it looks at.
TEST_F(SceneScreen, SkyShowsTheFaceInTheViewDirection) {
    // Needs no map data, so this test never skips; the sky is drawn from a Simplespace instead.
    auto* sky = new scene::RenderableMesh("skybox", renderer, nullptr);
    video::calculateSkybox(*sky, 10, 10, 10);
    scene::RenderableMeshNode node("skybox_node", sky);
    // One colour per material slot, so the centre pixel shows which slot the camera faces.
    const unsigned char colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                         {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::vector<std::unique_ptr<video::Texture2D>> faces;
    video::Propertytable tables[6];
    for (int i = 0; i < 6; ++i) {
        faces.emplace_back(solidTexture(*device, colours[i][0], colours[i][1], colours[i][2]));
        tables[i].addColorRGBA("ambientColor", 1, 1, 1, 1);
        tables[i].addColorRGB("diffuseColor", 1, 1, 1);
        tables[i].add2DTexture("diffuseTexture", faces.back().get());
        node.materialProperties(i, &tables[i]);
    }
    scene::Simplespace space;
    space.renderablelist().addRenderable(&node);
    camera->position(5000, -300, 70);  // far from the box's own centre

    struct View {
        float pitch, yaw;
    };
    // Pitch and yaw in radians: no turn, quarter turns either way, and a half turn, then looking
    // straight up or down.
    const View views[] = {{0, 0}, {0, 1.5708f}, {0, 3.1416f}, {0, -1.5708f}, {1.5708f, 0}, {-1.5708f, 0}};
    for (const View& v : views) {
        math::Quaternion qp, qy;
        qp.generateFromEulerAngles(v.pitch, 0, 0);
        qy.generateFromEulerAngles(0, v.yaw, 0);
        camera->rotation(qp * qy);
        const Vector3f f = camera->forward();
        int face;
        // Picks the expected slot from the dominant axis of forward: -y is 0, +y is 1, -z is 2, +z
        // is 3, +x is 4 and -x is 5.
        if (std::fabs(f.y) > 0.9f) face = f.y < 0 ? 0 : 1;
        else if (std::fabs(f.z) > 0.9f) face = f.z < 0 ? 2 : 3;
        else face = f.x > 0 ? 4 : 5;
        frame([&] { renderer->render(camera.get(), &space); });
        const Rgb c = at(kWidth / 2, kHeight / 2);
        EXPECT_NEAR(c.r, colours[face][0], 8) << "face " << face;
        EXPECT_NEAR(c.g, colours[face][1], 8) << "face " << face;
        EXPECT_NEAR(c.b, colours[face][2], 8) << "face " << face;
        // The whole screen is sky: the corners too.
        EXPECT_GT(at(2, 2).sum(), 200);
        EXPECT_GT(at(kWidth - 3, kHeight - 3).sum(), 200);
    }
    sky->release();
}

}  // namespace
