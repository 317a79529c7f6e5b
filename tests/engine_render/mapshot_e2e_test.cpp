// mapshot under an X server: the real renderer and OpenGL plug-in on OpenArena's oa_dm1, and
// frames of fixed cameras against stored reference pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Picture.h"
#include "vok/video/Texture2D.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

// Root of the OpenArena data. Tests that need its archives skip when they are absent.
const std::string kBaseoa = "/usr/share/games/openarena/baseoa";

// A status of -1 means the command could not be started or did not exit normally. The output holds
// stdout and stderr together.
struct Result {
    int status = -1;
    std::string output;
};

// Runs mapshot through the shell from workdir, with stderr merged into the captured output. args
// are pasted in unquoted, so the shell splits them into words.
Result mapshot(const std::string& args, const std::string& workdir = VELTO_RUN_FOLDER) {
    Result r;
    const std::string cmd = "cd '" + workdir + "' && '" + VELTO_RUN_FOLDER + "/mapshot' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.output += buf;
    // pclose gives a wait status. Only a normal exit yields its code; death by a signal leaves -1.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// For example, "spawn" becomes mapshot_spawn.png in the system temporary folder.
std::string outFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("mapshot_") + name + ".png")).string();
}

class Mapshot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kBaseoa + "/pak1-maps.pk3")) GTEST_SKIP() << "OpenArena maps are not installed";
    }
    Picture shot(const char* name, const std::string& options) {
        const std::string file = outFile(name);
        // Removing the old file first means a picture left from an earlier run cannot stand in for
        // one this run failed to write.
        std::filesystem::remove(file);
        const Result r = mapshot("--pk3dir " + kBaseoa + " " + options + " oa_dm1 " + file);
        EXPECT_EQ(r.status, 0) << r.output;
        Picture p = loadPicture(file);
        EXPECT_EQ(p.width, 640u);
        EXPECT_EQ(p.height, 480u);
        return p;
    }
};

TEST_F(Mapshot, SpawnPointShowsTheTexturedLitRoom) {
    const Picture p = shot("spawn", "");
    EXPECT_GT(p.colours(), 1000u);
    EXPECT_GT(p.brightness(), 12.0);
}

TEST_F(Mapshot, WireframeGivesAnotherPicture) {
    // Both frames come from the same default spawn camera, so only the wireframe option differs.
    const Picture filled = shot("filled", ""), wire = shot("wire", "--wireframe");
    ASSERT_EQ(filled.rgba.size(), wire.rgba.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < filled.rgba.size(); i += 4)
        differing += filled.rgba[i] != wire.rgba[i] || filled.rgba[i + 1] != wire.rgba[i + 1];
    // rgba.size() / 4 is the pixel count, and / 4 again a quarter of it. At 640x480 more than
    // 76800 pixels must differ in red or green.
    EXPECT_GT(differing, filled.rgba.size() / 4 / 4);
    EXPECT_LT(wire.colours(), filled.colours());
}

TEST_F(Mapshot, FrustumCullingKeepsThePicture) {
    // From the spawn and from a place that looks across a larger hall.
    for (const char* camera : {"", "--camera -1128 120 -1424 0 549.8"}) {
        SCOPED_TRACE(camera);
        // Culling may only drop what cannot be seen, so the two frames must match byte for byte.
        const Picture on = shot("cull_on", camera), off = shot("cull_off", std::string(camera) + " --nofrustumculling");
        EXPECT_TRUE(on.rgba == off.rgba);
        EXPECT_GT(on.colours(), 1000u);
    }
}

TEST_F(Mapshot, FramesPrintTheMedianAndDrawCalls) {
    const Result r = mapshot("--pk3dir " + kBaseoa + " --frames 5 oa_dm1 " + outFile("frames"));
    ASSERT_EQ(r.status, 0) << r.output;
    // The summary is read from the last occurrence of "frames 5" in the output.
    const std::string last = r.output.substr(r.output.rfind("frames 5"));
    unsigned frames = 0, calls = 0;
    double ms = 0;
    // All three fields must be filled for the summary line to count as well formed.
    ASSERT_EQ(std::sscanf(last.c_str(), "frames %u, median frame time %lf ms, %u draw calls per frame", &frames, &ms, &calls), 3)
        << last;
    EXPECT_GT(ms, 0.0);
    EXPECT_GT(calls, 0u);
}

// Box average of 2x2 pixels: the size of the stored references.
Picture halfSize(const Picture& p) {
    Picture h;
    // Integer halving drops a last odd row or column.
    h.width = p.width / 2;
    h.height = p.height / 2;
    h.rgba.resize(static_cast<std::size_t>(h.width) * h.height * 4);
    for (unsigned y = 0; y < h.height; ++y)
        for (unsigned x = 0; x < h.width; ++x)
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (unsigned dy = 0; dy < 2; ++dy)
                    for (unsigned dx = 0; dx < 2; ++dx)
                        sum += p.rgba[((2 * y + dy) * p.width + 2 * x + dx) * 4 + c];
                // Adding 2 before dividing rounds to the nearest value, halves upward. Sums 6 and
                // 7 both give 2; sum 5 gives 1.
                h.rgba[(y * h.width + x) * 4 + c] = static_cast<unsigned char>((sum + 2) / 4);
            }
    return h;
}

// Frames at fixed cameras stay within 1 % (mean absolute difference per channel) of the
// pictures that the renderer drew when its speed work began. A failing case leaves its
// half-size frame in the temporary folder.
TEST(MapshotPictures, FixedCamerasMatchTheReferences) {
    struct Case {
        const char* name;
        std::string args;
        const char* needs;  // archive that holds the map, "" for the run folder's own maps
    };
    const Case cases[] = {
        {"oa_dm1_spawn", "--camera -576 51 -752 0 157.08 oa_dm1", "pak1-maps.pk3"},
        {"oa_dm1_hall", "--camera -1128 120 -1424 0 549.8 oa_dm1", "pak1-maps.pk3"},
        {"oacmpdm1", "--camera -1248 51 576 0 471.24 oacmpdm1", "z_oacmp-volume1-v3.pk3"},
        {"map1", "map1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty needs means the map ships in the run folder, so nothing is checked and no
        // --pk3dir is passed.
        if (*c.needs && !std::filesystem::exists(kBaseoa + "/" + c.needs)) {
            std::printf("skipped %s: %s is not installed\n", c.name, c.needs);
            continue;
        }
        const std::string file = outFile(c.name);
        std::filesystem::remove(file);
        // --pk3dir is added only for maps that live in an OpenArena archive.
        const Result r = mapshot((*c.needs ? "--pk3dir " + kBaseoa + " " : std::string()) + c.args + " " + file);
        ASSERT_EQ(r.status, 0) << r.output;
        const Picture frame = loadPicture(file);
        ASSERT_EQ(frame.width, 640u);
        const Picture half = halfSize(frame);
        const Picture reference = loadPicture(std::string(VELTO_REFERENCE_DIR) + "/" + c.name + ".png");
        const double difference = pictureDifference(half, reference);
        // 2.55 is 1 % of the 255 channel range.
        if (difference >= 2.55) {
            const std::string actual = outFile((std::string(c.name) + "_actual").c_str());
            // The row stride is width * 4 bytes for RGBA.
            stbi_write_png(actual.c_str(), int(half.width), int(half.height), 4, half.rgba.data(), int(half.width) * 4);
            ADD_FAILURE() << "mean difference " << difference << " of 255; the frame is in " << actual;
        }
    }
}

// Exit code 1 is expected for a map that cannot be loaded, and 2 with the usage text for a
// malformed command line.
TEST(MapshotErrors, BadMapsAndCommandLines) {
    const std::string bad = outFile("bad_map");
    std::filesystem::remove(bad);
    const Result missing = mapshot("no_such_map_here " + bad);
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("could not be opened"), std::string::npos) << missing.output;
    // A failed load must leave no output picture behind.
    EXPECT_FALSE(std::filesystem::exists(bad));

    // A file that is no map, found through the working directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mapshot_e2e_work";
    std::filesystem::create_directories(dir / "maps");
    // The contents start like a BSP header but are far too short to hold its lumps.
    std::ofstream(dir / "maps" / "mapshot_garbage.bsp") << "IBSP garbage that is far too short";
    const Result garbage = mapshot("mapshot_garbage " + bad, dir.string());
    // The folder is removed straight after the run, before any expectation is checked.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(garbage.status, 1) << garbage.output;
    EXPECT_NE(garbage.output.find("mapshot_garbage"), std::string::npos) << garbage.output;

    // Each entry is malformed: no or too few arguments, a frame count of zero or not a number, a
    // camera with fewer than five numbers or a non-numeric one, an unknown option, or one
    // positional argument too many.
    for (const char* args : {"", "onlyone", "--frames 0 a b.png", "--frames x a b.png", "--camera 1 2 a b.png",
                             "--camera 1 2 3 x 5 a b.png", "--bogus a b.png", "a b c"}) {
        const Result r = mapshot(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.output.find("usage: mapshot"), std::string::npos) << args;
    }
}

}  // namespace
