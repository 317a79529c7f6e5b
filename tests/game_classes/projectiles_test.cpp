// Grenades and rockets in a small compiled room: flight, bounces, fuse, first hit, smoke, and
// the explosion's knock-back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "RecordingVideodevice.h"
#include "classes_testing.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/Spritecache.h"

using namespace classtest;
using vok::math::Vector3f;

namespace {

// A room 512 x 512 x 256 (map units) with its floor at map z 0, world y 0; the walls of the
// room lie at world x = +-256 and z = +-256.
class ProjectileTest : public ::testing::Test {
protected:
    void SetUp() override {
        G_FreeEntities();
        registerClasses();
        recordCommands();
        C_SetCvarBool("paused", false);
        map = compileMap(boxRoom(-256, -256, 0, 256, 256, 256));
        ASSERT_TRUE(map);
        services = EntityServices(map.get(), nullptr, nullptr);
        p = static_cast<TestPlayer*>(services.spawnEntity("test_player"));
        p->setOrigin({0, 0, 200});
    }
    void TearDown() override {
        G_FreeEntities();
        G_FreeEntityMeshes();
        C_SetCvarBool("paused", false);
    }

    // A projectile spawned at a world point with a velocity of its own.
    Entity* launch(const char* key, const Vector3f& at, const Vector3f& angles) {
        Entity* e = services.spawnEntity(key);
        e->setOrigin(at);
        e->setAngles(angles);
        e->spawn();
        return e;
    }
    // One think of e at dt, with the events of that think left in the queue.
    void step(Entity* e, float dt) {
        G_ClearFrameLists();
        setFrameTime(dt);
        e->think();
    }
    int airpushes() { return static_cast<int>(queuedEvents(p, "airpush").size()); }
    Entity* lightOf(Entity* projectile) {
        // The light is spawned right after its projectile.
        Entity* next = worldEntities[projectile->number() + 1];
        return next && next->classname() == "light" ? next : nullptr;
    }

    std::unique_ptr<vok::scene::Q3BSP> map;
    EntityServices services;
    TestPlayer* p = nullptr;
};

TEST_F(ProjectileTest, GrenadeFallsAndBouncesOffTheFloorAtHalfSpeed) {
    Entity* g = launch("ent_grenade", {0, 50, 0}, {0, 0, 0});
    g->setVelocity({0, -300, 0});
    float lowest = 1e9f, before = 0;
    bool bounced = false;
    for (int i = 0; i < 150 && !bounced; i++) {
        before = g->velocity().y;
        step(g, 0.01f);
        lowest = std::min(lowest, g->origin().y);
        bounced = g->velocity().y > 0;
    }
    ASSERT_TRUE(bounced);
    // Mirrored at the floor and halved; the box stops at the floor, not in it.
    EXPECT_NEAR(g->velocity().y, -0.5f * (before - 8.0f), 0.5f);
    EXPECT_GE(lowest - 5.0f, 0.0f);
    EXPECT_LT(lowest - 5.0f, 0.1f);
}

TEST_F(ProjectileTest, GrenadeExplodesAfterTwoSecondsAndFuseStopsWhilePaused) {
    Entity* g = launch("ent_grenade", {0, 100, 0}, {0, 0, 0});
    g->setVelocity({0, 0, 0});
    for (int i = 0; i < 100; i++) step(g, 0.019f);  // 1.9 s
    EXPECT_EQ(airpushes(), 0);
    // Paused: the frame time reads 0, so neither the fuse nor the flight moves.
    C_SetCvarBool("paused", true);
    Vector3f at = g->origin();
    for (int i = 0; i < 500; i++) step(g, 0.05f);
    EXPECT_EQ(g->origin(), at);
    EXPECT_EQ(airpushes(), 0);
    C_SetCvarBool("paused", false);
    int explodedAt = -1;
    for (int i = 0; i < 20 && explodedAt < 0; i++) {
        step(g, 0.01f);
        if (airpushes() == 1) explodedAt = i;
    }
    EXPECT_GE(explodedAt, 9);
    EXPECT_LE(explodedAt, 11);
    // Inert from then on: no more pushes, its light goes on the next tick, it stays in the table.
    Entity* light = lightOf(g);
    ASSERT_NE(light, nullptr);
    Vector3f rest = g->origin();
    step(g, 0.01f);
    EXPECT_EQ(airpushes(), 0);
    EXPECT_EQ(g->origin(), rest);
    ASSERT_EQ(entityRemoveQueue.size(), 1u);
    EXPECT_EQ(entityRemoveQueue.front(), light);
    EXPECT_EQ(touchCheckList.front(), g);
}

TEST_F(ProjectileTest, RocketExplodesAtTheFirstHitFromWhereItWas) {
    // Yaw 0 flies along world +z, towards the wall at z = 256: 10 units a tick.
    Entity* r = launch("ent_rocket", {0, 100, 0}, {0, 0, 0});
    ASSERT_NEAR(r->velocity().z, 1000, 1e-2);
    Entity* light = lightOf(r);
    ASSERT_NE(light, nullptr);
    int ticks = 0;
    Vector3f start;
    while (airpushes() == 0 && ticks < 100) {
        start = r->origin();
        step(r, 0.01f);
        ticks++;
        if (airpushes() == 0) {
            EXPECT_EQ(light->origin(), start);
        }
    }
    EXPECT_EQ(ticks, 26);  // the box's front reaches the wall in the 26th tick
    // The push comes from the rocket's place at the start of that tick, not the wall.
    std::vector<float> v = eventNumbers(queuedEvents(p, "airpush").front());
    Vector3f away = p->origin() - start;
    float d = away.length() + 5;
    EXPECT_NEAR(v[2], 17000 * away.z / (d * d), 1e-2);
    step(r, 0.01f);
    EXPECT_EQ(r->origin(), start);
    EXPECT_EQ(airpushes(), 0);
}

TEST_F(ProjectileTest, ProjectilesInsideAWallStaySafe) {
    // Inside the wall beyond z = 256.
    Entity* r = launch("ent_rocket", {0, 100, 262}, {0, 0, 0});
    step(r, 0.01f);
    EXPECT_EQ(airpushes(), 1);
    EXPECT_EQ(r->origin(), Vector3f(0, 100, 262));
    Entity* g = launch("ent_grenade", {0, 100, 262}, {0, 0, 0});
    int pushes = 0;
    for (int i = 0; i < 250; i++) {
        step(g, 0.01f);
        pushes += airpushes();
    }
    EXPECT_EQ(pushes, 1);
    EXPECT_NEAR(g->origin().z, 262, 16);
}

TEST_F(ProjectileTest, ExplosionPushesPropsOfTheMap) {
    Entity* prop = services.spawnEntity("phys_model");
    prop->setOrigin({95, 100, 0});
    Entity* r = launch("ent_rocket", {0, 100, 262}, {0, 0, 0});
    step(r, 0.01f);
    auto pushes = queuedEvents(prop, "airpush");
    ASSERT_EQ(pushes.size(), 1u);
    std::vector<float> v = eventNumbers(pushes.front());
    ASSERT_EQ(v.size(), 3u);
    Vector3f push(v[0], v[1], v[2]);
    float d = (prop->origin() - r->origin()).length() + 5;
    EXPECT_NEAR(push.length(), 70000 * (d - 5) / (d * d), 1e-2);
}

// Each projectile's smoke: how far it moves between sprites, their size, and how fast they age.
TEST_F(ProjectileTest, SmokeTrailsKeepEachProjectilesSpacingSizeAndAgeing) {
    // The smoke texture loads through the console's image loader from the run folder.
    struct RunFolderImages {
        RunFolderImages() {
            std::filesystem::current_path(VELTO_RUN_FOLDER);
            C_InitConsole(&device, "no_background.jpg", "no_font.ttf");
        }
        ~RunFolderImages() {
            G_FreeEntities();  // the projectiles' textures go before the device
            C_ShutdownConsole();
            std::filesystem::current_path(oldDir);
        }
        std::filesystem::path oldDir = std::filesystem::current_path();
        RecordingVideodevice device;
    } images;
    struct Case {
        const char* key;
        unsigned spritesIn10Ticks;  // 7 units a tick: rockets smoke beyond 10 units, grenades beyond 5
        float size;
        unsigned long lifeAfterTenthOfASecond;  // 30 at the start, 110 or 100 age units a second
    } cases[] = {{"ent_rocket", 5, 80, 19}, {"ent_grenade", 10, 64, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Entity* e = launch(c.key, {0, 100, -200}, {0, 0, 0});
        ASSERT_NE(e->spriteCache(), nullptr);
        for (int i = 0; i < 10; i++) step(e, 0.007f);
        EXPECT_EQ(e->spriteCache()->liveCount(), c.spritesIn10Ticks);
        step(e, 0.1f);  // moves 100 units: one more sprite, and every sprite ages
        const auto sprites = e->spriteCache()->liveSprites();
        ASSERT_EQ(sprites.size(), c.spritesIn10Ticks + 1);
        for (const auto& sprite : sprites) {
            EXPECT_EQ(sprite.size.x, c.size);
            EXPECT_EQ(sprite.size.y, c.size);
            EXPECT_EQ(sprite.lifeLeft, c.lifeAfterTenthOfASecond);
        }
    }
}

}  // namespace
