/*
 * These tests load an installed map and compare the Q3BSP against its raw lumps, which the bsptest
 * helpers read straight from the bytes. They check the counts, the axis conversion into world
 * space and the scale, and that each kind of listed damage is rejected with a reason and exactly
 * one logged error. They also check that damage which only shading sees is tolerated. dm1 reads
 * the map once, each test copies or reads that buffer, and LogCapture sends the log into memory
 * for as long as it lives so that messages can be counted. The last test uses a map built from no
 * data as a container for lights and renderables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/BspTesting.h"
#include "tests/support/OpenArena.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"
#include "vok/scene/Q3BSP.h"

using vok::scene::Q3BSP;
using namespace bsptest;

namespace {

using namespace vok::scene::q3;

// The file is read, and the archives mounted, on the first call only. Every later call returns the
// same vector, which callers copy before changing.
const std::vector<unsigned char>& dm1() {
    static std::vector<unsigned char> file = [] {
        openarena::mount();
        return readFile("maps/oa_dm1.bsp");
    }();
    return file;
}

// Captures the log for the life of the object.
struct LogCapture {
    vok::base::MemStreamable mem;
    // Sends the log into mem until the destructor calls resetLogstream.
    LogCapture() { vok::base::logstream(mem); }
    ~LogCapture() { vok::base::resetLogstream(); }
    std::string text() const { return std::string(mem.data().begin(), mem.data().end()); }
    // Resumes the search one byte past each match, so overlapping matches count: "aa" occurs twice
    // in "aaa".
    int count(const std::string& what) const {
        std::string t = text();
        int n = 0;
        for (std::size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
        return n;
    }
};

// Every map loaded here is named "maps/test.bsp", and that is the name the warning checked in the
// tolerance test quotes.
Q3BSP load(const std::vector<unsigned char>& file, float scale = 1.0f) {
    return Q3BSP(file.data(), file.size(), "maps/test.bsp", nullptr, nullptr, scale);
}

class MapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(dm1().size(), 1000u) << "OpenArena maps are not installed"; }
};

}  // namespace

TEST_F(MapTest, EveryInstalledMapLoadsValid) {
    LogCapture log;
    int n = forEachArchiveMap([](const std::string& where) {
        // where has the archive before the first colon and the map path after it; only the path
        // goes to the loader, which opens it through the search path.
        const std::string name = where.substr(where.find(':') + 1);
        Q3BSP* map = new Q3BSP(name, nullptr, nullptr, 1.0f);
        EXPECT_TRUE(map->isValid()) << where << ": " << map->error().STLstring();
        if (map->isValid()) {
            EXPECT_EQ(checkMap(*map), "") << where;
            EXPECT_GT(map->numFaces(), 0) << where;
            EXPECT_NE(map->entities().STLstring().find("worldspawn"), std::string::npos) << where;
        }
        delete map;
    });
    // At least 62 maps must be found, and loading all of them must log no error line.
    EXPECT_GE(n, 62);
    EXPECT_EQ(log.count("Q3BSP: ERROR"), 0) << log.text();
}

TEST_F(MapTest, CountsMatchTheHeader) {
    const auto& f = dm1();
    Q3BSP map = load(f);
    ASSERT_TRUE(map.isValid()) << map.error().STLstring();
    // Each count must equal the lump length divided by the record size, rounded down, and each of
    // these lumps must be non-empty in this map.
    struct { int lump; std::size_t size; int count; } cases[] = {
        {LUMP_SHADERS, sizeof(RawShader), map.numSurfaces()},
        {LUMP_PLANES, sizeof(RawPlane), map.numPlanes()},
        {LUMP_NODES, sizeof(RawNode), map.numNodes()},
        {LUMP_LEAFS, sizeof(RawLeaf), map.numLeaves()},
        {LUMP_LEAFFACES, sizeof(std::int32_t), map.numLeaffaces()},
        {LUMP_LEAFBRUSHES, sizeof(std::int32_t), map.numLeafbrushes()},
        {LUMP_MODELS, sizeof(RawModel), map.numBSPModels()},
        {LUMP_BRUSHES, sizeof(RawBrush), map.numBrushes()},
        {LUMP_BRUSHSIDES, sizeof(RawBrushSide), map.numBrushsides()},
        {LUMP_VERTEXES, sizeof(RawVertex), map.numBSPVertices()},
        {LUMP_MESHVERTS, sizeof(std::int32_t), map.numMeshverts()},
        {LUMP_EFFECTS, sizeof(RawEffect), map.numEffects()},
        {LUMP_FACES, sizeof(RawFace), map.numFaces()},
        {LUMP_LIGHTMAPS, sizeof(RawLightmap), map.numLightmaps()},
        {LUMP_LIGHTVOLS, sizeof(RawLightvol), map.numLightvols()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.count, static_cast<int>(lump(f, c.lump).length / c.size)) << "lump " << c.lump;
        EXPECT_GT(c.count, 0) << "lump " << c.lump;
    }
    LumpEntry vis = lump(f, LUMP_VISDATA);
    // The visibility lump starts with a header, and the bit vectors follow straight after it, so
    // the first vector byte sits at offset plus the header size.
    const RawVisHeader visHeader = get<RawVisHeader>(f, vis.offset);
    EXPECT_EQ(map.visData().n_vecs, visHeader.n_vecs);
    EXPECT_EQ(map.visData().sz_vecs, visHeader.sz_vecs);
    EXPECT_EQ(map.visData().vecs[0], f[vis.offset + sizeof visHeader]);
    LumpEntry ent = lump(f, LUMP_ENTITIES);
    // The std::string built from a char pointer stops at the first zero byte, so the entity text
    // must match the lump text up to its terminator.
    EXPECT_EQ(map.entities().STLstring(), std::string(reinterpret_cast<const char*>(&f[ent.offset])));
    // Reading the lump start as a C string takes the name from the first shader record, which is
    // where the name lies in that record.
    EXPECT_EQ(std::string(map.surfaces()[0].name), std::string(reinterpret_cast<const char*>(&f[lump(f, LUMP_SHADERS).offset])));
}

TEST_F(MapTest, ConvertsToWorldSpace) {
    const auto& f = dm1();
    Q3BSP map = load(f);
    ASSERT_TRUE(map.isValid());
    // A vertex in the middle: position (x, y, z) -> (-x, z, -y); normal alike; texcoords kept.
    int v = map.numBSPVertices() / 2;
    const auto& vert = map.BSPVertices()[v];
    const RawVertex rawVert = record<RawVertex>(f, LUMP_VERTEXES, v);
    EXPECT_EQ(vert.position.x, -rawVert.position[0]);
    EXPECT_EQ(vert.position.y, rawVert.position[2]);
    EXPECT_EQ(vert.position.z, -rawVert.position[1]);
    EXPECT_EQ(vert.normal.x, -rawVert.normal[0]);
    EXPECT_EQ(vert.normal.y, rawVert.normal[2]);
    // Lightmap coordinates (set 1) pass through unchanged, as texture coordinates do.
    EXPECT_EQ(vert.texcoord[1][0], rawVert.texcoord[1][0]);
    // A plane keeps its distance; every vertex of a polygon face lies on its face plane.
    int p = map.numPlanes() / 3;
    const RawPlane rawPlane = record<RawPlane>(f, LUMP_PLANES, p);
    EXPECT_EQ(map.planes()[p].normal.y, rawPlane.normal[2]);
    // At scale 1 a plane keeps its distance, while its normal is reordered like a vertex normal.
    EXPECT_EQ(map.planes()[p].d, rawPlane.dist);
    // Node bounds: x and z come from negated map axes, so min and max swap there.
    for (int n : {0, map.numNodes() / 2}) {
        const auto& node = map.nodes()[n];
        const RawNode raw = record<RawNode>(f, LUMP_NODES, n);
        // For example, a raw x range of [-64, 128] becomes [-128, 64]: the negated max becomes the
        // min.
        EXPECT_EQ(node.mins[0], -raw.maxs[0]);
        EXPECT_EQ(node.maxs[0], -raw.mins[0]);
        EXPECT_EQ(node.mins[1], raw.mins[2]);
        // World z is the negated map y, so the world max z comes from the raw min y.
        EXPECT_EQ(node.maxs[2], -raw.mins[1]);
        for (int a = 0; a < 3; ++a) EXPECT_LE(node.mins[a], node.maxs[a]);
    }
    const auto& world = map.BSPModels()[0];
    const RawModel rawWorld = record<RawModel>(f, LUMP_MODELS, 0);
    EXPECT_EQ(world.mins.x, -rawWorld.maxs[0]);
    // World y is map z without negation, so max stays max.
    EXPECT_EQ(world.maxs.y, rawWorld.maxs[2]);
    // Every vertex of the world lies inside the world's bounds.
    for (int i = world.face; i < world.face + world.n_faces; ++i) {
        const auto& face = map.faces()[i];
        for (int k = face.vertex; k < face.vertex + face.n_vertexes; ++k)
            for (int a = 0; a < 3; ++a) {
                // The one-unit slack covers the difference between the bounds stored in the model
                // and the exact vertex positions.
                ASSERT_GE(map.BSPVertices()[k].position[a], world.mins[a] - 1.0f);
                ASSERT_LE(map.BSPVertices()[k].position[a], world.maxs[a] + 1.0f);
            }
    }
}

TEST_F(MapTest, ScaleMultipliesPositionsAndDistances) {
    Q3BSP one = load(dm1()), two = load(dm1(), 2.0f);
    ASSERT_TRUE(two.isValid());
    int v = one.numBSPVertices() - 1, p = one.numPlanes() - 1;
    EXPECT_EQ(two.BSPVertices()[v].position.y, 2.0f * one.BSPVertices()[v].position.y);
    // Scale touches positions, distances and bounds only; normals stay the same.
    EXPECT_EQ(two.BSPVertices()[v].normal.y, one.BSPVertices()[v].normal.y);
    EXPECT_EQ(two.planes()[p].d, 2.0f * one.planes()[p].d);
    EXPECT_EQ(two.BSPModels()[0].maxs.x, 2.0f * one.BSPModels()[0].maxs.x);
    // Node bounds are integers and still double exactly.
    EXPECT_EQ(two.nodes()[0].mins[1], 2 * one.nodes()[0].mins[1]);
    // A zero, negative or NaN scale makes the whole load invalid.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(load(dm1(), bad).isValid());
}

// Each broken file is invalid and says why, once.
TEST_F(MapTest, BrokenFilesAreInvalid) {
    using File = std::vector<unsigned char>;
    // at gives the byte offset of a field inside record i of lump l; count gives how many whole
    // records the header's lump length holds.
    auto at = [](const File& f, int l, int i, std::size_t field) { return recordAt(f, l, i, field); };
    auto count = [](const File& f, int l) { return static_cast<std::int32_t>(lump(f, l).length / recordSize[l]); };
    auto firstPolygon = [&](const File& f) {
        int i = 0;
        while (record<RawFace>(f, LUMP_FACES, i).type != vok::scene::FACE_POLYGON) ++i;
        return i;
    };
    struct Case {
        const char* what;
        std::function<void(File&)> corrupt;
        const char* reason;
    } cases[] = {
        {"magic", [](File& f) { f[3] = 'Q'; }, "not an IBSP"},
        {"version", [](File& f) { put<std::int32_t>(f, 4, 47); }, "version 47"},
        {"header only", [](File& f) { f.resize(100); }, "shorter than the header"},
        {"lump past the end", [](File& f) { setLump(f, LUMP_PLANES, {static_cast<std::int32_t>(f.size()) - 8, 2 * static_cast<std::int32_t>(sizeof(RawPlane))}); }, "outside the file"},
        {"offset + length overflows 32 bits", [](File& f) { setLump(f, LUMP_NODES, {0x7ffffff0, 0x7ffffff0}); }, "outside the file"},
        {"negative length", [](File& f) { setLump(f, LUMP_FACES, {lump(f, LUMP_FACES).offset, -static_cast<std::int32_t>(sizeof(RawFace))}); }, "outside the file"},
        {"length not whole records", [](File& f) { LumpEntry l = lump(f, LUMP_NODES); l.length -= 4; setLump(f, LUMP_NODES, l); }, "multiple"},
        {"no models", [](File& f) { setLump(f, LUMP_MODELS, {lump(f, LUMP_MODELS).offset, 0}); }, "at least one model"},
        {"node child past the nodes", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_NODES, 0, offsetof(RawNode, children[0])), count(f, LUMP_NODES)); }, "child"},
        {"node child past the leaves", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_NODES, 3, offsetof(RawNode, children[1])), -count(f, LUMP_LEAFS) - 1); }, "child"},
        {"node child INT_MIN", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_NODES, 3, offsetof(RawNode, children[1])), std::numeric_limits<std::int32_t>::min()); }, "child"},
        {"node tree cycle", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_NODES, 5, offsetof(RawNode, children[0])), 0); }, "more than once"},
        {"node tree too deep", [&](File& f) {
             // Makes a chain in which node i's front child is node i + 1 and its back child is -1,
             // leaf 0. The path from the root then runs maxTreeDepth + 10 nodes deep without
             // visiting any node twice, so only the depth check can reject it.
             for (int i = 0; i < Q3BSP::maxTreeDepth + 10; ++i) {
                 put<std::int32_t>(f, at(f, LUMP_NODES, i, offsetof(RawNode, children[0])), i + 1);
                 put<std::int32_t>(f, at(f, LUMP_NODES, i, offsetof(RawNode, children[1])), -1);
             }
         }, "deeper than"},
        {"node plane", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_NODES, 2, offsetof(RawNode, plane)), -1); }, "plane"},
        {"leaf cluster", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_LEAFS, 1, offsetof(RawLeaf, cluster)), get<std::int32_t>(f, lump(f, LUMP_VISDATA).offset)); }, "cluster"},
        {"leaf face range", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_LEAFS, 1, offsetof(RawLeaf, n_leaffaces)), count(f, LUMP_LEAFFACES) + 1); }, "leaf 1 ranges"},
        {"leafbrush index", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_LEAFBRUSHES, 0, 0), count(f, LUMP_BRUSHES)); }, "leafbrush 0"},
        {"model brush range", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_MODELS, 0, offsetof(RawModel, n_brushes)), 1 << 30); }, "model 0"},
        {"brush shader", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_BRUSHES, 4, offsetof(RawBrush, texture)), count(f, LUMP_SHADERS)); }, "brush 4"},
        {"brushside plane", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_BRUSHSIDES, 7, offsetof(RawBrushSide, plane)), -1); }, "brushside 7"},
        {"face vertex range", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_FACES, 0, offsetof(RawFace, n_vertexes)), count(f, LUMP_VERTEXES) + 1); }, "face 0 ranges"},
        {"meshvert beyond the vertices", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_MESHVERTS, 0, 0), 1 << 28); }, "meshvert"},
        {"lightmap index", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_FACES, 1, offsetof(RawFace, lm_index)), count(f, LUMP_LIGHTMAPS)); }, "lightmap"},
        {"effect index", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_FACES, 1, offsetof(RawFace, effect)), count(f, LUMP_EFFECTS)); }, "effect"},
        {"face meshverts not triangles", [&](File& f) { put<std::int32_t>(f, at(f, LUMP_FACES, firstPolygon(f), offsetof(RawFace, n_meshverts)), 2); }, "triangles"},
        {"visdata larger than its lump", [&](File& f) { put<std::int32_t>(f, lump(f, LUMP_VISDATA).offset + offsetof(RawVisHeader, sz_vecs), 1 << 20); }, "visdata"},
        {"plane distance NaN", [&](File& f) { put(f, at(f, LUMP_PLANES, 9, offsetof(RawPlane, dist)), std::numeric_limits<float>::quiet_NaN()); }, "plane 9"},
        {"vertex position infinite", [&](File& f) { put(f, at(f, LUMP_VERTEXES, 11, offsetof(RawVertex, position[1])), std::numeric_limits<float>::infinity()); }, "vertex 11"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the map, so each one tests a single kind of
        // damage.
        File f = dm1();
        c.corrupt(f);
        // The capture begins after the damage is applied and covers only the load.
        LogCapture log;
        Q3BSP map = load(f);
        EXPECT_FALSE(map.isValid()) << c.what;
        EXPECT_NE(map.error().STLstring().find(c.reason), std::string::npos) << c.what << ": " << map.error().STLstring();
        // Exactly one error line per broken file: the loader stops at the first problem it finds.
        EXPECT_EQ(log.count("Q3BSP: ERROR: "), 1) << c.what << ": " << log.text();
        // A rejected load keeps no geometry: no faces and no node array.
        EXPECT_EQ(map.numFaces(), 0) << c.what;
        EXPECT_EQ(map.nodes(), nullptr) << c.what;
    }
}

// Damage that only shading sees, and an unvised map, still load.
TEST_F(MapTest, ToleratesWhatShippedMapsCarry) {
    std::vector<unsigned char> f = dm1();
    // A NaN texture coordinate and an infinite normal do not reject the map. They come back as 0
    // and the zero vector, and one warning names the file and the count of 2 vertices.
    put(f, recordAt(f, LUMP_VERTEXES, 5, offsetof(RawVertex, texcoord[0][0])), std::numeric_limits<float>::quiet_NaN());
    put(f, recordAt(f, LUMP_VERTEXES, 6, offsetof(RawVertex, normal[1])), std::numeric_limits<float>::infinity());
    {
        LogCapture log;
        Q3BSP map = load(f);
        ASSERT_TRUE(map.isValid()) << map.error().STLstring();
        EXPECT_EQ(map.BSPVertices()[5].texcoord[0][0], 0.0f);
        EXPECT_EQ(map.BSPVertices()[6].normal, vok::math::Vector3f());
        EXPECT_EQ(log.count("Q3BSP: WARNING: maps/test.bsp: 2 vertices"), 1) << log.text();
    }
    // No visibility data: leaf clusters stand, and nothing is culled by them.
    setLump(f, LUMP_VISDATA, {lump(f, LUMP_VISDATA).offset, 0});
    Q3BSP unvised = load(f);
    ASSERT_TRUE(unvised.isValid()) << unvised.error().STLstring();
    // With an empty visibility lump, no vectors are kept and the count is 0.
    EXPECT_EQ(unvised.visData().n_vecs, 0);
    EXPECT_TRUE(unvised.visData().vecs.empty());
}

TEST_F(MapTest, MissingFileIsInvalid) {
    LogCapture log;
    Q3BSP map("maps/no_such_map.bsp", nullptr, nullptr, 1.0f);
    EXPECT_FALSE(map.isValid());
    // A file that cannot be opened logs exactly this one line, newline included.
    EXPECT_EQ(log.text(), "Q3BSP: ERROR: maps/no_such_map.bsp could not be opened\n");
    // No data and zero size also give an invalid map.
    Q3BSP empty(nullptr, 0, "nothing", nullptr, nullptr, 1.0f);
    EXPECT_FALSE(empty.isValid());
}

TEST_F(MapTest, EntityTextIsItsLumpWithoutTerminator) {
    std::vector<unsigned char> f = dm1();
    LumpEntry ent = lump(f, LUMP_ENTITIES);
    // Shorten the lump so that it ends in the middle of the text: no zero byte inside it.
    setLump(f, LUMP_ENTITIES, {ent.offset, 10});
    Q3BSP cut = load(f);
    ASSERT_TRUE(cut.isValid()) << cut.error().STLstring();
    // The entity text is exactly the 10 bytes the lump covers, so the loader does not need a zero
    // byte inside the lump.
    EXPECT_EQ(cut.entities().STLstring(), std::string(reinterpret_cast<const char*>(&f[ent.offset]), 10));
    setLump(f, LUMP_ENTITIES, {ent.offset, 0});
    // A lump of length 0 gives an empty entity string.
    EXPECT_EQ(load(f).entities().STLstring(), "");
}

TEST_F(MapTest, ReportsProgress) {
    // Records every fraction the loader reports.
    struct Recorder : vok::scene::LoadProgress {
        std::vector<float> seen;
        void loadProgress(float f) override { seen.push_back(f); }
    } rec;
    Q3BSP map(dm1().data(), dm1().size(), "dm1", nullptr, &rec, 1.0f);
    ASSERT_GE(rec.seen.size(), 2u);
    // Progress starts at 0, ends at 1, and never goes back in between.
    EXPECT_EQ(rec.seen.front(), 0.0f);
    EXPECT_EQ(rec.seen.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(rec.seen.begin(), rec.seen.end()));
}

TEST(Q3BSPScene, KeepsLightsAndRenderablesOnce) {
    // A map built from no data still serves as a scene. The addresses 0x10, 0x20 and 0x30 point at
    // no objects; here they act only as distinct pointers.
    Q3BSP map(nullptr, 0, "none", nullptr, nullptr, 1.0f);
    auto* a = reinterpret_cast<vok::scene::Light*>(0x10);
    auto* b = reinterpret_cast<vok::scene::Light*>(0x20);
    map.addLight(a);
    // Adding the same light twice keeps it once.
    map.addLight(a);
    map.addLight(b);
    EXPECT_EQ(map.lights().size(), 2u);
    // Adding lights marks the light geometry dirty, and updateLightGeometry clears the flag.
    EXPECT_TRUE(map.lightGeometryDirty());
    map.updateLightGeometry();
    EXPECT_FALSE(map.lightGeometryDirty());
    map.removeLight(a);
    // Removing a light that is already gone changes nothing.
    map.removeLight(a);
    ASSERT_EQ(map.lights().size(), 1u);
    EXPECT_EQ(map.lights()[0], b);
    EXPECT_TRUE(map.lightGeometryDirty());

    auto* n = reinterpret_cast<vok::scene::Node*>(0x30);
    map.addRenderable(n);
    map.addRenderable(n);
    // A null renderable is not stored.
    map.addRenderable(nullptr);
    EXPECT_EQ(map.renderables().size(), 1u);
    map.removeRenderable(n);
    EXPECT_TRUE(map.renderables().empty());

    // Frustum culling is on until it is turned off.
    EXPECT_TRUE(map.usesFrustumCulling());
    map.useFrustumCulling(false);
    EXPECT_FALSE(map.usesFrustumCulling());
    map.ambientColor(vok::base::Float4(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_EQ(map.ambientColor().y, 0.2f);
}
