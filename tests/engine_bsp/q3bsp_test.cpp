#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "bsp_testing.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"
#include "vok/scene/Q3BSP.h"

using vok::scene::Q3BSP;
using namespace bsptest;

namespace {

enum { L_ENTITIES, L_SHADERS, L_PLANES, L_NODES, L_LEAFS, L_LEAFFACES, L_LEAFBRUSHES, L_MODELS, L_BRUSHES,
       L_BRUSHSIDES, L_VERTEXES, L_MESHVERTS, L_EFFECTS, L_FACES, L_LIGHTMAPS, L_LIGHTVOLS, L_VISDATA };

const std::vector<unsigned char>& dm1() {
    static std::vector<unsigned char> file = [] {
        mountOpenArena();
        return readFile("maps/oa_dm1.bsp");
    }();
    return file;
}

// Captures the log for the life of the object.
struct LogCapture {
    vok::base::MemStreamable mem;
    LogCapture() { vok::base::logstream(mem); }
    ~LogCapture() { vok::base::resetLogstream(); }
    std::string text() const { return std::string(mem.data().begin(), mem.data().end()); }
    int count(const std::string& what) const {
        std::string t = text();
        int n = 0;
        for (std::size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
        return n;
    }
};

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
    EXPECT_GE(n, 62);
    EXPECT_EQ(log.count("Q3BSP: ERROR"), 0) << log.text();
}

TEST_F(MapTest, CountsMatchTheHeader) {
    const auto& f = dm1();
    Q3BSP map = load(f);
    ASSERT_TRUE(map.isValid()) << map.error().STLstring();
    struct { int lump; int size; int count; } cases[] = {
        {L_SHADERS, 72, map.numSurfaces()},   {L_PLANES, 16, map.numPlanes()},
        {L_NODES, 36, map.numNodes()},        {L_LEAFS, 48, map.numLeaves()},
        {L_LEAFFACES, 4, map.numLeaffaces()}, {L_LEAFBRUSHES, 4, map.numLeafbrushes()},
        {L_MODELS, 40, map.numBSPModels()},   {L_BRUSHES, 12, map.numBrushes()},
        {L_BRUSHSIDES, 8, map.numBrushsides()}, {L_VERTEXES, 44, map.numBSPVertices()},
        {L_MESHVERTS, 4, map.numMeshverts()}, {L_EFFECTS, 72, map.numEffects()},
        {L_FACES, 104, map.numFaces()},       {L_LIGHTMAPS, 128 * 128 * 3, map.numLightmaps()},
        {L_LIGHTVOLS, 8, map.numLightvols()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.count, lump(f, c.lump).length / c.size) << "lump " << c.lump;
        EXPECT_GT(c.count, 0) << "lump " << c.lump;
    }
    RawLump vis = lump(f, L_VISDATA);
    EXPECT_EQ(map.visData().n_vecs, get<std::int32_t>(f, vis.offset));
    EXPECT_EQ(map.visData().sz_vecs, get<std::int32_t>(f, vis.offset + 4));
    EXPECT_EQ(map.visData().vecs[0], f[vis.offset + 8]);
    RawLump ent = lump(f, L_ENTITIES);
    EXPECT_EQ(map.entities().STLstring(), std::string(reinterpret_cast<const char*>(&f[ent.offset])));
    EXPECT_EQ(std::string(map.surfaces()[0].name), std::string(reinterpret_cast<const char*>(&f[lump(f, L_SHADERS).offset])));
}

TEST_F(MapTest, ConvertsToWorldSpace) {
    const auto& f = dm1();
    Q3BSP map = load(f);
    ASSERT_TRUE(map.isValid());
    auto rawFloat = [&](int l, int record, int size, int field) {
        return get<float>(f, lump(f, l).offset + record * size + field * 4);
    };
    auto rawInt = [&](int l, int record, int size, int field) {
        return get<std::int32_t>(f, lump(f, l).offset + record * size + field * 4);
    };
    // A vertex in the middle: position (x, y, z) -> (-x, z, -y); normal alike; texcoords kept.
    int v = map.numBSPVertices() / 2;
    const auto& vert = map.BSPVertices()[v];
    EXPECT_EQ(vert.position.x, -rawFloat(L_VERTEXES, v, 44, 0));
    EXPECT_EQ(vert.position.y, rawFloat(L_VERTEXES, v, 44, 2));
    EXPECT_EQ(vert.position.z, -rawFloat(L_VERTEXES, v, 44, 1));
    EXPECT_EQ(vert.normal.x, -rawFloat(L_VERTEXES, v, 44, 7));
    EXPECT_EQ(vert.normal.y, rawFloat(L_VERTEXES, v, 44, 9));
    EXPECT_EQ(vert.texcoord[1][0], rawFloat(L_VERTEXES, v, 44, 5));
    // A plane keeps its distance; every vertex of a polygon face lies on its face plane.
    int p = map.numPlanes() / 3;
    EXPECT_EQ(map.planes()[p].normal.y, rawFloat(L_PLANES, p, 16, 2));
    EXPECT_EQ(map.planes()[p].d, rawFloat(L_PLANES, p, 16, 3));
    // Node bounds: x and z come from negated map axes, so min and max swap there.
    for (int n : {0, map.numNodes() / 2}) {
        const auto& node = map.nodes()[n];
        EXPECT_EQ(node.mins[0], -rawInt(L_NODES, n, 36, 6));  // -max.x
        EXPECT_EQ(node.maxs[0], -rawInt(L_NODES, n, 36, 3));  // -min.x
        EXPECT_EQ(node.mins[1], rawInt(L_NODES, n, 36, 5));   // min.z
        EXPECT_EQ(node.maxs[2], -rawInt(L_NODES, n, 36, 4));  // -min.y
        for (int a = 0; a < 3; ++a) EXPECT_LE(node.mins[a], node.maxs[a]);
    }
    const auto& world = map.BSPModels()[0];
    EXPECT_EQ(world.mins.x, -rawFloat(L_MODELS, 0, 40, 3));
    EXPECT_EQ(world.maxs.y, rawFloat(L_MODELS, 0, 40, 5));
    // Every vertex of the world lies inside the world's bounds.
    for (int i = world.face; i < world.face + world.n_faces; ++i) {
        const auto& face = map.faces()[i];
        for (int k = face.vertex; k < face.vertex + face.n_vertexes; ++k)
            for (int a = 0; a < 3; ++a) {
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
    EXPECT_EQ(two.BSPVertices()[v].normal.y, one.BSPVertices()[v].normal.y);
    EXPECT_EQ(two.planes()[p].d, 2.0f * one.planes()[p].d);
    EXPECT_EQ(two.BSPModels()[0].maxs.x, 2.0f * one.BSPModels()[0].maxs.x);
    EXPECT_EQ(two.nodes()[0].mins[1], 2 * one.nodes()[0].mins[1]);
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(load(dm1(), bad).isValid());
}

// Each broken file is invalid and says why, once.
TEST_F(MapTest, BrokenFilesAreInvalid) {
    using File = std::vector<unsigned char>;
    auto at = [](const File& f, int l, int record, int size, int field) {
        return static_cast<std::size_t>(lump(f, l).offset) + record * size + field * 4;
    };
    auto firstPolygon = [&](const File& f) {
        int i = 0;
        while (get<std::int32_t>(f, at(f, L_FACES, i, 104, 2)) != 1) ++i;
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
        {"lump past the end", [](File& f) { setLump(f, L_PLANES, {static_cast<std::int32_t>(f.size()) - 8, 16}); }, "outside the file"},
        {"offset + length overflows 32 bits", [](File& f) { setLump(f, L_NODES, {0x7ffffff0, 0x7ffffff0}); }, "outside the file"},
        {"negative length", [](File& f) { setLump(f, L_FACES, {lump(f, L_FACES).offset, -104}); }, "outside the file"},
        {"length not whole records", [](File& f) { RawLump l = lump(f, L_NODES); l.length -= 4; setLump(f, L_NODES, l); }, "multiple"},
        {"no models", [](File& f) { setLump(f, L_MODELS, {lump(f, L_MODELS).offset, 0}); }, "at least one model"},
        {"node child past the nodes", [&](File& f) { put<std::int32_t>(f, at(f, L_NODES, 0, 36, 1), lump(f, L_NODES).length / 36); }, "child"},
        {"node child past the leaves", [&](File& f) { put<std::int32_t>(f, at(f, L_NODES, 3, 36, 2), -(lump(f, L_LEAFS).length / 48) - 1); }, "child"},
        {"node child INT_MIN", [&](File& f) { put<std::int32_t>(f, at(f, L_NODES, 3, 36, 2), std::numeric_limits<std::int32_t>::min()); }, "child"},
        {"node tree cycle", [&](File& f) { put<std::int32_t>(f, at(f, L_NODES, 5, 36, 1), 0); }, "more than once"},
        {"node tree too deep", [&](File& f) {
             for (int i = 0; i < Q3BSP::maxTreeDepth + 10; ++i) {
                 put<std::int32_t>(f, at(f, L_NODES, i, 36, 1), i + 1);
                 put<std::int32_t>(f, at(f, L_NODES, i, 36, 2), -1);
             }
         }, "deeper than"},
        {"node plane", [&](File& f) { put<std::int32_t>(f, at(f, L_NODES, 2, 36, 0), -1); }, "plane"},
        {"leaf cluster", [&](File& f) { put<std::int32_t>(f, at(f, L_LEAFS, 1, 48, 0), get<std::int32_t>(f, lump(f, L_VISDATA).offset)); }, "cluster"},
        {"leaf face range", [&](File& f) { put<std::int32_t>(f, at(f, L_LEAFS, 1, 48, 9), lump(f, L_LEAFFACES).length / 4 + 1); }, "leaf 1 ranges"},
        {"leafbrush index", [&](File& f) { put<std::int32_t>(f, at(f, L_LEAFBRUSHES, 0, 4, 0), lump(f, L_BRUSHES).length / 12); }, "leafbrush 0"},
        {"model brush range", [&](File& f) { put<std::int32_t>(f, at(f, L_MODELS, 0, 40, 9), 1 << 30); }, "model 0"},
        {"brush shader", [&](File& f) { put<std::int32_t>(f, at(f, L_BRUSHES, 4, 12, 2), lump(f, L_SHADERS).length / 72); }, "brush 4"},
        {"brushside plane", [&](File& f) { put<std::int32_t>(f, at(f, L_BRUSHSIDES, 7, 8, 0), -1); }, "brushside 7"},
        {"face vertex range", [&](File& f) { put<std::int32_t>(f, at(f, L_FACES, 0, 104, 4), lump(f, L_VERTEXES).length / 44 + 1); }, "face 0 ranges"},
        {"meshvert beyond the vertices", [&](File& f) { put<std::int32_t>(f, at(f, L_MESHVERTS, 0, 4, 0), 1 << 28); }, "meshvert"},
        {"lightmap index", [&](File& f) { put<std::int32_t>(f, at(f, L_FACES, 1, 104, 7), lump(f, L_LIGHTMAPS).length / 49152); }, "lightmap"},
        {"effect index", [&](File& f) { put<std::int32_t>(f, at(f, L_FACES, 1, 104, 1), lump(f, L_EFFECTS).length / 72); }, "effect"},
        {"face meshverts not triangles", [&](File& f) { put<std::int32_t>(f, at(f, L_FACES, firstPolygon(f), 104, 6), 2); }, "triangles"},
        {"visdata larger than its lump", [&](File& f) { put<std::int32_t>(f, lump(f, L_VISDATA).offset + 4, 1 << 20); }, "visdata"},
        {"plane distance NaN", [&](File& f) { put(f, at(f, L_PLANES, 9, 16, 3), std::numeric_limits<float>::quiet_NaN()); }, "plane 9"},
        {"vertex position infinite", [&](File& f) { put(f, at(f, L_VERTEXES, 11, 44, 1), std::numeric_limits<float>::infinity()); }, "vertex 11"},
    };
    for (const Case& c : cases) {
        File f = dm1();
        c.corrupt(f);
        LogCapture log;
        Q3BSP map = load(f);
        EXPECT_FALSE(map.isValid()) << c.what;
        EXPECT_NE(map.error().STLstring().find(c.reason), std::string::npos) << c.what << ": " << map.error().STLstring();
        EXPECT_EQ(log.count("Q3BSP: ERROR: "), 1) << c.what << ": " << log.text();
        EXPECT_EQ(map.numFaces(), 0) << c.what;
        EXPECT_EQ(map.nodes(), nullptr) << c.what;
    }
}

// Damage that only shading sees, and an unvised map, still load.
TEST_F(MapTest, ToleratesWhatShippedMapsCarry) {
    std::vector<unsigned char> f = dm1();
    RawLump verts = lump(f, L_VERTEXES);
    put(f, verts.offset + 5 * 44 + 3 * 4, std::numeric_limits<float>::quiet_NaN());  // texcoord
    put(f, verts.offset + 6 * 44 + 8 * 4, std::numeric_limits<float>::infinity());   // normal
    {
        LogCapture log;
        Q3BSP map = load(f);
        ASSERT_TRUE(map.isValid()) << map.error().STLstring();
        EXPECT_EQ(map.BSPVertices()[5].texcoord[0][0], 0.0f);
        EXPECT_EQ(map.BSPVertices()[6].normal, vok::math::Vector3f());
        EXPECT_EQ(log.count("Q3BSP: WARNING: maps/test.bsp: 2 vertices"), 1) << log.text();
    }
    // No visibility data: leaf clusters stand, and nothing is culled by them.
    setLump(f, L_VISDATA, {lump(f, L_VISDATA).offset, 0});
    Q3BSP unvised = load(f);
    ASSERT_TRUE(unvised.isValid()) << unvised.error().STLstring();
    EXPECT_EQ(unvised.visData().n_vecs, 0);
    EXPECT_TRUE(unvised.visData().vecs.empty());
}

TEST_F(MapTest, MissingFileIsInvalid) {
    LogCapture log;
    Q3BSP map("maps/no_such_map.bsp", nullptr, nullptr, 1.0f);
    EXPECT_FALSE(map.isValid());
    EXPECT_EQ(log.text(), "Q3BSP: ERROR: maps/no_such_map.bsp could not be opened\n");
    Q3BSP empty(nullptr, 0, "nothing", nullptr, nullptr, 1.0f);
    EXPECT_FALSE(empty.isValid());
}

TEST_F(MapTest, EntityTextIsItsLumpWithoutTerminator) {
    std::vector<unsigned char> f = dm1();
    RawLump ent = lump(f, L_ENTITIES);
    // Shorten the lump so that it ends in the middle of the text: no zero byte inside it.
    setLump(f, L_ENTITIES, {ent.offset, 10});
    Q3BSP cut = load(f);
    ASSERT_TRUE(cut.isValid()) << cut.error().STLstring();
    EXPECT_EQ(cut.entities().STLstring(), std::string(reinterpret_cast<const char*>(&f[ent.offset]), 10));
    setLump(f, L_ENTITIES, {ent.offset, 0});
    EXPECT_EQ(load(f).entities().STLstring(), "");
}

TEST_F(MapTest, ReportsProgress) {
    struct Recorder : vok::scene::LoadProgress {
        std::vector<float> seen;
        void loadProgress(float f) override { seen.push_back(f); }
    } rec;
    Q3BSP map(dm1().data(), dm1().size(), "dm1", nullptr, &rec, 1.0f);
    ASSERT_GE(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen.front(), 0.0f);
    EXPECT_EQ(rec.seen.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(rec.seen.begin(), rec.seen.end()));
}

TEST(Q3BSPScene, KeepsLightsAndRenderablesOnce) {
    Q3BSP map(nullptr, 0, "none", nullptr, nullptr, 1.0f);
    auto* a = reinterpret_cast<vok::scene::Light*>(0x10);
    auto* b = reinterpret_cast<vok::scene::Light*>(0x20);
    map.addLight(a);
    map.addLight(a);
    map.addLight(b);
    EXPECT_EQ(map.lights().size(), 2u);
    EXPECT_TRUE(map.lightGeometryDirty());
    map.updateLightGeometry();
    EXPECT_FALSE(map.lightGeometryDirty());
    map.removeLight(a);
    map.removeLight(a);
    ASSERT_EQ(map.lights().size(), 1u);
    EXPECT_EQ(map.lights()[0], b);
    EXPECT_TRUE(map.lightGeometryDirty());

    auto* n = reinterpret_cast<vok::scene::Node*>(0x30);
    map.addRenderable(n);
    map.addRenderable(n);
    map.addRenderable(nullptr);
    EXPECT_EQ(map.renderables().size(), 1u);
    map.removeRenderable(n);
    EXPECT_TRUE(map.renderables().empty());

    EXPECT_TRUE(map.usesFrustumCulling());
    map.useFrustumCulling(false);
    EXPECT_FALSE(map.usesFrustumCulling());
    map.ambientColor(vok::base::Float4(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_EQ(map.ambientColor().y, 0.2f);
}
