// The entity-string reader and the loader: pair rules, errors, bindings, phys_model offsets.
#include "tests/support/GameTesting.h"

using gametest::LogCapture;
using vok::base::String;
using vok::math::Vector3f;

namespace {

// Records the pairs it is handed and its spawns.
class RecordingEntity : public Entity {
public:
    // The classname is set directly, so the class is fixed before any key arrives;
    // createPhysRecording passes "phys_model" so the map tests can pick those entities out by
    // classname().
    explicit RecordingEntity(const EntityServices& s, const char* cls = "recording") : Entity(s) { classname_ = cls; }
    // Each pair is recorded in arrival order and then handed to Entity::setKey, so the base class
    // still receives every key.
    void setKey(const String& key, const String& value) override {
        pairs.push_back({key.STLstring(), value.STLstring()});
        Entity::setKey(key, value);
    }
    // Counts calls instead of running the base spawn, which lets a test tell a spawned block from
    // one that was only created.
    void spawn() override { ++spawns; }
    std::vector<std::pair<std::string, std::string>> pairs;
    int spawns = 0;
};

Entity* createRecording(EntityServices* s) { return new RecordingEntity(*s); }
Entity* createPhysRecording(EntityServices* s) { return new RecordingEntity(*s, "phys_model"); }

// Yields null when the slot is empty or holds an entity of another type; the map tests skip those.
RecordingEntity* slot(int i) { return dynamic_cast<RecordingEntity*>(worldEntities[i]); }

class LoaderTest : public ::testing::Test {
protected:
    // Every test starts from a reset game with three recording classes; a test that resets again
    // re-registers what it needs, as AFinalBraceNeedsWhitespaceAfterIt does.
    void SetUp() override {
        gametest::resetGame();
        G_RegisterEntityClass("light", createRecording);
        G_RegisterEntityClass("phys_model", createPhysRecording);
        G_RegisterEntityClass("trigger_push", createRecording);
    }
    // worldBsp is only set by LoaderMapTest::loadMap; in the other tests it is null and the delete
    // does nothing.
    void TearDown() override {
        gametest::resetGame();
        delete worldBsp;
        worldBsp = nullptr;
    }
    // Loads through the fixture's services, which are default-built here and replaced by loadMap
    // with services built for the compiled map.
    void load(const std::string& text) { G_LoadEntities(text, &services); }
    EntityServices services;
};

TEST(EntityStringReader, PairRules) {
    struct Case {
        const char* what;
        const char* text;
        // One inner vector per expected block, holding its key/value pairs in order; the parse
        // must produce exactly this many blocks.
        std::vector<std::vector<std::pair<std::string, std::string>>> blocks;
        EntityStringError error;
    } cases[] = {
        {"quoted words joined by single blanks", "{\n\"classname\" \"light\"\n\"origin\" \"0  0\t64\"\n}\n",
         {{{"classname", "light"}, {"origin", "0 0 64"}}}, EntityStringError::None},
        {"no whitespace after the last brace", "{ \"a\" \"b\" }", {{{"a", "b"}}}, EntityStringError::UnexpectedEnd},
        {"last value ends the text", "{ \"a\" \"b\" \"c\" \"d\"", {{{"a", "b"}, {"c", "d"}}}, EntityStringError::None},
        {"empty", "", {}, EntityStringError::None},
        {"whitespace only", " \n\t ", {}, EntityStringError::None},
        {"lone and double quote values", "{ \"a\" \" \"b\" \"\" }\n", {{{"a", ""}, {"b", ""}}},
         EntityStringError::None},
        {"keys lose their first and last character whatever they are", "{ xkeyx value k v }\n",
         {{{"key", "alu"}, {"", ""}}}, EntityStringError::None},
        {"missing brace after a block", "{ \"a\" \"b\" }\njunk { }\n", {{{"a", "b"}}},
         EntityStringError::MissingBrace},
        {"missing brace first", "\"a\" \"b\"\n", {}, EntityStringError::MissingBrace},
        {"text ends after a key", "{ \"a\" ", {{}}, EntityStringError::UnexpectedEnd},
        {"quote never closed", "{ \"a\" \"b c d ", {{}}, EntityStringError::UnexpectedEnd},
        {"a lone opening brace at the end", "{", {}, EntityStringError::None},
    };
    // Worked cases: quoted runs collapse to single blanks ("0  0\t64" gives "0 0 64"), unquoted
    // tokens lose their first and last character ("xkeyx" gives "key", "value" gives "alu", "k"
    // gives ""), and a block cut short by the end of the text is still reported, empty, with
    // UnexpectedEnd.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedEntityString parsed = G_ParseEntityString(c.text);
        EXPECT_EQ(parsed.error, c.error);
        // An ASSERT here returns from the whole test, so a block-count mismatch also skips the
        // remaining cases; it keeps the indexing below inside parsed.blocks.
        ASSERT_EQ(parsed.blocks.size(), c.blocks.size());
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            ASSERT_EQ(parsed.blocks[b].pairs.size(), c.blocks[b].size());
            for (std::size_t p = 0; p < c.blocks[b].size(); ++p) {
                EXPECT_EQ(parsed.blocks[b].pairs[p].key, c.blocks[b][p].first);
                EXPECT_EQ(parsed.blocks[b].pairs[p].value, c.blocks[b][p].second);
            }
        }
    }
}

// The loader follows the reader: without whitespace after the final brace the entity is still
// created from its classname, but the error keeps it from receiving its pairs or being spawned.
TEST_F(LoaderTest, AFinalBraceNeedsWhitespaceAfterIt) {
    {
        LogCapture log;
        load("{\n\"classname\" \"light\"\n\"origin\" \"0 0 64\"\n}\n");
        ASSERT_EQ(numWorldEntities, 1);
        EXPECT_EQ(slot(0)->pairs, (std::vector<std::pair<std::string, std::string>>{
                                      {"classname", "light"}, {"origin", "0 0 64"}}));
        EXPECT_EQ(slot(0)->spawns, 1);
        EXPECT_FALSE(log.has("ERROR"));
    }
    // The first half's capture is scoped so its log ends before the second load; after the reset,
    // light is registered again for the second half.
    gametest::resetGame();
    G_RegisterEntityClass("light", createRecording);
    LogCapture log;
    load("{\n\"classname\" \"light\"\n\"origin\" \"0 0 64\"\n}");
    EXPECT_TRUE(log.has("G_LoadEntities: ERROR: unexpected end of entstring\n"));
    ASSERT_EQ(numWorldEntities, 1);
    EXPECT_TRUE(slot(0)->pairs.empty());
    EXPECT_EQ(slot(0)->spawns, 0);
}

TEST_F(LoaderTest, MissingBraceLeavesEarlierEntitiesUnspawnedAndNoBinding) {
    // A stale entry at index 5 shows that the load clears the table even when it stops on an
    // error.
    modelEntityTable[5] = nullptr;  // a binding of a previous map
    LogCapture log;
    // The second block opens with "}" instead of "{"; the first, complete block keeps its two
    // pairs yet is not spawned, and its "*1" model is not bound.
    load("{ \"classname\" \"light\" \"model\" \"*1\" }\n} \"classname\" \"light\" }\n");
    EXPECT_TRUE(log.has("G_LoadEntities: ERROR: missing '{'\n"));
    ASSERT_EQ(numWorldEntities, 1);
    EXPECT_EQ(slot(0)->pairs.size(), 2u);
    EXPECT_EQ(slot(0)->spawns, 0);
    EXPECT_TRUE(modelEntityTable.empty());
}

TEST_F(LoaderTest, EmptyTextClearsTheBindings) {
    modelEntityTable[5] = nullptr;
    load("   ");
    EXPECT_EQ(numWorldEntities, 0);
    EXPECT_TRUE(modelEntityTable.empty());
}

// weapon_railgun makes no entity, so the two lights land in slots 0 and 1.
TEST_F(LoaderTest, UnknownClassesWarnAndLoadingGoesOn) {
    LogCapture log;
    load("{ \"classname\" \"weapon_railgun\" \"origin\" \"1 2 3\" }\n{ \"classname\" \"light\" }\n"
         "{ \"classname\" \"light\" \"classname\" \"ammo_cells\" \"a\" \"b\" }\n");
    EXPECT_TRUE(log.has("G_LoadEntity: WARNING: entity weapon_railgun can not be loaded\n"));
    EXPECT_TRUE(log.has("G_LoadEntity: WARNING: entity ammo_cells can not be loaded\n"));
    // The third block's light was made by its first classname and gets no pairs.
    ASSERT_EQ(numWorldEntities, 2);
    EXPECT_EQ(slot(0)->spawns, 1);
    EXPECT_EQ(slot(1)->spawns, 1);
    EXPECT_TRUE(slot(1)->pairs.empty());
}

TEST_F(LoaderTest, TwoClassnamesMakeTwoEntitiesAndOnlyTheSecondGetsThePairs) {
    // Each classname creates an entity; all four pairs of the block, both classnames included, go
    // to the entity of the last classname and the first gets none.
    load("{ \"classname\" \"light\" \"a\" \"1\" \"classname\" \"trigger_push\" \"b\" \"2\" }\n");
    ASSERT_EQ(numWorldEntities, 2);
    EXPECT_TRUE(slot(0)->pairs.empty());
    EXPECT_EQ(slot(1)->pairs.size(), 4u);
}

TEST_F(LoaderTest, ABlockOf40PairsDeliversTheFirst32) {
    std::string text = "{\n";
    for (int i = 0; i < 40; ++i) {
        // The classname is pair 34, past the 32 delivered: it still chooses the class, while k0 to
        // k31 are delivered and k32, k33, the classname and k35 to k39 are not, all without a
        // warning.
        if (i == 34) text += "\"classname\" \"light\"\n";
        else text += "\"k" + std::to_string(i) + "\" \"v" + std::to_string(i) + "\"\n";
    }
    text += "}\n";
    LogCapture log;
    load(text);
    ASSERT_EQ(numWorldEntities, 1);
    ASSERT_EQ(slot(0)->pairs.size(), 32u);
    EXPECT_EQ(slot(0)->pairs.back().first, "k31");
    EXPECT_FALSE(log.has("WARNING"));
}

// Each block carries its index in "n"; the last slot, 1023 when MAX_WORLD_ENTITIES is 1024, must
// hold block 1023 and be spawned, and every block after the table is full gives one warning, 976
// for that size.
TEST_F(LoaderTest, TwoThousandEntitiesFillTheTableAndWarnForTheRest) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "{ \"classname\" \"light\" \"n\" \"" + std::to_string(i) + "\" }\n";
    LogCapture log;
    load(text);
    EXPECT_EQ(numWorldEntities, MAX_WORLD_ENTITIES);
    EXPECT_EQ(log.count("G_LoadEntity: WARNING: numWorldEntities exceeded\n"), 2000 - MAX_WORLD_ENTITIES);
    EXPECT_EQ(slot(1023)->pairs.back().second, "1023");
    EXPECT_EQ(slot(1023)->spawns, 1);
}

// Spawning in the binding pass can create entities; they are bound and spawned in the same pass.
TEST_F(LoaderTest, EntitiesSpawnedDuringTheLoadAreSpawnedToo) {
    struct Spawner : RecordingEntity {
        using RecordingEntity::RecordingEntity;
        void spawn() override {
            RecordingEntity::spawn();
            // services here is the entity's own copy, not the fixture's; the trigger it spawns
            // with model *2 must itself be spawned and bound to model 2 within the same load.
            if (Entity* e = services.spawnEntity("trigger_push")) e->setKey("model", "*2");
        }
    };
    G_RegisterEntityClass("spawner", [](EntityServices* s) -> Entity* { return new Spawner(*s); });
    LogCapture log;
    load("{ \"classname\" \"spawner\" }\n");
    ASSERT_EQ(numWorldEntities, 2);
    EXPECT_EQ(slot(1)->spawns, 1);
    EXPECT_EQ(G_EntityForModel(2), worldEntities[1]);
}

class LoaderMapTest : public LoaderTest {
protected:
    // A failed ASSERT in this helper returns only from the helper and skips the load; worldBsp is
    // already set, so TearDown still deletes it.
    void loadMap(const std::string& mapText) {
        const std::vector<std::uint8_t> bsp = gametest::compileMap(mapText);
        worldBsp = new vok::scene::Q3BSP(bsp.data(), bsp.size(), "test", nullptr, nullptr, 1.0f);
        ASSERT_TRUE(worldBsp->isValid()) << worldBsp->error().STLstring();
        // The services are rebuilt around the new map before the load, so entities created from
        // its entity string get services built with this map.
        services = EntityServices(worldBsp, nullptr, nullptr);
        load(worldBsp->entities().STLstring());
    }
    // The mean over the face vertices of a brush model, computed here from the map's lumps.
    Vector3f meanOfModel(int index) {
        // Sums every vertex position over the face range [face, face + n_faces) and divides each
        // axis by the vertex count, so a vertex shared by several faces counts once per face.
        const auto& m = worldBsp->BSPModels()[index];
        Vector3f sum(0, 0, 0);
        int n = 0;
        for (int f = m.face; f < m.face + m.n_faces; ++f)
            for (int v = 0; v < worldBsp->faces()[f].n_vertexes; ++v, ++n)
                sum += worldBsp->BSPVertices()[worldBsp->faces()[f].vertex + v].position;
        return Vector3f(sum.x / n, sum.y / n, sum.z / n);
    }
};

TEST_F(LoaderMapTest, PhysModelsGetTheirBrushModelCentreAndTheLaterBindingWins) {
    // Two phys_models on one brush model (the second names *1 itself), a trigger with a model.
    loadMap(gametest::roomMap(gametest::brushEntity("phys_model", 0, 0, 0, 64, 32, 16) +
                              gametest::brushEntity("trigger_push", 100, 100, 0, 132, 132, 64) +
                              "{\n\"classname\" \"phys_model\"\n\"model\" \"*1\"\n}\n"));
    // Three models: model 0, the phys_model's *1 and the trigger's.
    ASSERT_EQ(worldBsp->numBSPModels(), 3);
    RecordingEntity* first = nullptr;
    RecordingEntity* second = nullptr;
    RecordingEntity* trigger = nullptr;
    for (int i = 0; i < numWorldEntities; ++i) {
        RecordingEntity* e = slot(i);
        if (!e) continue;
        // The conditional yields first while it is null and second afterwards, so the two
        // phys_models are taken in slot order.
        if (e->classname() == "phys_model") (first ? second : first) = e;
        else trigger = e;
    }
    ASSERT_TRUE(first && second && trigger);
    // The centre is computed from the map's lumps, apart from the loader; in map axes the box's
    // centre is (32, 16, 8).
    const Vector3f centre = meanOfModel(1);
    // The box (0,0,0)-(64,32,16) in map axes has its centre at (-32, 8, -16) in world axes.
    EXPECT_NEAR(centre.x, -32, 1e-3);
    EXPECT_NEAR(centre.y, 8, 1e-3);
    EXPECT_NEAR(centre.z, -16, 1e-3);
    // Both phys_models, the one built from the brush and the one naming *1, get the same offset; y
    // is not compared.
    for (RecordingEntity* e : {first, second}) {
        EXPECT_FLOAT_EQ(e->modelOffset().x, centre.x);
        EXPECT_FLOAT_EQ(e->modelOffset().z, centre.z);
    }
    // The binding made later in slot order replaces the earlier one for model 1.
    EXPECT_EQ(G_EntityForModel(1), second);
    EXPECT_EQ(G_EntityForModel(trigger->modelIndex()), trigger);
    // Only phys_models get the centre as an offset, so the trigger's stays zero, and model 0 has
    // no entity bound.
    EXPECT_FLOAT_EQ(trigger->modelOffset().x, 0);
    EXPECT_EQ(G_EntityForModel(0), nullptr);
}

// Model numbers past the map's count and negative ones are both logged by name; the phys_model is
// still spawned, with a zero offset.
TEST_F(LoaderMapTest, AModelPastTheMapsModelsIsLoggedAndReadsNothing) {
    LogCapture log;
    loadMap(gametest::roomMap("{\n\"classname\" \"phys_model\"\n\"model\" \"*99\"\n}\n"
                              "{\n\"classname\" \"light\"\n\"model\" \"*-5\"\n}\n"));
    EXPECT_TRUE(log.has("names model *99, which the map does not have"));
    EXPECT_TRUE(log.has("names model *-5, which the map does not have"));
    RecordingEntity* prop = nullptr;
    for (int i = 0; i < numWorldEntities; ++i)
        if (slot(i) && slot(i)->classname() == "phys_model") prop = slot(i);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->spawns, 1);
    EXPECT_FLOAT_EQ(prop->modelOffset().x, 0);
}

}  // namespace
