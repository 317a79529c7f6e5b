// Entities, models, faces, lightmaps, the file layout and the errors of the map compiler.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tests/support/BspCheck.h"
#include "tests/support/MapText.h"

using namespace maptext;

namespace {

// Callers put a trailing newline on each extra key, because the text is spliced straight in after
// the classname line.
std::string world(const std::string& brushes, const std::string& extraKeys = "") {
    return "{\n\"classname\" \"worldspawn\"\n" + extraKeys + brushes + "}\n";
}

// The tests below count this room as six world brushes: with nothing else in the world, model 0
// has n_brushes 6.
const std::string kRoom = Room({-256, -256, 0}, {256, 256, 128});

using bspcheck::Compiled;
using bspcheck::CompileAndLoad;
using bspcheck::ToMap;
using vok::scene::Q3BSP;

// Linear scan of the shader lump by exact name, returning the first match or -1. Stored names
// carry the "textures/" prefix, as the table in the tool-shader test shows.
int shaderNamed(const Q3BSP& bsp, const std::string& name) {
    for (int i = 0; i < bsp.numSurfaces(); ++i)
        if (bsp.surfaces()[i].name == name) return i;
    return -1;
}

// Each fault becomes its own non-fatal failure, so one run lists every fault Check finds instead
// of stopping at the first.
void expectSound(const Compiled& bsp) {
    for (const std::string& f : bspcheck::Check(bsp)) ADD_FAILURE() << f;
}

TEST(MapcFile, HeaderAndLumpsAreStrictlyValid) {
    std::string text = world(kRoom + Box({-32, -32, 0}, {32, 32, 32}, "skies/mars")) +
                       Entity({{"classname", "light"}, {"origin", "0 0 96"}, {"light", "400"}}) +
                       Entity({{"classname", "phys_model"}}, Box({100, 100, 0}, {132, 132, 32}, "base/crate")) +
                       Entity({{"classname", "trigger_push"}, {"target", "t1"}},
                              Box({-200, -200, 0}, {-150, -150, 32}, "common/trigger"));
    mapc::CompileResult r = mapc::MAPC_Compile(text);
    ASSERT_TRUE(r.ok) << r.error;
    // The header must fit before its magic and version bytes are read. Byte 4 is the low byte of
    // the little-endian version field, so it reads 46.
    ASSERT_GE(r.bsp.size(), sizeof(vok::scene::q3::Header));
    EXPECT_EQ(std::memcmp(r.bsp.data(), "IBSP", 4), 0);
    EXPECT_EQ(r.bsp[4], 46);
    EXPECT_EQ(r.bsp.size() % 4, 0u);
    Compiled bsp = bspcheck::Load(r.bsp);
    ASSERT_TRUE(bsp->isValid()) << bsp->error().STLstring();
    expectSound(bsp);
    // With no vis pass, the data is one cluster with a one-byte row whose bits are all set. Every
    // leaf is in cluster 0.
    EXPECT_EQ(bsp->visData().n_vecs, 1);
    EXPECT_EQ(bsp->visData().sz_vecs, 1);
    ASSERT_EQ(bsp->visData().vecs.size(), 1u);
    EXPECT_EQ(bsp->visData().vecs[0], 0xFF);
    EXPECT_EQ(bsp->numEffects(), 0);
    for (int i = 0; i < bsp->numLeaves(); ++i) EXPECT_EQ(bsp->leaves()[i].cluster, 0);
    // The count is the world plus the phys_model and the trigger_push; the light entity has no
    // brushes.
    EXPECT_EQ(r.stats.models, 3);
}

TEST(MapcFile, CorruptedFilesAreRejected) {
    // Guards the checks themselves: a broken index or lump must be seen.
    namespace q3 = vok::scene::q3;
    mapc::CompileResult r = mapc::MAPC_Compile(world(kRoom));
    ASSERT_TRUE(r.ok);
    q3::Header header;
    // The header is copied out only to find lump offsets and lengths; each block below corrupts
    // its own copy of the file.
    std::memcpy(&header, r.bsp.data(), sizeof header);
    {
        std::vector<std::uint8_t> f = r.bsp;
        const std::int32_t bad = 1 << 20;
        // The first brush's first-side index is pushed far past the sides lump, so Check must
        // report an out-of-range index.
        std::memcpy(f.data() + header.lumps[q3::LUMP_BRUSHES].offset + offsetof(q3::RawBrush, brushside), &bad,
                    sizeof bad);
        EXPECT_FALSE(bspcheck::Check(bspcheck::Load(f)).empty());
    }
    {
        std::vector<std::uint8_t> f = r.bsp;
        // The faces lump is made to claim 2^28 bytes, far more than the file holds. Only this
        // block's copy gets the patched header; the next block reads only the entity offset, which
        // is unchanged.
        header.lumps[q3::LUMP_FACES].length = 1 << 28;
        std::memcpy(f.data(), &header, sizeof header);
        EXPECT_FALSE(bspcheck::Check(bspcheck::Load(f)).empty());
    }
    {
        std::vector<std::uint8_t> f = r.bsp;
        // The first byte of the entity lump becomes NUL, so the string ends long before its stated
        // length.
        f[header.lumps[q3::LUMP_ENTITIES].offset] = 0;  // a NUL inside the entity string
        EXPECT_FALSE(bspcheck::Check(bspcheck::Load(f)).empty());
    }
}

TEST(MapcEntities, EntityStringHasQuotedPairsAndANewlineAfterEveryBrace) {
    std::string text = world(kRoom, "\"message\" \"two  words\"\n") +
                       Entity({{"classname", "info_player_deathmatch"}, {"origin", "0 0 64"}, {"angle", "90"}}) +
                       "// a comment between entities\n" +
                       Entity({{"classname", "trigger_exit"}, {"map", "zero152"}},
                              Box({0, 0, 0}, {32, 32, 32}, "common/trigger")) +
                       Entity({{"classname", "func_group"}}, Box({64, 64, 0}, {96, 96, 32}));
    Compiled bsp = CompileAndLoad(text);
    // The expected text keeps the double space inside the value and drops the comment line. It
    // also drops the func_group entity entirely. The trigger_exit gains "model" "*1" because it is
    // the first brush entity left.
    EXPECT_EQ(bsp->entities().STLstring(),
              "{\n\"classname\" \"worldspawn\"\n\"message\" \"two  words\"\n}\n"
              "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"0 0 64\"\n\"angle\" \"90\"\n}\n"
              "{\n\"classname\" \"trigger_exit\"\n\"map\" \"zero152\"\n\"model\" \"*1\"\n}\n");
    // The group's brush joined the world.
    EXPECT_EQ(bsp->BSPModels()[0].n_brushes, 7);
}

// A brush entity's brushes go into their own model after the world's. The tree, leaf brushes and
// leaf faces are built from world brushes only.
TEST(MapcEntities, BrushEntityBecomesModelOneOutsideTheWorldTree) {
    std::string text = world(kRoom) +
                       Entity({{"classname", "phys_model"}, {"model", "old"}},
                              Box({10, 20, 0}, {42, 52, 32}, "base/crate") + Box({10, 20, 32}, {42, 52, 40}, "base/crate")) +
                       Entity({{"classname", "func_fovwarp"}, {"target", "t"}}, Box({-100, -100, 0}, {-50, -50, 64}, "common/trigger"));
    Compiled bsp = CompileAndLoad(text);
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    ASSERT_EQ(bsp->numBSPModels(), 3);
    const std::string entities = bsp->entities().STLstring();
    // The phys_model's own "model" "old" key is overwritten, not duplicated. The second brush
    // entity gets "*2".
    EXPECT_NE(entities.find("{\n\"classname\" \"phys_model\"\n\"model\" \"*1\"\n}\n"), std::string::npos)
        << "an existing model key is replaced: " << entities;
    EXPECT_NE(entities.find("\"target\" \"t\"\n\"model\" \"*2\"\n}\n"), std::string::npos);

    const vok::scene::BSPModel& world0 = bsp->BSPModels()[0];
    const vok::scene::BSPModel& m1 = bsp->BSPModels()[1];
    // World brushes come first, 0 to 5, so model 1 starts at brush 6.
    EXPECT_EQ(world0.brush, 0);
    EXPECT_EQ(world0.n_brushes, 6);
    EXPECT_EQ(m1.brush, 6);
    EXPECT_EQ(m1.n_brushes, 2);
    // Map bounds (10, 20, 0)..(42, 52, 40) in world axes.
    EXPECT_EQ(m1.mins, vok::math::Vector3f(-42, 0, -52));
    EXPECT_EQ(m1.maxs, vok::math::Vector3f(-10, 40, -20));
    // Worked count: 2 crates × 6 sides = 12. The lower crate's top and the upper crate's bottom
    // both lie in the plane z = 32 and cover each other, leaving 10.
    EXPECT_EQ(m1.n_faces, 10) << "two stacked crates; the sides where they touch are hidden";
    // Model faces are stored right after the world's, so one range check separates them.
    EXPECT_EQ(world0.face + world0.n_faces, m1.face);
    EXPECT_EQ(bsp->BSPModels()[2].n_faces, 0) << "trigger brushes are not drawn";
    // Index 6 and above belongs to model 1, so any such value here would mean an entity brush
    // entered the world tree.
    for (int i = 0; i < bsp->numLeafbrushes(); ++i) EXPECT_LT(bsp->leafbrushes()[i], 6) << "only world brushes are in the tree";
    for (int i = 0; i < bsp->numLeaffaces(); ++i) EXPECT_LT(bsp->leaffaces()[i], m1.face) << "only world faces are in the tree";
}

TEST(MapcFaces, ToolShadersGetTheirFlagsAndOnlyVisibleSidesBecomeFaces) {
    std::string text =
        world(Box({0, 0, 0}, {64, 64, 64}, "base/wall", {"common/caulk", "common/nodraw"}) +
              Box({100, 0, 0}, {164, 64, 64}, "common/clip") + Box({200, 0, 0}, {264, 64, 64}, "common/trigger") +
              Box({300, 0, 0}, {364, 64, 64}, "skies/mars"));
    Compiled bsp = CompileAndLoad(text);
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    struct Expect { const char* name; int flags; int contents; };
    // Every tool shader here shares surface flag 0x80. Clip and trigger differ only in contents,
    // and the sky gets 0x4 | 0x400.
    const Expect table[] = {
        {"textures/base/wall", 0, 1},          {"textures/common/caulk", 0x80, 1},
        {"textures/common/nodraw", 0x80, 1},   {"textures/common/clip", 0x80, 0x10000},
        {"textures/common/trigger", 0x80, 0x40000000}, {"textures/skies/mars", 0x4 | 0x400, 1},
    };
    for (const Expect& e : table) {
        int i = shaderNamed(*bsp.map, e.name);
        ASSERT_GE(i, 0) << e.name;
        EXPECT_EQ(bsp->surfaces()[i].surfaceFlags, e.flags) << e.name;
        EXPECT_EQ(bsp->surfaces()[i].contents, e.contents) << e.name;
    }
    // Brush contents follow the first side: the first box starts with caulk, so it is solid.
    EXPECT_EQ(bsp->brushes()[0].texture, shaderNamed(*bsp.map, "textures/common/caulk"));
    EXPECT_EQ(bsp->brushes()[1].texture, shaderNamed(*bsp.map, "textures/common/clip"));
    // Four wall faces of the first box, six sky faces; nothing of clip and trigger brushes.
    int wall = 0, sky = 0;
    for (int i = 0; i < bsp->numFaces(); ++i) {
        const vok::scene::BSPFace& f = bsp->faces()[i];
        const std::string name = bsp->surfaces()[f.texture].name;
        // Any shader other than wall or sky fails the test. This proves caulk, nodraw, clip and
        // trigger sides make no faces.
        if (name == "textures/base/wall") {
            ++wall;
            // Lit walls get a lightmap page; sky faces use lm_index -1 for none.
            EXPECT_GE(f.lm_index, 0);
        } else if (name == "textures/skies/mars") {
            ++sky;
            EXPECT_EQ(f.lm_index, -1);
        } else {
            ADD_FAILURE() << "face with " << name;
        }
    }
    EXPECT_EQ(wall, 4);
    EXPECT_EQ(sky, 6);
}

TEST(MapcFaces, OnlySidesInsideAnotherSolidBrushAreHidden) {
    struct Case {
        const char* what;
        std::string brushes;
        int faces;
    };
    // A side is dropped only when it lies entirely inside another solid brush. In the overlap
    // case, each box's side at the shared region is only partly covered, so all 12 remain. In the
    // poking-out case, the small box's walls reach z = 68, past the top at 64, so only its bottom
    // goes. A clip floor draws nothing itself and hides nothing, leaving the box's 6.
    const Case cases[] = {
        {"a box on a floor hides its bottom and the floor's top stays",
         Box({-64, -64, -16}, {64, 64, 0}) + Box({0, 0, 0}, {32, 32, 32}), 6 + 5},
        {"overlapping boxes with one top plane keep both tops",
         Box({0, 0, 0}, {64, 64, 64}) + Box({32, 32, 0}, {96, 96, 64}), 12},
        {"a box inside a bigger one disappears", Box({0, 0, 0}, {64, 64, 64}) + Box({8, 8, 8}, {16, 16, 16}), 6},
        {"a box that pokes out of a bigger one loses only its bottom",
         Box({0, 0, 0}, {64, 64, 64}) + Box({8, 8, 8}, {16, 16, 68}), 6 + 5},
        {"clip brushes hide nothing", Box({-64, -64, -16}, {64, 64, 0}, "common/clip") + Box({0, 0, 0}, {32, 32, 32}), 6},
    };
    for (const Case& c : cases) {
        Compiled bsp = CompileAndLoad(world(c.brushes));
        EXPECT_EQ(bsp->numFaces(), c.faces) << c.what;
    }
}

TEST(MapcFaces, PolygonsAreFansWoundClockwiseFromTheFront) {
    Compiled bsp = CompileAndLoad(world(Box({0, 0, 0}, {64, 32, 16})));
    ASSERT_EQ(bsp->numFaces(), 6);
    for (int i = 0; i < bsp->numFaces(); ++i) {
        const vok::scene::BSPFace& f = bsp->faces()[i];
        EXPECT_EQ(f.type, vok::scene::FACE_POLYGON);
        ASSERT_EQ(f.n_vertexes, 4);
        ASSERT_EQ(f.n_meshverts, 6);
        // Each quad is two triangles fanned from its first vertex: (0,1,2) and (0,2,3).
        const int fan[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(bsp->meshverts()[f.meshvert + k], fan[k]);
        const std::array<float, 3> a = ToMap(bsp->BSPVertices()[f.vertex].position),
                                   b = ToMap(bsp->BSPVertices()[f.vertex + 1].position),
                                   c = ToMap(bsp->BSPVertices()[f.vertex + 2].position), normal = ToMap(f.normal);
        // Both the cross product and the normal are taken in map axes after ToMap. A negative dot
        // product therefore means the first three vertices turn clockwise when seen from the side
        // the normal points to.
        float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        EXPECT_LT(n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2], 0);
        for (int k = 0; k < 4; ++k) {
            const vok::scene::BSPVertex& vx = bsp->BSPVertices()[f.vertex + k];
            EXPECT_EQ(vx.normal, f.normal);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(vx.color[i], 255);
            // The box spans at most 0..64 on every axis, so a looser bound per coordinate is
            // enough.
            for (float p : ToMap(vx.position)) EXPECT_TRUE(p >= 0 && p <= 64);
        }
    }
}

TEST(MapcFaces, TextureCoordinatesFollowTheAxialProjection) {
    struct Case {
        const char* proj;
        int width, height;
        int side;            // 1: +x wall, 5: floor (+z)
        float x, y, z;       // a corner of that side
        float s, t;
    };
    // Worked example on the top face at corner (64, 32, 16) with a 64 texture: s = x / scale /
    // width = 64 / 0.5 / 64 = 2, and t = -y / scale / height = -1. A shift of 16 8 adds to the
    // scaled value before dividing: (128 + 16) / 64. A rotation of 90 swaps the roles, giving s =
    // 32/64 and t = 64/64. On the +x wall, y and z are projected: s = 32/64 and t = -16/64.
    const Case cases[] = {
        {"0 0 0 0.5 0.5", 64, 64, 5, 64, 32, 16, 64 * 2 / 64.f, -32 * 2 / 64.f},
        {"16 8 0 0.5 0.5", 64, 64, 5, 64, 32, 16, (128 + 16) / 64.f, (-64 + 8) / 64.f},
        {"0 0 0 1 1", 128, 256, 5, 64, 32, 16, 64 / 128.f, -32 / 256.f},
        {"0 0 90 1 1", 64, 64, 5, 64, 32, 16, 32 / 64.f, 64 / 64.f},
        {"0 0 0 0 0", 64, 64, 5, 64, 32, 16, 1, -0.5f},  // zero scale counts as 1
        {"0 0 0 1 1", 64, 64, 1, 64, 32, 16, 32 / 64.f, -16 / 64.f},
    };
    for (const Case& c : cases) {
        // The box is written by hand, in Box's side order -x, +x, -y, +y, -z, +z, so every side
        // can carry this case's projection string.
        std::string box = "{\n";
        const char* tex[6] = {"a/x", "a/x", "a/x", "a/x", "a/x", "a/x"};
        // Sides as the Box builder writes them, with this case's projection on every side.
        V lo{0, 0, 0}, hi{64, 32, 16};
        box += Side({lo.x, lo.y, lo.z + 1}, {lo.x, lo.y, lo.z}, {lo.x, lo.y + 1, lo.z}, tex[0], c.proj);
        box += Side({hi.x, hi.y + 1, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, hi.z + 1}, tex[1], c.proj);
        box += Side({lo.x + 1, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, lo.z + 1}, tex[2], c.proj);
        box += Side({hi.x, hi.y, hi.z + 1}, {hi.x, hi.y, hi.z}, {hi.x + 1, hi.y, hi.z}, tex[3], c.proj);
        box += Side({lo.x, lo.y + 1, lo.z}, {lo.x, lo.y, lo.z}, {lo.x + 1, lo.y, lo.z}, tex[4], c.proj);
        box += Side({hi.x + 1, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y + 1, hi.z}, tex[5], c.proj);
        box += "}\n";
        mapc::CompileOptions options;
        // The callback supplies each texture's size in place of a file lookup. It receives the
        // name with the "textures/" prefix.
        options.textureSize = [&](const std::string& name, int& w, int& h) {
            EXPECT_EQ(name, "textures/a/x");
            w = c.width;
            h = c.height;
            return true;
        };
        Compiled bsp = CompileAndLoad(world(box), options);
        const std::array<float, 3> normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        bool found = false;
        for (int i = 0; i < bsp->numFaces(); ++i) {
            const vok::scene::BSPFace& f = bsp->faces()[i];
            // Only the face whose normal in map axes matches the chosen side is inspected.
            if (ToMap(f.normal) != normals[c.side]) continue;
            for (int k = 0; k < f.n_vertexes; ++k) {
                const vok::scene::BSPVertex& v = bsp->BSPVertices()[f.vertex + k];
                // The corner is matched by exact float equality, which works because all these
                // coordinates are whole numbers.
                if (ToMap(v.position) == std::array<float, 3>{c.x, c.y, c.z}) {
                    found = true;
                    EXPECT_NEAR(v.texcoord[0][0], c.s, 1e-5) << c.proj << " side " << c.side;
                    EXPECT_NEAR(v.texcoord[0][1], c.t, 1e-5) << c.proj << " side " << c.side;
                }
            }
        }
        // Checking found keeps a case from passing when no vertex matched.
        EXPECT_TRUE(found) << c.proj;
    }
}

// Lightmap texel under the lightmap coordinates of the vertex at (x, y, z) of a face whose normal
// has the z component nz.
const std::uint8_t* lightAt(const Q3BSP& bsp, float nz, float x, float y, float z) {
    const int size = vok::scene::q3::LIGHTMAP_SIZE;
    for (int i = 0; i < bsp.numFaces(); ++i) {
        const vok::scene::BSPFace& f = bsp.faces()[i];
        // A face is picked by the z component of its normal in map axes: 1 means upward, -1 means
        // downward.
        if (ToMap(f.normal)[2] != nz) continue;
        for (int k = 0; k < f.n_vertexes; ++k) {
            const vok::scene::BSPVertex& v = bsp.BSPVertices()[f.vertex + k];
            if (ToMap(v.position) != std::array<float, 3>{x, y, z}) continue;
            // Lightmap coordinates are fractions of a page, so multiplying by the page size and
            // flooring gives the texel column and row.
            int tx = static_cast<int>(std::floor(v.texcoord[1][0] * size)),
                ty = static_cast<int>(std::floor(v.texcoord[1][1] * size));
            // The texel must fall inside the face's own rectangle on its page, or the lookup below
            // would read another face's light.
            EXPECT_TRUE(tx >= f.lm_start[0] && tx < f.lm_start[0] + f.lm_size[0]);
            EXPECT_TRUE(ty >= f.lm_start[1] && ty < f.lm_start[1] + f.lm_size[1]);
            return bsp.lightmaps()[f.lm_index].map[ty][tx];
        }
    }
    // After recording the failure, a static black texel is returned, so callers can still read
    // three bytes.
    ADD_FAILURE() << "no face has the vertex (" << x << ", " << y << ", " << z << ")";
    static const std::uint8_t none[3] = {0, 0, 0};
    return none;
}

TEST(MapcLight, LightsBrightenNearbyFacesAndBrushesCastShadows) {
    // Floor tiles of 64 units; a light above the middle tile and a block that hides the corner tile.
    std::string brushes;
    // Five floor tiles, each 64 units, cover x from -160 to 160, y from -32 to 32 and z from -16
    // to 0. The middle tile is under the light.
    for (int i = 0; i < 5; ++i) brushes += Box({i * 64.0 - 160, -32, -16}, {i * 64.0 - 96, 32, 0});
    brushes += Box({64, -200, 0}, {80, 200, 200});  // wall between the light and the +x tile
    std::string text = world(brushes, "\"_ambient\" \"10\"\n") +
                       Entity({{"classname", "light"}, {"origin", "0 0 100"}, {"light", "250"}, {"_color", "1 0.5 0"}});
    // The same map is compiled twice, once with shadows and once without. Only the point behind
    // the wall may differ between the runs.
    for (bool shadows : {true, false}) {
        mapc::CompileOptions options;
        options.shadows = shadows;
        Compiled bsp = CompileAndLoad(text, options);
        ASSERT_TRUE(bspcheck::Check(bsp).empty());
        const std::uint8_t* bright = lightAt(*bsp.map, 1, -32, -32, 0);
        // Worked number: the point (-32, -32, 0) is sqrt(32² + 32² + 100²) ≈ 109.7 from the light.
        // The expected red is ambient 10 plus (250 - 109.7) scaled by 100 / 109.7, the cosine of
        // the angle to the upward normal, which is about 138.
        EXPECT_NEAR(bright[0], 10 + (250 - 109.7) * 100 / 109.7, 2);
        // The green channel of _color is 0.5, so green's lit part is half of red's. Blue is 0, so
        // it gets only the ambient 10.
        EXPECT_NEAR(bright[1], (bright[0] - 10) / 2.0 + 10, 1) << "the colour scales the light";
        EXPECT_EQ(bright[2], 10) << "blue is ambient only";
        // Symmetric points get the same light unless the wall shadows one of them.
        const std::uint8_t* open = lightAt(*bsp.map, 1, -96, 32, 0);
        // The points (-96, 32) and (96, 32) mirror each other about x = 0. The wall at x 64..80
        // stands between the light and the second point only.
        const std::uint8_t* hidden = lightAt(*bsp.map, 1, 96, 32, 0);
        EXPECT_GT(open[0], 60);
        if (shadows) EXPECT_EQ(hidden[0], 10) << "behind the wall only ambient is left";
        else EXPECT_NEAR(hidden[0], open[0], 2);
        // The underside faces away from the light.
        EXPECT_EQ(lightAt(*bsp.map, -1, -32, -32, -16)[0], 10);
    }
}

TEST(MapcLight, LargeFacesFitAPageAndRectanglesDoNotOverlap) {
    // Each wall of this 8000-unit room is far larger than one page's worth of texels, so the test
    // depends on how big faces are placed.
    Compiled bsp = CompileAndLoad(world(Room({-4000, -4000, 0}, {4000, 4000, 512})));
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    const int size = vok::scene::q3::LIGHTMAP_SIZE;
    // The grid records which face claimed each texel of each page, with -1 meaning free.
    std::vector<std::vector<int>> owner(bsp->numLightmaps(), std::vector<int>(size * size, -1));
    for (int i = 0; i < bsp->numFaces(); ++i) {
        const vok::scene::BSPFace& f = bsp->faces()[i];
        ASSERT_GE(f.lm_index, 0);
        // Each rectangle is widened by one texel on every side. Two faces therefore pass only when
        // their rectangles are at least two texels apart. Each rectangle must also sit at least
        // one texel in from the page edge, so the indices stay in the page.
        for (int y = f.lm_start[1] - 1; y < f.lm_start[1] + f.lm_size[1] + 1; ++y)
            for (int x = f.lm_start[0] - 1; x < f.lm_start[0] + f.lm_size[0] + 1; ++x) {
                int& o = owner[f.lm_index][y * size + x];
                EXPECT_EQ(o, -1) << "faces " << o << " and " << i << " share a texel";
                o = i;
            }
    }
}

TEST(MapcErrors, MalformedInputReportsItsLineAndWritesNoFile) {
    const std::string box = Box({0, 0, 0}, {64, 64, 64});
    struct Case {
        std::string text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        // The entity's brace on line 1 is never closed.
        {"{\n\"classname\" \"worldspawn\"\n" + box, 1, "never closed"},
        {world(box) + "}\n", 12, "unexpected '}'"},
        {"{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) a/b 0 0 0 0.5 0.5\n", 3, "never closed"},
        {"{\n\"classname\" \"worldspawn\"\n{\n" + Side({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "a/b") +
             Side({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, "a/b") + "}\n}\n",
         5, "collinear"},
        // Top below bottom: the six half-spaces leave nothing.
        {world(Box({0, 0, 0}, {64, 64, 64}) + "{\n" + Side({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, "a/b") + Side({64, 1, 0}, {64, 0, 0}, {64, 0, 1}, "a/b") +
               Side({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, "a/b") + Side({0, 64, 1}, {0, 64, 0}, {1, 64, 0}, "a/b") +
               Side({0, 1, 16}, {0, 0, 16}, {1, 0, 16}, "a/b") + Side({1, 0, 0}, {0, 0, 0}, {0, 1, 0}, "a/b") + "}\n"),
         11, "no volume"},
        // Five sides of a box: open towards +z.
        {world("{\n" + Side({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, "a/b") + Side({64, 1, 0}, {64, 0, 0}, {64, 0, 1}, "a/b") +
               Side({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, "a/b") + Side({0, 64, 1}, {0, 64, 0}, {1, 64, 0}, "a/b") +
               Side({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, "a/b") + "}\n"),
         3, "open"},
        {"{\n\"classname\" \"worldspawn\"\n\"message\" \"no end\n}\n", 3, "unterminated"},
        {"{\n\"classname\" \"worldspawn\"\n{\n( 0 0 zero ) ( 1 0 0 ) ( 0 1 0 ) a/b 0 0 0 0.5 0.5\n}\n}\n", 4,
         "coordinate"},
        {"{\n\"classname\" \"light\"\n}\n", 1, "worldspawn"},
        {"{\n\"classname\" \"worldspawn\"\n\"key\"\n}\n", 4, "quoted value"},
        {"{\n\"classname\" \"worldspawn\"\n{\nbrushDef\n{\n}\n}\n}\n", 4, "not supported"},
    };
    // mkdtemp replaces the XXXXXX in place, so dir then holds the real directory path.
    char dir[] = "/tmp/mapc_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const Case& c : cases) {
        mapc::CompileResult r = mapc::MAPC_Compile(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_TRUE(r.bsp.empty());
        EXPECT_EQ(r.errorLine, c.line) << r.error;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        // rfind with position 0 matches only at the start, so the error must begin with "line N:
        // ".
        EXPECT_EQ(r.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << r.error;

        std::string in = std::string(dir) + "/bad.map", out = std::string(dir) + "/bad.bsp";
        std::ofstream(in) << c.text;
        std::string log;
        // The same text is compiled through the file path with default options. The log must name
        // the input file and the same line.
        EXPECT_FALSE(mapc::MAPC_CompileFile(in, out, {}, log));
        EXPECT_NE(log.find(in + ": error: line " + std::to_string(c.line)), std::string::npos) << log;
        // Failing access means the output path does not exist, so a failed compile must not leave
        // a partial file.
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "no output for a failed compile";
        std::remove(in.c_str());
    }
    // A good map writes the file, and it reads back.
    std::string in = std::string(dir) + "/good.map", out = std::string(dir) + "/good.bsp";
    std::ofstream(in) << world(kRoom);
    std::string log;
    EXPECT_TRUE(mapc::MAPC_CompileFile(in, out, {}, log)) << log;
    // The whole output file is read as raw bytes, so Load sees exactly what was written.
    std::ifstream f(out, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Compiled bsp = bspcheck::Load(bytes);
    EXPECT_TRUE(bsp->isValid()) << bsp->error().STLstring();
    std::remove(in.c_str());
    std::remove(out.c_str());
    // rmdir succeeds only on an empty directory, which is why both files are removed first.
    rmdir(dir);
}

TEST(MapcErrors, PatchesAndRepeatedPlanesOnlyWarn) {
    std::string text = world("{\npatchDef2\n{\ntex\n( 3 3 0 0 0 )\n(\n( ( 0 0 0 0 0 ) )\n)\n}\n}\n" +
                             std::string("{\n") + Side({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, "a/b") +
                             Side({0, 0, 2}, {0, 0, 0}, {0, 2, 0}, "a/b") +  // the same plane again
                             Side({64, 1, 0}, {64, 0, 0}, {64, 0, 1}, "a/b") +
                             Side({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, "a/b") +
                             Side({0, 64, 1}, {0, 64, 0}, {1, 64, 0}, "a/b") +
                             Side({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, "a/b") +
                             Side({1, 0, 64}, {0, 0, 64}, {0, 1, 64}, "a/b") + "}\n");
    mapc::CompileResult r = mapc::MAPC_Compile(text);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_NE(r.warnings[0].find("line 4: curved patch skipped"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[1].find("line 15: "), std::string::npos) << r.warnings[1];
    // The repeated side is dropped, so seven written sides give six. The skipped patch adds no
    // brush.
    EXPECT_EQ(r.stats.brushes, 1);
    EXPECT_EQ(r.stats.brushSides, 6);
}

}  // namespace
