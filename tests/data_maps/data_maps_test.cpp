// The three built maps of the cycle in the real engine: each loads as a valid map from the run
// folder's "varuredir", and its level shot is a lit, textured render of the player's view from the
// spawn point (compared with a fresh mapshot render from the camera read out of the compiled map).
#include <gtest/gtest.h>
#include <physfs.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/mapshot/MapshotSpawn.h"
#include "tests/support/Picture.h"
#include "vok/scene/Q3BSP.h"
#include "vok/video/Texture2D.h"

namespace {

const std::string kRunFolder = VELTO_RUN_FOLDER;
const char* const kMaps[] = {"map1", "velto0104s", "zero152"};

int mapshot(const std::string& args, std::string& output) {
    const std::string cmd = "cd '" + kRunFolder + "' && ./mapshot " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class BuiltMap : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_mount((kRunFolder + "/varuredir").c_str(), nullptr, 1));
    }
    static void TearDownTestSuite() { PHYSFS_deinit(); }

    std::unique_ptr<vok::scene::Q3BSP> loadMap() const {
        return std::make_unique<vok::scene::Q3BSP>(std::string("maps/") + GetParam() + ".bsp", nullptr, nullptr, 1.0f);
    }
};

TEST_P(BuiltMap, LoadsAsAValidLitMapWithASpawnPoint) {
    const auto map = loadMap();
    ASSERT_TRUE(map->isValid()) << map->error().cstr();
    ASSERT_GT(map->numBSPModels(), 0);
    EXPECT_GT(map->BSPModels()[0].n_faces, 0);
    EXPECT_GT(map->numLightmaps(), 0);
    const mapshot::Spawn spawn = mapshot::findSpawn(map->entities().STLstring());
    EXPECT_TRUE(spawn.found);
    EXPECT_NE(map->entities().STLstring().find("\"info_player_deathmatch\""), std::string::npos);
}

TEST_P(BuiltMap, LevelShotIsTheLitTexturedViewFromTheSpawn) {
    const auto map = loadMap();
    ASSERT_TRUE(map->isValid()) << map->error().cstr();
    const mapshot::Spawn spawn = mapshot::findSpawn(map->entities().STLstring());
    ASSERT_TRUE(spawn.found);

    // The player's eye is 48 units above the spawn origin; "angle" is the yaw in hundredths of a
    // radian as the game reads it, and the view starts level.
    char camera[160];
    std::snprintf(camera, sizeof camera, "--camera %g %g %g 0 %g", spawn.origin.x, spawn.origin.y + 48, spawn.origin.z,
                  spawn.angle);
    const std::string fresh = std::string(DATA_MAPS_OUTPUT) + "/spawn_" + GetParam() + ".png";
    std::filesystem::remove(fresh);
    std::string output;
    ASSERT_EQ(mapshot(std::string(camera) + " " + GetParam() + " '" + fresh + "'", output), 0) << output;

    const Picture render = loadPicture(fresh);
    const Picture shot = loadPicture(kRunFolder + "/varuredir/levelshots/" + GetParam() + ".jpg");
    for (const Picture* p : {&render, &shot}) {
        SCOPED_TRACE(p == &render ? "fresh render" : "level shot");
        ASSERT_EQ(p->width, 640u);
        ASSERT_EQ(p->height, 480u);
        EXPECT_GT(p->colours(), 1000u);
        EXPECT_GT(p->brightness(), 60.0);
    }
    // The same view, up to JPEG noise (about 2); the near-identical spawn room of another map
    // differs by about 6, the placeholder image by about 80.
    EXPECT_LT(pictureDifference(render, shot), 3.0) << camera;
}

INSTANTIATE_TEST_SUITE_P(Cycle, BuiltMap, ::testing::ValuesIn(kMaps),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
