// The entity table, the class registry, searches, events and removals.
#include "tests/support/GameTesting.h"
#include "vok/scene/RenderableMeshNode.h"

using gametest::LogCapture;
using vok::base::String;

namespace {

class EntityTableTest : public ::testing::Test {
protected:
    void SetUp() override { gametest::resetGame(); }
    void TearDown() override {
        gametest::resetGame();
        G_FreeEntityMeshes();
    }
    EntityServices services;
};

// A factory whose entities carry "marked" = "yes", so a test can tell that its registration
// replaced the default target_position factory.
Entity* createMarked(EntityServices* s) {
    Entity* e = new Entity(*s);
    e->setKey("marked", "yes");
    return e;
}

TEST_F(EntityTableTest, SlotsAreHandedOutInOrderUpTo1024) {
    LogCapture log;
    // Each load takes the next free slot: the i-th call gets number i and sits at
    // worldEntities[i].
    for (int i = 0; i < MAX_WORLD_ENTITIES; ++i) {
        Entity* e = G_LoadEntity("target_position", &services);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->number(), i);
        ASSERT_EQ(worldEntities[i], e);
    }
    // One load past MAX_WORLD_ENTITIES returns null and warns, and the count stays at the maximum.
    EXPECT_EQ(G_LoadEntity("target_position", &services), nullptr);
    EXPECT_TRUE(log.has("G_LoadEntity: WARNING: numWorldEntities exceeded\n"));
    // The unknown key is reported first, also with a full table.
    EXPECT_EQ(services.spawnEntity("no_such_class"), nullptr);
    EXPECT_TRUE(log.has("G_LoadEntity: WARNING: entity no_such_class can not be loaded\n"));
    EXPECT_EQ(numWorldEntities, MAX_WORLD_ENTITIES);
    // Freeing takes the count back to zero and clears the slots.
    G_FreeEntities();
    EXPECT_EQ(numWorldEntities, 0);
    EXPECT_EQ(worldEntities[0], nullptr);
}

TEST_F(EntityTableTest, RegisteringAKeyAgainReplacesItsFactory) {
    G_RegisterEntityClass("target_position", createMarked);
    Entity* e = G_LoadEntity("target_position", &services);
    String out;
    e->getKey("marked", out);
    EXPECT_EQ(out, "yes");
}

TEST_F(EntityTableTest, EntitiesCopyTheServices) {
    EntityServices bound(nullptr, nullptr, nullptr);
    bound.fraction = 0.25f;
    // The entity keeps its own copy of the services: the fraction set before the load is seen, and
    // a later change on the entity leaves the caller's object as it was.
    Entity* e = G_LoadEntity("target_position", &bound);
    EXPECT_FLOAT_EQ(e->services.fraction, 0.25f);
    e->services.fraction = 0.5f;
    EXPECT_FLOAT_EQ(bound.fraction, 0.25f);
}

TEST_F(EntityTableTest, SearchesPutTheHighestSlotFirst) {
    for (int i = 0; i < 9; ++i) {
        Entity* e = G_LoadEntity("target_position", &services);
        if (i == 3 || i == 7) e->setKey("targetname", "pad");
    }
    EntityList found;
    // Slots 3 and 7 carry the name; the result lists 7 before 3.
    G_FindEntities(found, "targetname", "pad");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.front()->number(), 7);
    EXPECT_EQ(found.back()->number(), 3);
    // The list is not emptied first, and an empty value finds entities without the key.
    G_FindEntities(found, "speed", "");
    // None of the nine entities has "speed", so all nine match the empty value: 2 + 9 = 11, and
    // slot 8 now heads the list, ahead of the earlier finds.
    EXPECT_EQ(found.size(), 11u);
    EXPECT_EQ(found.front()->number(), 8);

    EntityList others;
    // Every entity except slot 4, eight in all, from slot 8 down to 0.
    G_ListOtherEntities(others, worldEntities[4]);
    ASSERT_EQ(others.size(), 8u);
    EXPECT_EQ(others.front()->number(), 8);
    EXPECT_EQ(others.back()->number(), 0);
}

TEST_F(EntityTableTest, AnEventEqualToTheLastQueuedIsDropped) {
    Entity* a = G_LoadEntity("target_position", &services);
    Entity* b = G_LoadEntity("target_position", &services);
    struct Post {
        Entity* receiver;
        const char* name;
        int value;
        Entity* other;
    };
    struct Case {
        const char* what;
        std::vector<Post> posts;
        std::size_t queued;
    } cases[] = {
        {"same twice", {{a, "push 1 2 3", 0, nullptr}, {a, "push 1 2 3", 0, nullptr}}, 1},
        {"A B A", {{a, "A", 0, nullptr}, {a, "B", 0, nullptr}, {a, "A", 0, nullptr}}, 3},
        {"two receivers", {{a, "A", 0, nullptr}, {b, "A", 0, nullptr}}, 2},
        {"other differs", {{a, "A", 0, nullptr}, {a, "A", 0, b}}, 1},
        {"value differs", {{a, "touch_model", 1, nullptr}, {a, "touch_model", 2, nullptr}}, 2},
    };
    // A post is compared only with the last queued one: A B A keeps all three and a different
    // receiver or value is kept, while a different other entity alone does not keep the second
    // post apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the queue so that each case counts only its own posts.
        G_ClearFrameLists();
        for (const Post& p : c.posts) services.postEvent(p.receiver, p.name, p.value, p.other);
        EXPECT_EQ(gameEventQueue.size(), c.queued);
    }
}

TEST_F(EntityTableTest, RemovalIsQueuedOnceAndTouchChecksNewestFirst) {
    Entity* a = G_LoadEntity("target_position", &services);
    Entity* b = G_LoadEntity("target_position", &services);
    services.removeEntity(a);
    services.removeEntity(b);
    services.removeEntity(a);
    // The repeated removal of a is dropped and the queue keeps first-request order; touch checks,
    // by contrast, are listed newest first.
    EXPECT_EQ(entityRemoveQueue, (EntityList{a, b}));
    services.addTouchCheck(a);
    services.addTouchCheck(b);
    EXPECT_EQ(touchCheckList, (EntityList{b, a}));
}

TEST_F(EntityTableTest, RenderablesWithoutNodeOrCacheAreSkipped) {
    // A map object that failed to load is still a map for the bookkeeping.
    LogCapture log;
    vok::scene::Q3BSP map("no/such/map.bsp", nullptr, nullptr, 1.0f);
    EntityServices s(&map, nullptr, nullptr);
    Entity* e = G_LoadEntity("target_position", &s);
    // With no mesh loaded the entity has no node, so the call adds nothing.
    e->services.addRenderables(e, RENDERABLE_MESH | RENDERABLE_SPRITES);
    EXPECT_TRUE(map.renderables().empty());
    // Even a missing model file leaves the entity with a mesh node, which the next call adds to
    // the map's renderables.
    e->loadModel("no_such.obj");
    e->services.addRenderables(e, RENDERABLE_MESH | RENDERABLE_SPRITES);
    ASSERT_EQ(map.renderables().size(), 1u);
    EXPECT_EQ(map.renderables()[0], static_cast<vok::scene::Node*>(e->meshNode()));
    e->services.removeRenderables(e, RENDERABLE_MESH | RENDERABLE_SPRITES);
    EXPECT_TRUE(map.renderables().empty());
    // Entities are freed here, while the local map they were given is still in scope.
    G_FreeEntities();
}

TEST_F(EntityTableTest, MissingTextureAndSoundGiveNull) {
    EXPECT_EQ(services.loadTexture("no_such_texture.tga", 0), nullptr);
    EXPECT_EQ(services.loadSound("no_such_sound.wav", 0), nullptr);
}

}  // namespace
