// Triggers, pick-ups, lights, props, launchers and explosions, driven through the entity table
// with a stand-in player and recorded command lines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "classes_testing.h"
#include "game/g_weapons.h"
#include "shell/cmd.h"
#include "tests/support/MapText.h"
#include "vok/scene/Light.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/RenderableMeshNode.h"
#include "vok/video/Propertytable.h"

using namespace classtest;
using vok::math::Vector3f;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each test starts from an empty entity table with the classes registered, command lines recorded
// into commandLines and a frame time of 0.01 s.
class ClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Entities left over from an earlier test are freed before anything is registered or
        // placed.
        G_FreeEntities();
        registerClasses();
        recordCommands();
        setFrameTime(0.01f);
    }
    // Meshes are freed after the entities, and the recorded lines are dropped so the next test
    // starts with none.
    void TearDown() override {
        G_FreeEntities();
        G_FreeEntityMeshes();
        commandLines.clear();
    }

    // Creates and keys an entity the way the loader does; spawn() comes separately.
    Entity* make(const char* classKey, const Pairs& pairs = {}) {
        // EXPECT rather than ASSERT lets the helper return null for an unknown class key; the keys
        // are then set in the order given.
        Entity* e = services.spawnEntity(classKey);
        EXPECT_NE(e, nullptr) << classKey;
        if (e)
            for (const auto& [k, v] : pairs) e->setKey(k, v);
        return e;
    }
    // Like the loader's path: keys first, then spawn(), which runs only when the class key was
    // known.
    Entity* place(const char* classKey, const Pairs& pairs = {}) {
        Entity* e = make(classKey, pairs);
        if (e) e->spawn();
        return e;
    }
    // The cast relies on "test_player" making a TestPlayer; the player is never spawned, only
    // placed by setOrigin.
    TestPlayer* player(const Vector3f& at = {0, 0, 0}) {
        auto* p = static_cast<TestPlayer*>(make("test_player"));
        p->setOrigin(at);
        return p;
    }
    // A plain marker under a borrowed classname, so classes that check who touched them see e.g.
    // "grenade" without a real projectile.
    Entity* toucher(const char* classname) {
        Entity* e = make("ent_marker");
        e->classname() = classname;
        return e;
    }

    // The fixture's services have no map; tests that need one compile the room and build their own
    // EntityServices on it.
    EntityServices services;
    // A compiled room for the tests that need a map; it outlives the entities (TearDown).
    std::unique_ptr<vok::scene::Q3BSP> room;
};

// ---- only the player sets triggers off; projectiles change nothing (the speed item aside)

struct TouchCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    const char* classKey;
    Pairs pairs;
    // Compared as a whole, so an empty list means the player's touch must issue no line at all.
    std::vector<std::string> playerLines;  // command lines after the player's touch
    // Matched as a prefix of the event name, since events such as "push" carry numbers after the
    // word.
    const char* playerEvent;               // first word of the event the player gets, or ""
};

// Each case gets a fresh table with an "apex" marker as the target, then each of three non-player
// touchers touches the trigger twice and must leave no line, no event and no rockets key.
// getKeyInt leaves -1 in place when the key is missing. Only then does the player touch it. The
// cases also show that the action key is matched exactly, since "Start" does nothing, and that an
// exit without a map still sends a bare "map".
TEST_F(ClassesTest, OnlyThePlayerSetsTriggersOff) {
    const std::vector<TouchCase> cases = {
        {"exit", "trigger_exit", {{"map", "velto0104s"}}, {"map velto0104s"}, ""},
        {"exit without map", "trigger_exit", {}, {"map"}, ""},
        {"restart", "trigger_restart", {}, {"maprestart"}, ""},
        {"timer start", "trigger_timer", {{"action", "start"}}, {"starttimer"}, ""},
        {"timer stop", "trigger_timer", {{"action", "stop"}}, {"stoptimer"}, ""},
        {"timer other action", "trigger_timer", {{"action", "Start"}}, {}, ""},
        {"jump pad", "trigger_push", {{"target", "apex"}}, {"s_play varuredir/sound/world/jumppad.wav"}, "push"},
        {"jump pad, no such target", "trigger_push", {{"target", "nowhere"}}, {}, ""},
        {"warp", "func_fovwarp", {{"target", "apex"}}, {}, "fovwarp"},
        {"warp, no such target", "func_fovwarp", {{"target", "nowhere"}}, {}, ""},
        {"grenade launcher", "weapon_grenadelauncher", {}, {"s_play varuredir/sound/misc/am_pkup.wav"}, ""},
        {"rocket launcher", "weapon_rocketlauncher", {}, {"s_play varuredir/sound/misc/am_pkup.wav"}, ""},
    };
    for (const TouchCase& c : cases) {
        SCOPED_TRACE(c.name);
        G_FreeEntities();
        commandLines.clear();
        place("ent_marker", {{"targetname", "apex"}, {"origin", "0 0 400"}});
        Entity* trigger = place(c.classKey, c.pairs);
        for (const char* projectile : {"grenade", "rocket", "phys_model"}) {
            Entity* other = toucher(projectile);
            trigger->touch(other);
            trigger->touch(other);
            EXPECT_TRUE(commandLines.empty()) << projectile;
            EXPECT_TRUE(gameEventQueue.empty()) << projectile;
            int rockets = -1;
            other->getKeyInt("rockets", rockets);
            EXPECT_EQ(rockets, -1);
        }
        TestPlayer* p = player();
        trigger->touch(p);
        EXPECT_EQ(commandLines, c.playerLines);
        if (*c.playerEvent) {
            ASSERT_EQ(gameEventQueue.size(), 1u);
            // rfind with position 0 is a starts-with test on the event name.
            EXPECT_EQ(gameEventQueue.front().name.STLstring().rfind(c.playerEvent, 0), 0u);
            EXPECT_EQ(gameEventQueue.front().receiver, p);
            EXPECT_EQ(gameEventQueue.front().other, nullptr);
        } else {
            EXPECT_TRUE(gameEventQueue.empty());
        }
        // Empties the frame lists, which the next case expects to find empty after its projectile
        // touches.
        G_ClearFrameLists();
    }
}

// Each timer answers only its first touch: the stop touched first gives "stoptimer", the first
// start gives "starttimer", and the four rounds after that add nothing.
TEST_F(ClassesTest, TimerTriggersRunTheirCommandOnce) {
    Entity* start = place("trigger_timer", {{"action", "start"}});
    Entity* stop = place("trigger_timer", {{"action", "stop"}});
    TestPlayer* p = player();
    stop->touch(p);  // a stop before any start still stops once
    for (int i = 0; i < 4; i++) {
        start->touch(p);
        stop->touch(p);
    }
    EXPECT_EQ(commandLines, (std::vector<std::string>{"stoptimer", "starttimer"}));
}

// Positions go from map to world as (x, y, z) to (-x, z, -y): the warp at "1 2 3" becomes -1 3 -2
// and the target at "100 200 300" becomes -100 300 -200, in that order in the event. The grenade
// and the second player touch add nothing.
TEST_F(ClassesTest, WarpFiresOnceForThePlayerOnly) {
    place("ent_marker", {{"targetname", "far"}, {"origin", "100 200 300"}});
    Entity* warp = place("func_fovwarp", {{"target", "far"}, {"origin", "1 2 3"}});
    TestPlayer* p = player();
    warp->touch(toucher("grenade"));
    warp->touch(p);
    warp->touch(p);
    ASSERT_EQ(gameEventQueue.size(), 1u);
    EXPECT_EQ(gameEventQueue.front().name.STLstring(), "fovwarp -1 3 -2 -100 300 -200");
}

// The item hands out its key and sound to every toucher in the tick, so there are two sounds and
// two keys, but it is queued for removal only once.
TEST_F(ClassesTest, SpeedItemGoesToWhoeverTouchesIt) {
    Entity* item = place("item_velto", {{"origin", "0 0 24"}});
    Entity* grenade = toucher("grenade");
    TestPlayer* p = player();
    item->touch(grenade);
    item->touch(p);  // the same tick: both get the key, the item goes once
    bool got = false;
    grenade->getKeyBool("item_velto", got);
    EXPECT_TRUE(got);
    got = false;
    p->getKeyBool("item_velto", got);
    EXPECT_TRUE(got);
    EXPECT_EQ(countLines("s_play varuredir/sound/items/velto.wav"), 2);
    ASSERT_EQ(entityRemoveQueue.size(), 1u);
    EXPECT_EQ(entityRemoveQueue.front(), item);
}

TEST_F(ClassesTest, SpeedItemSpinsAndBobs) {
    Entity* item = place("item_velto", {{"origin", "0 0 100"}});
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 200; i++) {
        item->think();
        lo = std::min(lo, item->origin().y);
        hi = std::max(hi, item->origin().y);
    }
    EXPECT_NEAR(lo, 97.5f, 0.05f);
    EXPECT_NEAR(hi, 102.5f, 0.05f);
    EXPECT_NEAR(item->angles().y, -600.0f, 0.1f);  // 3 radians a second for 2 s
}

// ---- the jump pad

TEST_F(ClassesTest, JumpPadFlightPeaksAtItsTarget) {
    // Every target lies above the player's start at the origin, some straight up and some off to
    // the side in x or z.
    const Vector3f targets[] = {{0, 262, -300}, {100, 50, 0}, {0, 500, 0}, {-400, 10, 250}, {3, 1000, -7}};
    for (const Vector3f& target : targets) {
        SCOPED_TRACE(testing::Message() << target.x << " " << target.y << " " << target.z);
        G_FreeEntities();
        Entity* apex = place("ent_marker", {{"targetname", "t"}});
        apex->setOrigin(target);
        Entity* pad = place("trigger_push", {{"target", "t"}});
        TestPlayer* p = player({0, 0, 0});
        pad->touch(p);
        ASSERT_EQ(gameEventQueue.size(), 1u);
        // The push event carries the launch velocity as three numbers.
        std::vector<float> v = eventNumbers(gameEventQueue.front().name.STLstring());
        ASSERT_EQ(v.size(), 3u);
        // The flight under gravity 800, in small steps, exactly integrated per step.
        Vector3f pos, vel(v[0], v[1], v[2]);
        // Each step adds dt·v − ½·800·dt² to the position, which is exact under constant gravity.
        // The loop stops once the vertical speed is no longer positive, so peak is the apex;
        // 200000 steps cap the flight at 20 s.
        const float dt = 1e-4f;
        Vector3f peak = pos;
        for (int i = 0; i < 200000 && vel.y > 0; i++) {
            pos += dt * vel - Vector3f(0, 400 * dt * dt, 0);
            vel.y -= 800 * dt;
            peak = pos;
        }
        EXPECT_NEAR(peak.y, target.y, 1.0f);
        EXPECT_NEAR(peak.x, target.x, 1.0f);
        EXPECT_NEAR(peak.z, target.z, 1.0f);
        G_ClearFrameLists();
    }
}

// Both markers share the name; the one created later takes the higher slot. In world terms they
// sit at (0, 100, 0) and (0, 100, 200), the same height, so only a positive z velocity tells that
// the second was picked.
TEST_F(ClassesTest, JumpPadTakesTheTargetInTheHighestSlot) {
    place("ent_marker", {{"targetname", "t"}, {"origin", "0 0 100"}});
    place("ent_marker", {{"targetname", "t"}, {"origin", "0 -200 100"}});  // higher slot
    Entity* pad = place("trigger_push", {{"target", "t"}});
    pad->touch(player());
    ASSERT_EQ(gameEventQueue.size(), 1u);
    std::vector<float> v = eventNumbers(gameEventQueue.front().name.STLstring());
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 0, 1e-3);
    EXPECT_GT(v[2], 0);  // map -y is world +z
}

// The target's map origin "500 0 0" is world (-500, 0, 0), height 0. The first touch is from that
// height and the second from 50 above it; across both, a single warning may be logged.
TEST_F(ClassesTest, JumpPadWithTargetAtOrBelowDoesNothingAndSaysSoOnce) {
    LogCapture log;
    place("ent_marker", {{"targetname", "low"}, {"origin", "500 0 0"}});
    Entity* pad = place("trigger_push", {{"target", "low"}});
    TestPlayer* p = player({0, 0, 0});  // level with the target
    pad->touch(p);
    p->setOrigin({0, 50, 0});  // above it
    pad->touch(p);
    EXPECT_TRUE(gameEventQueue.empty());
    EXPECT_TRUE(commandLines.empty());
    EXPECT_EQ(log.count("TriggerPush::touch: WARNING"), 1) << log.text();
}

// ---- the light

TEST_F(ClassesTest, LightKeys) {
    room = compileMap(boxRoom(-64, -64, 0, 64, 64, 128));
    auto& map = room;
    ASSERT_TRUE(map);
    EntityServices mapServices(map.get(), nullptr, nullptr);
    struct Case {
        const char* key;
        const char* value;
        vok::video::Color color;
        Vector3f position;
        bool shadows;
    };
    // Missing or unreadable parts of a key count as 0, and reading stops at the first bad token:
    // "1 x 3" gives 1 0 0 and "red" gives black. Without a _color key, the color is 2 2 2. An
    // origin of "10 20" maps to (-10, 0, -20). A shadows value of "no" still casts shadows; only
    // "0" turns them off. The range is 300 in every case.
    const Case cases[] = {
        {"_color", "1 0.5 0", {1, 0.5f, 0, 1}, {}, true},
        {"_color", "0.25", {0.25f, 0, 0, 1}, {}, true},
        {"_color", "1 x 3", {1, 0, 0, 1}, {}, true},
        {"_color", "red", {0, 0, 0, 1}, {}, true},
        {"origin", "10 20 30", {2, 2, 2, 1}, {-10, 30, -20}, true},
        {"origin", "10 20", {2, 2, 2, 1}, {-10, 0, -20}, true},
        {"origin", "q 1 2", {2, 2, 2, 1}, {0, 0, 0}, true},
        {"shadows", "0", {2, 2, 2, 1}, {}, false},
        {"shadows", "no", {2, 2, 2, 1}, {}, true},
    };
    // The cases run with rshadows on, and it is turned off again after them.
    C_SetCvarBool("rshadows", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.value);
        G_FreeEntities();
        Entity* e = mapServices.spawnEntity("light");
        ASSERT_NE(e, nullptr);
        e->setKey(c.key, c.value);
        e->spawn();
        // G_FreeEntities at the top of each case removed the previous light, so the map holds
        // exactly the one just spawned.
        ASSERT_EQ(map->lights().size(), 1u);
        const vok::scene::Light* light = map->lights()[0];
        EXPECT_FLOAT_EQ(light->color().r(), c.color.r());
        EXPECT_FLOAT_EQ(light->color().g(), c.color.g());
        EXPECT_FLOAT_EQ(light->color().b(), c.color.b());
        EXPECT_FLOAT_EQ(light->color().a(), 1.0f);
        EXPECT_EQ(light->transform().position(), c.position);
        EXPECT_EQ(light->castsShadows(), c.shadows);
        EXPECT_FLOAT_EQ(light->range(), 300);
    }
    G_FreeEntities();
    // Freeing the entities also takes their lights out of the map.
    EXPECT_TRUE(map->lights().empty());
    C_SetCvarBool("rshadows", false);
}

TEST_F(ClassesTest, LightFollowsItsEntity) {
    room = compileMap(boxRoom(-64, -64, 0, 64, 64, 128));
    auto& map = room;
    ASSERT_TRUE(map);
    EntityServices mapServices(map.get(), nullptr, nullptr);
    Entity* e = mapServices.spawnEntity("light");
    e->spawn();
    // setOrigin takes world coordinates, with no axis swap; think() carries the new position to
    // the light.
    e->setOrigin({5, 6, 7});
    e->think();
    EXPECT_EQ(map->lights()[0]->transform().position(), Vector3f(5, 6, 7));
    G_FreeEntities();
}

// ---- props and explosions

TEST_F(ClassesTest, PropTakesAirpushAndFalls) {
    // Never spawned. The first think at 0.01 s applies gravity, so before already holds that step.
    Entity* prop = make("phys_model");
    setFrameTime(0.01f);
    prop->think();
    Vector3f before = prop->velocity();
    // Only the exact word "airpush" is taken, and missing parts count as 0: "airpush 1" adds 1 to
    // x. "push" and "airpushx" change nothing.
    prop->handleEvent("airpush 0 665 0", nullptr);
    prop->handleEvent("airpush 1", nullptr);
    prop->handleEvent("push 0 1000 0", nullptr);
    prop->handleEvent("airpushx 0 1000 0", nullptr);
    EXPECT_FLOAT_EQ(prop->velocity().y - before.y, 665);
    EXPECT_FLOAT_EQ(prop->velocity().x - before.x, 1);
    prop->think();
    // One more 0.01 s think under gravity 800 takes 8 off the vertical speed.
    EXPECT_FLOAT_EQ(prop->velocity().y - prop->previousVelocity().y, -8);
}

TEST_F(ClassesTest, StaticBrushesAreProps) {
    for (const char* key : {"phys_model", "func_static"}) {
        // The func_static key is created as the same phys_model class.
        Entity* e = make(key);
        EXPECT_EQ(e->classname(), "phys_model") << key;
    }
}

// The player's push is 17000·d/(d+5)²: at 200 units that is 17000·200/205² ≈ 80.9 along z. Props
// are pushed along their own offset and harder when nearer: 3500 at 5 units and 665 at 95.
TEST_F(ClassesTest, ExplosionPushFallsOffWithDistance) {
    TestPlayer* p = player({0, 0, 200});
    Entity* near = make("phys_model");
    near->setOrigin({95, 0, 0});
    Entity* up = make("phys_model");
    up->setOrigin({0, 5, 0});
    G_ExplosionPush(services, {0, 0, 0});
    // Props from the highest slot down, then the player.
    ASSERT_EQ(gameEventQueue.size(), 3u);
    auto it = gameEventQueue.begin();
    // The "up" prop was created last, so it holds the highest slot and is queued first.
    EXPECT_EQ(it->receiver, up);
    EXPECT_EQ((it++)->name.STLstring(), "airpush 0 3500 0");
    EXPECT_EQ(it->receiver, near);
    std::vector<float> v = eventNumbers((it++)->name.STLstring());
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 665, 1e-3);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(it->receiver, p);
    v = eventNumbers(it->name.STLstring());
    EXPECT_NEAR(v[2], 17000.0 * 200 / (205.0 * 205.0), 1e-3);
}

// A timer trigger is not a prop, so only the player 5 units away is pushed: 17000·5/10² = 850
// along x.
TEST_F(ClassesTest, ExplosionWithoutPropsPushesOnlyThePlayer) {
    TestPlayer* p = player({5, 0, 0});
    place("trigger_timer", {{"action", "start"}});
    G_ExplosionPush(services, {0, 0, 0});
    ASSERT_EQ(gameEventQueue.size(), 1u);
    EXPECT_EQ(gameEventQueue.front().receiver, p);
    EXPECT_EQ(gameEventQueue.front().name.STLstring(), "airpush 850 0 0");
}

// ---- launchers

class LauncherTest : public ClassesTest {
protected:
    // A player holding the launchers of the given class keys.
    TestPlayer* armed(std::initializer_list<const char*> keys) {
        // Each launcher is picked up by the player's touch and kept for tick(); the pick-up sounds
        // are cleared so the tests count only the lines that come after.
        TestPlayer* p = player({0, 0, 0});
        for (const char* key : keys) {
            Entity* launcher = place(key);
            launcher->touch(p);
            launchers.push_back(launcher);
        }
        commandLines.clear();
        return p;
    }
    // One tick of the launchers with the player's words of that tick.
    void tick(TestPlayer* p, const std::vector<std::string>& words) {
        // Words are given in order, every launcher thinks once, and then the inputs are cleared so
        // that no word outlasts its tick.
        for (const std::string& w : words) p->input(w);
        for (Entity* l : launchers) l->think();
        p->clearInputs();
    }
    int rockets(Entity* p) {
        // Stays -1 when the entity has no rockets key.
        int n = -1;
        p->getKeyInt("rockets", n);
        return n;
    }
    std::vector<Entity*> launchers;
};

TEST_F(LauncherTest, OnePressFiresAtMostOneShot) {
    struct Case {
        const char* name;
        float dt;
        std::vector<std::vector<std::string>> ticks;
        int shots;
    };
    // A tick fires only when its first word is +attack, so "-attack +attack" and "+jump +attack"
    // fire nothing, and a held press fires once. With 0.3 s frames the second press, two ticks
    // later, falls inside the cool-down; with 0.6 s frames it comes after it. Each shot costs one
    // of the 5 rockets and plays one sound.
    const Case cases[] = {
        {"held for three frames", 0.01f, {{"+attack"}, {"-attack", "+attack"}, {"-attack", "+attack"}}, 1},
        {"release first", 0.01f, {{"-attack", "+attack"}}, 0},
        {"two presses inside the cool-down", 0.3f, {{"+attack"}, {"-attack"}, {"+attack"}}, 1},
        {"two presses after the cool-down", 0.6f, {{"+attack"}, {"-attack"}, {"+attack"}}, 2},
        {"other word first", 0.01f, {{"+jump", "+attack"}}, 0},
        {"no input", 0.01f, {{}, {}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G_FreeEntities();
        launchers.clear();
        TestPlayer* p = armed({"weapon_grenadelauncher"});
        setFrameTime(c.dt);
        for (const auto& words : c.ticks) tick(p, words);
        EXPECT_EQ(countClass("grenade"), c.shots);
        EXPECT_EQ(rockets(p), 5 - c.shots);
        EXPECT_EQ(countLines("s_play varuredir/sound/weapons/grenade/grenlf1a.wav"), c.shots);
    }
}

TEST_F(LauncherTest, BothLaunchersFireOnOneAttack) {
    // The player holds 5 rockets even with two launchers picked up, and each launcher's shot takes
    // one.
    TestPlayer* p = armed({"weapon_grenadelauncher", "weapon_rocketlauncher"});
    EXPECT_EQ(rockets(p), 5);
    tick(p, {"+attack"});
    EXPECT_EQ(countClass("grenade"), 1);
    EXPECT_EQ(countClass("rocket"), 1);
    EXPECT_EQ(rockets(p), 3);
    // Each shot also spawned a light.
    EXPECT_EQ(countClass("light"), 2);
}

// After one shot 4 remain. Touching the held launcher again changes nothing and issues no line, so
// only the shot's sound is recorded. A second launcher refills to 5 and becomes the player's
// second child.
TEST_F(LauncherTest, SecondPickUpRefillsAndHeldLauncherIgnoresTouches) {
    TestPlayer* p = armed({"weapon_grenadelauncher"});
    tick(p, {"+attack"});
    EXPECT_EQ(rockets(p), 4);
    launchers[0]->touch(p);  // already held
    EXPECT_EQ(rockets(p), 4);
    EXPECT_TRUE(commandLines.size() == 1);
    Entity* second = place("weapon_rocketlauncher");
    second->touch(p);
    EXPECT_EQ(rockets(p), 5);
    EXPECT_EQ(p->children().size(), 2u);
    EXPECT_EQ(second->parentEntity(), p);
}

// Taking the launcher swaps its pick-up model for the view model: the pick-up model's material
// table loses the entity's reference with it.
TEST_F(LauncherTest, PickUpReleasesTheMaterialsOfThePickUpModel) {
    TestPlayer* p = player();
    Entity* launcher = place("weapon_rocketlauncher");
    ASSERT_NE(launcher->meshNode(), nullptr);
    vok::video::Propertytable* pickUp = launcher->meshNode()->materialProperties(0);
    ASSERT_NE(pickUp, nullptr);
    // The extra reference keeps the old table alive through the swap, so its count can still be
    // read afterwards; release() gives that reference back.
    pickUp->addRef();
    launcher->touch(p);
    EXPECT_NE(launcher->meshNode()->materialProperties(0), pickUp) << "the view model has a table of its own";
    EXPECT_EQ(pickUp->refCount(), 1) << "only the test holds the old table";
    pickUp->release();
}

// With 0.4 s frames the presses come at 0, 0.8 and 1.6 s. The first clicks, the second falls
// inside the cool-down, and the third clicks again; no rocket is made and no rocket is spent.
TEST_F(LauncherTest, EmptyLauncherClicksAndStillCoolsDown) {
    TestPlayer* p = armed({"weapon_rocketlauncher"});
    p->setKeyInt("rockets", 0);
    setFrameTime(0.4f);
    tick(p, {"+attack"});
    tick(p, {"-attack"});
    tick(p, {"+attack"});  // 0.8 s after the first try: still cooling down
    EXPECT_EQ(countLines("s_play varuredir/sound/weapons/noammo.wav"), 1);
    tick(p, {"-attack"});
    tick(p, {"+attack"});
    EXPECT_EQ(countLines("s_play varuredir/sound/weapons/noammo.wav"), 2);
    EXPECT_EQ(rockets(p), 0);
    EXPECT_EQ(countClass("rocket"), 0);
}

TEST_F(LauncherTest, ShotLeavesAboveTheEyeAlongTheView) {
    TestPlayer* p = armed({"weapon_rocketlauncher"});
    // A world position; the eye is 45 above it in y, which is where the rocket starts in height.
    p->setOrigin({100, 0, 0});
    tick(p, {"+attack"});
    ASSERT_EQ(countClass("rocket"), 1);
    Entity* rocket = nullptr;
    for (int i = 0; i < numWorldEntities; i++)
        if (worldEntities[i] && worldEntities[i]->classname() == "rocket") rocket = worldEntities[i];
    EXPECT_NEAR(rocket->origin().y, 45, 1e-3);
    EXPECT_NEAR(rocket->velocity().length(), 1000, 1e-2);
    Vector3f offset = rocket->origin() - p->origin() - Vector3f(0, 45, 0);
    // 35 along the view and 10 to the side.
    EXPECT_NEAR(offset.length(), std::sqrt(35.0f * 35.0f + 10.0f * 10.0f), 1e-3);
    EXPECT_GT(offset.dot(rocket->velocity()), 0);
}

TEST_F(LauncherTest, HeldModelRisesIntoPlaceAfterPickUp) {
    TestPlayer* p = armed({"weapon_grenadelauncher"});
    p->angles() = {20, 50, 0};
    setFrameTime(0.01f);
    tick(p, {});
    // After one 0.01 s tick the pitch is 20 − 180·0.49 = −68.2. Sixty more ticks bring it to the
    // player's 20, and the model to height 48.
    EXPECT_NEAR(launchers[0]->angles().x, 20 - 180 * 0.49f, 1e-2);
    EXPECT_NEAR(launchers[0]->angles().y, 210, 1e-3);
    for (int i = 0; i < 60; i++) tick(p, {});
    EXPECT_NEAR(launchers[0]->angles().x, 20, 1e-3);
    EXPECT_NEAR(launchers[0]->origin().y, 48, 1e-3);
}

}  // namespace

// ---- malformed map entities

namespace {

// Three ticks of 0.01 s in which every world entity but p thinks and is touched by p.
void thinkAndTouch(Entity* p) {
    // Frame lists are emptied and the frame time is set before any entity acts, so each tick's
    // events and lines come from that tick only; empty slots and p are skipped.
    for (int tick = 0; tick < 3; tick++) {
        G_ClearFrameLists();
        setFrameTime(0.01f);
        for (int i = 0; i < numWorldEntities; i++) {
            Entity* e = worldEntities[i];
            if (!e || e == p) continue;
            e->think();
            e->touch(p);
        }
    }
}

// All thirteen blocks load despite their keys, including a model "*99" that the room does not
// have.
TEST_F(ClassesTest, MalformedKeysLoadAndActSafely) {
    room = compileMap(boxRoom(-256, -256, 0, 256, 256, 256));
    auto& map = room;
    ASSERT_TRUE(map);
    EntityServices mapServices(map.get(), nullptr, nullptr);
    const std::string text =
        "{\n\"classname\" \"light\"\n\"origin\" \"x 1 2\"\n\"_color\" \"nan inf -1e40\"\n"
        "\"specular_color\" \"\"\n\"specular_exponent\" \"fast\"\n\"shadows\" \"99999999999999\"\n}\n"
        "{\n\"classname\" \"trigger_push\"\n\"origin\" \"1e40 -1e40 7\"\n\"target\" \"nosuch\"\n\"angle\" \"abc\"\n}\n"
        "{\n\"classname\" \"trigger_exit\"\n\"origin\" \"\"\n}\n"
        "{\n\"classname\" \"trigger_exit\"\n\"map\" \"\"\n}\n"
        "{\n\"classname\" \"trigger_timer\"\n\"action\" \"1e999\"\n}\n"
        "{\n\"classname\" \"trigger_timer\"\n\"action\" \"\"\n}\n"
        "{\n\"classname\" \"func_fovwarp\"\n\"target\" \"nosuch\"\n\"origin\" \"1 2\"\n}\n"
        "{\n\"classname\" \"item_velto\"\n\"origin\" \"--1 +2 3x\"\n\"angle\" \"1e39\"\n}\n"
        "{\n\"classname\" \"weapon_rocketlauncher\"\n\"origin\" \"0 0 1e39\"\n}\n"
        "{\n\"classname\" \"weapon_grenadelauncher\"\n\"angle\" \"nan\"\n}\n"
        "{\n\"classname\" \"phys_model\"\n\"model\" \"*99\"\n}\n"
        "{\n\"classname\" \"func_static\"\n\"model\" \"x\"\n\"origin\" \"a b c\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"angle\" \"\"\n}\n";
    G_LoadEntities(text, &mapServices);
    // One entity per block in the text.
    ASSERT_EQ(numWorldEntities, 13);
    TestPlayer* p = static_cast<TestPlayer*>(mapServices.spawnEntity("test_player"));
    thinkAndTouch(p);
    // Only the two exit triggers without a map answer, each with the bare command.
    EXPECT_EQ(countLines("map"), 6);
    EXPECT_EQ(countLines("starttimer") + countLines("stoptimer"), 0);
    EXPECT_TRUE(queuedEvents(p, "push").empty());
    EXPECT_TRUE(queuedEvents(p, "fovwarp").empty());
    int rockets = 0;
    p->getKeyInt("rockets", rockets);
    // The player still ends with the full 5 rockets from a launcher pick-up, despite the
    // launchers' odd keys.
    EXPECT_EQ(rockets, 5);
}

TEST_F(ClassesTest, JumpPadWithAnUnboundedFlightDoesNothing) {
    LogCapture log;
    Entity* apex = place("ent_marker", {{"targetname", "far"}});
    // With the target at 3e38 and the player at −3e38, their float difference overflows, so there
    // is no finite flight; both touches do nothing, and a single warning is logged.
    apex->setOrigin({3e38f, 3e38f, 3e38f});
    Entity* pad = place("trigger_push", {{"target", "far"}});
    TestPlayer* p = player({-3e38f, -3e38f, -3e38f});
    pad->touch(p);
    pad->touch(p);
    EXPECT_TRUE(gameEventQueue.empty());
    EXPECT_TRUE(commandLines.empty());
    EXPECT_EQ(log.count("TriggerPush::touch: WARNING"), 1);
}

// ---- hostile values in every numeric key that a class reads: the game goes on, nothing that
// a position, an angle or a light is made of turns into NaN or infinity

TEST_F(ClassesTest, HostileNumericKeysKeepEveryEntityFinite) {
    // The extra phys_model brush entity gives the map a brush model besides the world, for the
    // "model" values to resolve against.
    room = compileMap(boxRoom(-256, -256, 0, 256, 256, 256,
                              "{\n\"classname\" \"phys_model\"\n" + maptext::Box({64, 64, 0}, {96, 96, 32}) + "}\n"));
    ASSERT_TRUE(room);
    EntityServices mapServices(room.get(), nullptr, nullptr);
    // Point classes read origin and angle; brush classes also read model; the light also reads its
    // color, specular and shadows keys.
    const std::vector<const char*> place = {"origin", "angle"};
    const std::vector<const char*> brush = {"origin", "angle", "model"};
    const std::vector<const char*> light = {"origin", "angle", "_color", "specular_color", "specular_exponent",
                                            "shadows"};
    const std::pair<const char*, const std::vector<const char*>*> classes[] = {
        {"target_position", &place},
        {"info_player_deathmatch", &place},
        {"item_velto", &place},
        {"weapon_rocketlauncher", &place},
        {"weapon_grenadelauncher", &place},
        {"ent_rocket", &place},
        {"ent_grenade", &place},
        {"light", &light},
        {"trigger_push", &brush},
        {"trigger_exit", &brush},
        {"trigger_restart", &brush},
        {"trigger_timer", &brush},
        {"func_fovwarp", &brush},
        {"phys_model", &brush},
        {"func_static", &brush},
    };
    // NaN and infinities, values past the float range and just under it, a negative number and one
    // below the 32-bit int range, empty, a 70000-digit number, words, hex and a cut-off exponent,
    // NaN inside a vector, and bare and negative model references.
    const std::string values[] = {
        "nan",
        "inf",
        "-inf",
        "nan nan nan",
        "1e39 -1e39 1e39",
        "3e38 -3e38 3e38",
        "-1",
        "-2147483649",
        "",
        std::string(70000, '7'),
        "abc",
        "0x1A .5e 7",
        "1 nan 2",
        "*",
        "*-5",
    };
    auto finite = [](const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    LogCapture quiet;
    for (const auto& [classKey, keys] : classes)
        for (const char* key : *keys)
            for (const std::string& value : values) {
                // Only the first 20 characters of the value go into the trace, so the 70000-digit
                // case stays readable.
                SCOPED_TRACE(testing::Message() << classKey << " " << key << " \"" << value.substr(0, 20) << "\"");
                // Every class, key and value combination starts afresh with one entity and a
                // player at world height 40, then runs three ticks before everything is checked.
                G_FreeEntities();
                Entity* e = mapServices.spawnEntity(classKey);
                ASSERT_NE(e, nullptr);
                e->setKey(key, value);
                e->spawn();
                auto* p = static_cast<TestPlayer*>(mapServices.spawnEntity("test_player"));
                p->setOrigin({0, 40, 0});
                thinkAndTouch(p);
                for (int i = 0; i < numWorldEntities; i++) {
                    Entity* other = worldEntities[i];
                    if (!other) continue;
                    EXPECT_TRUE(finite(other->origin()) && finite(other->angles())) << other->classname();
                }
                // Only lights from this combination remain, since the free at the top of the loop
                // removed the earlier ones.
                for (const vok::scene::Light* l : room->lights()) {
                    const vok::video::Color& c = l->color();
                    EXPECT_TRUE(std::isfinite(c.r()) && std::isfinite(c.g()) && std::isfinite(c.b()));
                    EXPECT_TRUE(std::isfinite(l->specularExponent()));
                    EXPECT_TRUE(finite(l->transform().position()));
                }
            }
    G_FreeEntities();
    // After the final free, none of the lights that the light class added stays in the map.
    EXPECT_TRUE(room->lights().empty());
}

}  // namespace
