// The entity base: key rules, input words, children, transforms and state as text.
#include <sstream>

#include "tests/support/GameTesting.h"
#include "FakeAudioserver.h"
#include "vok/math/Vector2f.h"
#include "vok/scene/Group.h"
#include "vok/scene/RenderableMeshNode.h"

using gametest::LogCapture;
using vok::base::String;
using vok::math::Vector3f;

namespace {

// Checks each component separately with EXPECT_FLOAT_EQ, so a wrong axis shows up in its own
// failure line and the test still goes on to the other components.
void expectVec(const Vector3f& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// The first number becomes -x, the second -z and the third y, so "10 20 30" gives (-10, 30, -20).
// Reading stops at the first token that is not a number, so "10 y 30" sets only x. Spaces, tabs
// and newlines all separate the numbers.
TEST(EntityKeys, OriginIsReadAsMapAxesUpToTheFirstMissingNumber) {
    struct Case {
        const char* value;
        Vector3f expected;
    } cases[] = {
        {"10 20 30", {-10, 30, -20}},
        {"10 20", {-10, 0, -20}},
        {"x 20 30", {0, 0, 0}},
        {"10 y 30", {-10, 0, 0}},
        {"", {0, 0, 0}},
        {"  1.5\t2.5\n3.5", {-1.5f, 3.5f, -2.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case gets a fresh entity, so an axis left over from the previous case cannot hide
        // one that was never set.
        EntityServices s;
        Entity e(s);
        e.setKey("origin", c.value);
        expectVec(e.origin(), c.expected.x, c.expected.y, c.expected.z);
        // The translation of the transform follows the origin at once, without an updateTransform
        // call.
        expectVec(e.transform().translation(), c.expected.x, c.expected.y, c.expected.z);
        // The preset shows that getKey writes an empty string for origin rather than leaving the
        // output untouched.
        String out = "unchanged";
        e.getKey("origin", out);
        EXPECT_EQ(out, "");
        // The origin is kept in its own field and never in the free key map.
        EXPECT_TRUE(e.keyValues().empty());
    }
}

TEST(EntityKeys, AngleModelTargetnameAndFreeKeys) {
    EntityServices s;
    Entity e(s);
    e.setKey("angle", "90");
    // The angle value is the yaw, the middle component.
    expectVec(e.angles(), 0, 90, 0);
    String out;
    e.getKey("angle", out);
    EXPECT_EQ(out, "90");
    int i = -1;
    e.getKeyInt("angle", i);
    EXPECT_EQ(i, 90);
    // Setting the angles directly changes what getKey reports for "angle": 1.5 reads back as
    // "1.5", and as an int it is truncated to 1.
    e.setAngles(Vector3f(0, 1.5f, 0));
    e.getKey("angle", out);
    EXPECT_EQ(out, "1.5");
    e.getKeyInt("angle", i);
    EXPECT_EQ(i, 1);
    // Text that is not a number resets the yaw to 0 instead of keeping 1.5.
    e.setKey("angle", "junk");
    expectVec(e.angles(), 0, 0, 0);

    e.setKey("model", "models/x.obj");
    // A model that does not start with "*" gives index -1 and "*3" gives 3. A bare "*" keeps the
    // previous index rather than resetting it.
    EXPECT_EQ(e.modelIndex(), -1);
    e.setKey("model", "*3");
    EXPECT_EQ(e.modelIndex(), 3);
    e.setKey("model", "*");
    EXPECT_EQ(e.modelIndex(), 3);
    e.getKey("model", out);
    EXPECT_EQ(out, "");

    e.setKey("targetname", "t1");
    e.getKey("targetname", out);
    EXPECT_EQ(out, "t1");
    EXPECT_EQ(e.targetname(), "t1");

    // getKey reports the entity's class name, "default_entity" for a plain Entity, while the map
    // value is still stored in keyValues.
    e.setKey("classname", "target_position");
    e.getKey("classname", out);
    EXPECT_EQ(out, "default_entity");
    EXPECT_EQ(e.keyValues().at("classname"), "target_position");

    e.setKey("speed", "1");
    // getKeyInt reads the leading digits of "12abc". A missing key, or text with no leading
    // digits, leaves the int as it was (77).
    e.setKey("speed", "12abc");
    e.getKeyInt("speed", i);
    EXPECT_EQ(i, 12);
    i = 77;
    e.getKeyInt("missing", i);
    EXPECT_EQ(i, 77);
    e.setKey("word", "abc");
    e.getKeyInt("word", i);
    EXPECT_EQ(i, 77);
    // Only classname, speed and word are in the map; angle, model, targetname and origin each go
    // to their own field.
    EXPECT_EQ(e.keyValues().size(), 3u);
}

TEST(EntityKeys, TypedKeysTravelAsText) {
    EntityServices s;
    Entity e(s);
    e.setKeyInt("n", -42);
    String out;
    e.getKey("n", out);
    EXPECT_EQ(out, "-42");
    e.setKeyBool("b", true);
    e.getKey("b", out);
    EXPECT_EQ(out, "true");
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {{"true", true}, {"1", false}, {"TRUE", false}, {"false", false}, {"true ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        e.setKey("flag", c.text);
        // Starting from the opposite value proves that getKeyBool actually wrote b in each case.
        bool b = !c.expected;
        e.getKeyBool("flag", b);
        EXPECT_EQ(b, c.expected);
    }
    bool b = true;
    // Unlike getKeyInt, a missing key sets the bool to false instead of leaving it unchanged.
    e.getKeyBool("missing", b);
    EXPECT_FALSE(b);
}

// The typed reads go through the virtual key operations.
TEST(EntityKeys, TypedReadsUseTheClassKeyHandling) {
    // The override answers "5" for key "x". When getKeyInt returns 5, it shows that the read goes
    // through the virtual getKey and not through the stored map.
    struct Counting : Entity {
        using Entity::Entity;
        void getKey(const String& key, String& out) override { out = key == "x" ? "5" : ""; }
    };
    EntityServices s;
    Counting e(s);
    int i = 0;
    e.getKeyInt("x", i);
    EXPECT_EQ(i, 5);
}

TEST(EntityInput, RepeatsAreKeptOnceButChildrenHearEveryWord) {
    EntityServices s;
    Entity parent(s), child(s);
    parent.addChild(&child, false);
    // This second "+attack" repeats the last word and is dropped; the later "+attack" that follows
    // "-attack" is kept.
    parent.input("+attack");
    parent.input("+attack");
    parent.input("-attack");
    parent.input("+attack");
    EXPECT_EQ(parent.pendingInputs(), (std::list<String>{"+attack", "-attack", "+attack"}));
    // The child's list matches the parent's, so the child filters repeats in the same way.
    EXPECT_EQ(child.pendingInputs(), parent.pendingInputs());
    parent.clearInputs();
    EXPECT_TRUE(parent.pendingInputs().empty());
}

TEST(EntityInput, APairRepeatedBackToBackIsKeptOnce) {
    // A held button sends "+attack" and "-attack" every frame; paused, nothing takes them.
    EntityServices s;
    Entity e(s);
    e.input("+forward");
    // A thousand frames of the same "+attack"/"-attack" pair leave a single pair, so the list
    // stays bounded while nothing takes the words.
    for (int frame = 0; frame < 1000; frame++) {
        e.input("+attack");
        e.input("-attack");
    }
    EXPECT_EQ(e.pendingInputs(), (std::list<String>{"+forward", "+attack", "-attack"}));
    e.input("-forward");
    e.input("+attack");
    // Once "-forward" breaks the run, "+attack" is kept again.
    EXPECT_EQ(e.pendingInputs(), (std::list<String>{"+forward", "+attack", "-attack", "-forward", "+attack"}));
}

TEST(EntityChildren, AdoptionListsRepeatsOnceAndLinksTheGroup) {
    EntityServices s;
    Entity parent(s), a(s), b(s);
    parent.addChild(&a, true);
    // Adopting a again right after itself is dropped, but after b it is listed once more, so
    // repeats are filtered only against the last child.
    parent.addChild(&a, true);
    parent.addChild(&b, false);
    parent.addChild(&a, true);
    EXPECT_EQ(parent.children(), (std::list<Entity*>{&a, &b, &a}));
    EXPECT_EQ(a.parentEntity(), &parent);
    // With true, the child's group hangs under the parent's group; with false, as for b, the group
    // stays unlinked.
    EXPECT_EQ(a.group()->parent(), parent.group());
    EXPECT_EQ(b.group()->parent(), nullptr);
}

// Each entity deletes only its own group, whichever of parent and child goes first.
TEST(EntityChildren, ParentAndChildMayBeDeletedInEitherOrder) {
    for (bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst);
        EntityServices s;
        auto* parent = new Entity(s);
        auto* child = new Entity(s);
        parent->addChild(child, true);
        if (parentFirst) {
            delete parent;
            // Deleting the parent unlinks the child's group without deleting it, so the child can
            // still be deleted later.
            EXPECT_EQ(child->group()->parent(), nullptr);
            delete child;
        } else {
            delete child;
            // Deleting the child removes its group from the parent's group.
            EXPECT_TRUE(parent->group()->children().empty());
            delete parent;
        }
    }
}

TEST(EntityState, WritesSixNumbersAndReadsThemBackWithoutMovingTheNode) {
    EntityServices s;
    Entity e(s);
    e.setOrigin(Vector3f(0, 24.5f, -100));
    e.setAngles(Vector3f(0, 90, 20));
    std::ostringstream out;
    EXPECT_TRUE(e.writeState(out));
    // The origin line comes first, then the angles line. Numbers are separated by single spaces
    // and printed without trailing zeros, as in 24.5 and -100.
    EXPECT_EQ(out.str(), "0 24.5 -100\n0 90 20\n");

    Entity zero(s);
    std::ostringstream zeros;
    zero.writeState(zeros);
    EXPECT_EQ(zeros.str(), "0 0 0\n0 0 0\n");

    std::istringstream in("1.25 2 3\n4 5 6\n");
    EXPECT_TRUE(zero.readState(in));
    expectVec(zero.origin(), 1.25f, 2, 3);
    expectVec(zero.angles(), 4, 5, 6);
    // readState sets only the origin and the angles; the transform keeps its old translation.
    expectVec(zero.transform().translation(), 0, 0, 0);
}

TEST(EntityTransform, WithoutAMeshNodeOnlyTheTransformChanges) {
    EntityServices s;
    Entity e(s);
    e.setOrigin(Vector3f(1, 2, 3));
    vok::math::Matrix4f m;
    m.setTranslation(Vector3f(7, 8, 9));
    e.setModelOffset(Vector3f(1, 1, 1));
    // Without a mesh node, the physics pose goes straight to the transform. The origin stays (1,
    // 2, 3) and the offset is not applied.
    e.setPhysicsTransform(m);
    expectVec(e.origin(), 1, 2, 3);
    expectVec(e.transform().translation(), 7, 8, 9);

    e.updateTransform();
    // updateTransform rebuilds the translation as origin plus model offset: (1, 2, 3) + (1, 1, 1)
    // = (2, 3, 4).
    expectVec(e.transform().translation(), 2, 3, 4);
}

TEST(EntityTransform, WithAMeshNodeThePhysicsPoseMovesOriginAndNode) {
    LogCapture log;
    EntityServices s;
    Entity e(s);
    e.loadModel("no_such_model.obj");  // a cube stands in
    ASSERT_NE(e.meshNode(), nullptr);
    EXPECT_EQ(e.meshNode()->parent(), e.group());
    e.setModelOffset(Vector3f(0, 10, 0));
    vok::math::Matrix4f m;
    m.setTranslation(Vector3f(100, 0, 0));
    e.setPhysicsTransform(m);
    // With a mesh node, the origin becomes the pose translation plus the offset, (100, 0, 0) + (0,
    // 10, 0) = (100, 10, 0). The transform keeps the bare pose, and the node is placed at the
    // origin.
    expectVec(e.origin(), 100, 10, 0);
    expectVec(e.transform().translation(), 100, 0, 0);
    expectVec(e.meshNode()->transform().position(), 100, 10, 0);

    e.setOrigin(Vector3f(5, 6, 7));
    // setOrigin moves the mesh node as well.
    expectVec(e.meshNode()->transform().position(), 5, 6, 7);
    G_FreeEntityMeshes();  // the cube lives on with the node until e goes
}

TEST(EntityThink, KeepsTheVelocityAndMovesTheSoundChannel) {
    FakeAudioserver server;
    vok::base::MemStreamable bytes(std::vector<unsigned char>{'R', 'I', 'F', 'F'});
    vok::audio::Sound* sound = server.createSound(bytes, 0, 0, 0);
    ASSERT_NE(sound, nullptr);
    EntityServices s;
    Entity e(s);
    // A null sound gives no channel.
    EXPECT_EQ(e.playSound(static_cast<vok::audio::Sound*>(nullptr)), nullptr);
    auto* channel = static_cast<FakeSoundchannel*>(e.playSound(sound));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(e.soundChannel(), channel);
    e.setVelocity(Vector3f(1, 2, 3));
    e.setOrigin(Vector3f(4, 5, 6));
    // think stores the current velocity as the previous velocity and pushes the origin and
    // velocity to the entity's sound channel.
    e.think();
    expectVec(e.previousVelocity(), 1, 2, 3);
    EXPECT_FLOAT_EQ(channel->pos[0], 4);
    EXPECT_FLOAT_EQ(channel->pos[2], 6);
    EXPECT_FLOAT_EQ(channel->vel[1], 2);
    delete sound;
}

TEST(EntitySprites, NothingWithoutACacheOrTexture) {
    EntityServices s;
    Entity e(s);
    // Both calls return 0 with a null texture and create no sprite cache.
    EXPECT_EQ(e.addSprite(nullptr, Vector3f(0, 0, 0), vok::math::Vector2f(1, 1)), 0);
    EXPECT_EQ(e.addSprites(nullptr, 8, 8, Vector3f(0, 0, 0), vok::math::Vector2f(1, 1)), 0);
    EXPECT_EQ(e.spriteCache(), nullptr);
}

}  // namespace
