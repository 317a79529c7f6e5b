// The game flow: "map" and its failures, the player, the cycle, the restart, the loading
// screens, the sky, the mesh cache and the render-setting commands.
#include "tests/support/GameTesting.h"
#include "vok/scene/RenderableMesh.h"
#include "vok/scene/RenderableMeshNode.h"
#include "vok/scene/Simplespace.h"
#include "vok/video/Propertytable.h"

using gametest::LogCapture;
using vok::math::Vector3f;

namespace {

class FlowTest : public gametest::GameWorldTest {
protected:
    // A width x 2 uncompressed 24-bit TGA image.
    void writeTga(const std::filesystem::path& path, unsigned char width = 2) {
        std::filesystem::create_directories(path.parent_path());
        unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, width, 0, 2, 0, 24, 0};
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        for (int i = 0; i < width * 2; ++i) out.write("\x40\x80\xC0", 3);
    }
    void writeSky(bool withLastFace = true) {
        for (const char* face : {"_dn", "_up", "_bk", "_ft", "_lf", "_rt"})
            if (withLastFace || std::string(face) != "_rt")
                writeTga(dir / (std::string("varuredir/env/mars/mars") + face + ".tga"));
    }
};

TEST_F(FlowTest, MapLoadsSpawnsThePlayerLastAndClosesTheConsole) {
    writeMap("room", gametest::roomMap("{\n\"classname\" \"target_position\"\n\"targetname\" \"t\"\n}\n"));
    LogCapture log;
    C_ExecuteLine("map room");
    EXPECT_TRUE(log.has("Loading room\n"));
    EXPECT_TRUE(log.has("room loaded\n"));
    ASSERT_NE(worldBsp, nullptr);
    EXPECT_TRUE(worldBsp->isValid());
    EXPECT_EQ(currentMapName, "room");
    ASSERT_NE(playerEntity, nullptr);
    EXPECT_EQ(playerEntity->number(), numWorldEntities - 1);
    EXPECT_EQ(static_cast<gametest::TestPlayer*>(playerEntity)->spawns, 1);
    EXPECT_FLOAT_EQ(playerEntity->origin().x, -10);
    EXPECT_FLOAT_EQ(playerEntity->origin().y, 30);
    EXPECT_FLOAT_EQ(playerEntity->origin().z, -20);
    EXPECT_EQ(playerEntity->viewNode(), camera);
    EXPECT_FALSE(C_IsConsoleOpen());
    // Unknown classes of the map only warn.
    EXPECT_TRUE(log.has("G_LoadEntity: WARNING: entity worldspawn can not be loaded\n"));
}

TEST_F(FlowTest, MapWithoutANamePrintsUsageAndKeepsTheMap) {
    writeMap("room", gametest::roomMap());
    C_ExecuteLine("map room");
    Entity* player = playerEntity;
    C_ExecuteLine("map");
    EXPECT_TRUE(consoleHas("Usage: map mapname"));
    EXPECT_EQ(playerEntity, player);
    EXPECT_EQ(currentMapName, "room");
}

TEST_F(FlowTest, AMissingMapUnloadsFirstAndLeavesTheConsoleOpen) {
    writeMap("room", gametest::roomMap());
    C_ExecuteLine("map room");
    LogCapture log;
    C_ExecuteLine("map nosuchmap");
    EXPECT_TRUE(consoleHas("nosuchmap.bsp could not be found"));
    EXPECT_TRUE(log.has("nosuchmap.bsp could not be found\n"));
    EXPECT_TRUE(C_IsConsoleOpen());
    EXPECT_EQ(currentMapName, "");
    EXPECT_EQ(playerEntity, nullptr);
    ASSERT_NE(worldBsp, nullptr);
    EXPECT_FALSE(worldBsp->isValid());
    EXPECT_EQ(numWorldEntities, 0);
    // No tick without a valid map; the frame still draws the console.
    G_Frame(0, 0, 0);
}

TEST_F(FlowTest, WithoutAPlayerClassTheMapIsUnloaded) {
    writeMap("room", gametest::roomMap());
    entityClassTable.erase("Player");
    LogCapture log;
    C_ExecuteLine("map room");
    EXPECT_TRUE(log.has("player entity can not be loaded\n"));
    EXPECT_FALSE(log.has("room loaded"));
    EXPECT_EQ(worldBsp, nullptr);
    EXPECT_EQ(playerEntity, nullptr);
    EXPECT_TRUE(C_IsConsoleOpen());
}

TEST_F(FlowTest, NextMapWalksTheCycle) {
    for (const char* name : {"map1", "velto0104s", "zero152", "MAP1"}) writeMap(name, gametest::roomMap());
    struct Step {
        const char* before;
        const char* after;
    } steps[] = {{"", "map1"}, {"map1", "velto0104s"}, {"velto0104s", "zero152"}, {"zero152", "map1"},
                 {"MAP1", "map1"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.before);
        if (*step.before) C_ExecuteLine(std::string("map ") + step.before);
        else C_ExecuteLine("map nosuchmap");
        C_ExecuteLine("nextmap");
        EXPECT_EQ(currentMapName, step.after);
    }
    // After "mainmenu" the cycle goes on from the map that was left.
    C_ExecuteLine("map map1");
    C_ExecuteLine("mainmenu");
    EXPECT_EQ(worldBsp, nullptr);
    C_ExecuteLine("nextmap");
    EXPECT_EQ(currentMapName, "velto0104s");
}

TEST_F(FlowTest, MapRestartIsARequestForTheNextTick) {
    C_ExecuteLine("maprestart");
    EXPECT_TRUE(restartPending);
    writeMap("room", gametest::roomMap());
    C_ExecuteLine("map room");
    EXPECT_FALSE(restartPending);
    static_cast<gametest::TestPlayer*>(playerEntity)->thinks = 5;
    C_ExecuteLine("fov 60");
    C_ExecuteLine("maprestart");
    LogCapture log;
    G_Frame(0, 0, 0);
    EXPECT_FALSE(restartPending);
    ASSERT_NE(playerEntity, nullptr);
    EXPECT_EQ(static_cast<gametest::TestPlayer*>(playerEntity)->thinks, 1);
    EXPECT_EQ(currentMapName, "room");
    int fov = 0;
    C_GetCvarInt("fov", fov);
    EXPECT_EQ(fov, 90);
    EXPECT_FALSE(log.has("room loaded"));
}

// What each presented frame drew: the textures of its full-screen pictures and the left edge of
// each text (in pixels), from the recorded calls.
struct Screen {
    std::vector<unsigned> pictures;
    std::vector<float> textLeft;
};

std::vector<Screen> presentedScreens(const RecordingVideodevice& device) {
    std::vector<Screen> screens(1);
    std::size_t draw = 0;
    for (const auto& call : device.calls) {
        if (call.name == "present") {
            screens.emplace_back();
            continue;
        }
        if (call.name != "drawUserPrimitives" && call.name != "drawIndexed" && call.name != "drawArrays")
            continue;
        const auto& d = device.draws[draw++];
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto& v : d.vertices) {
            x0 = std::min(x0, v.position[0]);
            y0 = std::min(y0, v.position[1]);
            x1 = std::max(x1, v.position[0]);
            y1 = std::max(y1, v.position[1]);
        }
        if (d.program == vok::video::Program::Text)
            screens.back().textLeft.push_back(x0);
        else if (!d.textures.empty() && x0 <= 0 && y0 <= 0 && x1 >= 640 && y1 >= 480)
            screens.back().pictures.push_back(d.textures[0]);
    }
    screens.pop_back();  // drawn after the last present
    return screens;
}

TEST_F(FlowTest, LevelShotsAreDrawnWhenFound) {
    C_ShutdownConsole();
    C_InitConsole(&device, "no_background.jpg", VELTO_FONT_FILE);  // the screens' text needs a font
    writeMap("room", gametest::roomMap());
    device.reset();
    C_ExecuteLine("map room");
    EXPECT_EQ(device.count("present"), 0);  // no level shot, no screen
    writeTga(dir / "levelshots" / "room.tga", 3);
    device.reset();
    C_ExecuteLine("map room");
    // The level shot is the only texture of 3 x 2 pixels.
    std::vector<unsigned> shots;
    for (const auto& call : device.calls)
        if (call.name == "createTexture" && call.args.size() > 4 && call.args.compare(call.args.size() - 4, 4, " 3 2") == 0)
            shots.push_back(static_cast<unsigned>(std::stoul(call.args)));
    ASSERT_EQ(shots.size(), 2u) << "one level shot for each screen";
    // "Loading" at 43 % of the width, then "Click to continue..." at 30 %, each over its shot.
    const std::vector<Screen> screens = presentedScreens(device);
    ASSERT_EQ(screens.size(), 2u);
    const float textAt[2] = {0.43f * 640, 0.3f * 640};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "loading" : "click");
        EXPECT_EQ(screens[i].pictures, std::vector<unsigned>{shots[i]});
        ASSERT_EQ(screens[i].textLeft.size(), 1u);
        EXPECT_NEAR(screens[i].textLeft[0], textAt[i], 2.0f);
    }
    device.reset();
    C_ExecuteLine("maprestart");
    G_RunFrame();
    EXPECT_EQ(device.count("present"), 1);  // "Loading" only
}

// A menu button starts the load inside a frame whose menus left additive blending on: the shot
// still covers what was drawn before.
TEST_F(FlowTest, LevelShotIsDrawnOpaqueWhateverStatesCameBefore) {
    writeMap("room", gametest::roomMap());
    writeTga(dir / "levelshots" / "room.tga");
    device.blendFunc(1, 1);
    device.blending(true);
    device.depthTest(true);
    device.reset();
    C_ExecuteLine("map room");
    ASSERT_FALSE(device.draws.empty());
    EXPECT_FALSE(device.draws[0].blending);
    EXPECT_FALSE(device.draws[0].depthTest);
}

TEST_F(FlowTest, EveryMapGetsTheMarsSky) {
    writeMap("room", gametest::roomMap());
    C_ExecuteLine("map room");
    EXPECT_EQ(currentSky, nullptr);  // no sky files
    writeSky(false);
    C_ExecuteLine("map room");
    EXPECT_EQ(currentSky, nullptr);
    for (auto* t : skyboxTextures) EXPECT_EQ(t, nullptr);
    writeSky();
    C_ExecuteLine("map room");
    ASSERT_NE(currentSky, nullptr);
    ASSERT_EQ(currentSky->renderablelist().renderables().size(), 1u);
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(skyboxTextures[i], nullptr);
        vok::video::Propertytable* m = skyboxNode->materialProperties(i);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->texture("diffuseTexture"), skyboxTextures[i]);
    }
    device.reset();
    G_Frame(0, 0, 0);
    EXPECT_GT(device.draws.size(), 0u);
}

// A room with the two launchers (each with a model and a material table), the sky and the
// meshes' texture; engine objects are counted from here on.
class FlowMemoryTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        writeMap("room", gametest::roomMap("{\n\"classname\" \"weapon_rocketlauncher\"\n\"origin\" \"0 0 40\"\n}\n"
                                           "{\n\"classname\" \"weapon_grenadelauncher\"\n\"origin\" \"60 0 40\"\n}\n"));
        writeSky();
        writeTga(dir / "gun3.tga");
        std::ofstream(dir / "gun3.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        C_SetCvarBool("paused", false);  // "mainmenu" of an earlier test pauses
        vok::base::startInstanceLogging();
    }
    void TearDown() override {
        vok::base::endInstanceLogging();
        FlowTest::TearDown();
    }
};

// What a load or a restart replaces is freed: the live objects stay where the first load and
// frame left them.
TEST_F(FlowMemoryTest, LoadsAndRestartsLeaveTheLiveEngineObjectsAsTheFirstLoadDid) {
    C_ExecuteLine("map room");
    ASSERT_NE(playerEntity, nullptr);
    ASSERT_NE(currentSky, nullptr);
    ASSERT_EQ(meshCache.count("gun3.obj"), 1u);  // the launchers' model
    G_Frame(0, 0, 0);
    const long afterFirstLoad = vok::base::liveInstances();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        C_ExecuteLine("maprestart");
        G_Frame(0, 0, 0);
        ASSERT_FALSE(restartPending);
        EXPECT_EQ(vok::base::liveInstances(), afterFirstLoad) << "after a restart";
        C_ExecuteLine("map room");
        G_Frame(0, 0, 0);
        EXPECT_EQ(vok::base::liveInstances(), afterFirstLoad) << "after a load";
    }
}

// G_Shutdown frees what G_Init and the loads made; G_Init then starts afresh.
TEST_F(FlowMemoryTest, ShutdownFreesWhatInitAndTheLoadsMade) {
    G_Shutdown();
    vok::base::startInstanceLogging();
    G_Init(&device, nullptr);
    gametest::resetGame();
    EXPECT_NE(gameDraw2D, nullptr);
    C_ExecuteLine("map room");
    ASSERT_NE(playerEntity, nullptr);
    G_RestartMap();
    C_ExecuteLine("map room");
    ASSERT_NE(currentSky, nullptr);
    G_Shutdown();
    EXPECT_EQ(vok::base::liveInstances(), 0);
    EXPECT_EQ(worldBsp, nullptr);
    EXPECT_EQ(playerEntity, nullptr);
    EXPECT_EQ(currentSky, nullptr);
    EXPECT_EQ(gameDraw2D, nullptr);
    EXPECT_TRUE(meshCache.empty());
    G_Init(&device, nullptr);
    gametest::resetGame();
    C_ExecuteLine("map room");
    EXPECT_NE(playerEntity, nullptr);
    EXPECT_NE(gameDraw2D, nullptr);
}

// The game side stopped and started as the shell does, counting from a clean start: test boxes
// of the real player go with their map, and nothing is left once the game side is stopped.
TEST_F(FlowMemoryTest, TestBoxesGoWithTheirMapAndShutdownLeavesNoEngineObject) {
    auto testBoxes = [] {
        int n = 0;
        for (vok::scene::Node* node : worldBsp->renderables()) n += node->name() == "bla";
        return n;
    };
    stopGameSide();
    vok::base::startInstanceLogging();
    startGameSide(device);
    gametest::resetGame();
    G_RegisterEntityClass("Player", createPlayer);
    G_RegisterEntityClass("info_player_deathmatch", createSpawnPoint);
    C_ExecuteLine("map room");
    ASSERT_NE(playerEntity, nullptr);
    C_ExecuteLine("testbox");
    C_ExecuteLine("testbox");
    EXPECT_EQ(testBoxes(), 2);
    for (int i = 0; i < 3; ++i) G_Frame(0, 0, 0);
    const long withBoxes = vok::base::liveInstances();
    C_ExecuteLine("maprestart");
    G_Frame(0, 0, 0);
    EXPECT_EQ(testBoxes(), 2) << "a restart keeps the boxes";
    C_ExecuteLine("map room");
    ASSERT_NE(playerEntity, nullptr);
    G_Frame(0, 0, 0);
    EXPECT_EQ(vok::base::liveInstances(), withBoxes - 2) << "a load frees the two boxes' nodes";
    C_ExecuteLine("testbox");
    G_Frame(0, 0, 0);
    C_ExecuteLine("mainmenu");
    C_ExecuteLine("map room");
    C_SetCvarBool("paused", false);
    G_Frame(0, 0, 0);
    EXPECT_EQ(vok::base::liveInstances(), withBoxes - 2) << "an unload frees the box's node";
    C_ExecuteLine("testbox");
    G_Frame(0, 0, 0);
    stopGameSide();
    EXPECT_EQ(vok::base::liveInstances(), 0);
    startGameSide(device);
}

// A missing file's cube is kept for its name too: nothing is made anew at every load.
TEST_F(FlowTest, EntityMeshesAreCachedByNameAndMissingFilesShareOneCube) {
    std::ofstream(dir / "box.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    vok::scene::RenderableMesh* a = G_LoadEntityMesh("box.obj", renderer, nullptr);
    vok::scene::RenderableMesh* b = G_LoadEntityMesh("box.obj", renderer, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(meshCache.size(), 1u);
    vok::scene::RenderableMesh* c1 = G_LoadEntityMesh("nothing.obj", renderer, nullptr);
    vok::scene::RenderableMesh* c2 = G_LoadEntityMesh("nothing.obj", renderer, nullptr);
    EXPECT_EQ(c1, c2);
    EXPECT_NE(c1, a);
    EXPECT_TRUE(c1->isValid());  // the cube
    EXPECT_EQ(meshCache.count("nothing.obj"), 0u);
    vok::video::Propertytable table;
    EXPECT_EQ(G_LoadEntityMesh("nothing.obj", renderer, &table), c1);
    EXPECT_FALSE(table.has("diffuseTexture")) << "a cube's table is left alone";
    G_FreeEntityMeshes();
    EXPECT_TRUE(meshCache.empty());
}

TEST_F(FlowTest, RenderSettingCommands) {
    C_ExecuteLine("texquality");
    EXPECT_EQ(device.samplers[0][0], 1);
    EXPECT_EQ(device.samplers[1][1], 1);
    EXPECT_EQ(device.samplers[0][2], 1);
    C_ExecuteLine("texquality");
    C_ExecuteLine("mipmaps");
    EXPECT_EQ(device.samplers[0][0], 2);
    EXPECT_EQ(device.samplers[1][2], 0);
    C_ExecuteLine("mipmaps");
    EXPECT_EQ(device.samplers[1][2], 1);

    device.reset();
    for (int i = 0; i < 3; ++i) C_ExecuteLine("vertexstorage");
    std::vector<std::string> modes;
    for (const auto& call : device.calls)
        if (call.name == "vertexStorage") modes.push_back(call.args);
    EXPECT_EQ(modes, (std::vector<std::string>{"1 2", "1 4", "1 1"}));

    const bool wire = renderer->drawsWireframe();
    C_ExecuteLine("wireframe");
    EXPECT_NE(renderer->drawsWireframe(), wire);
    const bool transparent = renderer->usesTransparency();
    C_ExecuteLine("transparency");
    EXPECT_NE(renderer->usesTransparency(), transparent);

    C_ExecuteLine("viewfrustumculling");  // nothing without a map
    writeMap("room", gametest::roomMap());
    C_ExecuteLine("map room");
    const bool culling = worldBsp->usesFrustumCulling();
    C_ExecuteLine("viewfrustumculling");
    EXPECT_NE(worldBsp->usesFrustumCulling(), culling);

    C_ExecuteLine("quit");
    EXPECT_TRUE(quitRequested);
    quitRequested = false;
}

}  // namespace
